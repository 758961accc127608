// Load run of the back end on loopback. Starts quillo-server with stores of its own (SQLite; one
// PostgreSQL server process; two PostgreSQL processes sharing one database, the clients spread
// over both as a load balancer would) and drives each with 1, 8, 64 and 512 concurrent clients
// speaking the game's envelope: leaderboard fetches and submits per second with p50/p99/max, the
// server's own static GET (the more-games list) beside them as a baseline, and the longest wait
// of any client for its first answer. Then a fetching client's p99 with and without 600 idle and
// slowloris connections. Every cell is bounded in time; the whole run takes about a minute and a
// half and stops by itself.
//
//   server_load_bench [--server PATH] [--seconds S] [--clients 1,8,64,512]
//
// Latency is one HTTP round trip on a kept-alive connection; bodies are encrypted before the
// clock starts. The clients run on the same machine as the servers, so they share its cores.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "online/Aes128.h"
#include "online/BackEnd.h"
#include "support/ServerProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The non-throwing form of parse is used, so a missing, empty or malformed file gives a discarded
// value instead of an exception; main tells it apart with is_object().
json ReadJson(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return json::parse(s.str(), nullptr, false);
}

// A kept-alive loopback connection speaking just enough HTTP/1.1 for our own answers.
class Connection {
 public:
  // A failed connect is only remembered in ok_: Send then returns false and RoundTrip 0, so
  // callers need no separate check after construction.
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Without a receive timeout a silent server would block a client thread for good, and Run
    // would never get past its joins. After 20 s without a byte recv fails and RoundTrip gives up
    // the connection.
    timeval tv{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Connection() { ::close(fd_); }
  // The object owns its descriptor; a copy would close the same one twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Loops because send may take only part of the bytes. MSG_NOSIGNAL makes writing to a closed
  // peer an error here rather than a SIGPIPE that would end the whole process. After a failure ok_
  // stays false and later calls send nothing.
  bool Send(std::string_view bytes) {
    while (ok_ && !bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) ok_ = false;
      else bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok_;
  }
  /// One request and its answer; the status, or 0 when the connection failed.
  int RoundTrip(const std::string& request) {
    if (!Send(request)) return 0;
    // One request is in flight at a time, so nothing in the buffer belongs to a later answer and
    // it can be dropped.
    in_.clear();
    char buf[16384];
    size_t head = std::string::npos;
    // The head may arrive in pieces, or together with part of the body, so the whole buffer is
    // searched again after each read.
    while ((head = in_.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return ok_ = false, 0;
      in_.append(buf, static_cast<size_t>(n));
    }
    // The name has to match in this exact case, and 16 is its length with the colon and space. The
    // test against head ignores a match inside the body; npos fails it too, so an answer without
    // the header counts as having no body.
    const size_t at = in_.find("Content-Length: ");
    const size_t length = at < head ? std::stoul(in_.substr(at + 16)) : 0;
    // The 4 is the blank line's "\r\n\r\n". With head at 120 and a length of 50, reading goes on
    // until 174 bytes are in.
    while (in_.size() < head + 4 + length) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return ok_ = false, 0;
      in_.append(buf, static_cast<size_t>(n));
    }
    body_ = in_.substr(head + 4, length);
    // In "HTTP/1.1 200 OK" the status starts at index 9, and atoi stops at the space after it.
    return in_.size() > 12 ? std::atoi(in_.c_str() + 9) : 0;
  }
  const std::string& body() const { return body_; }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string in_, body_;
};

// size() counts bytes, not characters, which is what Content-Length needs when the body holds
// UTF-8. HTTP/1.1 keeps the connection open by default, so no Connection header is sent.
std::string Post(std::string_view path, const std::string& body) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json;charset=utf-8\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
const std::string kStaticGet = "GET /more-games/gengDuoYouXi HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The numeric value also goes into the client seeds in Run, so reordering the kinds changes which
// requests are generated.
enum class Op { Static, Fetch, Submit };
const char* Name(Op op) { return op == Op::Static ? "static GET" : op == Op::Fetch ? "fetch" : "submit"; }

// Times are in milliseconds. firstMax is kept apart from the other three because first answers
// include connecting.
struct Cell {
  double perSecond = 0, p50 = 0, p99 = 0, max = 0, firstMax = 0;
  long failures = 0;
};

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5))];
}

