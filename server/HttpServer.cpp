/*
 * Accepts connections, parses their requests with Beast and answers them from memory or through
 * the Service. Each connection is a session that goes round one cycle: wait for a first byte,
 * check the head, read the body, dispatch, answer, wait again. Service calls hop to a thread pool
 * and post their reply back to the session's strand. The session map, the per-address counts and
 * the stopping flag are shared under one mutex. Bind must succeed before Run; Stop starts a drain,
 * and Run returns once the last session has gone and both pools are joined.
 */
#include "HttpServer.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "HttpFraming.h"
#include "Log.h"

namespace qserver {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr size_t kMaxAdminAuthBytes = 512;
constexpr size_t kMaxHeadBytes = 16 * 1024;
constexpr size_t kReadChunk = 16 * 1024;

constexpr std::string_view kListPath = "/more-games/gengDuoYouXi";
constexpr std::string_view kIconPrefix = "/more-games/icons/";

bool ReadWhole(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// The whole name must match, so no slash and no second dot gets through. The same test is used
// when the icons are loaded and when one is requested, so the two cannot disagree.
bool IconName(std::string_view name) {
  static const std::regex kName(R"([A-Za-z0-9_-]{1,64}\.png)");
  return std::regex_match(name.begin(), name.end(), kName);
}

// Answered before a session exists, so it is one fixed text.
const std::string& BusyAnswer() {
  // Built once and kept for the life of the process, so an asynchronous write may point into it
  // without a copy. The length is counted in bytes, which differs from the number of characters in
  // this text.
  static const std::string text = [] {
    const std::string body = Service::PlainError(503, "服务器繁忙,请稍后再试", false);
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: " + std::string(kJson) +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  return text;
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
  // With the error code passed in, a missing icons directory gives an empty range instead of an
  // exception, and the icon map stays empty.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "icons", ec)) {
    const std::string name = entry.path().filename().string();
    std::string bytes;
    if (entry.is_regular_file() && IconName(name) && ReadWhole(entry.path(), bytes))
      files.icons.emplace(name, std::move(bytes));
  }
  return files;
}

std::string StaticFiles::WithBaseUrl(std::string list, const std::string& baseUrl) {
  constexpr std::string_view kMark = "{baseUrl}";
  for (size_t at = list.find(kMark); at != std::string::npos; at = list.find(kMark, at + baseUrl.size()))
    list.replace(at, kMark.size(), baseUrl);
  return list;
}

class Session;

struct HttpServer::Impl {
  Impl(const Config& c, Service& s, StaticFiles f)
      : config(c),
        service(s),
        files(std::move(f)),
        acceptor(ioc),
        drainTimer(ioc),
        workers(static_cast<size_t>(c.workers)),
        hashers(static_cast<size_t>(c.hashThreads)) {}

  void Accept();
  void BeginDrain();
  void ForceClose();
  // Connection bookkeeping; Admit is false when a limit is reached.
  bool Admit(const std::string& address);
  void Register(Session* s, const std::shared_ptr<Session>& p);
  void Leave(Session* s, const std::string& address);

  // The config and the service are held by reference, so both must outlive the server.
  const Config& config;
  Service& service;
  StaticFiles files;
  std::string list;  // the more-games list with our base URL

  // Declared before the I/O context: handlers it destroys may still end sessions.
  std::mutex mutex;
  // Open sessions per address. An entry is erased when its count falls to zero, so the map does
  // not grow with each address ever seen.
  std::unordered_map<std::string, int> perAddress;
  // Weak on purpose: a session is kept alive by its own pending handlers and leaves this map from
  // its destructor. A strong pointer here would keep it open for good.
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  bool stopping = false;  // under mutex
  // Remembers a Stop() that came before Run().
  std::atomic<bool> stopAsked{false};
  std::atomic<int> hashing{0};  // login and registration calls queued or running
  int port = -1;

  net::io_context ioc;
  net::strand<net::io_context::executor_type> control{ioc.get_executor()};  // drain and guard
  tcp::acceptor acceptor;
  net::steady_timer drainTimer;
  // Keeps the I/O threads in run() while no work is pending; releasing it lets them return once
  // the remaining handlers are done.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> guard;
  // The pools are declared last and so destroyed first, because their tasks post back into the I/O
  // context.
  net::thread_pool workers;
  net::thread_pool hashers;
};

// One connection. Its handlers run on its own strand; a call into the Service runs on a pool and
// posts its answer back to the strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(HttpServer::Impl& server, tcp::socket socket, std::string address)
      : s_(server), stream_(std::move(socket)), address_(std::move(address)) {}
  // Gives back the place taken by Admit, however the connection ended. A session may therefore be
  // built only after Admit returned true, or the count for its address would fall too low.
  ~Session() { s_.Leave(this, address_); }

  void Start() { WaitForRequest(); }

  // From the drain: an idle connection goes now, a busy one after its answer.
  void Drain() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      self->closing_ = true;
      if (self->idle_) self->Close();
    });
  }
  void ForceClose() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->Close(); });
  }

 private:
  // Kept-alive and new connections wait for a first byte under the idle timeout; the request's
  // own deadline starts with that byte.
  void WaitForRequest() {
    if (closing_) return Close();
    // Bytes left over from the last read are the start of a pipelined request, so it begins
    // without another read.
    if (buffer_.size() > 0) return BeginRequest();
    idle_ = true;
    stream_.expires_after(std::chrono::seconds(s_.config.idleTimeoutSeconds));
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->buffer_.commit(n);
                              if (ec) return self->Close();
                              self->BeginRequest();
                            });
  }

  // The method and path go back to "-" so that a request refused before its first line is known is
  // not logged under the previous request's path.
  void BeginRequest() {
    idle_ = false;
    started_ = Clock::now();
    deadline_ = started_ + std::chrono::seconds(s_.config.requestTimeoutSeconds);
    method_ = "-";
    path_ = "-";
    ReadHead();
  }

  void ReadHead() {
    const auto data = buffer_.cdata();
    const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    const size_t end = bytes.find("\r\n\r\n");
    if (end != std::string_view::npos) return ParseHead(bytes.substr(0, end));
    // Applies only while the blank line has not been seen. A complete head above the limit goes on
    // to the parser, which has the same limit set.
    if (bytes.size() > kMaxHeadBytes) return Refuse(431, "请求格式错误", "head too large");
    // A fixed point in time, not a fresh span per read: a client sending one byte at a time cannot
    // push the deadline back.
    stream_.expires_at(deadline_);
    stream_.async_read_some(buffer_.prepare(kReadChunk), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->buffer_.commit(n);
      if (ec) return self->Abandon(ec);
      self->ReadHead();
    });
  }

  void ParseHead(std::string_view head) {
    const size_t line = head.find("\r\n");
    // Done before any check, so that the log line of a refusal already names the method and path.
    // The head is a view into buffer_ and must not be used once the buffer is consumed.
    RememberRequestLine(head.substr(0, line));
    if (auto fault = CheckHead(head)) return Refuse(fault->status, "请求格式错误", fault->why);

    parser_.emplace();
    parser_->header_limit(kMaxHeadBytes);
    const size_t limit = s_.service.BodyLimit(path_);
    parser_->body_limit(limit);
    beast::error_code ec;
    // Takes in the head only; body bytes that came with it stay in the buffer for ReadBody. The
    // body limit has to be set before this call, as the announced length may be checked against it
    // here.
    const size_t used = parser_->put(buffer_.cdata(), ec);
    if (ec == http::error::body_limit)
      return Refuse(413, "请求内容过大", "body over " + std::to_string(limit) + " bytes");
    if (ec || !parser_->is_header_done()) return Refuse(400, "请求格式错误", "unreadable head");
    buffer_.consume(used);

    const auto& req = parser_->get();
    if (req.find(http::field::content_encoding) != req.end())
      return Refuse(415, "请求格式错误", "compressed body refused");
    const auto length = parser_->content_length();
    // CheckHead has already turned chunked bodies away, so without a length nothing would say
    // where a POST body ends.
    if (req.method() == http::verb::post && !length) return Refuse(411, "请求格式错误", "no Content-Length");
    if (length && *length > limit)
      return Refuse(413, "请求内容过大", "body over " + std::to_string(limit) + " bytes");
    // No body is expected, as with a plain GET. What is left in the buffer belongs to the next
    // request.
    if (parser_->is_done()) return Dispatch();
    // A client that asks first (curl does for larger bodies) would wait a second for this.
    const auto expect = req.find(http::field::expect);
    if (expect != req.end() && beast::iequals(expect->value(), "100-continue") && buffer_.size() == 0) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_at(deadline_);
      net::async_write(stream_, net::buffer(kContinue), [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return self->Close();
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    stream_.expires_at(deadline_);
    // Uses up the buffered bytes first and continues with the same parser. Bytes past the end of
    // the body stay in buffer_ and are picked up by WaitForRequest.
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Abandon(ec);
      self->Dispatch();
    });
  }

  // Keeps the method and path for the log, without the query: "GET /a?b=1 HTTP/1.1" gives "GET"
  // and "/a". A line without a space leaves the path at "-". The path kept here also picks the
  // body limit.
  void RememberRequestLine(std::string_view line) {
    const size_t sp = line.find(' ');
    method_ = Log::Clean(line.substr(0, sp), 16);
    if (sp == std::string_view::npos) return;
    std::string_view target = line.substr(sp + 1);
    target = target.substr(0, target.find(' '));
    path_ = Log::Clean(target.substr(0, target.find('?')), 200);
  }

  // A read that ended without a whole request: the peer went, or the deadline passed.
  void Abandon(beast::error_code ec) {
    // No answer is tried after a timeout, because the stream has closed its socket by then. Peers
    // that left are closed quietly too; other errors are answered through Refuse.
    if (ec == beast::error::timeout) {
      Log::Warn(address_ + " request deadline passed; connection closed");
    } else if (ec == http::error::body_limit) {
      return Refuse(413, "请求内容过大", "body over the limit");
    } else if (ec != net::error::eof && ec != net::error::operation_aborted && ec != http::error::partial_message &&
               ec != net::error::connection_reset) {
      return Refuse(400, "请求格式错误", "unreadable body");
    }
    Close();
  }

  // Routes on the exact target up to the query, not on the cleaned path kept for the log. Every
  // POST outside the fixed GET paths goes to the Service, unknown paths included.
  void Dispatch() {
    auto& req = parser_->get();
    const std::string_view target(req.target().data(), req.target().size());
    const std::string path(target.substr(0, target.find('?')));
    keepAlive_ = req.keep_alive();

    if (req.method() == http::verb::post) {
      if (path == "/healthz" || path == "/readyz" || path == kListPath || path.rfind(kIconPrefix, 0) == 0)
        return Answer(405, kJson, Service::PlainError(405, "请使用GET", false), "");
      CallService(path);
      return;
    }
    if (req.method() != http::verb::get)
      return Answer(405, kJson, Service::PlainError(405, "请使用POST", false), "method not allowed");
    if (path == "/healthz") return Answer(200, kJson, R"({"status":"ok"})", "");
    if (path == "/readyz") {
      // Ready() runs on a worker so that slow storage does not block an I/O thread. The captured
      // self keeps the session alive until the answer is posted back.
      net::post(s_.workers, [self = shared_from_this()] {
        const bool ready = self->s_.service.Ready();
        net::post(self->stream_.get_executor(), [self, ready] {
          self->Answer(ready ? 200 : 503, kJson, ready ? R"({"status":"ready"})" : R"({"status":"storage unreachable"})",
                       ready ? "" : "storage unreachable");
        });
      });
      return;
    }
    if (path == kListPath) {
      if (s_.list.empty()) return Answer(404, kJson, Service::PlainError(404, "没有这个文件", false), "no list");
      // The list is filled in by Bind before Run starts any thread and not changed afterwards, so
      // it is read without a lock.
      return Answer(200, kJson, s_.list, "");
    }
    if (path.rfind(kIconPrefix, 0) == 0) {
      const std::string name = path.substr(kIconPrefix.size());
      const auto it = IconName(name) ? s_.files.icons.find(name) : s_.files.icons.end();
      if (it == s_.files.icons.end()) return Answer(404, kJson, Service::PlainError(404, "没有这个文件", false), "");
      return Answer(200, "image/png", it->second, "");
    }
    const bool ours = s_.service.Serves(path);
    Answer(ours ? 405 : 404, kJson, Service::PlainError(ours ? 405 : 404, ours ? "请使用POST" : "没有这个接口", false),
           "");
  }

  void CallService(const std::string& path) {
    auto& req = parser_->get();
    // The data is moved or copied into an object shared with the pool task, since the views in
    // Call need storage that lasts until Handle returns.
    auto call = std::make_shared<CallData>();
    call->path = path;
    call->body = std::move(req.body());
    size_t auths = 0;
    const auto range = req.equal_range("admin-auth");
    for (auto it = range.first; it != range.second; ++it)
      if (auths++ == 0) call->adminAuth = std::string(it->value());
    // An oversized value becomes empty rather than absent, so the Service still sees that the
    // header was sent. Of repeated headers only the first value is kept, and the repeat is
    // flagged.
    if (call->adminAuth && call->adminAuth->size() > kMaxAdminAuthBytes) call->adminAuth->clear();  // not ours
    call->repeated = auths > 1;

    const bool costly = s_.service.Costly(path);
    // The count covers waiting and running calls alike. With hashQueue at 8, a call that reads 7
    // is queued and one that reads 8 gets 503 at once.
    if (costly && s_.hashing.load() >= s_.config.hashQueue)
      return Answer(503, kJson, Service::PlainError(503, "服务器繁忙,请稍后再试", false), "login queue full");
    if (costly) ++s_.hashing;
    auto run = [self = shared_from_this(), call, costly] {
      Call c;
      c.path = call->path;
      if (call->adminAuth) c.adminAuth = std::string_view(*call->adminAuth);
      c.adminAuthRepeated = call->repeated;
      c.body = call->body;
      c.peer = self->address_;
      // This runs on a pool thread, off the session's strand. Of the session's own state it reads
      // only address_, which is not changed after construction; everything else waits for the post
      // below.
      Reply reply = self->s_.service.Handle(c);
      // Freed before the answer is sent, so a client slow to read does not hold a place in the
      // login queue.
      if (costly) --self->s_.hashing;
      net::post(self->stream_.get_executor(), [self, reply = std::move(reply)]() mutable {
        self->Answer(reply.status, reply.encrypted ? kText : kJson, std::move(reply.body), std::move(reply.note));
      });
    };
    if (costly) {
      net::post(s_.hashers, std::move(run));
    } else {
      net::post(s_.workers, std::move(run));
    }
  }

  // A refusal before the body was read: the rest of the bytes cannot be trusted to be a body.
  void Refuse(int status, const char* msg, std::string note) {
    // Neither flag needs resetting: the connection ends after this answer and takes no further
    // request.
    keepAlive_ = false;
    linger_ = true;
    Answer(status, kJson, Service::PlainError(status, msg, false), std::move(note));
  }

  void Answer(int status, const char* type, std::string body, std::string note) {
    // The response is a member because the asynchronous write refers to it until its handler runs.
    response_.emplace();
    auto& res = *response_;
    res.version(11);
    res.result(static_cast<unsigned>(status));
    res.set(http::field::content_type, type);
    if (status == 405) res.set(http::field::allow, path_ == "/healthz" || path_ == "/readyz" ? "GET" : "POST");
    res.body() = std::move(body);
    // Fixed now so that the Connection header and what happens after the write agree. A drain that
    // starts during the write is noticed by WaitForRequest, which checks closing_ first.
    const bool close = !keepAlive_ || closing_;
    res.keep_alive(!close);
    res.prepare_payload();
    const size_t bytes = res.body().size();
    AccessLine(status, bytes, note);
    // A fresh span, as the request's own deadline may have passed while the Service was working.
    stream_.expires_after(std::chrono::seconds(s_.config.requestTimeoutSeconds));
    http::async_write(stream_, res, [self = shared_from_this(), close](beast::error_code ec, size_t) {
      self->response_.reset();
      // A parser serves one message only; the next ParseHead builds a new one.
      self->parser_.reset();
      if (ec) return self->Close();
      if (self->linger_) return self->Linger();
      if (close) return self->Close();
      self->WaitForRequest();
    });
  }

  void AccessLine(int status, size_t bytes, const std::string& note) {
    // With the access log off, only answers that carry a note are logged. A 404 with an empty note
    // leaves no line, while a 413 does.
    if (!s_.config.accessLog && note.empty()) return;
    const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1fms", ms);
    std::string line = address_ + " " + method_ + " " + path_ + " " + std::to_string(status) + " " +
                       std::to_string(bytes) + "B " + took;
    if (!note.empty()) line += " " + Log::Clean(note, 200);
    if (status >= 500) {
      Log::Error(line);
    } else if (!note.empty()) {
      Log::Warn(line);
    } else {
      Log::Info(line);
    }
  }

  // After a refusal the client may still be sending the body we did not read; closing with it
  // unread would reset the connection and could destroy our answer before the client reads it.
  // So stop sending, drain what comes for a moment, then close.
  void Linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    buffer_.clear();
    stream_.expires_after(std::chrono::seconds(2));
    // The two seconds set above cover all the reads together, since DrainInput does not renew
    // them. A client that keeps sending is cut off by that time or after 4 MiB, whichever comes
    // first.
    DrainInput(0);
  }
  void DrainInput(size_t total) {
    constexpr size_t kMaxDrained = 4 << 20;
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this(), total](beast::error_code ec, size_t n) {
                              self->buffer_.clear();
                              if (ec || total + n > kMaxDrained) return self->Close();
                              self->DrainInput(total + n);
                            });
  }

  // May be called repeatedly; only the first call acts. Closing cancels pending operations, whose
  // handlers then release their hold on the session, and the last one to go destroys it.
  void Close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  struct CallData {
    std::string path, body;
    std::optional<std::string> adminAuth;
    bool repeated = false;
  };

  HttpServer::Impl& s_;
  beast::tcp_stream stream_;
  std::string address_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> response_;
  Clock::time_point started_ = Clock::now(), deadline_;
  std::string method_ = "-", path_ = "-";
  bool idle_ = true, closing_ = false, closed_ = false, keepAlive_ = true, linger_ = false;
};

