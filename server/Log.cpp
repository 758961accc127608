/*
 * Writes one time-stamped line per call to standard error, and turns client bytes into printable
 * text for use in such a line.
 */
#include "Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace qserver::Log {

void Write(Level level, std::string_view line) {
  static std::mutex mutex;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  const char* name = level == Level::Info ? "info" : level == Level::Warn ? "warn" : "error";
  // Taken after the stamp is made, so lines stay whole but two threads may write theirs slightly
  // out of time order.
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "%s %s %.*s\n", stamp, name, static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

// The limit counts input bytes, not output: each escaped byte grows to four characters. A newline
// becomes \x0a, and "abc" with a limit of 2 gives "ab...". The backslash is escaped too, so an
// escape cannot be imitated.
std::string Clean(std::string_view untrusted, size_t maxLength) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(std::min(untrusted.size(), maxLength) + 3);
  for (size_t i = 0; i < untrusted.size(); ++i) {
    if (i == maxLength) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(untrusted[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace qserver::Log
