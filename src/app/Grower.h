#pragma once
// Grows a bot's match far past what the bot reaches on its own, for benchmarks and long soaks:
// between turns, full rows from the third to the last but one with every enemy topped up to a
// number that outlasts a volley and the two bottom rows cleared (so the run is never lost); at
// the start of each turn, the volley topped up to N balls launched at once from the cleared rows
// at the launcher's speed in random upward directions, so about N balls are in flight together
// (the launcher's 0.2 s cadence alone never gets hundreds up at once). They go at the turn's end.
#include <cstdint>
#include <random>
#include <vector>

#include "engine/Object.h"

class LevelMove;

namespace app {

class MatchWatch;

class Grower {
 public:
  /// `elemental` of the topped-up balls are fire, poison and lightning balls in turn.
  Grower(int balls, uint64_t seed, int elemental = 0) : balls_(balls), elemental_(elemental), rng_(seed) {}
  /// Call once a frame before the bot's turn: grows once the first turn has been played.
  void Frame(const MatchWatch& watch);

  void BetweenTurns(LevelMove* board);
  void TurnStarted(LevelMove* board, int ballsNow);

 private:
  int balls_;
  int elemental_;
  std::mt19937_64 rng_;
  std::vector<qe::ObjectRef> extra_;
  bool launched_ = false;
};

}  // namespace app
