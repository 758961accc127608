#pragma once
// Passwords are kept only as salted PBKDF2-HMAC-SHA256 hashes, written as
// "pbkdf2-sha256$<rounds>$<salt, Base64>$<hash, Base64>" so that the round count can rise later
// without breaking stored accounts (a login with an older count re-hashes).
#include <string>
#include <string_view>

namespace qserver {

class PasswordHasher {
 public:
  explicit PasswordHasher(int iterations) : iterations_(iterations) {}

  /// A new hash with a fresh random salt. Throws std::runtime_error when OpenSSL fails.
  std::string Hash(std::string_view password) const;

  struct Verdict {
    bool match = false;
    bool rehash = false;  ///< matched, but made with fewer rounds than we use now
  };
  /// Compares in constant time; a stored text of another form never matches.
  Verdict Verify(std::string_view password, std::string_view stored) const;

  /// Spends the time of one Verify, for a login whose account does not exist, so the answer
  /// time does not tell which part was wrong.
  void VerifyNothing(std::string_view password) const;

  int iterations() const { return iterations_; }

 private:
  int iterations_;
};

}  // namespace qserver
