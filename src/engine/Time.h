#pragma once
// Game time. The frame loop owns these values; game code reads them and sets timeScale.
#include <cstdint>

namespace qe {

struct Time {
  /// Global time scale: 1.2 in play, 3 sped up, 0 while a panel or an advert holds the game.
  static inline float timeScale = 1.0f;
  /// Scaled frame time of the current frame (seconds) = clamped real frame time x timeScale.
  static inline float deltaTime = 0.0f;
  /// Real frame time of the current frame after clamping (seconds).
  static inline float unscaledDeltaTime = 0.0f;
  /// Longest real frame time counted (seconds); longer frames are clamped to it.
  static inline float maximumDeltaTime = 1.0f / 10.0f;
  /// Physics runs fixed steps of this much game time (seconds).
  static inline float fixedDeltaTime = 1.0f / 120.0f;
  /// Game seconds since start-up (advances with timeScale).
  static inline double time = 0.0;
  /// Real seconds since start-up (ignores timeScale).
  static inline double realtimeSinceStartup = 0.0;
  /// Frames started since start-up.
  static inline int64_t frameCount = 0;
  /// True while the engine runs fixed physics steps (FixedUpdate, contacts).
  static inline bool inFixedStep = false;
};

struct Application {
  /// Frames per second the loop aims for (a real window sleeps to it; headless runs ignore it).
  static inline int targetFrameRate = 60;
};

}  // namespace qe
