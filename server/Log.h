#pragma once
// Log lines of the back end: one line each, on standard error, with a UTC time stamp.
// Callers pass only our own words and values that are safe to show; anything that came from a
// client (a path, an address) goes through Clean() first so it cannot forge or split lines.
// Never log a password, a token, a request or answer body, or decrypted text.
#include <string>
#include <string_view>

namespace qserver::Log {

enum class Level { Info, Warn, Error };

void Write(Level level, std::string_view line);
inline void Info(std::string_view line) { Write(Level::Info, line); }
inline void Warn(std::string_view line) { Write(Level::Warn, line); }
inline void Error(std::string_view line) { Write(Level::Error, line); }

/// Printable ASCII only (others as \xNN), cut to maxLength characters with "..." after.
std::string Clean(std::string_view untrusted, size_t maxLength = 120);

}  // namespace qserver::Log
