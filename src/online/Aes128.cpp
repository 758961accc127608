/*
 * Wraps a text in two layers of AES-128-CBC and unwraps it again. Encoding encrypts the text with
 * the first key and IV, puts the Base64 result beside a random salt in a small JSON object, then
 * encrypts that object with the second pair into an outer JSON object. Decoding runs backwards and
 * drops the salt. Encoding throws on wrong key sizes or a failed library call, while decoding
 * answers nullopt to malformed input. The keys come from a settings object whose fields are all
 * checked before any are handed out.
 */
#include "online/Aes128.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace online {

// ordered_json keeps insertion order, so the salt is written before the payload. Plain json sorts
// its keys and would put "apple" first.
void to_json(nlohmann::ordered_json& j, const Dir1& d) {
  j = nlohmann::ordered_json::object();
  j["tangerine"] = d.tangerine;
  j["apple"] = d.apple;
}
void to_json(nlohmann::ordered_json& j, const Dir2& d) {
  j = nlohmann::ordered_json::object();
  j["json"] = d.json;
}
// A missing key or a wrong type throws a json exception, which DoubleDecode turns into nullopt.
// "tangerine" is required although decoding does not use its value.
void from_json(const nlohmann::json& j, Dir1& d) {
  j.at("tangerine").get_to(d.tangerine);
  j.at("apple").get_to(d.apple);
}
void from_json(const nlohmann::json& j, Dir2& d) { j.at("json").get_to(d.json); }

namespace {

// The AES block size, which for AES-128 in CBC mode is also the length of the key and of the IV.
constexpr size_t kBlock = 16;
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// OpenSSL gets bare pointers and reads 16 bytes from each, so a shorter string would be read past
// its end.
void RequireKeySizes(std::string_view key, std::string_view iv) {
  if (key.size() != kBlock || iv.size() != kBlock)
    throw std::invalid_argument("AES-128 key and IV must be 16 bytes each");
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte, so a sequence ending exactly at the end
    // of the text passes.
    if (i + extra >= s.size()) return false;  // truncated sequence
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 130, then 8364, which
      // is U+20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point each length may carry, indexed by extra. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong; surrogates are refused too.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Every failure gives nullopt. A wrong key can leave valid padding by chance, so the result must
// also be valid UTF-8; binary data therefore does not survive a round trip.
std::optional<std::string> Decrypt(std::string_view cipher, std::string_view key, std::string_view iv) {
  if (key.size() != kBlock || iv.size() != kBlock) return std::nullopt;
  // Padding adds at least one byte, so a real ciphertext is never empty and always fills whole
  // blocks.
  if (cipher.empty() || cipher.size() % kBlock != 0) return std::nullopt;
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, Bytes(key), Bytes(iv)) != 1)
    return std::nullopt;
  std::string plain(cipher.size() + kBlock, '\0');
  int n = 0, tail = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  if (EVP_DecryptUpdate(ctx.get(), out, &n, Bytes(cipher), static_cast<int>(cipher.size())) != 1)
    return std::nullopt;
  if (EVP_DecryptFinal_ex(ctx.get(), out + n, &tail) != 1) return std::nullopt;  // bad padding
  // The final call writes behind the n bytes already out. For one block holding "hello", the
  // update holds the block back (n = 0) and the final call yields 5.
  plain.resize(static_cast<size_t>(n + tail));
  if (!IsValidUtf8(plain)) return std::nullopt;
  return plain;
}

// True for an empty string, so the caller checks the length as well.
bool AllOf(std::string_view s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Ten digits, 26 lower-case letters, then the upper-case letters with exactly one left out.
bool IsSaltAlphabet(std::string_view a) {
  // 10 digits + 26 lower-case letters + 25 upper-case letters.
  if (a.size() != 61) return false;
  for (int i = 0; i < 10; ++i)
    if (a[i] != '0' + i) return false;
  for (int i = 0; i < 26; ++i)
    if (a[10 + i] != 'a' + i) return false;
  std::string_view upper = a.substr(36);
  for (size_t i = 0; i < upper.size(); ++i) {
    if (upper[i] < 'A' || upper[i] > 'Z') return false;
    // Strictly rising order rules out duplicates, so 25 letters out of 26 leave exactly one out.
    if (i > 0 && upper[i] <= upper[i - 1]) return false;
  }
  return true;
}

}  // namespace

