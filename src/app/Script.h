#pragma once
// Timed input scripts for headless runs and tests. One command a line:
//   wait SECONDS | frames N | down X Y | move X Y | up | key NAME | tap PATH | dump [PATH] |
//   screenshot PATH | type TEXT | quit   (X Y are world coordinates; '#' starts a comment line;
//   type hands TEXT to the focused text field, as an input method would)
//   background | foreground         the application leaves for the background and comes back
//   set KEY VALUE                   writes a stored key: a whole number as an int, a decimal
//                                   number as a float, anything else as text
//   ads ...                         the ad stand-in and service (ads/AdsScript.h)
//   language jt|yy                  the language buttons (l10n/LanguageDiagnostics.h)
//   permissions refuse|grant NAME|all   the desktop permissions stand-in (ads/AdsScript.h)
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Input.h"

namespace app {

struct ScriptCommand {
  enum Kind { Wait, Frames, Down, Move, Up, KeyPress, Tap, Dump, Screenshot, Quit, Ads, Language, Permissions, Type,
              Background, Foreground, Set } kind;
  double a = 0, b = 0;
  std::string text;
  std::string value;  ///< `set`: the value as written
  qe::Key key = qe::Key::Escape;
  int line = 0;
};

/// Parses a whole script; on the first bad line fills *error ("script.txt:3: ...").
std::optional<std::vector<ScriptCommand>> ParseScript(const std::string& text, const std::string& name,
                                                      std::string* error);

/// The commands a module runs itself (ads, language, permissions), as recordings replay them.
bool CheckModuleCommand(const std::string& verb, const std::string& args, std::string* error);
bool RunModuleCommand(const std::string& verb, const std::string& args, std::string* error);

/// Writes a stored key from script text: "12" an int, "1.5" a float, anything else text.
void SetStoredKey(const std::string& key, const std::string& value);

class ScriptRunner {
 public:
  explicit ScriptRunner(std::vector<ScriptCommand> commands) : commands_(std::move(commands)) {}
  /// Runs commands up to the next wait; call before each frame. Returns false once `quit` ran.
  bool BeforeFrame();
  /// Counts the frame that just ran against the current wait.
  void AfterFrame(double realDt);
  bool Finished() const { return next_ >= commands_.size() && waitSeconds_ <= 0 && waitFrames_ <= 0; }
  int errors() const { return errors_; }

 private:
  std::vector<ScriptCommand> commands_;
  size_t next_ = 0;
  double waitSeconds_ = 0;
  long long waitFrames_ = 0;
  std::vector<qe::Key> release_;
  int errors_ = 0;
};

}  // namespace app
