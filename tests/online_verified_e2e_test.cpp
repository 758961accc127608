// Two game processes against one quillo-server (which verifies with quillo-verify): each plays a
// run to its end with the bot, then opens the leaderboard as a player would. The honest run shows
// as verified within seconds and is listed; the same kind of submit with an edited score is
// refused; both players' day runs end up on today's board.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Settings.h"
#include "match/DailySeed.h"
#include "online/Aes128.h"
#include "online/Request.h"
#include "online/VerifiedRuns.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#ifdef QUILLO_SERVER_BINARY

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

/// quillo-server on the shipped settings, verifying with quillo-verify beside the tests.
class VerifyingServer {
 public:
  VerifyingServer()
      : server_(QUILLO_SERVER_BINARY, dir_.path(), [](int port) {
          std::ifstream in(fs::path(QUILLO_SOURCE_DIR) / "config" / "settings.json");
          json doc = json::parse(in);
          doc["server"].update({{"host", "127.0.0.1"}, {"port", port}, {"verifyBinary", QUILLO_VERIFY_BINARY},
                                {"verifyWorkers", 2}, {"passwordIterations", 100000},
                                {"staticDir", (fs::path(QUILLO_SOURCE_DIR) / "server" / "static").string()},
                                {"systemCustomFile", (fs::path(QUILLO_SOURCE_DIR) / "server" / "system-custom.json").string()}});
          return doc.dump(2);
        }) {}
  bool ok() const { return server_.ok(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  std::string Log() const { return test::ReadFile(dir_.path() / "server.log"); }

 private:
  test::TempDir dir_;
  test::ConfiguredServer server_;
};

class Player {
 public:
  Player(std::string name, const std::string& url) : name_(std::move(name)), url_(url) {}

  /// The bot plays a whole run of mode 0 on its own board. A day's run is the run of the day's
  /// seed whose recording names the day: the bot plays it on the board directly and the day goes
  /// into the header, because a match the bot starts from the start screen does not replay yet
  /// (its pointer positions are taken under the start screen's camera).
  test::RunResult Play(unsigned long long seed, const std::string& day = "") {
    // The ending waits for the next start: the day is not in the header before this run ends.
    auto run = Run({"--headless", "--fixed-dt", "0.0083333333", "--size", "270x480", "--bot", "300", "--skip", "--mode",
                    "0", "--seed", std::to_string(day.empty() ? seed : *match::DailySeed(day)), "--set",
                    "online.dailySubmitDelaySeconds=600"});
    if (!day.empty()) {
      std::string text = test::ReadFile(dir_.path() / "run-0.replay");
      const size_t at = text.find("\nmatch\n");
      if (at != std::string::npos) text.insert(at + 1, "daily " + day + "\n");
      test::WriteFile(dir_.path() / "run-0.replay", text);
    }
    return run;
  }
  /// The start screen in real time, driven by a script.
  test::RunResult Script(const std::string& script) {
    test::WriteFile(dir_.path() / "script.txt", script);
    return Run({"--headless", "--script", (dir_.path() / "script.txt").string()});
  }
  const std::string& name() const { return name_; }
  /// This install's key, read back from its encrypted file.
  std::string Key() const {
    std::string error;
    qe::Settings::Load(qe::Settings::DefaultFile(), &error);
    const auto keys = online::Request::Keys();
    return online::Aes128::AesDecrypt(test::ReadFile(dir_.path() / online::kInstallKeyFile), keys.responseKey,
                                      keys.responseIv)
        .value_or("");
  }

 private:
  test::RunResult Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--data-dir", dir_.path().string(), "--set", "online.baseUrl=" + url_, "--set",
                             "online.verifyPollSeconds=0.3"});
    return test::RunGame(args);
  }
  std::string name_, url_;
  test::TempDir dir_;
};

/// The upload as a player does it: a name, the leaderboard opened (its check uploads the score),
/// a look every second at the run's state, then the list opened again.
std::string UploadScript(const std::string& name, int editedScore) {
  std::string s = "wait 1\nset name " + name + "\n";
  if (editedScore) s += "set fenshu " + std::to_string(editedScore) + "\n";
  s += "tap canvas/Leaderboard\n";
  for (int i = 0; i < 20; ++i) s += "wait 1\ndump\n";
  return s + "tap canvas/paiHangBangPanel/Close\ntap canvas/Leaderboard\nwait 2\ndump\nquit\n";
}

