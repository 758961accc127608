#pragma once
// Every call to our back end: the request JSON is double-encrypted into the body, "admin-auth"
// is added by the token forms, and the answer is decrypted under the response key (a body that
// does not decrypt, such as a plain JSON error, is handed on as it came).
//
// Sequence forms return a routine; run it on a component or await it, and `action` gets the
// decoded text once the transfer ends (not at all when no answer came):
//   StartCoroutine(online::Request::HttpRequestToIEnumerator(std::string(online::kLoginPath),
//                                                            online::ToJson(login), OnLogin));
// Awaitable forms are tasks that complete with the decoded text or fail with RequestError:
//   std::string text = co_await online::Request::HttpRequest(path, json, false);
//
// The boolean addHeader is accepted and ignored: whether the header goes out is fixed by the
// form. Token values are read when the request is built (a routine: when it starts).
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/Coroutine.h"
#include "engine/Http.h"
#include "online/Aes128.h"

namespace online {

/// Why an awaitable request ended without an answer text.
struct RequestError : std::runtime_error {
  RequestError(const std::string& what, qe::Http::Outcome outcome, long status)
      : std::runtime_error(what), outcome(outcome), status(status) {}
  qe::Http::Outcome outcome;  ///< Success when the transfer went through but the body was empty
  long status;
};

struct Request {
  using Action = std::function<void(std::string)>;

  // Sequence forms ------------------------------------------------------------------------------
  /// No token header; dataJson double-encrypted.
  static qe::Routine HttpRequestToIEnumerator(std::string urlOther, std::string dataJson, Action action);
  /// Token header; dataJson double-encrypted. Logs "调用1" (decrypted) or "调用" (raw text).
  static qe::Routine HttpRequestToIEnumerator(std::string urlOther, std::string dataJson, bool addHeader,
                                              Action action);
  /// Token header; empty body.
  static qe::Routine HttpRequestToIEnumerator(std::string urlOther, bool addHeader, Action action);

  // Awaitable forms ------------------------------------------------------------------------------
  /// No token header; dataJson double-encrypted. Logs the full URL.
  static qe::Task<std::string> HttpRequest(std::string urlOther, std::string dataJson);
  /// Token header; dataJson double-encrypted.
  static qe::Task<std::string> HttpRequest(std::string urlOther, std::string dataJson, bool addHeader);
  /// Token header; empty body.
  static qe::Task<std::string> HttpRequest(std::string urlOther, bool addHeader);
  /// Token header; empty body; below the test back end's base URL (online.testBaseUrl).
  static qe::Task<std::string> HttpRequestALIYUN(std::string urlOther, bool addHeader);

  // A string literal would otherwise pick the bool overloads.
  static qe::Routine HttpRequestToIEnumerator(std::string urlOther, const char* dataJson, Action action) {
    return HttpRequestToIEnumerator(std::move(urlOther), std::string(dataJson), std::move(action));
  }
  static qe::Routine HttpRequestToIEnumerator(std::string urlOther, const char* dataJson, bool addHeader,
                                              Action action) {
    return HttpRequestToIEnumerator(std::move(urlOther), std::string(dataJson), addHeader, std::move(action));
  }
  static qe::Task<std::string> HttpRequest(std::string urlOther, const char* dataJson) {
    return HttpRequest(std::move(urlOther), std::string(dataJson));
  }
  static qe::Task<std::string> HttpRequest(std::string urlOther, const char* dataJson, bool addHeader) {
    return HttpRequest(std::move(urlOther), std::string(dataJson), addHeader);
  }

  // Building blocks -------------------------------------------------------------------------------
  /// The "admin-auth" value now: token type, one space, access token.
  static std::string AdminAuthValue();
  /// The cipher settings ("online" section). Throws std::runtime_error naming the bad key.
  static CipherKeys Keys();
  /// The POST as sent: Content-Type, "admin-auth" for token forms, the Dir2 body when dataJson.
  static qe::Http::Request Build(std::string url, const std::optional<std::string>& dataJson, bool tokenHeader);

  struct Decoded {
    std::string text;
    bool decrypted = false;  ///< false: the body was passed on as received
  };
  /// Strips one leading and one trailing double quote, decrypts; falls back to the body as it
  /// came. Nothing for an empty body.
  static std::optional<Decoded> DecodeAnswer(std::string_view body, const CipherKeys& keys);
};

}  // namespace online
