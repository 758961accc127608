/*
 * Turns script text into a list of commands and plays them into the running engine between frames.
 * ParseScript checks each line and gives up on the first bad one, so the runner can rely on ranges
 * and kinds already settled there. BeforeFrame then injects commands until one starts a wait, and
 * AfterFrame counts that wait down, so the two must be called in turn around every frame. Verbs
 * owned by other modules go through one table, shared by the parser, the runner and the two
 * functions that take a verb as text.
 */
#include "app/Script.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "ads/AdsScript.h"
#include "app/Replay.h"
#include "engine/App.h"
#include "engine/Camera.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/Display.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/World.h"
#include "l10n/LanguageDiagnostics.h"

namespace app {

namespace {

// Commands that a module checks and runs itself: the words after the verb are its business.
struct ModuleCommand {
  const char* verb;
  ScriptCommand::Kind kind;
  bool (*parse)(const std::string& args, std::string* error);
  bool (*run)(const std::string& args, std::string* error);
};
// A new row also needs its kind listed among the module cases in BeforeFrame. ParseScript searches
// this table before it tests background, set or quit, so a row with one of those verbs would take
// it over.
constexpr ModuleCommand kModuleCommands[] = {
    {"ads", ScriptCommand::Ads, ads::ParseScriptCommand, ads::RunScriptCommand},
    {"language", ScriptCommand::Language, l10n::ParseScriptCommand, l10n::RunScriptCommand},
    {"permissions", ScriptCommand::Permissions, ads::ParsePermissionsCommand, ads::RunPermissionsCommand},
};
const ModuleCommand* FindModuleCommand(const std::string& verb) {
  for (const ModuleCommand& m : kModuleCommands)
    if (verb == m.verb) return &m;
  return nullptr;
}
const ModuleCommand* FindModuleCommand(ScriptCommand::Kind kind) {
  for (const ModuleCommand& m : kModuleCommands)
    if (kind == m.kind) return &m;
  return nullptr;
}

}  // namespace

bool CheckModuleCommand(const std::string& verb, const std::string& args, std::string* error) {
  const ModuleCommand* m = FindModuleCommand(verb);
  if (!m) *error = "unknown command \"" + verb + "\"";
  return m && m->parse(args, error);
}

// Parses again before running, so a caller need not have checked the words first. An unknown verb
// returns false and leaves *error as it was.
bool RunModuleCommand(const std::string& verb, const std::string& args, std::string* error) {
  const ModuleCommand* m = FindModuleCommand(verb);
  return m && m->parse(args, error) && m->run(args, error);
}

void SetStoredKey(const std::string& key, const std::string& value) {
  // As a saved game holds it: a whole number is an int, a decimal number a float, else text.
  const char* first = value.data();
  const char* last = first + value.size();
  long long whole = 0;
  auto [p, ec] = std::from_chars(first, last, whole);
  // The number must use up the whole text: "1.5" stops at the point and goes on to the float test,
  // "12abc" ends as text. A whole number too big for an int, such as 3000000000, becomes a float.
  if (ec == std::errc() && p == last && whole >= INT_MIN && whole <= INT_MAX) {
    qe::PlayerPrefs::SetInt(key, static_cast<int>(whole));
    return;
  }
  double d = 0;
  auto [q, ec2] = std::from_chars(first, last, d);
  // from_chars also accepts "inf" and "nan"; the finite test keeps those as text.
  if (ec2 == std::errc() && q == last && std::isfinite(d)) {
    qe::PlayerPrefs::SetFloat(key, static_cast<float>(d));
    return;
  }
  qe::PlayerPrefs::SetString(key, value);
}

std::optional<std::vector<ScriptCommand>> ParseScript(const std::string& text, const std::string& name,
                                                      std::string* error) {
  std::vector<ScriptCommand> out;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in a message matches the one an editor
    // shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    // A '#' starts a comment only as the first visible character; later in a line it belongs to
    // the arguments.
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream words(line.substr(start));
    std::string verb;
    words >> verb;
    ScriptCommand c{};
    c.line = number;
    auto fail = [&](const std::string& why) {
      *error = name + ":" + std::to_string(number) + ": " + why + ": \"" + line + "\"";
      return std::nullopt;
    };
    // Takes the remainder of the line without its leading blanks but with inner and trailing ones,
    // so paths and typed text may hold spaces. It drains the line, so it has to be the last read.
    auto rest = [&] {
      std::string r;
      std::getline(words, r);
      size_t s = r.find_first_not_of(" \t");
      return s == std::string::npos ? std::string() : r.substr(s);
    };
    auto noMore = [&] {
      std::string extra;
      return !(words >> extra);
    };
    if (verb == "wait") {
      c.kind = ScriptCommand::Wait;
      if (!(words >> c.a) || c.a < 0 || !noMore()) return fail("wait needs seconds");
    } else if (verb == "frames") {
      c.kind = ScriptCommand::Frames;
      // Range first: converting a double beyond long long's range is undefined.
      constexpr double kMaxFrames = 1e12;
      // The negated range test also turns away NaN, which compares false with everything. A count
      // of 2.5 fails because its floor is 2.
      if (!(words >> c.a) || !(c.a >= 0 && c.a <= kMaxFrames) || c.a != std::floor(c.a) || !noMore())
        return fail("frames needs a whole count from 0 to 10^12");
    } else if (verb == "down" || verb == "move") {
      c.kind = verb == "down" ? ScriptCommand::Down : ScriptCommand::Move;
      // World points become floats and then screen pixels; far-off values are typos.
      constexpr double kMaxCoordinate = 1e6;
      if (!(words >> c.a >> c.b) || !noMore() || !(std::abs(c.a) <= kMaxCoordinate) ||
          !(std::abs(c.b) <= kMaxCoordinate))
        return fail(verb + " needs X Y (world coordinates within 10^6)");
    } else if (verb == "up") {
      c.kind = ScriptCommand::Up;
      if (!noMore()) return fail("up takes no arguments");
    } else if (verb == "key") {
      c.kind = ScriptCommand::KeyPress;
      std::string k;
      if (!(words >> k) || !qe::Input::ParseKey(k, &c.key) || !noMore()) return fail("unknown key");
      c.text = k;
    } else if (verb == "tap") {
      c.kind = ScriptCommand::Tap;
      c.text = rest();
      // Only the presence of a path is checked here; the object is looked up when the command
      // runs, as it may not exist before then.
      if (c.text.empty()) return fail("tap needs an object path");
    } else if (verb == "dump") {
      c.kind = ScriptCommand::Dump;
      c.text = rest();
    } else if (verb == "screenshot") {
      c.kind = ScriptCommand::Screenshot;
      c.text = rest();
      if (c.text.empty()) return fail("screenshot needs a file");
    } else if (verb == "type") {
      // What a keyboard or an input method would hand the focused text field, in one piece.
      c.kind = ScriptCommand::Type;
      c.text = rest();
    } else if (const ModuleCommand* m = FindModuleCommand(verb)) {
      c.kind = m->kind;
      c.text = rest();
      std::string why;
      if (!m->parse(c.text, &why)) return fail(why);
    } else if (verb == "background" || verb == "foreground") {
      c.kind = verb == "background" ? ScriptCommand::Background : ScriptCommand::Foreground;
      if (!noMore()) return fail(verb + " takes no arguments");
    } else if (verb == "set") {
      c.kind = ScriptCommand::Set;
      std::string key;
      if (!(words >> key)) return fail("set needs KEY VALUE");
      c.key = qe::Key::Escape;
      c.text = key;
      // Everything after the key is the value: "set name a b" stores "a b" under "name".
      std::string value = rest();
      if (value.empty()) return fail("set needs KEY VALUE");
      c.value = value;
    } else if (verb == "quit") {
      c.kind = ScriptCommand::Quit;
      if (!noMore()) return fail("quit takes no arguments");
    } else {
      return fail("unknown command \"" + verb + "\"");
    }
    out.push_back(std::move(c));
  }
  return out;
}

