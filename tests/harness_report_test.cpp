// The end-of-run report: every member there with values that fit the run, percentiles that
// summarise what they claim to, and a bad report path refused before the run starts. The bot:
// it plays turns of a real match in either mode, the same seed plays the same match, and it
// says so and fails when there is no match to play.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Report.h"
#include "support/TestSupport.h"

namespace {

using nlohmann::json;

void ExpectPercentiles(const json& p, const std::string& what) {
  ASSERT_TRUE(p.is_object()) << what;
  for (const char* k : {"median", "p99", "max"}) ASSERT_TRUE(p.contains(k) && p[k].is_number()) << what << "." << k;
  EXPECT_GE(p["median"].get<double>(), 0) << what;
  EXPECT_LE(p["median"].get<double>(), p["p99"].get<double>()) << what;
  EXPECT_LE(p["p99"].get<double>(), p["max"].get<double>()) << what;
}

// What every report holds, whatever was played.
void ExpectCompleteReport(const json& r, unsigned long long seed, int mode, long long frames) {
  EXPECT_EQ(r["seed"], seed);
  EXPECT_EQ(r["mode"], mode);
  EXPECT_EQ(r["frames"], frames);
  for (const char* k : {"turns", "score", "coins", "balls", "maxBalls", "kills", "turnsNotEnded"}) {
    ASSERT_TRUE(r.contains(k) && r[k].is_number_integer()) << k;
    EXPECT_GE(r[k].get<long long>(), 0) << k;
  }
  EXPECT_LE(r["balls"].get<int>(), r["maxBalls"].get<int>());
  EXPECT_LE(r["turnsNotEnded"].get<int>(), r["turns"].get<int>() + 1);  // + the turn still running
  ASSERT_TRUE(r["gameSeconds"].is_number());
  ASSERT_TRUE(r["longestTurnSeconds"].is_number());
  EXPECT_LE(r["longestTurnSeconds"].get<double>(), r["gameSeconds"].get<double>() + 1e-6);
  ASSERT_TRUE(r["lost"].is_boolean());
  ASSERT_TRUE(r["peakRssMb"].is_number());
  EXPECT_GT(r["peakRssMb"].get<double>(), 1);
  EXPECT_LT(r["peakRssMb"].get<double>(), 64 * 1024);
  const json& cpu = r["frameCpuMs"];
  for (const char* k : {"update", "physics", "render", "total"}) ExpectPercentiles(cpu[k], k);
  // The parts are shares of the whole frame.
  for (const char* k : {"update", "physics", "render"})
    EXPECT_LE(cpu[k]["max"].get<double>(), cpu["total"]["max"].get<double>() + 1e-3) << k;
  EXPECT_GE(r["physicsShare"].get<double>(), 0);
  EXPECT_LE(r["physicsShare"].get<double>(), 1);
}

TEST(RunReport, HoldsEveryMemberWithValuesThatFitTheRun) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int mode;
  };
  const Case cases[] = {{{}, 0}, {{"--mode", "1"}, 1}};
  for (const auto& c : cases) {
    auto file = dir.path() / "r.json";
    std::vector<std::string> args = {"--headless", "--scene", "100", "--seed", "7", "--fixed-dt", "0.02",
                                     "--frames", "150", "--data-dir", (dir.path() / "d").string(),
                                     "--report", file.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = test::RunGame(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json r = json::parse(test::ReadFile(file));
    SCOPED_TRACE(r.dump());
    ExpectCompleteReport(r, 7, c.mode, 150);
    // The demo scene runs at time scale 1 and steps physics: 150 frames of 0.02 s are 3 s.
    EXPECT_NEAR(r["gameSeconds"].get<double>(), 3.0, 1e-3);
    EXPECT_GT(r["physicsSteps"].get<long long>(), 0);
    EXPECT_EQ(r["errors"], 0);
  }
}

TEST(RunReport, PercentilesAreNearestRankOverTheSamples) {
  std::vector<float> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(static_cast<float>(i));  // unsorted on purpose
  auto p = app::Summarise(hundred);
  EXPECT_EQ(p.median, 51);
  EXPECT_EQ(p.p99, 99);
  EXPECT_EQ(p.max, 100);

  // Ten slow frames in a thousand stay out of p99 but show in max; eleven reach it.
  std::vector<float> frames(1000, 2.0f);
  for (int i = 0; i < 10; ++i) frames[i * 97] = 40;
  p = app::Summarise(frames);
  EXPECT_EQ(p.p99, 2);
  EXPECT_EQ(p.max, 40);
  frames[999] = 40;
  EXPECT_EQ(app::Summarise(frames).p99, 40);

  p = app::Summarise({});
  EXPECT_EQ(p.median, 0);
  EXPECT_EQ(p.max, 0);
  EXPECT_EQ(app::Summarise({3.5f}).p99, 3.5);
}

TEST(RunReport, ABadReportPathIsRefusedBeforeTheRun) {
  test::TempDir dir;
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"/nonexistent/folder/r.json", "cannot write report /nonexistent/folder/r.json: no folder"},
      {dir.path().string(), "cannot write report " + dir.path().string() + ": it is a folder"},
      {"", "--report needs a file"},
  };
  for (const auto& c : cases) {
    auto run = test::RunGame({"--headless", "--scene", "100", "--frames", "600", "--data-dir",
                              (dir.path() / "d").string(), "--report", c.path});
    EXPECT_NE(run.exitCode, 0) << c.path;
    EXPECT_LT(run.exitCode, 128) << "crashed: " << c.path;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (!c.path.empty()) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
}

