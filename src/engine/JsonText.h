#pragma once
// Compact JSON text written straight into a reused string, character for character as
// nlohmann::json's dump() without indent writes the same values: for sections the replay
// recorder hashes every frame, where building a document of hundreds of members each time
// costs more than the frame it checks.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qe::jsontext {

inline void Int(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

inline void Unsigned(std::string& out, unsigned long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

/// The shortest text that reads back as v (nlohmann's own conversion), "null" when not finite.
inline void Number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

/// A string; text that needs escaping (or may not be UTF-8) goes through nlohmann itself.
inline void String(std::string& out, std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
      out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    }
  out += '"';
  out += s;
  out += '"';
}

/// "key": (a key of plain characters, as every member name written this way is).
inline void Key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

}  // namespace qe::jsontext
