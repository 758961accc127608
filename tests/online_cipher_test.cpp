// The request cipher: lengths, round trips, the salt, the double pass, failure as "nothing", and
// agreement with an implementation that is not ours (the openssl command-line tool).
#include "online/Aes128.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "engine/Settings.h"
#include "support/TestSupport.h"

namespace {

using online::Aes128;

// Development-style values, fixed for the tests.
const std::string kInnerKey = "Qw3rTy7UiOp9AsDf", kInnerIv = "1234567890123456";
// Keys and IVs are 16 characters each, the 16 bytes that AES-128 in CBC mode takes. The inner pair
// encrypts the JSON first, then the outer pair encrypts the middle text built around that result.
const std::string kOuterKey = "Zx8CvB2nM4lK6jH0", kOuterIv = "6543210987654321";
// A separate pair for single-pass texts, so mixing it up with the inner pair shows up as a failed
// decryption.
const std::string kRespKey = "Pl5OkI9uJ7yH3gT1", kRespIv = "1111222233334444";
const std::string kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXZ";  // no Y

// Builds a JSON object of exactly the given size. The frame {"k":""} takes 8 bytes, so Json(15)
// holds seven x. The size must be 0 or at least 8, because bytes - 8 is unsigned and would wrap.
std::string Json(size_t bytes) {
  if (bytes == 0) return "";
  return "{\"k\":\"" + std::string(bytes - 8, 'x') + "\"}";
}

// Undoes only the outer pass: the body's json member is decrypted with the outer pair and parsed
// into the salt (tangerine) and the inner ciphertext (apple), which stays encrypted.
online::Dir1 Middle(const std::string& body) {
  const auto dir2 = nlohmann::json::parse(body).get<online::Dir2>();
  const auto text = Aes128::AesDecrypt(dir2.json, kOuterKey, kOuterIv);
  EXPECT_TRUE(text.has_value());
  return nlohmann::json::parse(text.value_or("{}")).get<online::Dir1>();
}

// Padding adds 1 to 16 bytes, so 15 bytes become 16 and 16 become 32, or 24 and 44 Base64
// characters. The middle text adds 56 characters of names, quotes and salt: 24 + 56 = 80. Those 80
// bytes pad to 96, which is 128 characters in Base64, and the body's frame adds 11: 139.
TEST(OnlineCipher, LengthsFollowTheTable) {
  struct Case {
    std::string json;
    size_t firstBase64, middle, body;
  } cases[] = {
      {Json(0), 24, 80, 139},    {Json(15), 24, 80, 139},     {Json(16), 44, 100, 163},
      {Json(100), 152, 208, 311}, {Json(200), 280, 336, 483},
      {"{\"k\":\"\xe6\xb1\x89\"}", 24, 80, 139},  // 11 UTF-8 bytes, not 9 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.size());
    const std::string body = Aes128::Ase128DoubleEncode(c.json, kInnerKey, kInnerIv, kOuterKey, kOuterIv, kAlphabet);
    EXPECT_EQ(body.size(), c.body);
    EXPECT_EQ(Aes128::AesEncrypt(c.json, kInnerKey, kInnerIv).size(), c.firstBase64);
    const online::Dir1 middle = Middle(body);
    // Salt and Base64 need no JSON escapes, so writing the record out again gives the length of
    // the decrypted middle text.
    EXPECT_EQ(nlohmann::ordered_json(middle).dump().size(), c.middle);
  }
}

TEST(OnlineCipher, BodyAndMiddleTextHaveExactlyTheirMembersInOrder) {
  const std::string json = "{\"userType\":1}";
  const std::string body = Aes128::Ase128DoubleEncode(json, kInnerKey, kInnerIv, kOuterKey, kOuterIv, kAlphabet);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(body.rfind("{\"json\":\"", 0), 0u) << body;
  EXPECT_EQ(body.substr(body.size() - 2), "\"}");
  // The opening {"json":" is 9 characters and the closing "} is 2, hence the 11 taken off.
  const std::string outer = body.substr(9, body.size() - 11);
  const std::string middle = Aes128::AesDecrypt(outer, kOuterKey, kOuterIv).value();
  ASSERT_EQ(middle.rfind("{\"tangerine\":\"", 0), 0u) << middle;
  // The opening {"tangerine":" takes 14 characters and the salt 29, so the separator to apple
  // starts at 43 and is 11 long.
  EXPECT_EQ(middle.substr(14 + 29, 11), "\",\"apple\":\"");
  EXPECT_EQ(middle.substr(14 + 29 + 11), Aes128::AesEncrypt(json, kInnerKey, kInnerIv) + "\"}");
  EXPECT_EQ(Aes128::DoubleDecode(body, kInnerKey, kInnerIv, kOuterKey, kOuterIv), json);
}

TEST(OnlineCipher, RoundTrips) {
  // The empty text must come back as an empty string, not as "nothing": it still encrypts to one
  // block of padding. Sixteen letters fill a block exactly and gain a whole extra one. The last
  // text checks that quotes, backslashes and control characters pass through unchanged.
  const std::string texts[] = {"", "{}", "{\"msg\":\"登录成功!\",\"success\":true}", std::string(16, 'a'),
                               std::string(1000, 'z'), "line\nbreak\ttab \"quotes\" \\ slash"};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.substr(0, 20));
    EXPECT_EQ(Aes128::AesDecrypt(Aes128::AesEncrypt(t, kRespKey, kRespIv), kRespKey, kRespIv), t);
    const std::string body = Aes128::Ase128DoubleEncode(t, kInnerKey, kInnerIv, kOuterKey, kOuterIv, kAlphabet);
    EXPECT_EQ(Aes128::DoubleDecode(body, kInnerKey, kInnerIv, kOuterKey, kOuterIv), t);
  }
}

