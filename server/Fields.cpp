/*
 * Checks the members of a client's JSON record one at a time and cleans texts meant for display.
 * The Fields readers get their value through Member, which deals with absence, and then test kind
 * and size, throwing BadField at the first fault. The Text functions work on UTF-8 bytes without
 * decoding code points, so they count on valid UTF-8.
 */
#include "Fields.h"

#include <cctype>

#include <algorithm>

namespace qserver {

// Only a reference is kept: the record must outlive this object.
Fields::Fields(const nlohmann::json& record) : record_(record) {
  if (!record_.is_object()) throw BadField("the request is not a JSON object");
}

// A JSON null counts as missing, so the callers only have to test the kind.
const nlohmann::json& Fields::Member(const char* name) const {
  auto it = record_.find(name);
  if (it == record_.end() || it->is_null()) throw BadField(std::string(name) + " is missing");
  return *it;
}

// The limit counts bytes, not characters, and an empty text passes.
std::string Fields::Text(const char* name, size_t maxBytes) const {
  const auto& v = Member(name);
  if (!v.is_string()) throw BadField(std::string(name) + " must be a text");
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() > maxBytes) throw BadField(std::string(name) + " is too long");
  return s;
}

int64_t Fields::Integer(const char* name, int64_t min, int64_t max) const {
  const auto& v = Member(name);
  if (!v.is_number_integer()) throw BadField(std::string(name) + " must be an integer");
  // Tested before the signed read, where 2^64 - 1 would turn into -1 and could pass a range that
  // allows it.
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
    throw BadField(std::string(name) + " is out of range");
  const int64_t x = v.get<int64_t>();
  if (x < min || x > max) throw BadField(std::string(name) + " is out of range");
  return x;
}

// Returns the text unchanged, so leading zeros stay: "007" is not shortened.
std::string Fields::Digits(const char* name, size_t maxDigits) const {
  std::string s = Text(name, std::min<size_t>(maxDigits, 18));  // 18 digits always fit 64 bits
  if (s.empty()) throw BadField(std::string(name) + " is empty");
  for (char c : s)
    if (c < '0' || c > '9') throw BadField(std::string(name) + " must hold decimal digits only");
  return s;
}

// Does no checks of its own: pass only text that Digits accepted. "042" runs through 0, 4 and 42;
// an empty text gives 0.
int64_t DigitsValue(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

namespace Text {

// Counts lead bytes only: "aé😀" takes 1 + 2 + 4 bytes and gives 1 + 1 + 2 = 4 units.
size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

bool IsSevenBit(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

bool HasControl(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::string CleanName(std::string_view utf8) {
  // Code points that change the direction of what follows, in UTF-8: U+061C, U+200E, U+200F,
  // U+202A..U+202E, U+2066..U+2069.
  auto directional = [](std::string_view s, size_t i) -> size_t {
    // Reads 0 past the end, so a sequence cut short matches none of the patterns.
    const auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    if (b(0) == 0xD8 && b(1) == 0x9C) return 2;
    if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) == 0x8E || b(2) == 0x8F || (b(2) >= 0xAA && b(2) <= 0xAE))) return 3;
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9) return 3;
    return 0;
  };
  std::string kept;
  kept.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) {
      ++i;
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      i += 2;
    } else if (const size_t n = directional(utf8, i)) {
      i += n;
    } else {
      // Copies a single byte; the rest of a longer character follows in the next rounds, as
      // continuation bytes match none of the cases above.
      kept += utf8[i++];
    }
  }
  // Tags after the rest, so that a control character cannot hide one.
  std::string out;
  out.reserve(kept.size());
  // For example, "<", U+0001, "b>hi" has become "<b>hi" by now and leaves "hi". "a<3" stays, since
  // 3 is neither a letter nor a slash, and so does a "<b" that is never closed.
  for (size_t i = 0; i < kept.size();) {
    if (kept[i] == '<' && i + 1 < kept.size() &&
        (kept[i + 1] == '/' || std::isalpha(static_cast<unsigned char>(kept[i + 1])))) {
      const size_t close = kept.find_first_of("<>", i + 1);
      if (close != std::string::npos && kept[close] == '>') {
        i = close + 1;
        continue;
      }
    }
    out += kept[i++];
  }
  return out;
}

}  // namespace Text
}  // namespace qserver
