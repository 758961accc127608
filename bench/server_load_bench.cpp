// Load run of the back end on loopback: starts quillo-server with a database of its own, fills a
// leaderboard, then drives it from a few client threads with the game's envelope (double-encrypted
// bodies, encrypted answers) and reports requests per second and latency percentiles of
// leaderboard fetches and submits. Every phase is bounded in time and in count.
//
//   server_load_bench [--server PATH] [--threads N] [--seconds S] [--requests N]
//
// Latency is one HTTP round trip on a kept-alive connection (the body is built before the clock
// starts; the answer is decrypted and checked after it stops).
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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

struct Options {
  fs::path server;
  int threads = 4;
  double seconds = 10;
  long requests = 20000;
};

json ReadJson(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return json::parse(s.str(), nullptr, false);
}

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One client thread's connection: a curl handle kept alive across requests.
class Client {
 public:
  Client(std::string base, const online::CipherKeys& keys) : base_(std::move(base)), keys_(keys) {
    curl_ = curl_easy_init();
    headers_ = curl_slist_append(nullptr, "Content-Type: application/json;charset=utf-8");
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
    curl_easy_setopt(curl_, CURLOPT_TCP_NODELAY, 1L);
  }
  ~Client() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }

  /// Posts the request JSON in the envelope; the round-trip seconds, or a negative value when the
  /// answer was not a successful one.
  double Post(std::string_view path, const std::string& requestJson) {
    const std::string body = online::Aes128::Ase128DoubleEncode(requestJson, keys_.innerKey, keys_.innerIv,
                                                                keys_.outerKey, keys_.outerIv, keys_.saltAlphabet);
    const std::string url = base_ + std::string(path);
    answer_.clear();
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    const auto start = Clock::now();
    const CURLcode rc = curl_easy_perform(curl_);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || status != 200) return -1;
    const auto plain = online::Aes128::AesDecrypt(answer_, keys_.responseKey, keys_.responseIv);
    if (!plain) return -1;
    const json j = json::parse(*plain, nullptr, false);
    if (!j.is_object() || !j.value("success", false)) return -1;
    lastAnswer_ = *plain;
    return seconds;
  }
  const std::string& lastAnswer() const { return lastAnswer_; }

 private:
  std::string base_;
  online::CipherKeys keys_;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string answer_, lastAnswer_;
};

std::string FetchJson() { return online::ToJson(online::RequestPaiHangData{2, 100}); }

std::string SubmitJson(std::mt19937_64& rng) {
  char id[17];
  std::snprintf(id, sizeof id, "%016llu", static_cast<unsigned long long>(rng() % 10000000000000000ull));
  return online::ToJson(online::SetPaiHangJsonData{2, "玩家" + std::to_string(rng() % 1000), id,
                                                   std::to_string(rng() % 1000000)});
}

struct Phase {
  const char* name;
  double submitShare;  // 0: fetches only, 1: submits only
};

struct Samples {
  std::vector<double> fetch, submit;
  long failures = 0;
};

