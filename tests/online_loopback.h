#pragma once
// A small HTTP server on 127.0.0.1 in a thread (for the HTTP client and request tests), a gate
// that holds answers back until the test opens it, and the frame pump the game loop would run.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/Http.h"
#include "engine/Time.h"

namespace loopback {

/// What the server saw of one request.
struct Seen {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;
  bool Has(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

/// Holds handlers until Open(); a held handler gives up after a few seconds so a broken test
/// cannot hang the run.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  /// Called from a handler: counts the arrival and waits for Open().
  void Wait() {
    std::unique_lock lock(m_);
    ++arrived_;
    ++waiting_;
    maxWaiting_ = std::max(maxWaiting_, waiting_);
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    --waiting_;
  }
  /// Waits (real time, bounded) until n handlers have arrived.
  bool WaitArrivals(int n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= n; });
  }
  int MaxWaiting() {
    std::lock_guard lock(m_);
    return maxWaiting_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  int arrived_ = 0, waiting_ = 0, maxWaiting_ = 0;
};

class Server {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit Server(Handler handler, std::unique_ptr<httplib::Server> server = nullptr)
      : handler_(std::move(handler)), server_(server ? std::move(server) : std::make_unique<httplib::Server>()) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_->set_keep_alive_max_count(1);  // no idle connections to wait out when stopping
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(m_);
        seen_.push_back({req.method, req.path, req.body, req.headers});
      }
      handler_(req, res);
    };
    server_->Get(".*", record);
    server_->Post(".*", record);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    server_->stop();
    thread_.join();
  }

  std::string url(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  int port() const { return port_; }
  std::vector<Seen> Requests() {
    std::lock_guard lock(m_);
    return seen_;
  }

 private:
  Handler handler_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<Seen> seen_;
};

/// A socket bound to a free port of 127.0.0.1 (not listening unless asked); returns the port.
inline int BindLoopback(int fd) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

/// A port on 127.0.0.1 that nobody listens on: connecting to it is refused.
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int port = BindLoopback(fd);
  ::close(fd);
  return port;
}

/// Answers each connection with one fixed response and keeps the exact bytes of every request,
/// for what a parsing server would hide (a header with a blank value).
class RawServer {
 public:
  explicit RawServer(std::string response) : response_(std::move(response)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    port_ = BindLoopback(fd_);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { Run(); });
  }
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes accept()
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Requests() {
    std::lock_guard lock(m_);
    return seen_;
  }

 private:
  void Run() {
    for (;;) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string raw;
      char buf[4096];
      size_t need = std::string::npos;
      while (need == std::string::npos || raw.size() < need) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
        const size_t end = raw.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
          size_t length = 0;
          const size_t at = raw.find("Content-Length: ");
          if (at != std::string::npos && at < end) length = std::stoul(raw.substr(at + 16));
          need = end + 4 + length;
        }
      }
      {
        std::lock_guard lock(m_);
        seen_.push_back(raw);
      }
      ::send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  std::string response_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> seen_;
};

/// One game frame as the loop runs it: results of transfers, then the coroutines.
inline void Frame() {
  qe::Http::Poll();
  ++qe::Time::frameCount;
  qe::Scheduler::Tick();
}

/// Runs frames (1 ms apart) until done() or a generous real-time bound; returns frames run.
inline int PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  int frames = 0;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    Frame();
    ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return frames;
}

}  // namespace loopback
