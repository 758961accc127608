#pragma once
// The cost of a frame on screen (F3 in a window; off by default): frame time, draw calls,
// labels rasterised and heap allocations per frame, and counts of renderers, graphics and
// whatever other modules add (bodies, balls).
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
  /// Counts one heap allocation. A program that wants allocations shown replaces the global
  /// operator new and calls this from it (the game does); without that the overlay shows none.
  static void CountAllocation();
  /// Called on every counted allocation while set (a benchmark that samples who allocates).
  static inline void (*allocationObserver)() = nullptr;
  static long long Allocations();
};

}  // namespace qe