TEST(OnlineCipher, Base64IsStandardWithPadding) {
  // The three bytes FB FF BF split into the six-bit values 62, 63, 62, 63, which covers both
  // special characters, + and /.
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff\xbf", "+/+/"},
               {std::string(60, '\0'), std::string(80, 'A')}};  // no line break after 76
  for (const auto& c : cases) {
    EXPECT_EQ(Aes128::Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Aes128::Base64Decode(c.text), c.bytes);
  }
  // Decoding is strict: it refuses missing or surplus padding, a stray character, data after the
  // padding, and the URL variant that uses - and _.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!", "Zg==Zg==", "-_-_"}) {
    EXPECT_FALSE(Aes128::Base64Decode(bad).has_value()) << bad;
  }
}

TEST(OnlineCipher, SaltIsTwentyNineCharactersOfTheAlphabetAndNeverTheLeftOutLetter) {
  std::set<char> used;
  std::set<std::string> salts;
  // 2000 salts of 29 characters make 58000 draws, about 950 for each of the 61 characters, so one
  // that never turns up points to a wrong index range, not to chance.
  for (int i = 0; i < 2000; ++i) {
    const std::string salt = Aes128::MakeSalt(kAlphabet);
    ASSERT_EQ(salt.size(), 29u);
    for (char c : salt) {
      ASSERT_NE(kAlphabet.find(c), std::string::npos) << c;
      used.insert(c);
    }
    salts.insert(salt);
  }
  EXPECT_EQ(used.count('Y'), 0u);
  EXPECT_EQ(used.size(), 61u);  // every character is reachable, the last ones too
  EXPECT_EQ(salts.size(), 2000u);
}

// The four bytes form a signed 32-bit number, lowest byte first, and the index is its magnitude
// modulo the alphabet size. {0, 1, 0, 0} is 256, and 256 % 61 = 12. The magnitude of int min does
// not fit in an int, so it must be taken in a wider or unsigned type: 2147483648 % 61 = 59,
// against 58 for int max.
TEST(OnlineCipher, SaltIndexReadsLittleEndianSignedMagnitude) {
  struct Case {
    std::array<unsigned char, 4> bytes;
    size_t index;
  } cases[] = {
      {{0, 0, 0, 0}, 0},
      {{60, 0, 0, 0}, 60},
      {{61, 0, 0, 0}, 0},
      {{0, 1, 0, 0}, 256 % 61},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 1},                // -1
      {{0xC3, 0xFF, 0xFF, 0xFF}, 0},                // -61
      {{0xFF, 0xFF, 0xFF, 0x7F}, 2147483647 % 61},  // int max
      {{0, 0, 0, 0x80}, 2147483648LL % 61},         // int min: its magnitude is 2^31
  };
  for (const auto& c : cases) {
    // The casts print the bytes as numbers; an unsigned char would be streamed as a character.
    EXPECT_EQ(Aes128::SaltIndex(c.bytes.data(), 61), c.index)
        << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]) << " " << int(c.bytes[3]);
  }
}

