// Volleys in their hundreds on the real board: every turn must end. The long run is a
// measurement (run it with --gtest_also_run_disabled_tests); the short one guards the rule.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "board_fixture.h"

namespace {

using boardtest::BoardTest;

struct SoakResult {
  std::vector<double> turns;
  int volleys = 0, stuck = 0, runsLost = 0;
  double longest = 0, total = 0;
  int maxBalls = 0;
};

class SoakTest : public BoardTest {
 protected:
  // Plays `volleys` turns from seed; a lost run starts a fresh board.
  SoakResult Play(int volleys, unsigned seed, int extraBalls = 0, double limit = 60) {
    SoakResult r;
    std::mt19937 aimRng(seed);
    std::uniform_real_distribution<float> angle(8.0f, 172.0f);
    auto fresh = [&] {
      LoadBoard();
      for (int i = 0; i < extraBalls; ++i) rows()->addBall();
      WaitAllHome();
    };
    fresh();
    int revives = 0;
    while (r.volleys < volleys) {
      if (!WaitReady()) {
        if (qe::Time::timeScale == 0) ++r.runsLost;
        // Lost: play on as a revive does (three times a run), then start afresh.
        if (qe::Time::timeScale == 0 && revives < 3) {
          ++revives;
          board()->DestoryAllEnemy();
          board()->LevelGetUp();
          Step(60);  // the failure panel slides away; a press on it would belong to it
        } else {
          revives = 0;
          fresh();
        }
        continue;
      }
      float a = angle(aimRng) * qe::kDegToRad;
      qe::Vec2 from = scenes::board::kLauncher;
      Fire({from.x + 20 * std::cos(a), from.y + 20 * std::sin(a)});
      if (!board()->flag) {
        ADD_FAILURE() << "a ready launcher did not fire";
        break;
      }
      double t0 = qe::Time::time;
      // Every other turn sped up, as players and the bot do: several physics steps a frame.
      if (r.volleys % 2 == 1 && StepUntil([&] { return aim()->jiasu->activeInHierarchy() || !board()->flag; }, 1) &&
          board()->flag)
        rows()->jiasu();
      bool ended = false;
      if (std::getenv("QUILLO_SOAK_TRACE")) {
        // Every 2 s past the first 12, where the balls still out are.
        ended = WaitTurnEnd(12);
        while (!ended && qe::Time::time - t0 < limit) {
          std::printf("  t=%.0f:", qe::Time::time - t0);
          for (auto* b : balls())
            if (b->state != BallState::wait)
              std::printf(" (%.1f,%.1f v%.0f,%.0f L%d)", b->gameObject()->position().x, b->gameObject()->position().y,
                          b->rg2d->velocity().x, b->rg2d->velocity().y, b->gameObject()->layer());
          std::printf("\n");
          ended = WaitTurnEnd(2);
        }
      } else {
        ended = WaitTurnEnd(limit);
      }
      double took = qe::Time::time - t0;
      ++r.volleys;
      if (std::getenv("QUILLO_SOAK_TRACE")) std::printf("volley %d: %.2f s, %zu balls\n", r.volleys, took, balls().size());
      r.total += took;
      r.turns.push_back(took);
      r.longest = std::max(r.longest, took);
      r.maxBalls = std::max(r.maxBalls, static_cast<int>(balls().size()));
      if (!ended) {
        ++r.stuck;
        for (auto* b : balls())
          if (b->state != BallState::wait)
            std::printf("stuck ball at (%.2f, %.2f) v=(%.2f, %.2f) layer %d\n", b->gameObject()->position().x,
                        b->gameObject()->position().y, b->rg2d->velocity().x, b->rg2d->velocity().y,
                        b->gameObject()->layer());
        fresh();
      }
    }
    return r;
  }
};

TEST_F(SoakTest, EveryTurnOfFortyVolleysEndsWithinAMinute) {
  SoakResult r = Play(40, 7);
  EXPECT_EQ(r.stuck, 0) << "longest turn " << r.longest << " s";
}

TEST_F(SoakTest, DISABLED_StuckTurnRateOverManySeeds) {
  SoakResult all;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    qe::Random::InitState(seed);
    SoakResult r = Play(60, seed, seed % 2 ? 27 : 12);
    std::printf("seed %u: %d volleys, %d stuck, %d runs lost, longest %.1f s, mean %.2f s, up to %d balls\n", seed,
                r.volleys, r.stuck, r.runsLost, r.longest, r.total / r.volleys, r.maxBalls);
    all.volleys += r.volleys, all.stuck += r.stuck, all.runsLost += r.runsLost;
    all.longest = std::max(all.longest, r.longest), all.total += r.total;
    all.maxBalls = std::max(all.maxBalls, r.maxBalls);
    all.turns.insert(all.turns.end(), r.turns.begin(), r.turns.end());
  }
  std::sort(all.turns.begin(), all.turns.end());
  auto pct = [&](double p) { return all.turns[std::min(all.turns.size() - 1, size_t(p * all.turns.size()))]; };
  std::printf("turn length: median %.2f s, p90 %.2f s, p99 %.2f s\n", pct(0.5), pct(0.9), pct(0.99));
  std::printf("all: %d volleys, %d stuck (%.2f%%), longest %.1f s, mean %.2f s game time\n", all.volleys, all.stuck,
              100.0 * all.stuck / all.volleys, all.longest, all.total / all.volleys);
}

}  // namespace