bool ScriptRunner::BeforeFrame() {
  // Keys pressed before the last frame go up before any new command, so each press lasts one frame
  // and the same key can be pressed again at once.
  for (qe::Key k : release_) qe::Input::KeyUp(k);
  release_.clear();
  // Commands without a wait between them all land before the same frame. "wait 0" and "frames 0"
  // do not end the loop.
  while (waitSeconds_ <= 0 && waitFrames_ <= 0 && next_ < commands_.size()) {
    const ScriptCommand& c = commands_[next_++];
    auto where = [&] { return "script line " + std::to_string(c.line) + ": "; };
    switch (c.kind) {
      case ScriptCommand::Wait: waitSeconds_ = c.a; break;
      // The cast is exact: ParseScript let through only whole counts up to 10^12.
      case ScriptCommand::Frames: waitFrames_ = static_cast<long long>(c.a); break;
      case ScriptCommand::Down:
        qe::Input::PointerDown(qe::Camera::WorldToScreen({static_cast<float>(c.a), static_cast<float>(c.b)}));
        break;
      case ScriptCommand::Move:
        qe::Input::PointerMove(qe::Camera::WorldToScreen({static_cast<float>(c.a), static_cast<float>(c.b)}));
        break;
      case ScriptCommand::Up: qe::Input::PointerUp(qe::Input::mousePosition()); break;
      case ScriptCommand::KeyPress:
        qe::Input::KeyDown(c.key);
        release_.push_back(c.key);
        break;
      case ScriptCommand::Tap: {
        qe::GameObject* obj = qe::World::Get().Find(c.text);
        if (!obj) {
          qe::Log::Error(where() + "tap: no active object at \"" + c.text + "\"");
          // A failed command is logged and counted, and the script carries on with the next one.
          ++errors_;
        } else if (!qe::Diagnostics::Tap(*obj)) {
          qe::Log::Error(where() + "tap: \"" + c.text + "\" is not a control that can be tapped");
          ++errors_;
        }
        break;
      }
      case ScriptCommand::Dump: {
        nlohmann::json j;
        if (c.text.empty()) {
          j = qe::Diagnostics::Dump();
        } else if (c.text == "/") {
          j = qe::Diagnostics::DumpTree();
        } else if (qe::GameObject* obj = qe::World::Get().Find(c.text)) {
          j = qe::Diagnostics::DumpObject(*obj);
        } else {
          qe::Log::Error(where() + "dump: no active object at \"" + c.text + "\"");
          ++errors_;
          break;
        }
        // Without indentation each dump is a single line of output. Invalid UTF-8 in a string is
        // replaced, where the default handler would throw.
        std::string s = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        break;
      }
      case ScriptCommand::Screenshot: {
        std::string err;
        if (!qe::Display::Screenshot(c.text, &err)) {
          qe::Log::Error(where() + err);
          ++errors_;
        }
        break;
      }
      case ScriptCommand::Ads:
      case ScriptCommand::Language:
      case ScriptCommand::Permissions: {
        // Not null for parsed commands, since ParseScript took the kind from this same table.
        const ModuleCommand* m = FindModuleCommand(c.kind);
        std::string why;
        if (!m->run(c.text, &why)) {
          qe::Log::Error(where() + m->verb + " " + c.text + ": " + why);
          ++errors_;
        } else {
          RecordCommand(m->verb, c.text);  // an advert's outcome, a permission's answer: a run replays them
        }
        break;
      }
      case ScriptCommand::Type:
        if (qe::InputField* field = qe::EventSystem::focused()) {
          field->Paste(c.text);
          RecordTyped(c.text);
        } else {
          qe::Log::Error(where() + "type: no text field has the focus");
          ++errors_;
        }
        break;
      case ScriptCommand::Background:
      case ScriptCommand::Foreground: {
        const bool away = c.kind == ScriptCommand::Background;
        qe::App::SetInBackground(away);
        qe::World::Get().ApplicationPause(away);
        break;
      }
      case ScriptCommand::Set: SetStoredKey(c.text, c.value); break;
      // Drops the remaining commands, so Finished() holds. Only this call returns false: a later
      // one would find nothing to run and return true, so the caller has to act on it now.
      case ScriptCommand::Quit: next_ = commands_.size(); return false;
    }
  }
  return true;
}

void ScriptRunner::AfterFrame(double realDt) {
  // At most one of the waits is running, because BeforeFrame stops at the first. "frames 3"
  // reaches 0 after the third frame, and the next command runs before the fourth.
  if (waitFrames_ > 0) --waitFrames_;
  else if (waitSeconds_ > 0) {
    waitSeconds_ -= realDt;
    if (waitSeconds_ < 1e-9) waitSeconds_ = 0;  // 60 x (1/60) must end a one-second wait
  }
}

}  // namespace app