// v sorted.
double Percentile(const std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

void Report(const char* phase, const char* kind, std::vector<double>& v, double wall) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("%-8s %-7s %7zu req  %8.0f req/s  p50 %7.3f ms  p90 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", phase,
              kind, v.size(), static_cast<double>(v.size()) / wall, Percentile(v, 0.50) * 1e3,
              Percentile(v, 0.90) * 1e3, Percentile(v, 0.99) * 1e3, v.back() * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.server = fs::canonical("/proc/self/exe").parent_path().parent_path() / "server" / "quillo-server";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--server") o.server = v;
    else if (a == "--threads") o.threads = std::clamp(std::atoi(v.c_str()), 1, 64);
    else if (a == "--seconds") o.seconds = std::clamp(std::atof(v.c_str()), 0.5, 60.0);
    else if (a == "--requests") o.requests = std::clamp(std::atol(v.c_str()), 100L, 1000000L);
    else {
      std::fprintf(stderr, "usage: server_load_bench [--server PATH] [--threads N] [--seconds S] [--requests N]\n");
      return 2;
    }
  }
  if (!fs::exists(o.server)) {
    std::fprintf(stderr, "no server binary at %s (build quillo-server, or pass --server)\n", o.server.c_str());
    return 2;
  }

  // The cipher values of the checkout's settings; a database and settings file of our own.
  const json settings = ReadJson(fs::path(QUILLO_SOURCE_DIR) / "config" / "settings.json");
  std::string why;
  const auto keys = settings.is_object() && settings.contains("online")
                        ? online::CipherKeys::FromJson(settings["online"], &why)
                        : std::nullopt;
  if (!keys) {
    std::fprintf(stderr, "config/settings.json: %s\n", why.c_str());
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("quillo-load-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const int port = test::FreeLoopbackPort();
  json doc = {{"online", settings["online"]},
              {"server",
               {{"host", "127.0.0.1"},
                {"port", port},
                {"regionName", "青羽区"},
                {"staticDir", (fs::path(QUILLO_SOURCE_DIR) / "server" / "static").string()},
                {"threads", std::max(8, o.threads * 2)}}}};
  std::ofstream(dir / "settings.json") << doc.dump(2);

  test::ServerChild server;
  server.Start(o.server.string(),
               {"--settings", (dir / "settings.json").string(), "--data-dir", (dir / "data").string()},
               dir / "server.log", false);
  server.WaitListening(port, std::chrono::seconds(20));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  int exitCode = 0;
  {
    // A full board first, so every fetch carries the longest list (100 entries).
    Client seed(base, *keys);
    std::mt19937_64 rng(7);
    long seeded = 0;
    for (int i = 0; i < 1000; ++i) seeded += seed.Post(online::kSubmitRankingPath, SubmitJson(rng)) >= 0;
    const double check = seed.Post(online::kGetRankingPath, FetchJson());
    const size_t listed = check >= 0 ? json::parse(seed.lastAnswer())["data"].size() : 0;
    std::printf("server %s, %d client threads, each phase at most %.1f s or %ld requests\n", o.server.c_str(),
                o.threads, o.seconds, o.requests);
    std::printf("seeded %ld entries; a fetch lists %zu\n\n", seeded, listed);

    const Phase phases[] = {{"fetch", 0.0}, {"submit", 1.0}, {"mixed", 0.1}};
    for (const Phase& phase : phases) {
      std::atomic<long> issued{0};
      std::vector<Samples> samples(static_cast<size_t>(o.threads));
      const auto start = Clock::now();
      const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
      std::vector<std::thread> threads;
      for (int t = 0; t < o.threads; ++t)
        threads.emplace_back([&, t] {
          Client client(base, *keys);
          std::mt19937_64 rng(static_cast<uint64_t>(t) * 7919 + 1);
          std::uniform_real_distribution<double> coin(0, 1);
          Samples& s = samples[static_cast<size_t>(t)];
          while (Clock::now() < end && issued.fetch_add(1) < o.requests) {
            const bool submit = coin(rng) < phase.submitShare;
            const double seconds = submit ? client.Post(online::kSubmitRankingPath, SubmitJson(rng))
                                          : client.Post(online::kGetRankingPath, FetchJson());
            if (seconds < 0) {
              ++s.failures;
            } else {
              (submit ? s.submit : s.fetch).push_back(seconds);
            }
          }
        });
      for (auto& t : threads) t.join();
      const double wall = std::chrono::duration<double>(Clock::now() - start).count();
      Samples all;
      for (auto& s : samples) {
        all.fetch.insert(all.fetch.end(), s.fetch.begin(), s.fetch.end());
        all.submit.insert(all.submit.end(), s.submit.begin(), s.submit.end());
        all.failures += s.failures;
      }
      std::printf("%-8s %.2f s wall, %.0f req/s in all, %ld failed\n", phase.name, wall,
                  static_cast<double>(all.fetch.size() + all.submit.size()) / wall, all.failures);
      Report(phase.name, "fetch", all.fetch, wall);
      Report(phase.name, "submit", all.submit, wall);
      std::printf("\n");
      if (all.failures) exitCode = 1;
    }
  }

  curl_global_cleanup();
  server.Stop(SIGTERM);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return exitCode;
}
