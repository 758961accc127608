#pragma once
// Input of one frame: the primary pointer (mouse or touch) and the few keys the game reads.
// The app feeds events in (from SDL or a script) between NewFrame() and World::Frame().
#include <functional>
#include <string_view>

#include "engine/Math.h"

namespace qe {

enum class Key { Escape, Tab, Space, W, S, A, D, Left, Right, Count };

/// One fed event, as a recorder sees it.
struct InputEvent {
  enum Kind { Down, Move, Up, KeyDown, KeyUp } kind;
  Vec2 pos{};
  Key key = Key::Escape;
};

struct Input {
  /// Held / went down this frame / went up this frame (button 0 is the primary pointer).
  static bool GetMouseButton(int button = 0);
  static bool GetMouseButtonDown(int button = 0);
  static bool GetMouseButtonUp(int button = 0);
  /// Pointer position in screen pixels, origin at the top left.
  static Vec2 mousePosition();
  static bool GetKey(Key key);
  static bool GetKeyDown(Key key);
  static bool GetKeyUp(Key key);
  /// "Horizontal": -1 (A, Left) .. 1 (D, Right).
  static float GetAxis(std::string_view axis);
  /// Parses "Escape", "Tab", "Space", "W", ...; false when unknown.
  static bool ParseKey(std::string_view name, Key* out);
  /// The name ParseKey reads for key.
  static const char* KeyName(Key key);

  // Feeding ------------------------------------------------------------------------------------
  /// Clears this frame's edges; call before feeding the next frame's events.
  static void NewFrame();
  static void PointerDown(Vec2 screen);
  static void PointerMove(Vec2 screen);
  static void PointerUp(Vec2 screen);
  static void KeyDown(Key key);
  static void KeyUp(Key key);
  static void Reset();
  /// Sees every event fed from now on (the replay recorder); empty for none.
  static void SetObserver(std::function<void(const InputEvent&)> observer);
};

}  // namespace qe
