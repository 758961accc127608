// quillo-server [--settings FILE] [--data-dir DIR] [--port N] [--host H] [--store S]
//
// The game's back end: accounts, regions and roles, custom data and the leaderboard in an
// embedded SQLite file (or a PostgreSQL database shared by several servers), plus the more-games
// list and icons. Stops cleanly on SIGTERM or SIGINT: it stops accepting, the requests in flight
// finish within the drain deadline, then the store is closed.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Config.h"
#include "HttpServer.h"
#include "Log.h"
#include "Service.h"
#include "OpenStore.h"

namespace {

constexpr const char* kUsage =
    "usage: quillo-server [--settings FILE] [--data-dir DIR] [--port N] [--host H]\n"
    "  --settings FILE  settings shared with the game (default config/settings.json)\n"
    "  --data-dir DIR   folder of the database (default: server.dataDir of the settings)\n"
    "  --port N         port to listen on, 0 for any free one (default: server.port)\n"
    "  --host H         address to listen on (default: server.host, 127.0.0.1)\n"
    "  --store S        sqlite, or a postgresql://... connection URI (default: server.store)\n";

// Every open connection is a descriptor; the soft limit is often far below what the system allows.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qserver;
  std::string error;
  const auto line = ParseCommandLine(argc, argv, &error);
  if (!line) {
    std::fprintf(stderr, "quillo-server: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (line->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const auto config = LoadConfig(*line, &error);
  if (!config) {
    Log::Error("settings: " + error);
    return 2;
  }

  // Signals are taken by one thread with sigwait, so no handler runs inside a request thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the server
  RaiseDescriptorLimit();

  try {
    std::unique_ptr<Store> store = OpenStore(*config);
    Service service(*config, *store);
    HttpServer http(*config, service, StaticFiles::Load(config->staticDir));
    const int port = http.Bind();
    if (port < 0) return 1;  // Bind said why

    std::atomic<bool> finished{false};
    std::thread stopper([&] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      if (finished) return;
      Log::Info(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
      http.Stop();  // also when Run() has not started yet
    });

    Log::Info(StoreDescription(*config));
    Log::Info("listening on " + config->host + ":" + std::to_string(port));
    const bool ran = http.Run();
    finished = true;
    pthread_kill(stopper.native_handle(), SIGTERM);  // wakes sigwait when no signal came
    stopper.join();
    if (!ran) {
      Log::Error("serving stopped with an error");
      return 1;
    }
    Log::Info("stopped");
    return 0;
  } catch (const StoreError& e) {
    Log::Error(std::string("storage: ") + e.what());
  } catch (const std::exception& e) {
    Log::Error(std::string("cannot start: ") + e.what());
  }
  return 1;
}
