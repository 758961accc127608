#pragma once
// Access tokens: 32 bytes from the strong random source, written in URL-safe Base64 (43
// characters). The store keeps only their SHA-256, so a copy of the database hands out no
// logins. The game sends them back as "admin-auth: Bearer <token>".
#include <optional>
#include <string>
#include <string_view>

namespace qserver::Tokens {

inline constexpr std::string_view kType = "Bearer";
inline constexpr size_t kLength = 43;

/// A new token. Throws std::runtime_error when the random source fails.
std::string Make();
/// Lower-case hex SHA-256 of the token, the form the store keeps.
std::string Hash(std::string_view token);
/// The token of an "admin-auth" value ("Bearer" in any letter case, one space, the token), or
/// nothing when the value has any other form.
std::optional<std::string_view> FromHeader(std::string_view value);

}  // namespace qserver::Tokens