// Counts the address before its session exists. Admit and Register run in one handler on the
// control strand, so two new connections cannot both take the last place. A per-address limit of 0
// or less switches that check off; with 2, the third connection is refused.
bool HttpServer::Impl::Admit(const std::string& address) {
  std::lock_guard lock(mutex);
  if (stopping) return false;
  if (static_cast<int>(sessions.size()) >= config.maxConnections) return false;
  int& n = perAddress[address];
  if (config.maxConnectionsPerAddress > 0 && n >= config.maxConnectionsPerAddress) {
    if (n == 0) perAddress.erase(address);
    return false;
  }
  ++n;
  return true;
}

void HttpServer::Impl::Register(Session* s, const std::shared_ptr<Session>& p) {
  std::lock_guard lock(mutex);
  sessions.emplace(s, p);
}

// Runs from the session's destructor, which may be on an I/O or a pool thread. That is why it
// takes the lock, and why the timer and guard are touched only through a post to the control
// strand.
void HttpServer::Impl::Leave(Session* s, const std::string& address) {
  std::lock_guard lock(mutex);
  sessions.erase(s);
  auto it = perAddress.find(address);
  if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
  if (stopping && sessions.empty()) {
    // The last connection of a drain: nothing keeps the I/O threads any more.
    net::post(control, [this] {
      drainTimer.cancel();
      guard.reset();
    });
  }
}

