#pragma once
// A submitted run's replay as the server first meets it: Base64 of zlib-compressed replay text.
// Everything that can be refused without replaying is decided here, on the request thread: the
// size before and after inflation (inflation stops at the cap, so a zip bomb costs at most the
// cap), a stream that is damaged or cut short, text that is not a replay, and its length in
// play time. The header is read for what the server checks itself (build, mode, day); the rest
// of the text is the verifier's to read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qserver {

struct ReplayLimits {
  size_t maxCompressedBytes = 2 << 20;
  size_t maxInflatedBytes = 32 << 20;
  double maxPlaySeconds = 4 * 3600;
};

struct ReplaySummary {
  std::string version;
  uint64_t seed = 0;
  int mode = -1;
  std::string daily;
  int64_t frames = 0;
  double playSeconds = 0;
};

struct DecodedReplay {
  enum class Fault { None, Malformed, TooLarge } fault = Fault::None;
  std::string why;          ///< for the log; never quotes the input
  std::string compressed;   ///< the zlib bytes
  std::string text;         ///< the inflated replay
  ReplaySummary summary;
};

/// zlib (RFC 1950) inflation that stops past `cap` bytes of output. Nothing when the stream is
/// damaged or ends early; *tooLarge set when it would inflate beyond the cap.
std::optional<std::string> InflateCapped(std::string_view compressed, size_t cap, bool* tooLarge);
/// zlib compression (for tests and benchmarks that send replays).
std::string Deflate(std::string_view text);

/// Reads the header and counts the frames of an inflated replay; nothing (and *why) when the
/// text is not a replay.
std::optional<ReplaySummary> SummarizeReplay(std::string_view text, std::string* why);

/// Base64, then inflation, then the summary, each within the limits.
DecodedReplay DecodeReplay(std::string_view base64, const ReplayLimits& limits);

}  // namespace qserver
