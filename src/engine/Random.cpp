/*
 * Every draw steps one shared generator, so a result depends on the starting state and on how many
 * draws came before it. The generator is made on first use with a fixed seed, and InitState or
 * SetState then puts another state in its place.
 */
#include "engine/Random.h"

namespace qe {
namespace {
// xoshiro256** with a splitmix64 seeding: fast, good, and the same on every platform.
struct Gen {
  uint64_t s[4];
  uint64_t seed = 0;
  static uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  void Seed(uint64_t v) {
    seed = v;
    for (auto& w : s) w = SplitMix(v);
  }
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t Next() {
    uint64_t result = Rotl(s[1] * 5, 7) * 9, t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
  }
  Gen() { Seed(0x5eed); }
};
Gen& G() {
  static Gen g;
  return g;
}
}  // namespace

void Random::InitState(uint64_t seed) { G().Seed(seed); }
uint64_t Random::seed() { return G().seed; }

Random::State Random::GetState() { return {G().s[0], G().s[1], G().s[2], G().s[3]}; }

bool Random::SetState(const State& st) {
  if (st[0] == 0 && st[1] == 0 && st[2] == 0 && st[3] == 0) return false;
  for (int i = 0; i < 4; ++i) G().s[i] = st[i];
  return true;
}

int Random::Range(int lo, int hi) {
  if (hi <= lo) return lo;
  // Widened before subtracting: from -2000000000 to 2000000000 the span is 4000000000, more than
  // an int holds.
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo);
  return static_cast<int>(lo + static_cast<int64_t>(G().Next() % span));
}

// The top 24 bits fit a float exactly, and dividing by 2^24 - 1 makes the largest draw exactly 1.
float Random::value() { return static_cast<float>(G().Next() >> 40) / static_cast<float>((1ull << 24) - 1); }

float Random::Range(float lo, float hi) { return lo + (hi - lo) * value(); }

}  // namespace qe
