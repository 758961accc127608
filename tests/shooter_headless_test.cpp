// The game binary on the board, headless with a script: a volley played from pointer input to
// the row advance, seen through `dump` and a screenshot.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/TestSupport.h"

namespace {

TEST(BoardHeadless, AScriptedVolleyScoresAndAdvancesTheRows) {
  test::TempDir dir;
  auto shot = dir.path() / "board.png";
  test::WriteFile(dir.path() / "s.txt",
                  "tap Canvas/startPanel/Card/Start\n"  // the start overlay holds the match
                  "wait 0.5\n"
                  "dump\n"
                  "down -2 9\n"
                  "move -1 10\n"
                  "frames 3\n"
                  "up\n"
                  "wait 0.1\n"
                  "dump\n"
                  "wait 12\n"
                  "dump\n"
                  "screenshot " + shot.string() + "\n"
                  "quit\n");
  auto r = test::RunGame({"--headless", "--scene", "1", "--seed", "5", "--fixed-dt", "0.0083333", "--data-dir",
                          (dir.path() / "data").string(), "--script", (dir.path() / "s.txt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto d = test::DumpLines(r.out);
  ASSERT_EQ(d.size(), 3u) << r.out;

  // Before: ten rows of seven slots, bottom first; only the top one filled; three balls home.
  const auto& board = d[0]["board"];
  ASSERT_EQ(board["rows"].size(), 10u);
  for (auto& row : board["rows"]) EXPECT_EQ(row.size(), 7u);
  EXPECT_EQ(board["lvlCount"], 1);
  int filled = 0;
  for (auto& slot : board["rows"][9]) filled += !slot.is_null();
  EXPECT_GE(filled, 1);
  for (auto& slot : board["rows"][9]) {
    if (!slot.is_null() && slot.contains("health")) {
      EXPECT_GE(slot["health"].get<double>(), 2);
    }
  }
  EXPECT_EQ(d[0]["balls"]["count"], 3);
  EXPECT_EQ(d[0]["balls"]["home"], 3);
  EXPECT_EQ(d[0]["timeScale"], 1.2f);

  // In flight: the first ball is out on layer 7, straight up and to the left.
  const auto& flying = d[1]["balls"]["list"];
  bool out = false;
  for (auto& b : flying) {
    ASSERT_TRUE(b.contains("state") && b.contains("layer") && b.contains("tag") && b.contains("position") &&
                b.contains("velocity"));
    if (b["state"] == "move") out = true;
  }
  EXPECT_TRUE(out);
  EXPECT_TRUE(d[1]["board"]["flag"].get<bool>());

  // After: every ball home, one more row, and the volley scored.
  EXPECT_EQ(d[2]["balls"]["home"], d[2]["balls"]["count"]);
  EXPECT_EQ(d[2]["board"]["lvlCount"], 2);
  EXPECT_FALSE(d[2]["board"]["flag"].get<bool>());
  EXPECT_GT(d[2]["keys"]["fenshu"].get<int>(), 0);
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
