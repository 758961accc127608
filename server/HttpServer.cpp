#include "HttpServer.h"

#include <httplib.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "Log.h"

namespace qserver {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr size_t kMaxAdminAuthBytes = 512;

constexpr const char* kListPath = "/more-games/gengDuoYouXi";
constexpr const char* kIconPattern = R"(/more-games/icons/([A-Za-z0-9_-]{1,64}\.png))";

bool ReadWhole(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

void Refuse(httplib::Response& res, int status, const char* msg) {
  res.status = status;
  res.set_header("Connection", "close");  // the unread body must not be taken for a request
  res.set_content(Service::PlainError(status, msg, false), kJson);
}

// An absent length is a body of none; anything but plain digits is refused with the oversized.
bool LengthWithin(const std::string& length, size_t limit) {
  if (length.empty()) return true;
  if (length.size() > 12) return false;
  size_t n = 0;
  for (char c : length) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n <= limit;
}

std::string Where(const httplib::Request& req) {
  return req.method + " " + Log::Clean(req.path) + " from " + Log::Clean(req.remote_addr, 64);
}

}  // namespace

StaticFiles StaticFiles::Load(const std::filesystem::path& staticDir) {
  StaticFiles files;
  const auto dir = staticDir / "more-games";
  if (!ReadWhole(dir / "gengDuoYouXi", files.list)) {
    Log::Warn("no more-games list at " + (dir / "gengDuoYouXi").string() + "; its path answers 404");
    files.list.clear();
  }
  std::error_code ec;
  static const std::regex kName(R"([A-Za-z0-9_-]{1,64}\.png)");
  for (const auto& entry : std::filesystem::directory_iterator(dir / "icons", ec)) {
    const std::string name = entry.path().filename().string();
    std::string bytes;
    if (entry.is_regular_file() && std::regex_match(name, kName) && ReadWhole(entry.path(), bytes))
      files.icons.emplace(name, std::move(bytes));
  }
  return files;
}

HttpServer::HttpServer(const Config& config, Service& service, StaticFiles files)
    : config_(config), service_(service), files_(std::move(files)), server_(std::make_unique<httplib::Server>()) {
  const int threads = config_.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  server_->set_payload_max_length(config_.maxBodyBytes);
  server_->set_tcp_nodelay(true);  // headers and body go out in separate writes
  server_->set_read_timeout(10, 0);
  server_->set_write_timeout(10, 0);
  // Short: an idle kept-alive connection holds its thread, and a stop waits for it.
  server_->set_keep_alive_timeout(2);
  server_->set_keep_alive_max_count(1000);
  Routes();
}

HttpServer::~HttpServer() = default;

void HttpServer::Routes() {
  auto& s = *server_;

  // Before any body is read: what we will not take at all.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Transfer-Encoding")) {
      Log::Warn(Where(req) + ": 411 chunked body refused");
      Refuse(res, 411, "请求格式错误");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Content-Encoding")) {
      Log::Warn(Where(req) + ": 415 compressed body refused");
      Refuse(res, 415, "请求格式错误");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST" && !req.has_header("Content-Length")) {
      Log::Warn(Where(req) + ": 411 no Content-Length");
      Refuse(res, 411, "请求格式错误");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!LengthWithin(req.get_header_value("Content-Length"), config_.maxBodyBytes)) {
      Log::Warn(Where(req) + ": 413 body over " + std::to_string(config_.maxBodyBytes) + " bytes");
      Refuse(res, 413, "请求内容过大");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Call call;
    call.path = req.path;
    const size_t auths = req.get_header_value_count("admin-auth");
    std::string auth;
    if (auths > 0) {
      auth = req.get_header_value("admin-auth");
      if (auth.size() > kMaxAdminAuthBytes) auth.clear();  // cannot be one of ours
      call.adminAuth = auth;
      call.adminAuthRepeated = auths > 1;
    }
    call.body = req.body;
    const Reply reply = service_.Handle(call);
    res.status = reply.status;
    res.set_content(reply.body, reply.encrypted ? kText : kJson);
    if (!reply.note.empty()) {
      const std::string line = Where(req) + ": " + std::to_string(reply.status) + " " + Log::Clean(reply.note, 200);
      if (reply.status >= 500) {
        Log::Error(line);
      } else {
        Log::Warn(line);
      }
    }
  });

  s.Get(kListPath, [this](const httplib::Request&, httplib::Response& res) {
    if (files_.list.empty()) {
      res.status = 404;
      res.set_content(Service::PlainError(404, "没有这个文件", false), kJson);
      return;
    }
    res.set_content(files_.list, kJson);
  });
  s.Get(kIconPattern, [this](const httplib::Request& req, httplib::Response& res) {
    const auto it = files_.icons.find(req.matches[1].str());
    if (it == files_.icons.end()) {
      res.status = 404;
      res.set_content(Service::PlainError(404, "没有这个文件", false), kJson);
      return;
    }
    res.set_content(it->second, "image/png");
  });

  // The back end's paths take POST only.
  s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    const bool ours = service_.Serves(req.path);
    res.status = ours ? 405 : 404;
    if (ours) res.set_header("Allow", "POST");
    res.set_content(Service::PlainError(res.status, ours ? "请使用POST" : "没有这个接口", false), kJson);
    Log::Warn(Where(req) + ": " + std::to_string(res.status));
  });

  // Whatever the routes above left without a body (unknown paths, other methods, faults that
  // httplib found itself) still answers in JSON.
  s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    const char* msg = res.status == 404 ? "没有这个接口" : res.status == 413 ? "请求内容过大" : "请求格式错误";
    res.set_content(Service::PlainError(res.status, msg, false), kJson);
    Log::Warn(Where(req) + ": " + std::to_string(res.status));
  });
  s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content(Service::PlainError(500, "服务器繁忙,请稍后再试", false), kJson);
    Log::Error(Where(req) + ": 500 unexpected fault");
  });
}

int HttpServer::Bind() {
  if (config_.port == 0) return server_->bind_to_any_port(config_.host);
  return server_->bind_to_port(config_.host, config_.port) ? config_.port : -1;
}

bool HttpServer::Run() {
  if (stopRequested_) return true;
  return server_->listen_after_bind();
}

void HttpServer::Stop() {
  stopRequested_ = true;
  if (server_->is_running() && !stopCalled_.exchange(true)) server_->stop();
}

}  // namespace qserver
