#pragma once
// The cost of a frame on screen (F3 in a window; off by default): frame time, draw calls, and
// counts of renderers, graphics and whatever other modules add (bodies, balls).
#include <SDL.h>

#include <functional>
#include <string>

namespace qe {

struct DebugOverlay {
  static inline bool visible = false;
  /// Adds a "name value" entry, read twice a second while the overlay shows.
  static void AddStat(std::string name, std::function<long long()> value);
  /// The overlay's draw pass (Draw::Init adds it).
  static void Draw(SDL_Renderer* renderer);
  /// Drops its texture (the renderer is going away).
  static void Release();
  /// The text it shows now (tests).
  static const std::string& text();
};

}  // namespace qe
