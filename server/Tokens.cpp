/*
 * Makes login tokens, hashes them and picks them out of a header value. Make writes random bytes
 * with the 64 characters of kAlphabet, and FromHeader accepts only the length and characters that
 * Make produces. FromHeader checks the form alone and looks nothing up.
 */
#include "Tokens.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <stdexcept>

namespace qserver::Tokens {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Must accept the same 64 characters as kAlphabet, or FromHeader would turn away tokens from Make.
bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string Make() {
  unsigned char bytes[33];  // 32 random bytes; the 33rd pads the last group of three
  if (RAND_bytes(bytes, 32) != 1) throw std::runtime_error("the strong random source failed");
  bytes[32] = 0;
  std::string out;
  out.reserve(44);
  // Three bytes form one 24-bit number, cut into four 6-bit indexes: bytes 0, 0, 1 give AAAB.
  for (size_t i = 0; i < 33; i += 3) {
    const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  out.resize(kLength);  // 256 bits need 43 characters; the last one held only padding
  return out;
}

std::string Hash(std::string_view token) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::optional<std::string_view> FromHeader(std::string_view value) {
  // The length must be 6 + 1 + 43 = 50; testing it first keeps the indexes below in range.
  if (value.size() != kType.size() + 1 + kLength || value[kType.size()] != ' ') return std::nullopt;
  for (size_t i = 0; i < kType.size(); ++i) {
    const char c = value[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const char want = (kType[i] >= 'A' && kType[i] <= 'Z') ? static_cast<char>(kType[i] - 'A' + 'a') : kType[i];
    if (lower != want) return std::nullopt;
  }
  const std::string_view token = value.substr(kType.size() + 1);
  for (char c : token)
    if (!IsTokenChar(c)) return std::nullopt;
  // A view into the caller's text, valid only as long as that text is.
  return token;
}

}  // namespace qserver::Tokens