// Each accept that completes starts the next one, after a pause if it failed, so the number
// pending stays at what Run started.
void HttpServer::Impl::Accept() {
  // On the control strand, so a drain's close of the acceptor never runs beside it.
  acceptor.async_accept(net::make_strand(ioc), net::bind_executor(control, [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors and the like: wait a little instead of spinning.
      Log::Warn("accept failed: " + ec.message());
      auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(50));
      timer->async_wait(net::bind_executor(control, [this, timer](beast::error_code) { Accept(); }));
      return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    beast::error_code peerError;
    const auto peer = socket.remote_endpoint(peerError);
    // Peers whose address cannot be read share the one entry "?" and its limit.
    const std::string address = peerError ? std::string("?") : peer.address().to_string();
    if (!Admit(address)) {
      // The socket is held by the write's handler until the answer is out. It never becomes a
      // session, so it counts towards no limit.
      auto held = std::make_shared<tcp::socket>(std::move(socket));
      Log::Warn(address + " connection refused: 503 over the connection limit");
      net::async_write(*held, net::buffer(BusyAnswer()), [held](beast::error_code, size_t) {
        beast::error_code ignored;
        held->shutdown(tcp::socket::shutdown_both, ignored);
        held->close(ignored);
      });
    } else {
      auto session = std::make_shared<Session>(*this, std::move(socket), address);
      // Registered before it starts, so the map knows the session before its first handler can
      // run.
      Register(session.get(), session);
      session->Start();
    }
    Accept();
  }));
}

