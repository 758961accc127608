#pragma once
// What the harness sees of the texts: the `dump` sections "language" (the display language) and
// "labels" (every label a player can see now, with its path, text and whether it fits its
// rect), and the script command `language jt|yy` (the start screen's language buttons).
#include <string>
#include <vector>

#include "engine/Math.h"

namespace l10n {

struct VisibleLabel {
  std::string path;  ///< object path from its root, "canvas/Mode0/Title"
  std::string text;
  bool world = false;  ///< a label in the world (enemy numbers), not on a canvas
  /// The text as last drawn stays inside its rect (always true for world labels and for labels
  /// not drawn yet).
  bool fits = true;
  qe::Vec2 drawn, rect;  ///< pixels: the text as drawn, the rect it is laid out in
};

/// Labels that are active, enabled, not see-through, not empty and at least partly on screen.
std::vector<VisibleLabel> VisibleLabels();
/// True when text holds a Chinese character (CJK ideographs and CJK punctuation).
bool HasChinese(const std::string& text);

/// Adds the "language" and "labels" sections to `dump` (idempotent).
void RegisterDiagnostics();
/// `language jt` / `language yy`: checks the words after "language".
bool ParseScriptCommand(const std::string& args, std::string* error);
/// Runs a checked command: reads the language file first when nothing has, then switches as
/// the button does.
bool RunScriptCommand(const std::string& args, std::string* error);

}  // namespace l10n
