/*
 * Turns answer text into JSON and JSON values into typed fields, converting between numbers, texts
 * and flags on the way. ParseObject yields the object that a record's from_json reads; a member
 * that is present then reaches one of the ReadValue overloads through wire::Read, which puts the
 * member's name in front of any error. In the overloads here, a value that cannot be converted
 * throws WireError before the field is touched.
 */
#include "online/BackEnd.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace online {

namespace wire {
namespace {

// Null keeps the value already in out. 7200, 7200.0 and the text "7200" all give 7200, while
// 7200.5 is refused.
template <class Int>
void ReadInteger(const nlohmann::json& v, Int& out) {
  if (v.is_null()) return;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<uint64_t>();
      // Compared as unsigned, because a value above the int64_t range would turn negative if read
      // as signed. For int32_t, 2147483648 is refused here.
      if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) throw WireError("integer out of range");
      out = static_cast<Int>(u);
      return;
    }
    const auto i = v.get<int64_t>();
    if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max())
      throw WireError("integer out of range");
    out = static_cast<Int>(i);
    return;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The upper bound is 2^digits, exact in a double: max() itself rounds up to it for 64 bits,
    // and converting 2^63 to int64_t is undefined.
    if (std::floor(d) != d || d < double(std::numeric_limits<Int>::min()) ||
        d >= std::ldexp(1.0, std::numeric_limits<Int>::digits))
      throw WireError("expected an integer");
    out = static_cast<Int>(d);
    return;
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    Int parsed{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
    // The whole text must be used up: "12a" parses as 12 but leaves end at the a, so it is
    // refused.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) throw WireError("expected an integer");
    out = parsed;
    return;
  }
  throw WireError("expected an integer");
}

}  // namespace

// Null empties the text, whereas the number and flag overloads keep the old value.
void ReadValue(const nlohmann::json& v, std::string& out) {
  if (v.is_null()) {
    out.clear();
  } else if (v.is_string()) {
    out = v.get<std::string>();
  } else if (v.is_number() || v.is_boolean()) {
    out = v.dump();  // 7200 -> "7200"
  } else {
    throw WireError("expected a text");
  }
}

void ReadValue(const nlohmann::json& v, int32_t& out) { ReadInteger(v, out); }
void ReadValue(const nlohmann::json& v, int64_t& out) { ReadInteger(v, out); }

void ReadValue(const nlohmann::json& v, bool& out) {
  if (v.is_null()) return;
  if (v.is_boolean()) {
    out = v.get<bool>();
  } else if (v.is_number()) {
    out = v.get<double>() != 0;
  } else if (v.is_string()) {
    std::string s = v.get<std::string>();
    // tolower is undefined for negative char values, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "true") {
      out = true;
    } else if (s == "false") {
      out = false;
    } else {
      throw WireError("expected a flag");
    }
  } else {
    throw WireError("expected a flag");
  }
}

}  // namespace wire

nlohmann::json ParseObject(std::string_view text) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The library's message quotes the text it choked on; keep answers out of the log.
    throw WireError("the text is not JSON (fault at byte " + std::to_string(e.byte) + ")");
  } catch (const nlohmann::json::exception&) {
    // A number too large for a double ({"code":1e400}) is refused as out_of_range, not parse_error.
    throw WireError("the text is not JSON (a number is out of range)");
  }
  // Valid JSON such as [] or 5 stops here, since records look their members up by name.
  if (!j.is_object()) throw WireError("the text is not a JSON object");
  return j;
}

}  // namespace online
