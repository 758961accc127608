#pragma once
// Reading a request record that a client sent: every member is checked for presence, kind and
// size before a handler sees it. Faults are thrown as BadField, whose message names the member
// and the rule, never the value, so it can be logged and shown.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qserver {

struct BadField : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Fields {
 public:
  /// The record must be a JSON object.
  explicit Fields(const nlohmann::json& record);

  /// A text member of at most maxBytes UTF-8 bytes.
  std::string Text(const char* name, size_t maxBytes) const;
  /// An integer member (a JSON number without fraction) within [min, max].
  int64_t Integer(const char* name, int64_t min, int64_t max) const;
  /// A text of 1 to maxDigits (at most 18) decimal digits: ids and scores that travel as text.
  std::string Digits(const char* name, size_t maxDigits) const;

 private:
  const nlohmann::json& Member(const char* name) const;
  const nlohmann::json& record_;
};

/// The number a Digits() text stands for.
int64_t DigitsValue(std::string_view digits);

namespace Text {
/// Length as the game counts it: UTF-16 code units of valid UTF-8 text.
size_t Utf16Length(std::string_view utf8);
/// Every character below code 128 (the account rules allow any 7-bit character).
bool IsSevenBit(std::string_view text);
/// Holds a control character (C0, DEL or C1), which no shown name may carry.
bool HasControl(std::string_view utf8);
/// A name as it may be stored and shown: without control characters, bidirectional marks,
/// embeddings, overrides and isolates, and rich-text tags ("<...>" opening with a letter or "/").
std::string CleanName(std::string_view utf8);
}  // namespace Text

}  // namespace qserver
