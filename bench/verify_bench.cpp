// Verification cost of submitted runs. Records bot runs of both modes with the game binary, then:
//   1. quillo-verify on each recording: seconds of verification per minute of play (median, p99),
//   2. a server with one worker given the runs: verified runs per second per worker,
//   3. a client fetching the leaderboard for a few seconds beside a server with 8 (--workers) workers
//      idle, then all busy verifying, then idle again once they are done: fetch p50/p99, each
//      with the machine's load average then (figures from a machine busy with other work mean
//      little).
//
//   verify_bench [--runs N] [--turns T] [--seconds S] [--workers W]
//
// Everything runs on this machine; the recordings go to a temporary folder that is removed.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "online/Aes128.h"
#include "online/BackEnd.h"
#include "support/ReplayPacking.h"
#include "support/ServerProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// Play time of a recording: the sum of its frame lengths.
double PlaySeconds(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  double total = 0, last = 0;
  while (std::getline(in, line)) {
    if (line.rfind("f ", 0) != 0) continue;
    std::istringstream w(line.substr(2));
    std::string dt;
    w >> dt;
    if (dt != "=") last = std::stod(dt);
    total += last;
  }
  return total;
}

int LastScore(const std::string& text) {
  const size_t at = text.rfind("\nf ");
  std::istringstream w(text.substr(at + 1));
  std::string f, dt;
  int score = -1;
  w >> f >> dt >> score;
  return score;
}

int Run(const std::string& command) { return std::system(command.c_str()); }

// The first three fields of /proc/loadavg, "?" where there is none.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  if (!std::getline(in, line)) return "?";
  size_t end = 0;
  for (int field = 0; field < 3 && end != std::string::npos; ++field) end = line.find(' ', end + (field ? 1 : 0));
  return line.substr(0, end);
}

struct Recording {
  int mode = 0;
  std::string text;
  double play = 0;
  int score = 0;
};

// The server with runs verified by `workers` worker processes.
class Server : public test::ConfiguredServer {
 public:
  Server(const fs::path& binary, const fs::path& dir, const json& online, int workers)
      : ConfiguredServer(binary, dir, [&](int port) {
          const json server = {{"host", "127.0.0.1"},      {"port", port},          {"regionName", "青羽区"},
                               {"verifyWorkers", workers}, {"verifyQueue", 100000}, {"maxConnectionsPerAddress", 0},
                               {"accessLog", false},       {"maxReplayBytes", 8 << 20}};
          return json{{"online", online}, {"server", server}}.dump(2);
        }) {}
};

class Client {
 public:
  Client(int port, online::CipherKeys keys) : http_("127.0.0.1", port), keys_(std::move(keys)) {
    http_.set_read_timeout(60, 0);
    http_.set_keep_alive(true);
    http_.set_tcp_nodelay(true);  // head and body go in two writes: no delayed-ACK wait between them
  }
  json Call(std::string_view path, const std::string& record) {
    const std::string body = online::Aes128::Ase128DoubleEncode(record, keys_.innerKey, keys_.innerIv, keys_.outerKey,
                                                                keys_.outerIv, keys_.saltAlphabet);
    auto res = http_.Post(std::string(path), body, "application/json;charset=utf-8");
    if (!res) return json();
    const auto plain = online::Aes128::AesDecrypt(res->body, keys_.responseKey, keys_.responseIv);
    return json::parse(plain.value_or(res->body), nullptr, false);
  }
  json Submit(const std::string& id, const Recording& r, const std::string& text) {
    const json record = {{"customType", 2},  {"outsideId", id},     {"info", "bench"},
                         {"rankingValue", std::to_string(r.score)}, {"installKey", std::string(64, 'c')},
                         {"mode", r.mode},   {"daily", ""},         {"replay", test::PackedReplay(text)}};
    return Call("/quillo/v1/run-submit", record.dump());
  }
  std::string State(const std::string& id) {
    const json record = {{"customType", 2}, {"outsideId", id}, {"installKey", std::string(64, 'c')}, {"daily", ""}};
    const json a = Call("/quillo/v1/run-state", record.dump());
    return a.is_object() && a["data"].is_object() ? a["data"]["state"].get<std::string>() : "";
  }
  /// Fetch latencies in ms over `seconds`.
  std::vector<double> Fetches(double seconds) {
    std::vector<double> ms;
    const std::string record = online::ToJson(online::RequestPaiHangData{2, 100});
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      const auto t0 = Clock::now();
      Call(online::kGetRankingPath, record);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return ms;
  }

 private:
  httplib::Client http_;
  online::CipherKeys keys_;
};

