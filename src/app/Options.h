#pragma once
// The command line of the game binary.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

struct Options {
  bool headless = false;
  std::optional<unsigned long long> seed;
  std::optional<double> fixedDt;
  std::string dataDir;
  std::string assetsDir;
  std::string settingsFile;
  int scene = -1;  // -1: the start-up scene
  std::optional<int> mode;
  std::string scriptFile;
  std::string reportFile;
  std::string recordFile;  // --record: the run's replay (app/Replay.h)
  std::string replayFile;  // --replay: plays a recorded run; seed, mode, scene, frames come from it
  long long frames = -1;  // -1: until quit
  int botTurns = -1;
  bool botSkips = false;  // --skip: the bot presses 跳过 on every turn
  int growBalls = 0;  // > 0: the bot's match is grown to this many balls a turn (app/Grower.h)
  int width = 540, height = 960;
  bool undrawn = false;  // --undrawn (headless): nothing drawn and no frame pacing, at the machine's full speed (quillo-verify)
  std::vector<std::pair<std::string, std::string>> overrides;  // --set path=value
  bool help = false;
};

/// Parses argv; on a bad option fills *error (one line naming it) and returns nullopt.
std::optional<Options> ParseOptions(int argc, char** argv, std::string* error);
const char* Usage();

}  // namespace app
