#pragma once
// The HTTP side: cpp-httplib on a bounded thread pool, the back end's POST paths handed to the
// Service, and the more-games list and icons served as plain files. Limits come first: a body
// over the limit, a compressed or chunked body, and repeated or long headers are refused before
// anything reads the body.
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "Config.h"
#include "Service.h"

namespace httplib {
class Server;
}

namespace qserver {

/// The more-games list ("gengDuoYouXi") and its PNG icons, read into memory at start.
struct StaticFiles {
  std::string list;                          ///< empty: no list file
  std::map<std::string, std::string> icons;  ///< file name -> bytes
  /// Reads staticDir/more-games; missing files are logged and left out.
  static StaticFiles Load(const std::filesystem::path& staticDir);
};

class HttpServer {
 public:
  HttpServer(const Config& config, Service& service, StaticFiles files);
  ~HttpServer();

  /// Binds the configured host and port; the bound port, or -1.
  int Bind();
  /// Serves until Stop(); returns false when serving could not start.
  bool Run();
  /// From any thread, also before Run(): Run() then returns at once.
  void Stop();

 private:
  void Routes();
  const Config& config_;
  Service& service_;
  StaticFiles files_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> stopCalled_{false};  // httplib's stop() must run once
};

}  // namespace qserver