// One const Bench is shared by all client threads at once; its methods only read the keys and the
// duration, so they take no lock.
class Bench {
 public:
  Bench(online::CipherKeys keys, double seconds) : keys_(std::move(keys)), seconds_(seconds) {}

  std::string Envelope(const std::string& json) const {
    return online::Aes128::Ase128DoubleEncode(json, keys_.innerKey, keys_.innerIv, keys_.outerKey, keys_.outerIv,
                                              keys_.saltAlphabet);
  }
  std::string FetchRequest() const {
    return Post(online::kGetRankingPath, Envelope(online::ToJson(online::RequestPaiHangData{2, 100})));
  }
  // The generator is taken by reference so that successive calls give different players; with a
  // fixed seed the same sequence comes back on every run.
  std::string SubmitRequest(std::mt19937_64& rng) const {
    // Sixteen digits and the terminator. The remainder is below 10^16, so it always fits, and
    // small values are padded: 42 becomes 0000000000000042.
    char id[17];
    std::snprintf(id, sizeof id, "%016llu", static_cast<unsigned long long>(rng() % 10000000000000000ull));
    return Post(online::kSubmitRankingPath,
                Envelope(online::ToJson(online::SetPaiHangJsonData{2, "玩家" + std::to_string(rng() % 1000), id,
                                                                    std::to_string(rng() % 1000000)})));
  }

  /// `clients` connections spread over the ports, each sending one kind of request for the
  /// cell's time.
  Cell Run(const std::vector<int>& ports, int clients, Op op) const {
    // Sized before any thread starts and not resized later, so each client can write its own
    // element without a lock.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<double> first(static_cast<size_t>(clients), 0);
    std::atomic<long> failures{0};
    std::atomic<int> ready{0};
    // Waiting clients sleep: 512 spinning threads would starve the servers they are to measure.
    std::mutex mutex;
    std::condition_variable wake;
    bool go = false;
    // Written under the mutex before go is set, so a client that sees go also sees the deadline.
    Clock::time_point end;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
      threads.emplace_back([&, c] {
        // The seed depends only on client and kind: client 0 submitting uses 0 * 7919 + 2 + 1 = 3
        // in every cell. Later cells therefore send the same player ids again to the same store.
        std::mt19937_64 rng(static_cast<uint64_t>(c) * 7919 + static_cast<uint64_t>(op) + 1);
        std::vector<std::string> requests;
        // Submits rotate through 64 prepared bodies, while the other kinds repeat one. All are
        // built before the client reports ready, which keeps encryption out of the timed part.
        for (int i = 0; i < (op == Op::Submit ? 64 : 1); ++i)
          requests.push_back(op == Op::Static ? kStaticGet : op == Op::Fetch ? FetchRequest() : SubmitRequest(rng));
        auto& mine = latencies[static_cast<size_t>(c)];
        // Avoids regrowing the list between requests for the first 4096 samples, about 2700 a
        // second in a 1.5 s cell.
        mine.reserve(4096);
        {
          std::unique_lock lock(mutex);
          // Raised while holding the mutex, which wait releases only once this thread is waiting.
          // The starter needs the same mutex to set go, so the wake-up cannot be missed.
          ++ready;
          wake.wait(lock, [&] { return go; });
        }
        // The first answer includes the connection: what a player arriving in the crowd waits.
        const auto connectStart = Clock::now();
        // Clients take the ports in turn: with two servers, even clients go to the first and odd
        // ones to the second.
        Connection conn(ports[static_cast<size_t>(c) % ports.size()]);
        size_t next = 0;
        bool firstDone = false;
        // The deadline is checked only between requests. One already under way is finished and
        // counted, so a cell can run somewhat past its time.
        while (Clock::now() < end) {
          const auto start = firstDone ? Clock::now() : connectStart;
          const int status = conn.RoundTrip(requests[next++ % requests.size()]);
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          // Failed requests are counted but not timed. An error status on a live connection lets
          // the client go on; a broken connection ends it, as there is no reconnect. Until the
          // first 200, the clock keeps running from connectStart.
          if (status != 200) {
            ++failures;
            if (!conn.ok()) break;
            continue;
          }
          if (!firstDone) {
            first[static_cast<size_t>(c)] = ms;
            firstDone = true;
          } else {
            // Only later answers go into the percentiles, so the cost of connecting does not
            // distort p99.
            mine.push_back(ms);
          }
        }
      });
    while (ready < clients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clock::now();
    {
      std::lock_guard lock(mutex);
      end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds_));
      go = true;
    }
    wake.notify_all();
    // After the joins no client is left to write, so the lists can be read without a lock.
    for (auto& t : threads) t.join();
    // Measured after the last client ended rather than taken from seconds_, so requests that
    // overran the deadline are divided by the time they really took.
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Cell cell;
    cell.perSecond = static_cast<double>(all.size() + static_cast<size_t>(clients)) / wall;
    cell.p50 = Percentile(all, 0.5);
    cell.p99 = Percentile(all, 0.99);
    cell.max = all.empty() ? 0 : all.back();
    // Needs at least one client, or there would be no element to read; main clamps every count to
    // 1 or more.
    cell.firstMax = *std::max_element(first.begin(), first.end());
    cell.failures = failures;
    return cell;
  }

  /// Fills the board so that every fetch carries the longest list.
  bool Seed(int port) const {
    // All submits share one connection and the first status other than 200 ends the seeding. The
    // closing fetch checks that the board can be read before anything is measured.
    Connection conn(port);
    std::mt19937_64 rng(7);
    for (int i = 0; i < 1000; ++i)
      if (conn.RoundTrip(SubmitRequest(rng)) != 200) return false;
    return conn.RoundTrip(FetchRequest()) == 200;
  }

 private:
  online::CipherKeys keys_;
  double seconds_;
};

