/*
 * Turns the Base64 replay of a submitted run into checked bytes, text and a summary. DecodeReplay
 * drives the steps in order of rising cost: the Base64 length, the decoded size, capped inflation,
 * then one pass over the lines in SummarizeReplay. The first step that fails ends the work with a
 * fault and a reason. The functions share no state, so a result depends on the arguments alone.
 */
#include "RunReplay.h"

#include <zlib.h>

#include <charconv>
#include <cmath>

#include "online/Aes128.h"

namespace qserver {
namespace {

constexpr std::string_view kMagic = "quillo-replay 1";
// Frames a second at most, so a flood of zero-length frames is bounded by the play time too.
constexpr double kMaxFrameRate = 240;

std::string_view Rest(std::string_view line) {
  const size_t space = line.find(' ');
  return space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
}

}  // namespace

// Inflates one 64 KiB chunk at a time and tests the total before appending, so `out` stays within
// the cap; output of exactly `cap` bytes is accepted. Each return after inflateInit has to call
// inflateEnd, or zlib's state leaks.
std::optional<std::string> InflateCapped(std::string_view compressed, size_t cap, bool* tooLarge) {
  *tooLarge = false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char chunk[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t made = sizeof chunk - z.avail_out;
    if (out.size() + made > cap) {
      *tooLarge = true;
      inflateEnd(&z);
      return std::nullopt;
    }
    out.append(chunk, made);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the input ended before the stream did
  }
  // Bytes left over after the end of the stream also count as damage, so nothing can be appended
  // to a valid replay.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

std::string Deflate(std::string_view text) {
  // compressBound gives the worst case; compress2 then overwrites `size` with the real length, to
  // which the string is cut.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

std::optional<ReplaySummary> SummarizeReplay(std::string_view text, std::string* why) {
  ReplaySummary s;
  bool begun = false;
  // Negative means no frame has been read yet, which is how a first frame of "=" is caught.
  float lastDt = -1;
  size_t pos = 0;
  int64_t number = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A half-written last line (a run that crashed) is dropped, as the verifier drops it.
    if (end == std::string_view::npos && number > 0) break;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line of blanks only makes find_first_not_of return npos; the min turns that into the
    // line's length, leaving an empty line.
    if (number > 1) line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (number == 1) {
      if (line != kMagic) {
        *why = "not a replay";
        return std::nullopt;
      }
      continue;
    }
    if (!begun) {
      const std::string_view rest = Rest(line);
      if (line.starts_with("version ")) {
        s.version = rest;
      } else if (line.starts_with("seed ")) {
        if (std::from_chars(rest.data(), rest.data() + rest.size(), s.seed).ec != std::errc()) {
          *why = "bad seed line";
          return std::nullopt;
        }
      } else if (line.starts_with("mode ")) {
        if (rest != "0" && rest != "1") {
          *why = "bad mode line";
          return std::nullopt;
        }
        s.mode = rest[0] - '0';
      } else if (line.starts_with("daily ")) {
        s.daily = rest;
      } else if (line == "begin") {
        begun = true;
      }
      // Header lines of other kinds are passed over, and a repeated one replaces the earlier
      // value.
      continue;
    }
    if (!line.starts_with("f ")) continue;
    // "f DT ..." where DT is a length in seconds or "=" for the one before.
    std::string_view dt = Rest(line);
    dt = dt.substr(0, dt.find(' '));
    float value = lastDt;
    if (dt != "=") {
      // The whole token must be a number from 0 to 1. from_chars also reads "inf" and "nan", hence
      // the isfinite test.
      const auto [p, ec] = std::from_chars(dt.data(), dt.data() + dt.size(), value);
      if (ec != std::errc() || p != dt.data() + dt.size() || !std::isfinite(value) || value < 0 || value > 1) {
        *why = "bad frame line";
        return std::nullopt;
      }
    } else if (lastDt < 0) {
      *why = "bad frame line";
      return std::nullopt;
    }
    lastDt = value;
    // The frames "f 0.5" and "f =" add up to 1.0 seconds and 2 frames.
    s.playSeconds += value;
    ++s.frames;
  }
  if (!begun) {
    *why = "no begin line";
    return std::nullopt;
  }
  if (s.mode < 0) {
    *why = "no mode line";
    return std::nullopt;
  }
  return s;
}

DecodedReplay DecodeReplay(std::string_view base64, const ReplayLimits& limits) {
  DecodedReplay d;
  // Moves `d` out, so the caller must return the result at once and not touch `d` again.
  auto refuse = [&d](DecodedReplay::Fault fault, std::string why) {
    d.fault = fault;
    d.why = std::move(why);
    d.compressed.clear();
    d.text.clear();
    return std::move(d);
  };
  // Refuses by length before any decoding. For a limit of 2097152 bytes the longest Base64 let
  // through is 699051 * 4 + 4 = 2796208 characters; the few characters of slack are why the
  // decoded size is checked again below.
  if (base64.size() > (limits.maxCompressedBytes + 2) / 3 * 4 + 4)
    return refuse(DecodedReplay::Fault::TooLarge, "compressed replay over the limit");
  auto bytes = online::Aes128::Base64Decode(base64);
  if (!bytes || bytes->empty()) return refuse(DecodedReplay::Fault::Malformed, "replay is not Base64");
  if (bytes->size() > limits.maxCompressedBytes)
    return refuse(DecodedReplay::Fault::TooLarge, "compressed replay over the limit");
  bool tooLarge = false;
  auto text = InflateCapped(*bytes, limits.maxInflatedBytes, &tooLarge);
  if (tooLarge) return refuse(DecodedReplay::Fault::TooLarge, "replay inflates beyond the limit");
  if (!text) return refuse(DecodedReplay::Fault::Malformed, "replay is not a whole zlib stream");
  std::string why;
  auto summary = SummarizeReplay(*text, &why);
  if (!summary) return refuse(DecodedReplay::Fault::Malformed, "replay: " + why);
  // Play time alone would not bound frames of length zero. With the default four hours the frame
  // limit is 14400 * 240 = 3456000.
  if (summary->playSeconds > limits.maxPlaySeconds ||
      static_cast<double>(summary->frames) > limits.maxPlaySeconds * kMaxFrameRate)
    return refuse(DecodedReplay::Fault::TooLarge, "replay longer than a run can be");
  d.compressed = std::move(*bytes);
  d.text = std::move(*text);
  d.summary = std::move(*summary);
  return d;
}

}  // namespace qserver
