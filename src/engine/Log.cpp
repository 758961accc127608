/*
 * Counts error lines, drops lines below the minimum level, and hands the rest to the installed
 * sink or, without one, to stderr. The sink and the level live in function statics made on first
 * use, so logging already works from another file's static initialisers.
 */
#include "engine/Log.h"

#include <cstdio>
#include <cstdlib>

namespace qe::Log {
namespace {
std::function<void(LogLevel, std::string_view)>& Sink() {
  static std::function<void(LogLevel, std::string_view)> sink;
  return sink;
}
LogLevel& MinLevel() {
  static LogLevel level = std::getenv("QUILLO_DEBUG") ? LogLevel::Debug : LogLevel::Info;
  return level;
}
const char* Name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warn: return "warn";
    case LogLevel::Error: return "error";
  }
  return "?";
}
}  // namespace

int errorCount = 0;

void Write(LogLevel level, std::string_view line) {
  // Counted before the level check and the sink, so neither changes the total.
  if (level == LogLevel::Error) ++errorCount;
  if (level < MinLevel()) return;
  if (auto& sink = Sink()) {
    sink(level, line);
    return;
  }
  std::fprintf(stderr, "[%s] %.*s\n", Name(level), static_cast<int>(line.size()), line.data());
}

void SetSink(std::function<void(LogLevel, std::string_view)> sink) { Sink() = std::move(sink); }
void SetMinLevel(LogLevel level) { MinLevel() = level; }
int ErrorCount() { return errorCount; }

}  // namespace qe::Log