struct BotRun {
  int exitCode;
  json report;
  std::string err;
};

BotRun PlayBot(const test::TempDir& dir, int mode, int turns, unsigned long long seed,
               std::vector<std::string> extra = {}) {
  auto file = dir.path() / ("bot-" + std::to_string(mode) + "-" + std::to_string(seed) + ".json");
  std::vector<std::string> args = {"--headless", "--seed", std::to_string(seed), "--mode", std::to_string(mode),
                                   "--fixed-dt", "0.0083333333", "--size", "270x480", "--bot", std::to_string(turns),
                                   "--data-dir", (dir.path() / ("d" + std::to_string(seed))).string(),
                                   "--report", file.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  auto run = test::RunGame(args);
  json r = std::filesystem::exists(file) ? json::parse(test::ReadFile(file)) : json();
  std::filesystem::remove(file);
  return {run.exitCode, r, run.err};
}

TEST(Bot, PlaysTurnsOfARealMatchInEitherMode) {
  test::TempDir dir;
  for (int mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    auto run = PlayBot(dir, mode, 4, 21 + mode);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json& r = run.report;
    SCOPED_TRACE(r.dump());
    ExpectCompleteReport(r, 21 + mode, mode, r["frames"].get<long long>());
    // Four volleys fired and come home, each ending in a row advance; nothing lost this early.
    EXPECT_EQ(r["bot"]["stop"], "turns");
    EXPECT_EQ(r["bot"]["turns"], 4);
    EXPECT_EQ(r["turns"], 4);
    EXPECT_FALSE(r["lost"].get<bool>());
    EXPECT_EQ(r["turnsNotEnded"], 0);
    EXPECT_EQ(r["poolErrors"], 0);
    // No boss four turns in.
    EXPECT_EQ(r["boss"]["met"], 0);
    EXPECT_EQ(r["boss"]["killed"], 0);
    EXPECT_EQ(r["boss"]["firstTurn"], -1);
    // The volleys flew and hit: balls were in the air, and hits scored.
    EXPECT_GE(r["maxBalls"].get<int>(), 3);
    EXPECT_GE(r["maxBallsInFlight"].get<int>(), 1);
    EXPECT_GT(r["score"].get<int>(), 0);
    EXPECT_GT(r["longestTurnSeconds"].get<double>(), 0.2);
    EXPECT_GT(r["physicsSteps"].get<long long>(), 100);
  }
}

// A grown match (the long soak's load): the volley is topped up to many balls in flight at once
// and the report says how hard the contact log worked.
TEST(Bot, AGrownMatchFliesTheToppedUpVolleyAndReportsTheContactLoad) {
  test::TempDir dir;
  auto run = PlayBot(dir, 1, 3, 9, {"--grow", "60"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json& r = run.report;
  SCOPED_TRACE(r.dump());
  EXPECT_EQ(r["bot"]["stop"], "turns");
  EXPECT_FALSE(r["lost"].get<bool>());
  EXPECT_GE(r["maxBallsInFlight"].get<int>(), 40);
  const json& contacts = r["contacts"];
  EXPECT_GT(contacts["peakTouching"].get<int>(), 0);
  EXPECT_GE(contacts["pairsSeen"].get<long long>(), contacts["logged"].get<long long>());
  EXPECT_LE(contacts["logged"].get<int>(), 2048);
  auto bad = test::RunGame({"--headless", "--grow", "10"});
  EXPECT_NE(bad.err.find("--grow needs --bot"), std::string::npos) << bad.err;
}

TEST(Bot, TheSameSeedPlaysTheSameMatchAndAnotherSeedAnother) {
  test::TempDir dir;
  auto a = PlayBot(dir, 0, 3, 5), b = PlayBot(dir, 0, 3, 5), c = PlayBot(dir, 0, 3, 6);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  ASSERT_EQ(c.exitCode, 0) << c.err;
  for (const char* k : {"frames", "score", "kills", "balls", "gameSeconds", "physicsSteps"})
    EXPECT_EQ(a.report[k], b.report[k]) << k;
  // Another seed aims elsewhere: the match does not take the same number of frames and points.
  EXPECT_TRUE(a.report["frames"] != c.report["frames"] || a.report["score"] != c.report["score"]);
}

TEST(Bot, WithoutAMatchToPlayItSaysSoAndTheRunFails) {
  test::TempDir dir;
  auto run = PlayBot(dir, 0, 3, 1, {"--scene", "100"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("bot: no match in scene 100"), std::string::npos) << run.err;
  EXPECT_EQ(run.report["bot"]["stop"], "no match");
  EXPECT_EQ(run.report["turns"], 0);
}

}  // namespace
