#pragma once
// The HTTP side: Boost.Beast over Boost.Asio on a small pool of I/O threads, any number of
// connections. Store calls run on a worker pool, password hashing on a bounded pool of its own,
// so neither a slow disk nor a burst of logins holds up the I/O threads or the other requests.
//
// What it refuses, and when: a connection over the per-address or total limit gets 503 at once;
// a head that frames the body ambiguously gets 400 and a closed connection before any body is
// read; a request (head and body) must arrive within one deadline from its first byte; a
// kept-alive connection that sends nothing for a few seconds is closed. Requests on one
// connection, pipelined or not, are answered in order. Stop() stops accepting, lets the requests
// in flight finish within the drain deadline, then closes what is left.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Config.h"
#include "Service.h"

namespace qserver {

/// The more-games list ("gengDuoYouXi") and its PNG icons, read into memory at start.
struct StaticFiles {
  std::string list;                          ///< empty: no list file
  std::map<std::string, std::string> icons;  ///< file name -> bytes
  /// Reads staticDir/more-games; missing files are logged and left out.
  static StaticFiles Load(const std::filesystem::path& staticDir);
  /// The list with every "{baseUrl}" replaced, so its icon links name the server they came from.
  static std::string WithBaseUrl(std::string list, const std::string& baseUrl);
};

class HttpServer {
 public:
  HttpServer(const Config& config, Service& service, StaticFiles files);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// Binds the configured host and port; the bound port, or -1 after a log line saying why
  /// (for example another server on that port).
  int Bind();
  /// Serves until Stop() and the drain have ended; false when serving could not start.
  bool Run();
  /// From any thread, also before Run(): starts the drain (Run() then returns once it is over).
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qserver
