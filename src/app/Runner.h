#pragma once
#include "app/Options.h"
#include "app/Replay.h"

namespace app {

/// Sets everything up, runs the frame loop until quit, and tears down. Returns the exit code.
int Run(const Options& options);

}  // namespace app

namespace app {

/// Plays a parsed replay (seed, mode, scene and size from its header) in a scratch data folder
/// and fills *outcome. Returns the exit code Run() would.
int RunReplay(const Options& options, ReplayFile file, ReplayOutcome* outcome);

}  // namespace app
