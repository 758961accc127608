// A run survives closing the game: the save written at each turn boundary, "继续" on the start
// screen, and what happens to a save that is damaged or from another version.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "support/ServerProcess.h"
#include "support/TestSupport.h"

namespace {

using json = nlohmann::json;

std::filesystem::path SaveOf(const std::filesystem::path& data, int mode) {
  return data / ("run-" + std::to_string(mode) + ".json");
}

std::vector<std::string> Headless(const std::filesystem::path& data, const std::string& seed) {
  return {"--headless", "--seed", seed, "--fixed-dt", "0.0083333333", "--size", "270x480", "--data-dir", data.string()};
}

// The start screen, "继续" on the mode's card, then a dump in the frame after the continued board's
// first one (the board is rebuilt there), then `more` script lines.
test::RunResult Continue(const test::TempDir& dir, const std::filesystem::path& data, int mode,
                         const std::string& more = "") {
  test::WriteFile(dir.path() / "continue.txt", "wait 0.5\ntap canvas/Mode" + std::to_string(mode) +
                                                   "/Continue\nframes 4\ndump\n" + more + "quit\n");
  auto args = Headless(data, "99");
  args.insert(args.end(), {"--script", (dir.path() / "continue.txt").string(), "--record",
                           (data / "continued.txt").string()});
  return test::RunGame(args);
}

// The rows slot for slot, without the object ids (a continued run makes new objects).
json Slots(json rows) {
  for (auto& row : rows)
    for (auto& slot : row)
      if (slot.is_object()) slot.erase("id");
  return rows;
}

std::vector<std::string> BallKinds(const json& balls) {
  std::vector<std::string> kinds;
  for (const auto& b : balls["list"]) kinds.push_back(b["kind"].get<std::string>());
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

// The continued board against the dump the save took at its boundary.
void ExpectSameMatch(const json& saved, const json& dump) {
  const json& at = saved["dump"];
  ASSERT_TRUE(dump.contains("board") && !dump["board"].is_null());
  EXPECT_EQ(Slots(dump["board"]["rows"]), Slots(at["board"]["rows"]));
  EXPECT_EQ(dump["board"]["rowNames"], at["board"]["rowNames"]);
  EXPECT_EQ(dump["board"]["lvlCount"], at["board"]["lvlCount"]);
  EXPECT_EQ(dump["board"]["startflag"], 1);
  EXPECT_FALSE(dump["board"]["flag"].get<bool>());
  EXPECT_EQ(dump["keys"]["fenshu"], saved["score"]);
  EXPECT_EQ(dump["balls"]["count"], at["balls"]["count"]);
  EXPECT_EQ(BallKinds(dump["balls"]), BallKinds(at["balls"]));
  // The ball records; in mode 1 also the upgrades with the card panel and the statistics lines,
  // the tools, the boss and the poison on every slot.
  for (const char* section : {"records", "upgrades", "tools", "boss", "poison"})
    EXPECT_EQ(dump[section], at[section]) << section;
}

// A bot match, killed with SIGKILL a seeded random moment (up to `jitterMs` of real time) after
// its save first shows `ready`.
struct Killed {
  json save;
  std::string why;  // empty when the kill came as planned
};
Killed KillBotMatch(const std::filesystem::path& data, int mode, int seed, int grow,
                    const std::function<bool(const json&)>& ready, int jitterMs = 600) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("QUILLO_LANGUAGE", "zh_CN", 0);
  std::vector<std::string> args = Headless(data, std::to_string(seed));
  args.insert(args.end(), {"--mode", std::to_string(mode), "--bot", "200"});
  if (grow > 0) args.push_back("--grow"), args.push_back(std::to_string(grow));
  std::filesystem::create_directories(data);
  test::ServerChild game;
  if (!game.Start(QUILLO_BINARY, args, data / "bot.log", false)) return {nullptr, "cannot start the game"};
  std::mt19937 rng(static_cast<unsigned>(seed));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (std::filesystem::exists(SaveOf(data, mode), ec)) {
      json j = json::parse(test::ReadFile(SaveOf(data, mode)), nullptr, false);
      if (!j.is_discarded() && ready(j)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % static_cast<unsigned>(jitterMs)));
        if (game.Stop(SIGKILL) < 0) return {nullptr, "the game had ended"};
        return {json::parse(test::ReadFile(SaveOf(data, mode)), nullptr, false), ""};
      }
    }
    int status = 0;
    if (::waitpid(game.pid(), &status, WNOHANG) != 0)
      return {nullptr, "the bot's match ended before the moment came: " + test::ReadFile(data / "bot.log")};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {nullptr, "the moment never came"};
}

