// quillo-verify [--version] [FILE|-]: replays a recorded run with the game's own simulation, with
// no window, no sound device and nothing drawn, as fast as the machine goes, and prints one JSON
// line saying how it ended. The back end runs it in worker processes to check a submitted score.
//
// Exit status: 0 every recorded check and the ending matched; 1 the run went another way (or a
// day's run has the wrong seed); 2 the input could not be read as a replay; 3 the replay comes
// from another build.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/Options.h"
#include "app/Replay.h"
#include "app/Runner.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "match/DailySeed.h"

namespace {

constexpr const char* kUsage =
    "usage: quillo-verify [--version] [FILE|-]\n"
    "  replays FILE (or standard input) headless and prints one JSON line with its score and hash\n";

std::string Hex16(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

int Answer(nlohmann::ordered_json j, int code) {
  std::puts(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(stdout);
  return code;
}

int Unreadable(const std::string& why) {
  std::fprintf(stderr, "quillo-verify: %s\n", why.c_str());
  return Answer({{"ok", false}, {"version", app::BuildVersion()}, {"error", why}}, 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string source = "-";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--version") {
      std::puts(app::BuildVersion());
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i != argc - 1 || (arg.size() > 1 && arg[0] == '-')) {
      std::fprintf(stderr, "quillo-verify: unexpected argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
    source = arg;
  }

  std::string text;
  if (source == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) return Unreadable("cannot read " + source);
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  std::string error;
  auto file = app::ParseReplay(text, &error);
  text = std::string();
  if (!file) return Unreadable(error);

  const app::ReplayHeader h = file->header;
  nlohmann::ordered_json out = {{"ok", false}, {"version", app::BuildVersion()}, {"mode", h.mode},
                                {"seed", h.seed},  {"daily", h.daily}};
  if (h.version != app::BuildVersion()) {
    out["error"] = "recorded by build " + h.version;
    return Answer(out, 3);
  }
  if (!h.daily.empty() && match::DailySeed(h.daily) != h.seed) {
    out["error"] = "the seed is not the seed of the day " + h.daily;
    out["firstDiff"] = 0;
    return Answer(out, 1);
  }

  // Never a window or a sound device, whatever the environment says.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // It runs on the back end's machine: the run's requests fail here as on a phone offline.
  qe::Http::SetOffline(true);
  app::Options o;
  o.headless = true;
  o.undrawn = true;
  app::ReplayOutcome outcome;
  const int code = app::RunReplay(o, std::move(*file), &outcome);
  if (code == 2) return Unreadable("the replay could not be set up");
  out["ok"] = outcome.ok && code == 0;
  out["score"] = outcome.score;
  out["frames"] = outcome.frames;
  out["hash"] = Hex16(outcome.hash);
  out["firstDiff"] = outcome.firstDiff;
  return Answer(out, out["ok"].get<bool>() ? 0 : 1);
}
