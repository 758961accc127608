// 跳过: a skipped turn ends exactly where watching it would have, and the control is offered only
// while a fully launched volley flies.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace {

using json = nlohmann::json;
constexpr int kTurns = 2;

// One volley aimed at (x, 10); with `skip`, 跳过 is pressed once every ball is out.
std::vector<json> PlayVolley(const test::TempDir& dir, unsigned long long seed, float x, bool skip) {
  std::string tag = std::to_string(seed) + (skip ? "s" : "w");
  std::string script = "tap Canvas/startPanel/Card/Start\nwait 0.5\n";
  // Two turns, so later volleys carry the balls the first one picked up.
  for (int turn = 0; turn < kTurns; ++turn) {
    script += "down " + std::to_string(x) + " 9\nmove " + std::to_string(x + 0.5f * turn) + " 10\nframes 3\nup\n";
    script += "wait 0.2\ndump\n";   // still launching: not offered yet
    script += "wait 0.6\ndump\n";   // every ball out (one leaves every 0.2 s of game time)
    if (skip) script += "tap Canvas/Board UI/skip\n";
    script += "frames 1\ndump\nwait 10\ndump\n";
  }
  script += "quit\n";
  test::WriteFile(dir.path() / (tag + ".txt"), script);
  auto r = test::RunGame({"--headless", "--scene", "1", "--seed", std::to_string(seed), "--fixed-dt", "0.0083333333",
                          "--size", "270x480", "--data-dir", (dir.path() / tag).string(), "--script",
                          (dir.path() / (tag + ".txt")).string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return test::DumpLines(r.out);
}

TEST(TurnSkip, ASkippedTurnEndsAsAWatchedOne) {
  test::TempDir dir;
  for (unsigned long long seed : {1, 2, 3, 5, 8, 13}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    float x = -8.0f + 2.0f * static_cast<float>(seed % 9);
    // The two runs at once: each is a process of its own.
    auto watchedRun = std::async(std::launch::async, [&] { return PlayVolley(dir, seed, x, false); });
    auto skipped = PlayVolley(dir, seed, x, true);
    auto watched = watchedRun.get();
    ASSERT_EQ(watched.size(), 4u * kTurns);
    ASSERT_EQ(skipped.size(), 4u * kTurns);
    for (int turn = 0; turn < kTurns; ++turn) {
      const json& launching = skipped[turn * 4];
      const json& out = skipped[turn * 4 + 1];
      const json& pressed = skipped[turn * 4 + 2];
      const json& end = skipped[turn * 4 + 3];
      EXPECT_FALSE(launching["turnSkip"]["offered"].get<bool>());
      EXPECT_TRUE(out["turnSkip"]["offered"].get<bool>());
      EXPECT_TRUE(pressed["turnSkip"]["skipping"].get<bool>());
      EXPECT_FALSE(end["turnSkip"]["skipping"].get<bool>());
      EXPECT_FALSE(end["board"]["flag"].get<bool>()) << "the turn did not end";
      EXPECT_FALSE(watched[turn * 4 + 2]["turnSkip"]["skipping"].get<bool>());
      const json& seen = watched[turn * 4 + 3];
      for (const char* k : {"board", "balls", "frame", "gameTime"}) EXPECT_EQ(end[k], seen[k]) << k;
      json keys = end["keys"], seenKeys = seen["keys"];
      keys.erase("id");  // the leaderboard id comes from the system's random source
      seenKeys.erase("id");
      EXPECT_EQ(keys, seenKeys);
    }
  }
}

}  // namespace