void HttpServer::Impl::BeginDrain() {
  // Strong pointers gathered here must be released outside the lock: if one were the last, the
  // session's destructor would call Leave and lock the same mutex again. ForceClose does the same.
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    stopping = true;
    for (auto& [raw, weak] : sessions)
      if (auto s = weak.lock()) open.push_back(std::move(s));
  }
  beast::error_code ec;
  acceptor.close(ec);
  if (open.empty()) {
    guard.reset();
    return;
  }
  for (auto& s : open) s->Drain();
  // If the last session leaves meanwhile, its Leave posts to this same strand, so the cancel comes
  // after the wait has begun and is not lost.
  drainTimer.expires_after(std::chrono::seconds(config.drainSeconds));
  drainTimer.async_wait(net::bind_executor(control, [this](beast::error_code ec) {
    if (ec) return;  // the last connection went first
    Log::Warn("drain deadline passed; closing the connections left");
    ForceClose();
  }));
}

void HttpServer::Impl::ForceClose() {
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(mutex);
    for (auto& [raw, weak] : sessions)
      if (auto s = weak.lock()) open.push_back(std::move(s));
  }
  // A session still waiting for the Service lives on until its reply is posted; the write then
  // fails on the closed socket and the session goes.
  for (auto& s : open) s->ForceClose();
}