// The first pass has a fixed key and IV and no salt, so equal JSON gives an equal apple. The salt
// begins at byte 14 of the middle text, inside the first block, and CBC chaining carries the
// difference into the blocks that follow.
TEST(OnlineCipher, TwoEncryptionsDifferOnlyAfterTheFirstPass) {
  const std::string json = "{\"userAccount\":\"player1\"}";
  const std::string a = Aes128::Ase128DoubleEncode(json, kInnerKey, kInnerIv, kOuterKey, kOuterIv, kAlphabet);
  const std::string b = Aes128::Ase128DoubleEncode(json, kInnerKey, kInnerIv, kOuterKey, kOuterIv, kAlphabet);
  EXPECT_NE(a, b);
  const auto ma = Middle(a), mb = Middle(b);
  EXPECT_EQ(ma.apple, mb.apple);
  EXPECT_NE(ma.tangerine, mb.tangerine);
  EXPECT_EQ(ma.apple, Aes128::AesEncrypt(json, kInnerKey, kInnerIv));
}

TEST(OnlineCipher, DecryptingAnythingButOurCiphertextGivesNothing) {
  const std::string good = Aes128::AesEncrypt("{\"answer\":\"12345\"}", kRespKey, kRespIv);  // 20 bytes
  std::string flipped = Aes128::Base64Decode(good).value();
  // The text is longer than one block, so it pads to two. In CBC, changing a byte of the first
  // ciphertext block changes the same bits at the same place in the second block's plain text,
  // here the last byte, which holds the padding length. The result is above 16 and cannot be
  // valid.
  ASSERT_EQ(flipped.size(), 32u);
  flipped[15] ^= 0x5A;  // turns the padding byte 12 of the second block into 86
  struct Case {
    const char* name;
    std::string text, key, iv;
  } cases[] = {
      {"empty", "", kRespKey, kRespIv},
      {"not Base64", "<html>502 Bad Gateway</html>", kRespKey, kRespIv},
      {"plain JSON", "{\"code\":\"500\",\"success\":false}", kRespKey, kRespIv},
      {"not a whole block", "QUJDREVG", kRespKey, kRespIv},
      {"truncated", good.substr(0, good.size() - 4), kRespKey, kRespIv},
      {"bad padding", Aes128::Base64Encode(flipped), kRespKey, kRespIv},
      {"other key", good, kInnerKey, kRespIv},
      {"short key", good, "short", kRespIv},
      {"long IV", good, kRespKey, kRespIv + "0"},
  };
  // The inputs fail at different stages: Base64 decoding, the whole-block check, the padding, or
  // the size of key and IV. "QUJDREVG" is valid Base64 but gives 6 bytes, and the truncated text
  // gives 30 instead of 32.
  for (const auto& c : cases) {
    EXPECT_FALSE(Aes128::AesDecrypt(c.text, c.key, c.iv).has_value()) << c.name;
  }
  // Encrypting with a key of the wrong size throws, while decrypting with one returns nothing, so
  // callers have to handle the two directions differently.
  EXPECT_THROW(Aes128::AesEncrypt("x", "short", kRespIv), std::invalid_argument);
  // Valid JSON around three bytes of ciphertext, so this fails in the outer pass; the next input
  // already fails as JSON.
  EXPECT_FALSE(Aes128::DoubleDecode("{\"json\":\"AAAA\"}", kInnerKey, kInnerIv, kOuterKey, kOuterIv));
  EXPECT_FALSE(Aes128::DoubleDecode("not json", kInnerKey, kInnerIv, kOuterKey, kOuterIv));
}

// --- openssl enc cross-checks --------------------------------------------------------------------

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The loop variable must be unsigned: a negative char would give a negative index into digits
  // for bytes of 0x80 and above, as in UTF-8 text.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs openssl enc over a file; the texts never pass through the shell.
std::string OpenSsl(const std::string& mode, const std::string& input, const std::string& key, const std::string& iv) {
  test::TempDir dir;
  const auto in = dir.path() / "in", out = dir.path() / "out";
  test::WriteFile(in, input);
  // -a with -A reads and writes Base64 as one line, the form Aes128 uses. Key and IV go in as hex
  // digits, so they need no quoting.
  const std::string cmd = "openssl enc " + mode + " -aes-128-cbc -a -A -K " + Hex(key) + " -iv " + Hex(iv) +
                          " -in '" + in.string() + "' -out '" + out.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return test::ReadFile(out);
}

