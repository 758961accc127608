#pragma once
// The bot's use of the tools (hammer, bomb, laser) in mode 1: now and then between volleys (a
// seeded choice), aimed where a player would, so that soak runs cover picking up, aiming and
// releasing them. The hammer goes to the lowest enemy, the bomb to the enemy with the most
// neighbours within its reach, the laser along the lowest row.
#include <random>

#include "engine/Math.h"

class LevelMove;

namespace app {

class BotTools {
 public:
  /// Share of turns before which the bot reaches for a tool (while one is left).
  static constexpr double kUseShare = 0.2;

  /// Drives one frame of a tool use; true while it is using one (the frame is taken).
  /// `turns` counts the ended turns, so that the bot decides once per turn.
  bool Step(std::mt19937_64& rng, LevelMove* board, int turns);
  int uses() const { return uses_; }
  /// In the middle of a use (picked up, pressed).
  bool busy() const { return phase_ != Phase::Idle; }

 private:
  enum class Phase { Idle, Picked, Pressed };
  bool Choose(std::mt19937_64& rng, LevelMove* board);
  Phase phase_ = Phase::Idle;
  int decidedTurn_ = -1;
  const char* button_ = nullptr;
  qe::Vec2 at_{};
  int uses_ = 0;
};

}  // namespace app