// Stops at the first bad field and puts the reason in error, if given. On success error is left
// untouched.
std::optional<CipherKeys> CipherKeys::FromJson(const nlohmann::json& online, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<CipherKeys> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!online.is_object()) return fail("the online settings are not an object");
  auto read = [&](const char* name, std::string& out) {
    auto it = online.find(name);
    if (it == online.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  CipherKeys k;
  struct Field {
    const char* name;
    std::string* value;
    bool iv;
  };
  // The pointers lead into k, so reading a field fills the result directly.
  const Field fields[] = {{"innerKey", &k.innerKey, false},       {"innerIv", &k.innerIv, true},
                          {"outerKey", &k.outerKey, false},       {"outerIv", &k.outerIv, true},
                          {"responseKey", &k.responseKey, false}, {"responseIv", &k.responseIv, true}};
  for (const auto& f : fields) {
    if (!read(f.name, *f.value)) return fail(std::string("online.") + f.name + " is missing");
    const bool ok = f.value->size() == kBlock && AllOf(*f.value, f.iv ? IsDigit : IsAlnum);
    if (!ok)
      return fail(std::string("online.") + f.name +
                  (f.iv ? " must be 16 decimal digits" : " must be 16 ASCII letters and digits"));
  }
  if (!read("saltAlphabet", k.saltAlphabet)) return fail("online.saltAlphabet is missing");
  if (!IsSaltAlphabet(k.saltAlphabet))
    return fail("online.saltAlphabet must be the digits, the lower-case letters and 25 upper-case letters, in order");
  return k;
}

std::string Aes128::Base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The step through uint8_t matters where char is signed: 0xFF would otherwise widen to
    // 0xFFFFFFFF and overwrite the neighbouring bytes.
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                       uint32_t(uint8_t(bytes[i + 2]));
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left, padded with zero bits. "A" is 0x410000, giving indexes 16 and 16,
    // so "QQ==".
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Skips spaces, tabs and line breaks. Empty text decodes to an empty string, not nullopt.
std::optional<std::string> Aes128::Base64Decode(std::string_view text) {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
    return t;
  }();
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
  if (clean.size() % 4 != 0) return std::nullopt;
  // At most two "=" count as padding; a third stays in the data and is refused by the table.
  size_t pad = 0;
  while (pad < 2 && pad < clean.size() && clean[clean.size() - 1 - pad] == '=') ++pad;
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < clean.size() - pad; ++i) {
    const int8_t v = table[static_cast<unsigned char>(clean[i])];
    if (v < 0) return std::nullopt;  // includes a "=" before the end
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // A byte is ready once 8 bits are pending. "QQ==" gives 12 bits, acc 1040; 1040 >> 4 is 65,
    // "A", and the 4 bits left over are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string Aes128::AesEncrypt(std::string_view toEncrypt, std::string_view key, std::string_view iv) {
  RequireKeySizes(key, iv);
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, Bytes(key), Bytes(iv)) != 1)
    throw std::runtime_error("AES-128-CBC is not available");
  // Padding adds 1 to 16 bytes, so one extra block is always enough room: 16 bytes of text become
  // 32.
  std::string cipher(toEncrypt.size() + kBlock, '\0');
  int n = 0, tail = 0;
  auto* out = reinterpret_cast<unsigned char*>(cipher.data());
  if (EVP_EncryptUpdate(ctx.get(), out, &n, Bytes(toEncrypt), static_cast<int>(toEncrypt.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + n, &tail) != 1)
    throw std::runtime_error("AES-128-CBC encryption failed");
  cipher.resize(static_cast<size_t>(n + tail));
  return Base64Encode(cipher);
}

std::optional<std::string> Aes128::AesDecrypt(std::string_view toDecrypt, std::string_view key,
                                              std::string_view iv) {
  auto cipher = Base64Decode(toDecrypt);
  if (!cipher) return std::nullopt;
  return Decrypt(*cipher, key, iv);
}

// Reads the bytes as a little-endian signed number on any host, then takes its magnitude modulo
// the size. Four FF bytes are -1, giving index 1. alphabetSize must not be 0.
size_t Aes128::SaltIndex(const unsigned char b[4], size_t alphabetSize) {
  const auto r = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  const int64_t magnitude = r < 0 ? -int64_t(r) : int64_t(r);  // |-2^31| = 2^31 fits in 64 bits
  return static_cast<size_t>(magnitude % static_cast<int64_t>(alphabetSize));
}

std::string Aes128::MakeSalt(std::string_view saltAlphabet) {
  if (saltAlphabet.empty()) throw std::invalid_argument("the salt alphabet is empty");
  std::array<unsigned char, 4 * kSaltLength> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
    throw std::runtime_error("the strong random source failed");
  std::string salt;
  salt.reserve(kSaltLength);
  // Each character uses its own four random bytes: character i takes bytes 4i to 4i + 3.
  for (size_t i = 0; i < kSaltLength; ++i) salt += saltAlphabet[SaltIndex(random.data() + 4 * i, saltAlphabet.size())];
  return salt;
}

std::string Aes128::Ase128DoubleEncode(std::string_view toEncrypt, std::string_view key1,
                                       std::string_view iv1, std::string_view key2,
                                       std::string_view iv2, std::string_view saltAlphabet) {
  RequireKeySizes(key2, iv2);  // fail before drawing a salt for nothing
  // The salt stands near the start of the middle text, and CBC chaining carries its change through
  // all later blocks, so repeated encodings of one text differ.
  Dir1 middle{MakeSalt(saltAlphabet), AesEncrypt(toEncrypt, key1, iv1)};
  Dir2 body{AesEncrypt(nlohmann::ordered_json(middle).dump(), key2, iv2)};
  return nlohmann::ordered_json(body).dump();
}

// Takes the keys in the same order as Ase128DoubleEncode but uses key2 first, since that layer is
// outermost.
std::optional<std::string> Aes128::DoubleDecode(std::string_view body, std::string_view key1,
                                                std::string_view iv1, std::string_view key2,
                                                std::string_view iv2) {
  try {
    const auto outer = nlohmann::json::parse(body).get<Dir2>();
    const auto middleText = AesDecrypt(outer.json, key2, iv2);
    if (!middleText) return std::nullopt;
    const auto middle = nlohmann::json::parse(*middleText).get<Dir1>();
    return AesDecrypt(middle.apple, key1, iv1);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace online
