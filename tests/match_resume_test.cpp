// A run survives closing the game: the save written at each turn boundary, "继续" on the start
// screen, and what happens to a save that is damaged or from another version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace {

using json = nlohmann::json;

std::filesystem::path SaveOf(const std::filesystem::path& data, int mode) {
  return data / ("run-" + std::to_string(mode) + ".json");
}

// The start screen, "继续" on the mode's card, then a dump once the board is up.
test::RunResult Continue(const test::TempDir& dir, const std::filesystem::path& data, int mode) {
  test::WriteFile(dir.path() / "continue.txt", "wait 0.5\ntap canvas/Mode" + std::to_string(mode) +
                                                   "/Continue\nwait 4\ndump\nquit\n");
  return test::RunGame({"--headless", "--seed", "99", "--fixed-dt", "0.0083333333", "--size", "270x480",
                        "--data-dir", data.string(), "--script", (dir.path() / "continue.txt").string(),
                        "--record", (data / "continued.txt").string()});
}

// The rows slot for slot, without the object ids (a continued run makes new objects).
json Slots(json rows) {
  for (auto& row : rows)
    for (auto& slot : row)
      if (slot.is_object()) slot.erase("id");
  return rows;
}

void ExpectSameBoard(const json& saved, const json& dump) {
  ASSERT_TRUE(dump.contains("board") && !dump["board"].is_null());
  EXPECT_EQ(Slots(dump["board"]["rows"]), Slots(saved["board"]["rows"]));
  EXPECT_EQ(dump["board"]["rowNames"], saved["board"]["rowNames"]);
  EXPECT_EQ(dump["board"]["lvlCount"], saved["lvlCount"]);
  EXPECT_EQ(dump["keys"]["fenshu"], saved["score"]);
  EXPECT_EQ(dump["balls"]["count"], saved["balls"]);
  EXPECT_FALSE(dump["board"]["flag"].get<bool>());
}

TEST(Resume, AClosedOrKilledRunContinuesAtItsLastTurnBoundary) {
  test::TempDir dir;
  struct Case {
    int mode;
    double killAfter;  // seconds of real time before kill -9; 0: the bot ends its turns and exits
  } cases[] = {{0, 0}, {1, 0}, {0, 3.5}, {1, 5}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", kill after " + std::to_string(c.killAfter));
    auto data = dir.path() / ("d" + std::to_string(n++));
    std::string bot = std::string(QUILLO_BINARY) + " --headless --seed " + std::to_string(40 + n) + " --mode " +
                      std::to_string(c.mode) + " --fixed-dt 0.0083333333 --size 270x480 --data-dir " + data.string() +
                      (c.killAfter > 0 ? " --bot 200" : " --bot 4") + " > /dev/null 2>&1";
    if (c.killAfter > 0) bot = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s KILL " +
                               std::to_string(c.killAfter) + " " + bot;
    else bot = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + bot;
    (void)std::system(bot.c_str());
    ASSERT_TRUE(std::filesystem::exists(SaveOf(data, c.mode)));
    EXPECT_FALSE(std::filesystem::exists(SaveOf(data, c.mode).string() + ".tmp"));
    json saved = json::parse(test::ReadFile(SaveOf(data, c.mode)));
    EXPECT_GE(saved["lvlCount"].get<int>(), 1);

    auto run = Continue(dir, data, c.mode);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("continuing the saved run"), std::string::npos) << run.err;
    auto dumps = test::DumpLines(run.out);
    ASSERT_EQ(dumps.size(), 1u);
    ExpectSameBoard(saved, dumps[0]);
    // The recording of a continued run carries the save it began from, so it replays.
    auto replay = test::RunGame({"--headless", "--replay", (data / "continued.txt").string()});
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
  }
}

TEST(Resume, LosingTheContinuedRunRemovesItsSave) {
  test::TempDir dir;
  auto data = dir.path() / "d";
  std::string bot = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ") + QUILLO_BINARY +
                    " --headless --seed 8 --mode 0 --fixed-dt 0.0083333333 --size 270x480 --bot 2 --data-dir " +
                    data.string() + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(bot.c_str()), 0);
  // An enemy no volley can kill one row above the bottom: the next row advance loses the run.
  json saved = json::parse(test::ReadFile(SaveOf(data, 0)));
  saved["rows"][1]["slots"][3]["piece"] = {{"enemy", 2}, {"rot", 0}, {"health", "99999"}};
  test::WriteFile(SaveOf(data, 0), saved.dump());

  test::WriteFile(dir.path() / "lose.txt",
                  "wait 0.5\ntap canvas/Mode0/Continue\nwait 4\ndown 0 9\nmove 0 10\nframes 3\nup\n"
                  "wait 20\ndump\nquit\n");
  auto run = test::RunGame({"--headless", "--seed", "3", "--fixed-dt", "0.0083333333", "--size", "270x480",
                            "--data-dir", data.string(), "--script", (dir.path() / "lose.txt").string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  auto dumps = test::DumpLines(run.out);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0]["timeScale"], 0) << "the failure panel holds the game";
  EXPECT_FALSE(std::filesystem::exists(SaveOf(data, 0))) << "a lost run could be continued";
}

TEST(Resume, ADamagedOrOlderSaveIsSetAsideAndNotOffered) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"not json", "{\"version\":1,\"mode\":0,\"rows\":[", "damaged"},
      {"older", "{\"version\":0,\"mode\":0}", "version 0"},
      {"other mode", "{\"version\":1,\"mode\":1}", "saved for another mode"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = dir.path() / ("d" + std::to_string(n++));
    test::WriteFile(SaveOf(data, 0), c.text);
    test::WriteFile(dir.path() / "look.txt", "wait 0.5\ndump canvas/Mode0\nquit\n");
    auto run = test::RunGame({"--headless", "--fixed-dt", "0.0083333333", "--data-dir", data.string(), "--script",
                              (dir.path() / "look.txt").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(std::string("set aside (") + c.why), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("\"Continue\""), std::string::npos) << "offered a damaged run";
    EXPECT_FALSE(std::filesystem::exists(SaveOf(data, 0)));
    int aside = 0;
    for (auto& e : std::filesystem::directory_iterator(data))
      aside += e.path().filename().string().rfind("run-0.json.damaged-", 0) == 0;
    EXPECT_EQ(aside, 1);
  }
}

}  // namespace
