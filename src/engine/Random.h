#pragma once
// The game's one random stream, seeded by --seed so a run is reproducible frame for frame.
#include <array>
#include <cstdint>

namespace qe {

struct Random {
  static void InitState(uint64_t seed);
  /// Integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
  static int Range(int minInclusive, int maxExclusive);
  /// Float in [min, max] (both ends included).
  static float Range(float min, float max);
  /// Float in [0, 1].
  static float value();
  static uint64_t seed();
  /// The generator's whole state, to continue the same stream later (a saved run).
  using State = std::array<uint64_t, 4>;
  static State GetState();
  /// False (and nothing changed) for the all-zero state, which the generator cannot leave.
  static bool SetState(const State& state);
};

}  // namespace qe
