#pragma once
#include "app/Options.h"

namespace app {

/// Sets everything up, runs the frame loop until quit, and tears down. Returns the exit code.
int Run(const Options& options);

}  // namespace app
