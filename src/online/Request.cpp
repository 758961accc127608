/*
 * Sends JSON posts to the back end and turns each answer into text, in two styles: a routine that
 * calls an action, and a task that returns the text or throws. The public overloads differ in base
 * URL, data, token header and logging, and pass those choices to Sequence or Awaitable. Both read
 * the cipher keys, let Build make the request, wait for Send and give the body to DecodeAnswer.
 * They part ways on failure: Sequence decodes error pages too, while Awaitable throws before
 * decoding.
 */
#include "online/Request.h"

#include "engine/Log.h"
#include "engine/Settings.h"
#include "online/Global.h"

namespace online {
namespace {

constexpr const char* kContentType = "application/json;charset=utf-8";

// The request path is appended with no separator, so every trailing slash is cut here; a base
// ending in "//" loses both.
std::string TestBaseUrl() {
  std::string url = qe::Settings::GetString("online.testBaseUrl");
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The shape every failure line takes: which call, how it ended; never what was sent or came back.
std::string Describe(const std::string& urlOther, const qe::Http::Result& r) {
  // A zero status is left out, and so is the error text of an HttpError, whose line ends after the
  // status.
  std::string line = urlOther + ": " + qe::Http::OutcomeName(r.outcome);
  if (r.status) line += " (status " + std::to_string(r.status) + ")";
  if (!r.error.empty() && r.outcome != qe::Http::Outcome::HttpError) line += " - " + r.error;
  return line;
}

// Selects the extra info line a form logs. Sequence acts only on Decryption and Awaitable only on
// Url.
enum class Diagnose { None, Decryption, Url };

// The strings and the action are taken by value because the routine keeps running after the
// caller's arguments are gone.
qe::Routine Sequence(std::string urlOther, std::optional<std::string> dataJson, bool tokenHeader,
                     Diagnose diagnose, Request::Action action) {
  // Read before sending, so bad cipher settings throw before any traffic.
  const CipherKeys keys = Request::Keys();
  qe::Http::Result result =
      co_await qe::Http::Send(Request::Build(Global::urlRoot() + urlOther, dataJson, tokenHeader));
  // The status is not looked at here: an error page is decoded like any other answer.
  auto decoded = Request::DecodeAnswer(result.body, keys);
  if (!decoded) {
    qe::Log::Warn("request " + Describe(urlOther, result) + ", no answer");
    co_return;
  }
  if (diagnose == Diagnose::Decryption) qe::Log::Info(decoded->decrypted ? "调用1" : "调用");
  if (action) action(std::move(decoded->text));
}

qe::Task<std::string> Awaitable(std::string baseUrl, std::string urlOther, std::optional<std::string> dataJson,
                                bool tokenHeader, Diagnose diagnose) {
  const CipherKeys keys = Request::Keys();
  const std::string url = baseUrl + urlOther;
  if (diagnose == Diagnose::Url) qe::Log::Info("url" + url + "++++++");
  qe::Http::Result result = co_await qe::Http::Send(Request::Build(url, dataJson, tokenHeader));
  // Unlike Sequence, a failed transfer ends here, so the body of an error answer never reaches the
  // caller.
  if (!result.ok())
    throw RequestError("request " + Describe(urlOther, result), result.outcome, result.status);
  auto decoded = Request::DecodeAnswer(result.body, keys);
  if (!decoded) throw RequestError("request " + urlOther + ": empty answer", result.outcome, result.status);
  co_return std::move(decoded->text);
}

}  // namespace

std::string Request::AdminAuthValue() { return Global::tokenType + " " + Global::accessToken; }

// A settings document that is not an object, or has no "online" section, is treated as an empty
// section, which leaves CipherKeys::FromJson to judge it and word the error.
CipherKeys Request::Keys() {
  const auto& doc = qe::Settings::Json();
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const auto it = doc.is_object() ? doc.find("online") : doc.end();
  std::string error;
  auto keys = CipherKeys::FromJson(it != doc.end() ? *it : kEmpty, &error);
  if (!keys) throw std::runtime_error("cipher settings: " + error);
  return *keys;
}

qe::Http::Request Request::Build(std::string url, const std::optional<std::string>& dataJson, bool tokenHeader) {
  qe::Http::Request r;
  r.method = qe::Http::Method::Post;
  r.url = std::move(url);
  r.headers.emplace_back("Content-Type", kContentType);
  if (tokenHeader) r.headers.emplace_back("admin-auth", AdminAuthValue());
  // Presence decides, not content: an empty string is still encrypted, while nullopt leaves the
  // body empty.
  if (dataJson) {
    const CipherKeys k = Keys();
    r.body = Aes128::Ase128DoubleEncode(*dataJson, k.innerKey, k.innerIv, k.outerKey, k.outerIv, k.saltAlphabet);
  }
  return r;
}

std::optional<Request::Decoded> Request::DecodeAnswer(std::string_view body, const CipherKeys& keys) {
  if (body.empty()) return std::nullopt;
  std::string_view cipher = body;
  if (cipher.front() == '"') cipher.remove_prefix(1);
  // The second empty check matters for a body of a single quote, where the first strip leaves
  // nothing for back() to read.
  if (!cipher.empty() && cipher.back() == '"') cipher.remove_suffix(1);
  if (auto plain = Aes128::AesDecrypt(cipher, keys.responseKey, keys.responseIv))
    return Decoded{std::move(*plain), true};
  // The fallback copies body, not cipher, so any surrounding quotes are still there.
  return Decoded{std::string(body), false};
}

qe::Routine Request::HttpRequestToIEnumerator(std::string urlOther, std::string dataJson, Action action) {
  return Sequence(std::move(urlOther), std::move(dataJson), false, Diagnose::None, std::move(action));
}

qe::Routine Request::HttpRequestToIEnumerator(std::string urlOther, std::string dataJson, bool /*addHeader*/,
                                              Action action) {
  return Sequence(std::move(urlOther), std::move(dataJson), true, Diagnose::Decryption, std::move(action));
}

qe::Routine Request::HttpRequestToIEnumerator(std::string urlOther, bool /*addHeader*/, Action action) {
  return Sequence(std::move(urlOther), std::nullopt, true, Diagnose::None, std::move(action));
}

qe::Task<std::string> Request::HttpRequest(std::string urlOther, std::string dataJson) {
  return Awaitable(Global::urlRoot(), std::move(urlOther), std::move(dataJson), false, Diagnose::Url);
}

qe::Task<std::string> Request::HttpRequest(std::string urlOther, std::string dataJson, bool /*addHeader*/) {
  return Awaitable(Global::urlRoot(), std::move(urlOther), std::move(dataJson), true, Diagnose::None);
}

qe::Task<std::string> Request::HttpRequest(std::string urlOther, bool /*addHeader*/) {
  return Awaitable(Global::urlRoot(), std::move(urlOther), std::nullopt, true, Diagnose::None);
}

// The one form that does not start from Global::urlRoot().
qe::Task<std::string> Request::HttpRequestALIYUN(std::string urlOther, bool /*addHeader*/) {
  return Awaitable(TestBaseUrl(), std::move(urlOther), std::nullopt, true, Diagnose::None);
}

}  // namespace online
