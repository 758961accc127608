#pragma once
// HTTP client over libcurl's multi interface. Transfers run on one background thread; their
// results are handed back on the main thread only, from Poll(), which the frame loop calls once
// per frame before Scheduler::Tick(). Any number of transfers may be in flight.
//
//   Http::Result r = co_await Http::Send({.method = Http::Method::Post, .url = u, .body = b});
//
// works in routines and tasks alike; destroying the waiting coroutine cancels its transfer.
// Certificates are checked as usual (peer and host name). A transfer that has not ended after
// the request's time-out (by default the setting http.timeoutSeconds, 60 s) ends as a
// ConnectionError, like any other lost connection; redirects are not followed unless asked (custom headers such as tokens
// would go along to whatever host the redirect names).
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Coroutine.h"

namespace qe::Http {

enum class Method { Get, Post };

struct Request {
  Method method = Method::Get;
  std::string url;  ///< http:// or https:// only
  /// Sent as given; a blank value is sent as an empty value (HTTP trims white space anyway).
  /// Besides these only Host and Content-Length go out: no default Accept, Expect or form type.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                      ///< POST body bytes as they are; empty = zero length
  std::optional<double> timeoutSeconds;  ///< limit on the whole transfer; none = the default
  bool wantImage = false;                ///< the answer must be a PNG or JPEG; bytes in Result::image
  bool followRedirects = false;          ///< up to 10, http(s) only
  size_t maxBodyBytes = size_t{64} << 20;  ///< a longer answer is a data-processing error
};

enum class Outcome {
  Success,
  ConnectionError,      ///< no complete answer: DNS, refused, TLS/certificate, time-out, reset
  HttpError,            ///< an answer with status 400 or above (body kept)
  DataProcessingError,  ///< an answer that could not be taken in: too long, bad encoding, not an image
};

struct Result {
  Outcome outcome = Outcome::ConnectionError;
  long status = 0;                 ///< HTTP status, 0 when no answer came
  std::string body;                ///< answer bytes (empty for image requests that succeeded)
  std::vector<uint8_t> image;      ///< encoded image bytes of a successful image request
  std::string error;               ///< short reason of a failure, for logs; never the body
  bool ok() const { return outcome == Outcome::Success; }
};

using Callback = std::function<void(Result)>;
using TransferId = uint64_t;

inline constexpr double kDefaultTimeoutSeconds = 60;
/// The time-out of requests that set none: http.timeoutSeconds (above 0), else 60 s.
double DefaultTimeoutSeconds();

/// Starts a transfer (main thread). done runs once, from a later Poll(), unless cancelled.
TransferId Start(Request request, Callback done);
/// Offline: every transfer fails at once with a connection error, nothing is sent (a replay
/// checked on the back end must not reach out from there).
void SetOffline(bool offline);
/// Drops a transfer: its callback will not run. False when it already ended or is unknown.
bool Cancel(TransferId id);
/// Delivers the results of ended transfers on the calling (main) thread. Once per frame.
void Poll();
/// Transfers started whose callback has not run yet.
size_t InFlight();
/// Stops the background thread and drops every transfer without calling back. Start() later
/// brings the client up again. Also runs at process exit.
void Shutdown();

/// Awaiter for one transfer; starts it when awaited. Non-movable: the client points at it.
class Transfer {
 public:
  explicit Transfer(Request request) : request_(std::move(request)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  Result await_resume() { return std::move(*result_); }

 private:
  Request request_;
  TransferId id_ = 0;
  std::optional<Result> result_;
  Wakeup wakeup_;
};

/// `co_await Http::Send(request)` yields the Result on the main thread.
inline Transfer Send(Request request) { return Transfer(std::move(request)); }

/// Display name of an outcome, for log lines.
const char* OutcomeName(Outcome outcome);

}  // namespace qe::Http
