#pragma once
// Login state of the process: the API base URL and the token the back end handed out at login,
// registration and role entry. Only the account panel writes the token; every request reads it.
// The token does not come back by itself at start: InitCheakToken restores it from "token.txt".
#include <string>

namespace online {

struct Global {
  /// API base URL (online.baseUrl), read from the settings on first use, without trailing "/".
  static std::string& urlRoot();
  static inline std::string accessToken;
  static inline std::string tokenType;

  /// Saves the current token to "token.txt" (expiresIn 0, loginType 1). Throws when the file
  /// cannot be written.
  static void CreateToken();
  /// If "token.txt" exists: logs its path and takes the token type and access token from it.
  /// True when restored; a damaged file leaves the fields as they are (one log line).
  static bool InitCheakToken();

  /// Back to the state of a fresh process: base URL from the settings, no token (tests).
  static void Reset();
};

}  // namespace online