// A round trip through our own code would also pass if encryption and decryption shared a mistake;
// here another implementation opens both layers, each with its own key pair.
TEST(OnlineCipher, OpenSslDecryptsOurBody) {
  const std::string json = "{\"userType\":1,\"userLoginPwd\":\"pw1234\",\"userAccount\":\"玩家abc\",\"deviceToken\":\"123\"}";
  const std::string body = Aes128::Ase128DoubleEncode(json, kInnerKey, kInnerIv, kOuterKey, kOuterIv, kAlphabet);
  const auto dir2 = nlohmann::json::parse(body).get<online::Dir2>();
  const std::string middle = OpenSsl("-d", dir2.json + "\n", kOuterKey, kOuterIv);
  const auto dir1 = nlohmann::json::parse(middle).get<online::Dir1>();
  EXPECT_EQ(dir1.tangerine.size(), 29u);
  EXPECT_EQ(OpenSsl("-d", dir1.apple + "\n", kInnerKey, kInnerIv), json);
}

TEST(OnlineCipher, WeDecodeWhatOpenSslEncrypted) {
  const std::string answer = "{\"code\":\"200\",\"data\":{\"accessToken\":\"t\"},\"msg\":\"注册成功!\",\"success\":true}";
  // Line breaks at the end of the tool's output are stripped below, since our own Base64 has none.
  std::string base64 = OpenSsl("-e", answer, kRespKey, kRespIv);
  while (!base64.empty() && base64.back() == '\n') base64.pop_back();
  // With a fixed key and IV the ciphertext is fully determined, so the two texts must match
  // exactly, not merely decrypt alike.
  EXPECT_EQ(base64, Aes128::AesEncrypt(answer, kRespKey, kRespIv));
  EXPECT_EQ(Aes128::AesDecrypt(base64, kRespKey, kRespIv), answer);
}

// --- settings ------------------------------------------------------------------------------------

TEST(OnlineCipher, ShippedSettingsHoldUsableCipherValues) {
  // Reads the default settings file itself, so an edit that leaves a value FromJson refuses fails
  // here.
  const auto doc = nlohmann::json::parse(test::ReadFile(qe::Settings::DefaultFile()));
  std::string error;
  const auto keys = online::CipherKeys::FromJson(doc.at("online"), &error);
  ASSERT_TRUE(keys.has_value()) << error;
  std::set<std::string> distinct = {keys->innerKey, keys->outerKey, keys->responseKey};
  // A set drops duplicates, so a size of 3 means that no two keys are equal.
  EXPECT_EQ(distinct.size(), 3u);
}

TEST(OnlineCipher, MalformedCipherSettingsAreNamedNotShown) {
  const nlohmann::json good = {{"innerKey", kInnerKey}, {"innerIv", kInnerIv},     {"outerKey", kOuterKey},
                               {"outerIv", kOuterIv},   {"responseKey", kRespKey}, {"responseIv", kRespIv},
                               {"saltAlphabet", kAlphabet}};
  std::string error;
  // The unchanged settings must be accepted first; otherwise the refusals below would prove
  // nothing about the one value each case replaces.
  ASSERT_TRUE(online::CipherKeys::FromJson(good, &error)) << error;
  struct Case {
    const char* key;
    nlohmann::json value;
  } cases[] = {
      {"innerKey", "tooShort"},
      {"outerKey", "Zx8CvB2nM4lK6jH0x"},
      {"responseKey", "Pl5OkI9uJ7yH3g-1"},
      {"innerIv", "12345678901234ab"},
      {"responseIv", 1111222233334444},
      {"saltAlphabet", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},  // 62
      {"saltAlphabet", "0123456789abcdefghijklmnopqrstuvwxyzBACDEFGHIJKLMNOPQRSTUVWXZ"},   // out of order
  };
  for (const auto& c : cases) {
    // Starts from a fresh copy, so exactly one setting is wrong at a time. The cases cover keys of
    // 8 and 17 characters, a key with a dash, an IV with letters, an IV given as a number, and an
    // alphabet that is too long or out of order.
    nlohmann::json bad = good;
    bad[c.key] = c.value;
    error.clear();
    EXPECT_FALSE(online::CipherKeys::FromJson(bad, &error)) << c.key;
    EXPECT_NE(error.find(c.key), std::string::npos) << error;
    // One bad value is a number, and get<std::string>() would throw on it, so the search for a
    // leaked value is limited to strings.
    if (c.value.is_string()) {
      EXPECT_EQ(error.find(c.value.get<std::string>()), std::string::npos) << error;
    }
  }
  // An absent setting must be reported by name, just like a malformed one.
  nlohmann::json missing = good;
  missing.erase("outerIv");
  EXPECT_FALSE(online::CipherKeys::FromJson(missing, &error));
  EXPECT_NE(error.find("outerIv"), std::string::npos);
}

}  // namespace
