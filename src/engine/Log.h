#pragma once
// Logging: one line per event on stderr, with a level. Tests can capture lines.
#include <functional>
#include <string>
#include <string_view>

namespace qe {

enum class LogLevel { Debug, Info, Warn, Error };

namespace Log {
void Write(LogLevel level, std::string_view line);
inline void Debug(std::string_view line) { Write(LogLevel::Debug, line); }
inline void Info(std::string_view line) { Write(LogLevel::Info, line); }
inline void Warn(std::string_view line) { Write(LogLevel::Warn, line); }
inline void Error(std::string_view line) { Write(LogLevel::Error, line); }

/// Replaces the sink (nullptr restores stderr). Used by tests to read what was logged.
void SetSink(std::function<void(LogLevel, std::string_view)> sink);
/// Lines below this level are dropped. Default Info (Debug with QUILLO_DEBUG=1).
void SetMinLevel(LogLevel level);
/// Error lines written since start-up (run reports).
int ErrorCount();
}  // namespace Log

}  // namespace qe
