#include "Passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "online/Aes128.h"

namespace qserver {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string Derive(std::string_view password, std::string_view salt, int iterations) {
  std::string out(kHashBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return out;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::string PasswordHasher::Hash(std::string_view password) const {
  std::string salt(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
    throw std::runtime_error("the strong random source failed");
  return std::string(kScheme) + "$" + std::to_string(iterations_) + "$" + online::Aes128::Base64Encode(salt) +
         "$" + online::Aes128::Base64Encode(Derive(password, salt, iterations_));
}

PasswordHasher::Verdict PasswordHasher::Verify(std::string_view password, std::string_view stored) const {
  const auto parts = Split(stored, '$');
  if (parts.size() != 4 || parts[0] != kScheme) return {};
  int rounds = 0;
  const auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), rounds);
  if (ec != std::errc() || end != parts[1].data() + parts[1].size() || rounds < 1) return {};
  const auto salt = online::Aes128::Base64Decode(parts[2]);
  const auto expected = online::Aes128::Base64Decode(parts[3]);
  if (!salt || !expected || expected->size() != kHashBytes) return {};
  const std::string actual = Derive(password, *salt, rounds);
  const bool match = CRYPTO_memcmp(actual.data(), expected->data(), kHashBytes) == 0;
  return {match, match && rounds < iterations_};
}

void PasswordHasher::VerifyNothing(std::string_view password) const {
  static const std::string salt(kSaltBytes, '\x5a');
  (void)Derive(password, salt, iterations_);
}

}  // namespace qserver
