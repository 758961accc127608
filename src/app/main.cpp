// Quillo: the game binary. See --help.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/Options.h"
#include "app/Runner.h"
#include "engine/DebugOverlay.h"

// Heap allocations are counted for the debug overlay: steady play should make none.
#include "app/CountingNew.h"

int main(int argc, char** argv) {
  std::string error;
  auto options = app::ParseOptions(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "quillo: %s\n%s", error.c_str(), app::Usage());
    return 2;
  }
  if (options->help) {
    std::fputs(app::Usage(), stdout);
    return 0;
  }
  return app::Run(*options);
}