/// Waits until every id's run is decided; false when the deadline passed first.
bool AllDecided(Client& client, const std::vector<std::string>& ids, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (const auto& id : ids)
    while (client.State(id) == "pending") {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 4, turns = 40, workers = 8;
  double seconds = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--runs") runs = std::stoi(argv[i + 1]);
    if (a == "--turns") turns = std::stoi(argv[i + 1]);
    if (a == "--seconds") seconds = std::stod(argv[i + 1]);
    if (a == "--workers") workers = std::max(1, std::stoi(argv[i + 1]));
  }
  const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
  const fs::path game = build / "src" / "quillo", verifier = build / "src" / "quillo-verify",
                 serverBinary = build / "server" / "quillo-server";
  char pattern[] = "/tmp/quillo-verify-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  // Recordings: the bot plays until it loses or reaches the turns.
  std::vector<Recording> recordings;
  for (int mode : {0, 1})
    for (int i = 0; i < runs; ++i) {
      const fs::path file = dir / ("r" + std::to_string(mode) + "-" + std::to_string(i) + ".txt");
      const std::string cmd = game.string() + " --headless --seed " + std::to_string(100 + i) + " --mode " +
                              std::to_string(mode) + " --fixed-dt 0.0083333333 --size 270x480 --bot " +
                              std::to_string(turns) + " --data-dir " + (dir / "data").string() + " --record " +
                              file.string() + " > /dev/null 2>&1";
      fs::remove_all(dir / "data");
      if (Run(cmd) != 0) std::fprintf(stderr, "recording %s failed\n", file.c_str());
      Recording r;
      r.mode = mode;
      r.text = ReadAll(file);
      r.play = PlaySeconds(r.text);
      r.score = LastScore(r.text);
      if (r.play > 0) recordings.push_back(std::move(r));
    }

  // 1. The verifier alone.
  std::printf("| mode | runs | play per run (s, median) | verification per minute of play (s): median | p99 |\n");
  std::printf("|---|---|---|---|---|\n");
  for (int mode : {0, 1}) {
    std::vector<double> perMinute, play;
    int failed = 0;
    for (const auto& r : recordings) {
      if (r.mode != mode) continue;
      const fs::path file = dir / "one.txt";
      std::ofstream(file, std::ios::binary) << r.text;
      for (int repeat = 0; repeat < 3; ++repeat) {
        const auto t0 = Clock::now();
        if (Run(verifier.string() + " " + file.string() + " > /dev/null 2>&1") != 0) ++failed;
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        perMinute.push_back(s / (r.play / 60));
      }
      play.push_back(r.play);
    }
    std::printf("| %d | %zu | %.1f | %.3f | %.3f |%s\n", mode, play.size(), Percentile(play, 0.5),
                Percentile(perMinute, 0.5), Percentile(perMinute, 0.99),
                failed ? (" " + std::to_string(failed) + " replays did not verify").c_str() : "");
  }

  const json settings = json::parse(ReadAll(fs::path(QUILLO_SOURCE_DIR) / "config" / "settings.json"), nullptr, false);
  std::string why;
  const auto keys = online::CipherKeys::FromJson(settings["online"], &why);
  if (!keys) {
    std::fprintf(stderr, "settings: %s\n", why.c_str());
    return 1;
  }

  // 2. One worker: runs a second.
  {
    Server server(serverBinary, dir / "one", settings["online"], 1);
    if (!server.ok()) return 1;
    Client client(server.port(), *keys);
    std::vector<std::string> ids;
    double play = 0;
    const auto t0 = Clock::now();
    for (size_t i = 0; i < recordings.size(); ++i) {
      ids.push_back(std::to_string(1000000000000000 + i));
      client.Submit(ids.back(), recordings[i], recordings[i].text);
      play += recordings[i].play;
    }
    const bool done = AllDecided(client, ids, 600);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    int verified = 0;
    for (const auto& id : ids) verified += client.State(id) == "verified";
    if (verified != static_cast<int>(ids.size()))
      std::printf("only %d of %zu runs verified: the figure below is not a verification rate\n", verified, ids.size());
    std::printf("\none worker: %zu runs (%.0f s of play) verified in %.2f s: %.2f runs/s per worker%s\n", ids.size(),
                play, s, static_cast<double>(ids.size()) / s, done ? "" : " (deadline passed)");
  }

  // 3. Fetches beside idle workers, all of them busy, and idle again.
  {
    Server server(serverBinary, dir / "eight", settings["online"], workers);
    if (!server.ok()) return 1;
    Client client(server.port(), *keys), sender(server.port(), *keys);
    struct Phase {
      std::string name;
      std::vector<double> ms;
      std::string load;
    };
    std::vector<Phase> phases;
    auto measure = [&](const std::string& name) { phases.push_back({name, client.Fetches(seconds), LoadAverage()}); };
    measure("no worker busy");
    // Enough distinct runs to keep every worker busy for longer than the measurement.
    std::vector<std::string> ids;
    const int copies = std::max(12, 2 * workers);
    for (int i = 0; i < copies; ++i)
      for (size_t k = 0; k < recordings.size(); ++k) {
        ids.push_back(std::to_string(2000000000000000 + ids.size()));
        sender.Submit(ids.back(), recordings[k], recordings[k].text + std::string(static_cast<size_t>(i + 1), '\n'));
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    measure(std::to_string(workers) + " workers busy");
    const std::string stillPending = client.State(ids.back());
    const bool drained = AllDecided(client, ids, 600);
    measure(drained ? "none busy again" : "none busy again (deadline passed: some still busy)");
    std::printf("\n| fetches beside | count | p50 (ms) | p99 (ms) | load (1/5/15 min) |\n|---|---|---|---|---|\n");
    for (const Phase& p : phases)
      std::printf("| %s | %zu | %.2f | %.2f | %s |\n", p.name.c_str(), p.ms.size(), Percentile(p.ms, 0.5),
                  Percentile(p.ms, 0.99), p.load.c_str());
    std::printf("(%u cores; the last of %zu runs was still %s when the busy measurement ended)\n",
                std::thread::hardware_concurrency(), ids.size(), stillPending.c_str());
  }
  fs::remove_all(dir);
  return 0;
}
