#pragma once
// What the headless harness can see and do: sections of the `dump` JSON, extra fields of an
// object's dump (label text, ...), and tapping a UI control. Modules register their parts.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qe {

class GameObject;

struct Diagnostics {
  /// Adds a member to every `dump` line (board, balls, panels, ...).
  static void AddDumpSection(std::string name, std::function<nlohmann::json()> section);
  /// Registers a writer of a section's compact text, the same as the section's dump() with no
  /// indent, for callers that want only the text (the replay's per-frame check).
  static void AddSectionWriter(std::string name, std::function<void(std::string&)> write);
  /// Appends the section's compact text to out; false when no writer is registered for it.
  static bool WriteSection(std::string_view name, std::string& out);
  /// Adds fields to the dump of one object (for instance "text" of a label).
  static void AddObjectDescriber(std::function<void(const GameObject&, nlohmann::json&)> describe);
  /// Presses and releases a UI control; false when the object is not a tappable control.
  static void SetTapHandler(std::function<bool(GameObject&)> tap);

  /// Sees every tap before it is made (the replay recorder); empty for none.
  static void SetTapObserver(std::function<void(GameObject&)> observer);

  static nlohmann::json Dump();
  /// One section of the dump alone; null when no module registered it.
  static nlohmann::json DumpSection(std::string_view name);
  static nlohmann::json DumpObject(const GameObject& obj);
  /// Every object of the scene, roots in order, each with its "path" from its root (what
  /// `tap PATH` and `dump PATH` take; only active objects are found by path).
  static nlohmann::json DumpTree();
  static bool Tap(GameObject& obj);
};

}  // namespace qe
