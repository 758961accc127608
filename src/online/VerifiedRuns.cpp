/*
 * Uploads finished runs with their recordings so that the server can verify the scores, and
 * fetches verification states and daily boards. SubmitRun packs the recording, adds the install
 * key and starts SubmitTask, which posts the run and retries while the server is busy. All calls
 * go through PostVerified, which folds settings, transfer and parsing failures into a VerifyReply;
 * DataOf then turns a good reply into a typed result. The install key is held in memory after
 * first use, and the last submission's outcome is kept in static fields that Describe reports.
 */
#include "online/VerifiedRuns.h"

#include <sys/random.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "engine/Log.h"
#include "engine/Settings.h"
#include "match/DailySeed.h"
#include "match/RunSave.h"
#include "online/Aes128.h"
#include "online/Global.h"
#include "online/Request.h"
#include "online/WriteAndReadData.h"
#include "ui/tipManager.h"

namespace online {
namespace {

// Filled by the first InstallKey call, so later calls do not touch the file.
std::optional<std::string> heldKey;

// Accepts exactly what NewInstallKey produces: 64 lower-case hex digits. Upper-case digits fail,
// and InstallKey then treats the file as damaged.
bool IsKey(std::string_view k) {
  if (k.size() != 64) return false;
  for (char c : k)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// The install key ---------------------------------------------------------------------------------

std::string NewInstallKey() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from got until all 32 bytes are filled.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // Without the system's random source there is no key worth binding an entry to.
    if (n <= 0) throw std::runtime_error("the system's random source failed");
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  // Each byte gives two digits, high half first: 0xA7 becomes "a7", so 32 bytes make the 64
  // characters IsKey expects.
  for (unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// Looks in memory first, then in the file, and makes a new key only when neither gives a valid
// one. Entries on the server are bound to this key, so replacing it cuts the player off from
// raising the old ones.
std::string InstallKey() {
  if (heldKey) return *heldKey;
  std::error_code ec;
  const auto file = WriteAndReadData::FullPath(kInstallKeyFile);
  if (std::filesystem::exists(file, ec)) {
    if (auto stored = WriteAndReadData::ReadData(kInstallKeyFile); stored && IsKey(*stored)) {
      heldKey = *stored;
      return *heldKey;
    }
    // Keep the old file: a player who restores it keeps the entries bound to it.
    auto aside = file;
    // += on a path appends to the file name without a separator, so the renamed file stays in the
    // same directory.
    aside += ".damaged";
    std::filesystem::rename(file, aside, ec);
    qe::Log::Warn("the install key file is damaged; it was set aside as " + aside.filename().string() +
                  " and a new key made (entries bound to the old key can no longer be raised)");
  }
  std::string key = NewInstallKey();
  try {
    WriteAndReadData::WriteData(kInstallKeyFile, key);
  } catch (const std::exception& e) {
    // The key still serves this process; the next start makes another.
    qe::Log::Warn(std::string("the install key could not be kept: ") + e.what());
  }
  // Held whether or not the write worked, so all requests of this process carry the same key.
  heldKey = key;
  return key;
}

// Drops only the copy in memory; the next InstallKey call goes back to the file.
void ForgetInstallKey() { heldKey.reset(); }

// Replays on the wire ------------------------------------------------------------------------------

std::string Deflate(std::string_view bytes) {
  // compressBound gives the largest size the output can need. compress2 then overwrites size with
  // the real length, and the resize below trims the rest.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                           static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION);
  if (rc != Z_OK) throw std::runtime_error("zlib could not compress");  // only out of memory
  out.resize(size);
  return out;
}

// Undoes Deflate. Gives nothing for a damaged or truncated stream, or when the output would be
// longer than limit; exactly limit bytes still pass.
std::optional<std::string> Inflate(std::string_view stream, size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    // Checked after each block, so out can pass limit by at most one 16384-byte buffer before the
    // loop stops. With a limit of 20000, a full second block brings out to 32768 and ends it. This
    // also overrides Z_STREAM_END, so a stream that finishes over the limit is rejected too.
    if (out.size() > limit) rc = Z_BUF_ERROR;
    // Input used up with room left in buf means nothing more can come. When buf is full, zlib may
    // still hold output, so another round is needed before judging.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_BUF_ERROR;  // truncated
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Compresses first and then encodes as Base64, because the result travels inside a JSON string,
// which cannot hold raw bytes. Nothing is returned for a missing or empty recording.
std::optional<std::string> PackReplay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    qe::Log::Info("no recording of this run at " + file.filename().string() + "; the score goes up unverified");
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) {
    qe::Log::Warn("the recording " + file.filename().string() + " is empty; the score goes up unverified");
    return std::nullopt;
  }
  return Aes128::Base64Encode(Deflate(text));
}

// Finds the header line "daily " plus a day and returns the day, or an empty string when the file
// cannot be opened, has no such line in its first 256, or names something IsDay rejects.
std::string ReplayDay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // The header ends at "begin"; the frames after it are never read here.
  for (int n = 0; n < 256 && std::getline(in, line); ++n) {
    if (line == "begin") break;
    if (line.rfind("daily ", 0) == 0) {
      std::string day = line.substr(6);
      if (!day.empty() && day.back() == '\r') day.pop_back();
      return match::IsDay(day) ? day : std::string();
    }
  }
  return {};
}

// Calls ------------------------------------------------------------------------------------------

qe::Task<VerifyReply> PostVerified(std::string_view path, std::string json) {
  VerifyReply reply;
  // Copied because the log lines after the wait need the text, and a view would rely on the
  // caller's characters still being there.
  const std::string p(path);
  CipherKeys keys;
  qe::Http::Request request;
  try {
    keys = Request::Keys();
    request = Request::Build(Global::urlRoot() + p, json, false);
  } catch (const std::exception& e) {
    qe::Log::Error(p + ": " + e.what());
    co_return reply;
  }
  qe::Http::Result result = co_await qe::Http::Send(std::move(request));
  // Stored before decoding, so Busy can still recognise a 503 whose body is empty or not the
  // expected JSON.
  reply.status = result.status;
  auto decoded = Request::DecodeAnswer(result.body, keys);
  if (!decoded) {
    qe::Log::Warn(p + ": " + qe::Http::OutcomeName(result.outcome) +
                  (result.status ? " (status " + std::to_string(result.status) + ")" : std::string()) +
                  ", no answer");
    co_return reply;
  }
  try {
    const nlohmann::json j = ParseObject(decoded->text);
    int32_t code = 0;
    wire::Read(j, "code", code);
    wire::Read(j, "msg", reply.msg);
    reply.code = code;
    // Success is first derived from the code; the answer's own "success" field is then read over
    // it.
    reply.success = code == 0;
    wire::Read(j, "success", reply.success);
    if (auto it = j.find("data"); it != j.end()) reply.data = *it;
    // Set last, so a WireError from any read above leaves it false even if msg or code was already
    // filled.
    reply.answered = true;
  } catch (const WireError& e) {
    qe::Log::Warn(p + ": the answer is not of the expected shape (" + e.what() + ")");
  }
  co_return reply;
}

namespace {

// An understood answer is judged by its own code, any other by the HTTP status. Code 503 inside a
// status 200 answer is busy, and so is a bare 503 page; code 422 under status 503 is not.
bool Busy(const VerifyReply& r) { return !r.ok() && (r.answered ? r.code : r.status) == 503; }

// Sends one run until it is settled or the retries run out. With the defaults of 3 retries and 10
// seconds, that is up to four sends with waits of 10, 20 and 40 seconds between them.
qe::Task<void> SubmitTask(RunSubmitData run, std::function<void(const VerifyReply&)> done) {
  const int retries = static_cast<int>(qe::Settings::GetNumber("online.verifyRetries", 3));
  double wait = qe::Settings::GetNumber("online.verifyRetrySeconds", 10);
  // Built once, so each retry sends the same run under the same install key. PostVerified gets a
  // copy each time, which keeps body intact for the next attempt.
  const std::string body = ToJson(run);
  run.replay.clear();
  for (int attempt = 0;; ++attempt) {
    VerifiedRuns::lastSubmit = "sent";
    ++VerifiedRuns::submitsSent;
    VerifyReply r = co_await PostVerified(kRunSubmitPath, body);
    if (Busy(r) && attempt < retries) {
      VerifiedRuns::lastSubmit = "busy";
      qe::Log::Info("run-submit: the verifier is busy; asking again in " + std::to_string(static_cast<int>(wait)) +
                    " s");
      co_await qe::WaitRealSeconds(wait);
      wait *= 2;
      continue;
    }
    VerifiedRuns::lastCode = r.code;
    if (r.ok()) {
      VerifiedRuns::lastSubmit = "accepted";
    } else if (!r.answered) {
      // Tested before Busy below, so a bare 503 that outlasts the retries ends as "failed", while
      // an answered code 503 ends as "busy".
      VerifiedRuns::lastSubmit = "failed";
    } else {
      VerifiedRuns::lastSubmit = Busy(r) ? "busy" : "refused";
      qe::Log::Warn("run-submit refused with code " + std::to_string(r.code));
      // Only a build the server cannot verify is the player's to act on.
      if (r.code == 422) tipManager::qaq->tip(r.msg.empty() ? "这个版本的成绩无法验证,请更新游戏" : r.msg);
    }
    // Called once, after the final outcome is recorded; busy rounds that are retried do not reach
    // it.
    if (done) done(r);
    co_return;
  }
}

qe::Task<void> RenameTask(std::string body) {
  VerifyReply r = co_await PostVerified(kRunRenamePath, std::move(body));
  // Unanswered calls were already logged by PostVerified, so only refusals are reported here. A
  // rename is not retried.
  if (r.answered && !r.ok()) qe::Log::Warn("run-rename refused with code " + std::to_string(r.code));
}

// Turns a reply's data into T. If reading fails part way, the half-filled value is dropped and
// nothing is returned.
template <class T>
std::optional<T> DataOf(const VerifyReply& r, const char* what) {
  if (!r.ok()) {
    if (r.answered) qe::Log::Warn(std::string(what) + " refused with code " + std::to_string(r.code));
    return std::nullopt;
  }
  T out{};
  try {
    wire::ReadValue(r.data, out);
  } catch (const WireError& e) {
    qe::Log::Warn(std::string(what) + ": the answer is not of the expected shape (" + e.what() + ")");
    return std::nullopt;
  }
  return out;
}

}  // namespace

// Returns false when there is no recording to send, and done is then not called. True means only
// that the upload was started. The recording is read before this returns, so the upload does not
// depend on the file afterwards.
bool VerifiedRuns::SubmitRun(int board, int mode, const std::string& score, const std::string& name,
                             const std::string& outsideId, const std::string& daily,
                             std::function<void(const VerifyReply&)> done) {
  auto replay = PackReplay(match::RunSave::ReplayFile(mode));
  if (!replay) return false;
  // Filled by position, in a different order from the parameters: outsideId, name and score are
  // neighbouring strings, so a swap would still compile.
  RunSubmitData run{board, outsideId, name, score, InstallKey(), mode, daily, std::move(*replay)};
  SubmitTask(std::move(run), std::move(done)).Forget();
  return true;
}

void VerifiedRuns::Rename(int board, const std::string& name, const std::string& outsideId) {
  RenameTask(ToJson(RunRenameData{board, outsideId, InstallKey(), name})).Forget();
}

// Gives nothing for a failed call, a refusal or data of the wrong shape; the log tells them apart.
qe::Task<std::optional<RunState>> VerifiedRuns::FetchState(int board, std::string outsideId, std::string daily) {
  const std::string body = ToJson(RunStateRequest{board, std::move(outsideId), InstallKey(), std::move(daily)});
  VerifyReply r = co_await PostVerified(kRunStatePath, body);
  co_return DataOf<RunState>(r, "run-state");
}

// Unlike the run calls, this request carries no install key.
qe::Task<std::optional<DailyBoard>> VerifiedRuns::FetchDailyBoard(std::string day, int mode, std::string outsideId,
                                                                  int limit) {
  const std::string body = ToJson(DailyBoardRequest{std::move(day), mode, std::move(outsideId), limit});
  VerifyReply r = co_await PostVerified(kDailyBoardPath, body);
  co_return DataOf<DailyBoard>(r, "daily-board");
}

// Unknown states give an empty string.
std::string VerifiedRuns::StateText(std::string_view state) {
  if (state == "pending") return "待验证";
  if (state == "verified") return "已验证";
  if (state == "refused") return "未通过";
  return {};
}

// submitsSent counts attempts, not runs: a run accepted after two busy replies adds 3. lastCode
// changes only when a submission ends.
nlohmann::json VerifiedRuns::Describe() {
  return {{"lastSubmit", lastSubmit}, {"lastCode", lastCode}, {"submitsSent", submitsSent}};
}

}  // namespace online