/// Seconds until the run's state left pending, and that state.
std::pair<int, std::string> Decided(const std::vector<json>& dumps) {
  for (size_t i = 0; i < dumps.size(); ++i) {
    const std::string state = dumps[i]["verified"]["own"].value("state", "");
    if (state == "verified" || state == "refused") return {static_cast<int>(i) + 1, state};
  }
  return {-1, dumps.empty() ? "" : dumps.back()["verified"]["own"].value("state", "")};
}

TEST(VerifiedEndToEnd, TwoGamesOneServerHonestVerifiedEditedRefusedAndTodaysBoardHoldsBoth) {
  VerifyingServer server;
  ASSERT_TRUE(server.ok()) << server.Log();
  Player a("青羽A", server.url()), b("白羽B", server.url());

  // Both play a run to its end.
  ASSERT_EQ(a.Play(7).exitCode, 0);
  ASSERT_EQ(b.Play(11).exitCode, 0);

  // A uploads as it is: verified within seconds, then listed.
  auto upA = a.Script(UploadScript(a.name(), 0));
  ASSERT_EQ(upA.exitCode, 0) << upA.err;
  auto dumpsA = test::DumpLines(upA.out);
  ASSERT_EQ(dumpsA.size(), 21u);
  auto [secondsA, stateA] = Decided(dumpsA);
  EXPECT_EQ(stateA, "verified") << server.Log();
  EXPECT_GT(secondsA, 0);
  std::printf("[ figures  ] the honest run showed verified %d s after the upload\n", secondsA);
  std::fflush(stdout);  // the game processes are forked from this one
  const json rowsA = dumpsA.back()["online"]["leaderboard"]["rows"];
  ASSERT_GE(rowsA.size(), 1u) << dumpsA.back().dump();
  EXPECT_EQ(rowsA[0]["name"], a.name());
  EXPECT_EQ(dumpsA.back()["online"]["leaderboard"]["weekBest"].get<int>(), std::stoi(rowsA[0]["score"].get<std::string>()));

  const std::string keyA = a.Key();
  ASSERT_EQ(keyA.size(), 64u);
  EXPECT_EQ(upA.err.find(keyA), std::string::npos) << "the install key is never logged";
  EXPECT_EQ(upA.out.find(keyA), std::string::npos) << "nor dumped";

  // B claims more than its run made: refused, and never listed.
  auto upB = b.Script(UploadScript(b.name(), 999999));
  ASSERT_EQ(upB.exitCode, 0) << upB.err;
  auto dumpsB = test::DumpLines(upB.out);
  ASSERT_FALSE(dumpsB.empty());
  EXPECT_EQ(Decided(dumpsB).second, "refused") << server.Log();
  for (const json& row : dumpsB.back()["online"]["leaderboard"]["rows"]) EXPECT_NE(row["name"], b.name());

  // Both play the day's run; A's start screen then shows today's board with both of them.
  // Both play the day's run; each start sends an ending that did not get through before the
  // game closed, and A's start screen then shows today's board with both of them.
  const std::string today = match::TodayUtc();
  ASSERT_EQ(a.Play(0, today).exitCode, 0);
  ASSERT_EQ(b.Play(0, today).exitCode, 0);
  ASSERT_EQ(b.Script("wait 4\nquit\n").exitCode, 0);
  auto look = a.Script("wait 8\ntap canvas/DailyBoard\nwait 4\ndump\nquit\n");
  ASSERT_EQ(look.exitCode, 0) << look.err;
  auto dumps = test::DumpLines(look.out);
  ASSERT_EQ(dumps.size(), 1u);
  const json board = dumps[0]["verified"]["daily"];
  EXPECT_EQ(board["day"], today);
  ASSERT_EQ(board["rows"].size(), 2u) << board.dump() << "\n" << server.Log();
  std::vector<std::string> names = {board["rows"][0]["name"], board["rows"][1]["name"]};
  std::sort(names.begin(), names.end());
  std::vector<std::string> both = {a.name(), b.name()};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(names, both);
  EXPECT_GT(board["mine"]["rank"].get<int>(), 0);
  EXPECT_NE(board["summary"].get<std::string>().find("#"), std::string::npos);
}

}  // namespace

#endif
