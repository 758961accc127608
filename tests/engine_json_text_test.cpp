// The text writer behind the replay's per-frame check must write what nlohmann's dump() writes,
// or recordings made before it stop replaying.
#include <gtest/gtest.h>

#include <limits>

#include "engine/JsonText.h"

namespace {

// Checks each writer against nlohmann's own output rather than against stored text: Dumped() gives
// the expected string for a value, and a writer appends its version to a fresh string that must
// match byte for byte. The doubles include NaN and infinity, which JSON can't hold and dump()
// writes as null.
std::string Dumped(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

TEST(JsonText, NumbersAndStringsAreWrittenAsDumpWritesThem) {
  namespace jt = qe::jsontext;
  for (double v : {0.0, -0.0, 1.0, -1.0, 0.1, -22.145, 12.745, 1e-5, 1.5e-7, 1e15, 1e16, 1e20, 123456789.125, 0.001,
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    std::string out;
    jt::Number(out, v);
    EXPECT_EQ(out, Dumped(v)) << v;
  }
  for (long long v : {0LL, -1LL, 42LL, std::numeric_limits<long long>::min()}) {
    std::string out;
    jt::Int(out, v);
    EXPECT_EQ(out, Dumped(v));
  }
  for (unsigned long long v : {0ULL, 7ULL, std::numeric_limits<unsigned long long>::max()}) {
    std::string out;
    jt::Unsigned(out, v);
    EXPECT_EQ(out, Dumped(v));
  }
  // The explicit length of 5 keeps the NUL and the x after it; from a plain literal the string
  // would end at "nul". Malformed UTF-8 makes Dumped() put in U+FFFD, where the default handler
  // would throw.
  for (const std::string& s : std::initializer_list<std::string>{
           "", "ball", "say \"hi\"", "a\\b", "tab\there", std::string("nul\0x", 5), "小球", "bad \xff byte",
           "del \x7f", "\x01\x1f\b\f\n\r", "𝄞 four bytes", "overlong \xe0\x80\x80", "surrogate \xed\xa0\x80", "cut \xe5\xb0",
           "\xf4\x90\x80\x80 past the last"}) {
    std::string out;
    jt::String(out, s);
    EXPECT_EQ(out, Dumped(s)) << s;
  }
}

}  // namespace
