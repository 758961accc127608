/*
 * Turns the command line into an Options struct, reading the arguments once from left to right.
 * Each option that takes a value pulls in the next argument and checks it on the spot; rules that
 * join several options wait until the loop is done, so the order of the options does not matter
 * for them. The first error ends parsing with one message.
 */
#include "app/Options.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace app {
namespace {
// Succeeds only when the whole text is one number. Floating types go through stod, which throws on
// text it cannot convert or that is out of range, hence the catch; integers go through from_chars,
// which reports by error code. "12x" fails in both, but for an integer *out can already be 12, so
// use *out only after success.
template <class T>
bool ParseNumber(std::string_view text, T* out) {
  if (text.empty()) return false;
  if constexpr (std::is_floating_point_v<T>) {
    try {
      size_t used = 0;
      double v = std::stod(std::string(text), &used);
      if (used != text.size()) return false;
      *out = static_cast<T>(v);
      return true;
    } catch (...) {
      return false;
    }
  } else {
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && p == text.data() + text.size();
  }
}
}  // namespace

const char* Usage() {
  return "usage: quillo [--headless] [--seed N] [--fixed-dt SECONDS] [--data-dir DIR] [--assets DIR]\n"
         "              [--settings FILE] [--set PATH=VALUE] [--scene N] [--mode 0|1] [--script FILE]\n"
         "              [--report FILE] [--frames N] [--bot TURNS] [--grow BALLS] [--size WxH]\n"
         "              [--record FILE] [--replay FILE] [--skip] [--undrawn]\n";
}

std::optional<Options> ParseOptions(int argc, char** argv, std::string* error) {
  Options o;
  auto bad = [&](std::string msg) {
    *error = std::move(msg);
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view* out) {
      // Advances i past the value it takes, so the loop does not read it as an option. The next
      // argument is taken whatever it looks like: in --seed --bot the value is --bot, which then
      // fails as a number.
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--seed") {
      unsigned long long s;
      if (!value(&v) || !ParseNumber(v, &s)) return bad("--seed needs a non-negative integer");
      o.seed = s;
    } else if (arg == "--fixed-dt") {
      double d;
      // Written as a negated range because a nan compares false with both limits and so is refused
      // too; 0 is out and 1 is allowed.
      if (!value(&v) || !ParseNumber(v, &d) || !(d > 0 && d <= 1)) return bad("--fixed-dt needs seconds in (0, 1]");
      o.fixedDt = d;
    } else if (arg == "--data-dir") {
      if (!value(&v) || v.empty()) return bad("--data-dir needs a folder");
      o.dataDir = v;
    } else if (arg == "--assets") {
      if (!value(&v) || v.empty()) return bad("--assets needs a folder");
      o.assetsDir = v;
    } else if (arg == "--settings") {
      if (!value(&v) || v.empty()) return bad("--settings needs a file");
      o.settingsFile = v;
    } else if (arg == "--set") {
      size_t eq;
      // The first '=' splits, so a=b=c sets a to b=c, and an empty value is allowed while an empty
      // path is not.
      if (!value(&v) || (eq = v.find('=')) == std::string_view::npos || eq == 0)
        return bad("--set needs PATH=VALUE");
      o.overrides.emplace_back(std::string(v.substr(0, eq)), std::string(v.substr(eq + 1)));
    } else if (arg == "--scene") {
      if (!value(&v) || !ParseNumber(v, &o.scene) || o.scene < 0) return bad("--scene needs a scene index");
    } else if (arg == "--mode") {
      int m;
      if (!value(&v) || !ParseNumber(v, &m) || (m != 0 && m != 1)) return bad("--mode needs 0 or 1");
      o.mode = m;
    } else if (arg == "--script") {
      if (!value(&v) || v.empty()) return bad("--script needs a file");
      o.scriptFile = v;
    } else if (arg == "--report") {
      if (!value(&v) || v.empty()) return bad("--report needs a file");
      o.reportFile = v;
    } else if (arg == "--record") {
      if (!value(&v) || v.empty()) return bad("--record needs a file");
      o.recordFile = v;
    } else if (arg == "--replay") {
      if (!value(&v) || v.empty()) return bad("--replay needs a file");
      o.replayFile = v;
    } else if (arg == "--skip") {
      o.botSkips = true;
    } else if (arg == "--undrawn") {
      o.undrawn = true;
    } else if (arg == "--frames") {
      if (!value(&v) || !ParseNumber(v, &o.frames) || o.frames < 0) return bad("--frames needs a count");
    } else if (arg == "--grow") {
      if (!value(&v) || !ParseNumber(v, &o.growBalls) || o.growBalls < 1 || o.growBalls > 10000)
        return bad("--grow needs a number of balls from 1 to 10000");
    } else if (arg == "--bot") {
      if (!value(&v) || !ParseNumber(v, &o.botTurns) || o.botTurns < 0) return bad("--bot needs a number of turns");
    } else if (arg == "--size") {
      size_t x;
      // Both parts are parsed whole, so 800x600x2 fails on the text 600x2 behind the first x.
      if (!value(&v) || (x = v.find('x')) == std::string_view::npos || !ParseNumber(v.substr(0, x), &o.width) ||
          !ParseNumber(v.substr(x + 1), &o.height) || o.width < 64 || o.height < 64)
        return bad("--size needs WIDTHxHEIGHT, at least 64x64");
    } else {
      return bad("unknown option " + std::string(arg) + " (see --help)");
    }
  }
  // botTurns stays -1 unless --bot was given, so --bot 0 satisfies this test.
  if (o.growBalls > 0 && o.botTurns < 0) return bad("--grow needs --bot");
  if (o.botSkips && o.botTurns < 0) return bad("--skip needs --bot");
  // Nobody sees a headless frame; in a window every frame is for the player.
  if (o.undrawn && !o.headless) return bad("--undrawn needs --headless");
  // A replay's inputs come from its file only.
  if (!o.replayFile.empty() && (o.botTurns >= 0 || !o.scriptFile.empty() || !o.recordFile.empty() || o.seed ||
                                o.mode || o.scene >= 0 || o.fixedDt || o.frames >= 0))
    return bad("--replay takes its seed, mode, scene, frames and inputs from the file; it combines only with "
               "--headless, --undrawn, --report, --assets and --settings");
  return o;
}

}  // namespace app
