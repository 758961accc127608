// What the harness sees of a mode-1 match through the game binary: stored keys written by a
// script, the application leaving for the background, the launcher, the balls, pooled ids, the
// event bus, the `upgrades` section, tapping a card by path, and the run report's upgrades.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "support/TestSupport.h"

namespace {

using nlohmann::json;

TEST(UpgradeHarness, ScriptSetsKeysTakesTheRareDrawByPathAndDumpsWhatThePlayerSees) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "s.txt",
                  "set coinCount 45\n"
                  "set startFloat 0.25\n"
                  "set playerName 小明 and friends\n"
                  "wait 0.5\n"
                  "tap Canvas/startPanel/rareOBJ\n"
                  "wait 0.6\n"
                  "dump\n"
                  "tap Canvas/Board UI/lvlupPanel/Card2\n"
                  "wait 0.6\n"
                  "down 2 4\n"
                  "frames 1\n"
                  "move 2 4\n"
                  "frames 1\n"
                  "dump\n"
                  "up\n"
                  "wait 0.5\n"
                  "background\n"
                  "frames 2\n"
                  "dump\n"
                  "foreground\n"
                  "quit\n");
  auto run = test::RunGame({"--headless", "--scene", "2", "--seed", "3", "--fixed-dt", "0.0083333333", "--data-dir",
                            dir.path().string(), "--script", (dir.path() / "s.txt").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto lines = test::DumpLines(run.out);
  ASSERT_EQ(lines.size(), 3u);

  const json& rare = lines[0];
  EXPECT_EQ(rare["upgrades"]["panel"], "rare");
  ASSERT_EQ(rare["upgrades"]["offered"].size(), 3u);
  const int third = rare["upgrades"]["offered"][2];
  EXPECT_EQ(rare["upgrades"]["lines"][0]["caption"], "小球伤害:");
  EXPECT_EQ(rare["upgrades"]["lines"][0]["text"], "1, 已造成伤害为:0");
  EXPECT_EQ(rare["keys"]["coinCount"], 45);
  EXPECT_FLOAT_EQ(rare["keys"]["startFloat"].get<float>(), 0.25f);
  EXPECT_EQ(rare["keys"]["playerName"], "小明 and friends");

  const json& aiming = lines[1];
  EXPECT_EQ(aiming["upgrades"]["panel"], "hidden");
  // The tapped card's kind shows up as a statistics line (every rare card but 尽情购物 has one).
  if (third != 9) {
    EXPECT_GE(aiming["upgrades"]["lines"].size(), 2u);
  }
  const json& l = aiming["launcher"];
  ASSERT_TRUE(l.is_object());
  EXPECT_TRUE(l["marker"]["active"]);
  EXPECT_NEAR(l["aimLine"][1][0].get<double>(), 2, 0.01);
  EXPECT_NEAR(l["aimLine"][1][1].get<double>(), 4, 0.01);
  EXPECT_GT(l["marker"]["scale"].get<double>(), 0.16);
  EXPECT_LT(l["barrelAngle"].get<double>(), 180);  // turned right of straight up
  std::set<long long> ids;
  for (const json& b : aiming["balls"]["list"]) {
    EXPECT_TRUE(b.contains("kind") && b.contains("scale") && b.contains("layer"));
    ids.insert(b["id"].get<long long>());
  }
  EXPECT_EQ(ids.size(), aiming["balls"]["list"].size());
  for (const json& row : aiming["board"]["rows"])
    for (const json& slot : row)
      if (!slot.is_null()) {
        EXPECT_TRUE(slot["id"].is_number_integer());
      }
  EXPECT_TRUE(aiming["events"].is_object());

  // Away in the background a started match holds still.
  EXPECT_EQ(lines[2]["timeScale"], 0);
}

TEST(UpgradeHarness, ABotRunOfModeOneReportsItsDraws) {
  test::TempDir dir;
  auto report = dir.path() / "r.json";
  auto run = test::RunGame({"--headless", "--seed", "4", "--mode", "1", "--fixed-dt", "0.0083333333", "--bot", "12",
                            "--data-dir", dir.path().string(), "--report", report.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json r = json::parse(test::ReadFile(report));
  ASSERT_TRUE(r.contains("upgrades"));
  const json& u = r["upgrades"];
  EXPECT_GE(u["level"].get<int>(), 10);
  EXPECT_EQ(u["rareDraws"].get<int>() >= 1, u["rarePicked"].size() >= 1);
  EXPECT_GE(u["picked"].size(), 2u);  // draws at the end of turns 5 and 10
  EXPECT_GE(u["regularDraws"].get<int>(), static_cast<int>(u["picked"].size()));
  for (const char* k : {"paidRefreshes", "freeRefreshes"}) EXPECT_GE(u[k].get<int>(), 0);
}

}  // namespace