TEST(Resume, AKilledBotMatchContinuesAtItsLastBoundaryWithTheWholeMatch) {
  test::TempDir dir;
  struct Case {
    const char* name;
    int mode, seed, grow;
    std::function<bool(const json&)> ready;
    int jitterMs;
  } cases[] = {
      {"mode 0, a few turns in", 0, 41, 0, [](const json& j) { return j["lvlCount"] >= 3; }, 600},
      {"mode 1, upgrades taken", 1, 42, 0,
       [](const json& j) { return !j["upgrades"]["panel"]["picked"].empty() && j["lvlCount"] >= 7; }, 600},
      // The summons end this run two turns after the boss comes: the kill falls inside them.
      {"mode 1, a boss alive", 1, 5, 10, [](const json& j) { return !j["boss"]["health"].is_null(); }, 200},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = dir.path() / ("d" + std::to_string(n++));
    Killed k = KillBotMatch(data, c.mode, c.seed, c.grow, c.ready, c.jitterMs);
    ASSERT_EQ(k.why, "");
    // A kill in the middle of a write may leave the temporary file; the save is still whole.
    ASSERT_TRUE(k.save.is_object());
    EXPECT_EQ(k.save["version"], 2);
    if (c.mode == 1) {
      EXPECT_TRUE(k.save["once"]["rareDraw"].get<bool>()) << "the bot takes the rare draw at the start";
      EXPECT_NE(k.save["tools"], json({{"CZCount", 2}, {"ZDCount", 1}, {"JGCount", 1}})) << "no tool was used";
    }

    auto run = Continue(dir, data, c.mode);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("continuing the saved run"), std::string::npos) << run.err;
    auto dumps = test::DumpLines(run.out);
    ASSERT_EQ(dumps.size(), 1u);
    ExpectSameMatch(k.save, dumps[0]);
    // The recording of a continued run carries the save it began from, so it replays.
    auto replay = test::RunGame({"--headless", "--replay", (data / "continued.txt").string()});
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
  }
}

TEST(Resume, AContinuedRunSavesItsNextBoundaryAndContinuesAgain) {
  test::TempDir dir;
  auto data = dir.path() / "d";
  // Killed as soon as the second boundary is saved: a later kill on a fast machine could leave a
  // board the scripted volley below loses, and a lost run has no save to continue.
  Killed k = KillBotMatch(data, 0, 43, 0, [](const json& j) { return j["lvlCount"] >= 2; }, 1);
  ASSERT_EQ(k.why, "");
  ASSERT_TRUE(k.save.is_object());
  // One volley of the continued run, then it is closed at its next boundary.
  auto first = Continue(dir, data, 0, "down 0 9\nmove 2 10\nframes 3\nup\nwait 25\n");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  ASSERT_TRUE(std::filesystem::exists(SaveOf(data, 0))) << "the continued run left no save\n" << first.err;
  json next = json::parse(test::ReadFile(SaveOf(data, 0)));
  EXPECT_EQ(next["lvlCount"], k.save["lvlCount"].get<int>() + 1) << "the volley's turn end was not saved";
  EXPECT_GE(next["score"], k.save["score"]);

  auto again = Continue(dir, data, 0);
  auto dumps = test::DumpLines(again.out);
  ASSERT_EQ(dumps.size(), 1u);
  ExpectSameMatch(next, dumps[0]);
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
  saved["rows"][1]["slots"][3]["piece"] = {{"enemy", 2}, {"rot", 0}, {"health", "99999"}, {"poison", nullptr}};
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
      {"not json", "{\"version\":2,\"mode\":0,\"rows\":[", "damaged"},
      {"older", "{\"version\":1,\"mode\":0}", "version 1"},
      {"other mode", "{\"version\":2,\"mode\":1}", "saved for another mode"},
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

TEST(Resume, ASaveThatDoesNotFitTheBoardIsSetAsideAndANewMatchStarts) {
  test::TempDir dir;
  auto data = dir.path() / "d";
  Killed k = KillBotMatch(data, 1, 44, 0, [](const json& j) { return j["lvlCount"] >= 2; });
  ASSERT_EQ(k.why, "");
  // Readable, of this version, but a boss with more health than it can have.
  json bad = k.save;
  bad["boss"]["health"] = 900;
  bad["boss"]["maxHealth"] = 500;
  bad["boss"]["level"] = 1;
  bad["boss"]["poison"] = nullptr;
  test::WriteFile(SaveOf(data, 1), bad.dump());
  auto run = Continue(dir, data, 1, "wait 1\ndump\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("set aside (malformed: a bad boss health)"), std::string::npos) << run.err;
  auto dumps = test::DumpLines(run.out);
  ASSERT_EQ(dumps.size(), 2u);
  // Nothing of the save on the board: the new match's start sequence made its first row.
  const json& fresh = dumps[1];
  EXPECT_EQ(fresh["board"]["lvlCount"], 1);
  EXPECT_EQ(fresh["board"]["startflag"], 1);
  EXPECT_EQ(fresh["boss"]["present"], false);
  EXPECT_EQ(fresh["tools"], json({{"CZCount", 2}, {"ZDCount", 1}, {"JGCount", 1}, {"held", nullptr}}));
  EXPECT_EQ(fresh["keys"]["fenshu"], 0);
}

}  // namespace