// One server process with a settings file of its own.
class Server : public test::ConfiguredServer {
 public:
  // The lambda holds references to the constructor's arguments, so it may only be called while the
  // constructor runs. The online section is the one the Bench keys are read from, so both sides
  // use the same keys.
  Server(const fs::path& binary, const fs::path& dir, const json& online, const std::string& store)
      : ConfiguredServer(binary, dir, [&](int port) {
          const json server = {{"host", "127.0.0.1"},
                               {"port", port},
                               {"regionName", "青羽区"},
                               {"staticDir", (fs::path(QUILLO_SOURCE_DIR) / "server" / "static").string()},
                               {"maxConnectionsPerAddress", 0},  // every client is on loopback
                               {"verifyRuns", false},            // the leaderboard path as it was: submits rank at once
                               {"store", store}};
          return json{{"online", online}, {"server", server}}.dump(2);
        }) {}
};

void PrintCell(const char* store, int clients, Op op, const Cell& c) {
  std::printf("| %-15s | %7d | %-10s | %9.0f | %8.2f | %8.2f | %8.2f | %10.2f | %6ld |\n", store, clients, Name(op),
              c.perSecond, c.p50, c.p99, c.max, c.firstMax, c.failures);
  // Shows each row as soon as its cell ends, even when the output goes to a pipe.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Two levels up from the executable: build/bench/server_load_bench leads to
  // build/server/quillo-server.
  fs::path binary = fs::canonical("/proc/self/exe").parent_path().parent_path() / "server" / "quillo-server";
  double seconds = 1.5;
  std::vector<int> clientCounts = {1, 8, 64, 512};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--server") {
      binary = v;
    } else if (a == "--seconds") {
      seconds = std::clamp(std::atof(v.c_str()), 0.2, 30.0);
    } else if (a == "--clients") {
      clientCounts.clear();
      std::stringstream list(v);
      // Text that is no number becomes 0 in atoi and is then clamped to 1.
      for (std::string item; std::getline(list, item, ',');) clientCounts.push_back(std::clamp(std::atoi(item.c_str()), 1, 2048));
    } else {
      std::fprintf(stderr, "usage: server_load_bench [--server PATH] [--seconds S] [--clients 1,8,64,512]\n");
      return 2;
    }
  }
  if (!fs::exists(binary)) {
    std::fprintf(stderr, "no server binary at %s (build quillo-server, or pass --server)\n", binary.c_str());
    return 2;
  }
  // Hundreds of sockets are open at once, so the soft limit on descriptors is raised to the hard
  // one. This comes before the servers start because child processes inherit the limit.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const json settings = ReadJson(fs::path(QUILLO_SOURCE_DIR) / "config" / "settings.json");
  std::string why;
  const auto keys = settings.is_object() && settings.contains("online")
                        ? online::CipherKeys::FromJson(settings["online"], &why)
                        : std::nullopt;
  if (!keys) {
    std::fprintf(stderr, "config/settings.json: %s\n", why.c_str());
    return 2;
  }
  // The process id keeps simultaneous runs apart. The early returns below leave the folder in
  // place, so a server that failed to start can still be looked into.
  const fs::path dir = fs::temp_directory_path() / ("quillo-load-" + std::to_string(::getpid()));
  const Bench bench(*keys, seconds);
  const json& online = settings["online"];
  int exitCode = 0;

  // PostgreSQL with fsync on, as a real one runs.
  test::PostgresCluster cluster;
  // An empty string means success. Otherwise only SQLite is run, and the PostgreSQL goal is
  // reported as not measured.
  const std::string pgFailure = cluster.Start(true);
  if (!pgFailure.empty()) std::printf("no PostgreSQL runs: %s\n(its rows are left out)\n\n", pgFailure.c_str());

  std::printf("%.1f s per cell, %u cores; clients and servers share them\n\n", seconds,
              std::thread::hardware_concurrency());
  std::printf("| store           | clients | request    | answers/s | p50 ms   | p99 ms   | max ms   | 1st max ms | failed |\n");
  std::printf("|-----------------|---------|------------|-----------|----------|----------|----------|------------|--------|\n");

  struct Setup {
    const char* name;
    std::string store;
    int processes;
  };
  std::vector<Setup> setups = {{"sqlite", "sqlite", 1}};
  if (pgFailure.empty()) {
    setups.push_back({"postgresql", cluster.CreateDatabase("load_one"), 1});
    setups.push_back({"postgresql x2", cluster.CreateDatabase("load_two"), 2});
  }
  double sqliteSubmitP99At64 = -1, worstFirstAt512 = -1, pgOne = -1, pgTwo = -1;  // -1: not measured
  // Counts on across the setups so that every server gets a folder of its own: 0 for sqlite, 1 for
  // postgresql, 2 and 3 for the pair.
  int n = 0;
  for (const auto& setup : setups) {
    std::vector<std::unique_ptr<Server>> servers;
    std::vector<int> ports;
    for (int p = 0; p < setup.processes; ++p) {
      servers.push_back(std::make_unique<Server>(binary, dir / std::to_string(n++), online, setup.store));
      if (!servers.back()->ok()) {
        std::fprintf(stderr, "%s: a server did not start (see %s)\n", setup.name, dir.c_str());
        return 1;
      }
      ports.push_back(servers.back()->port());
    }
    // Seeding through the first server is enough, since the two processes of the last setup share
    // one database.
    if (!bench.Seed(ports[0])) {
      std::fprintf(stderr, "%s: seeding the board failed\n", setup.name);
      return 1;
    }
    for (int clients : clientCounts)
      for (Op op : {Op::Static, Op::Fetch, Op::Submit}) {
        const Cell cell = bench.Run(ports, clients, op);
        PrintCell(setup.name, clients, op, cell);
        // A failed request in these cells makes the run exit with 1; a missed goal is only
        // printed.
        if (cell.failures) exitCode = 1;
        // The worst over all setups and request kinds. It stays at -1 when 512 is not among the
        // client counts.
        if (clients == 512) worstFirstAt512 = std::max(worstFirstAt512, cell.firstMax);
        if (clients == 64 && op == Op::Submit && setup.store == "sqlite") sqliteSubmitP99At64 = cell.p99;
        if (clients == 64 && op == Op::Submit && setup.processes == 1 && setup.store != "sqlite") pgOne = cell.perSecond;
        if (clients == 64 && op == Op::Submit && setup.processes == 2) pgTwo = cell.perSecond;
      }
  }

  // A fetching crowd of 8 beside 300 idle connections and 300 slowloris ones.
  double quietP99 = 0, crowdedP99 = 0;
  {
    Server server(binary, dir / "crowd", online, "sqlite");
    if (!server.ok() || !bench.Seed(server.port())) return 1;
    // Taken before the extra connections are opened, on the same server and board, so that they
    // are the only difference from the second measurement.
    quietP99 = bench.Run({server.port()}, 8, Op::Fetch).p99;
    std::vector<std::unique_ptr<Connection>> idle, slow;
    for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<Connection>(server.port()));
    for (int i = 0; i < 300; ++i) {
      slow.push_back(std::make_unique<Connection>(server.port()));
      // A request line without the blank line that ends the head: the server is left waiting for
      // the rest.
      slow.back()->Send("POST / HTTP/1.1\r\n");
    }
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
      // The tick limit ends the thread after about 20 s of sleeping even if the flag is never
      // cleared.
      for (int tick = 0; dripping && tick < 200; ++tick) {
        for (auto& c : slow) c->Send("X");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    const Cell crowded = bench.Run({server.port()}, 8, Op::Fetch);
    crowdedP99 = crowded.p99;
    dripping = false;
    // The join must come before the block ends: the thread uses slow and dripping by reference,
    // and destroying a joinable std::thread terminates the process.
    drip.join();
    std::printf("\n8 clients fetching: p99 %.2f ms alone, %.2f ms beside 300 idle and 300 slowloris connections "
                "(%ld failed)\n",
                quietP99, crowdedP99, crowded.failures);
  }

  std::printf("\nGoals\n");
  auto goal = [](const char* what, bool measured, bool met, const std::string& figure) {
    if (!measured) return (void)std::printf("- %s: not measured in this run\n", what);
    std::printf("- %s: %s (%s)\n", what, met ? "met" : "MISSED", figure.c_str());
  };
  char f[128];
  std::snprintf(f, sizeof f, "longest first answer %.1f ms", worstFirstAt512);
  goal("no client waits more than 50 ms for its first answer at 512 clients", worstFirstAt512 >= 0,
       worstFirstAt512 <= 50, f);
  std::snprintf(f, sizeof f, "%.2f ms", sqliteSubmitP99At64);
  goal("submit p99 <= 5 ms at 64 clients on SQLite", sqliteSubmitP99At64 >= 0, sqliteSubmitP99At64 <= 5, f);
  {
    std::snprintf(f, sizeof f, "%.0f vs %.0f submits/s at 64 clients, %.2fx", pgTwo, pgOne, pgTwo / pgOne);
    // Both rates must have been measured, which also keeps an unset pgOne from being used as the
    // base. With 1000 submits/s from one process, two need 1600.
    goal("two processes on PostgreSQL serve >= 1.6x the submits of one", pgOne > 0 && pgTwo >= 0, pgTwo >= 1.6 * pgOne,
         f);
  }
  std::snprintf(f, sizeof f, "%.2fx", quietP99 > 0 ? crowdedP99 / quietP99 : 0);
  goal("600 slowloris or idle connections change no other client's p99 by more than 2x", true,
       crowdedP99 <= 2 * quietP99, f);

  // With an error code remove_all does not throw, so a folder that cannot be deleted leaves the
  // exit code as it is.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return exitCode;
}