HttpServer::HttpServer(const Config& config, Service& service, StaticFiles files)
    : impl_(std::make_unique<Impl>(config, service, std::move(files))) {}

HttpServer::~HttpServer() {
  // Needed when Run() was never called; after Run() both pools have been joined already.
  impl_->workers.join();
  impl_->hashers.join();
}

int HttpServer::Bind() {
  auto& s = *impl_;
  const auto& c = s.config;
  beast::error_code ec;
  const auto address = net::ip::make_address(c.host, ec);
  if (ec) {
    Log::Error("cannot listen on " + c.host + ":" + std::to_string(c.port) + ": not an IP address");
    return -1;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(c.port));
  // Each step below runs only if the one before succeeded, so ec holds the first failure.
  s.acceptor.open(endpoint.protocol(), ec);
  // SO_REUSEADDR lets a restart bind past connections in TIME_WAIT; it does not let a second
  // server share a port that one listens on (SO_REUSEPORT would, and is left off for that).
  if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    const bool inUse = ec == net::error::address_in_use;
    Log::Error("cannot listen on " + c.host + ":" + std::to_string(c.port) + ": " +
               (inUse ? std::string("the address is in use (is another server running there?)") : ec.message()));
    return -1;
  }
  // Read back from the socket because a configured port of 0 lets the system choose one. The base
  // URL below uses this real port unless a public URL is set.
  s.port = s.acceptor.local_endpoint().port();
  const std::string base = c.publicUrl.empty() ? "http://" + c.host + ":" + std::to_string(s.port) : c.publicUrl;
  s.list = StaticFiles::WithBaseUrl(s.files.list, base);
  return s.port;
}

bool HttpServer::Run() {
  auto& s = *impl_;
  if (s.port < 0) return false;
  s.guard.emplace(s.ioc.get_executor());
  // Several accepts stay pending, so one wake-up of the listening socket takes a crowd of new
  // connections at once instead of one per turn of the control strand.
  constexpr int kPendingAccepts = 16;
  for (int i = 0; i < kPendingAccepts; ++i) net::post(s.control, [&s] { s.Accept(); });
  // A Stop() before Run() has also posted a drain of its own; whichever comes second finds
  // stopping set and returns.
  if (s.stopAsked) net::post(s.control, [&s] { s.BeginDrain(); });
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread serves too: with ioThreads at 4, three are created
  // here.
  for (int i = 1; i < s.config.ioThreads; ++i) threads.emplace_back([&s] { s.ioc.run(); });
  s.ioc.run();
  for (auto& t : threads) t.join();
  // Calls still in the pools finish their store work before the store closes.
  s.workers.join();
  s.hashers.join();
  return true;
}

void HttpServer::Stop() {
  impl_->stopAsked = true;
  net::post(impl_->control, [this] { impl_->BeginDrain(); });
}

}  // namespace qserver
