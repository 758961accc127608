#pragma once
// Counting and stepping through UTF-8 text the way players see it. Lengths the game checks
// (account, password, nickname, leaderboard name) count UTF-16 units, as phone keyboards and the
// back end do: a Chinese character is one unit, an emoji outside the basic plane is two.
#include <cstddef>
#include <string_view>

namespace qe::utf8 {

/// Bytes of the code point that starts with lead byte c (1 for a stray continuation byte).
inline size_t SequenceLength(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

/// UTF-16 units of one code point whose UTF-8 form is `bytes` long.
inline size_t Utf16Units(size_t bytes) { return bytes == 4 ? 2 : 1; }

/// Length of s in UTF-16 units.
inline size_t Utf16Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = SequenceLength(static_cast<unsigned char>(s[i]));
    if (len > s.size() - i) len = s.size() - i;
    n += Utf16Units(len);
    i += len;
  }
  return n;
}

/// Code points in s.
inline size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

/// Byte offset of the code point before `at` (0 at the start).
inline size_t Previous(std::string_view s, size_t at) {
  if (at > s.size()) at = s.size();
  while (at > 0) {
    --at;
    if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) break;
  }
  return at;
}

/// Byte offset of the code point after `at` (s.size() at the end).
inline size_t Next(std::string_view s, size_t at) {
  if (at >= s.size()) return s.size();
  size_t len = SequenceLength(static_cast<unsigned char>(s[at]));
  return at + len > s.size() ? s.size() : at + len;
}

/// Whether every character is 7-bit ASCII (codes below 128).
inline bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace qe::utf8
