// The run's own recording: every match records itself to run-<mode>.replay from its first frame,
// whatever came before it in the process, and `--replay` of that file alone ends as the run did.
#include <gtest/gtest.h>

#include <sstream>

#include "app/Replay.h"
#include "support/TestSupport.h"

namespace {

std::filesystem::path ReplayOf(const std::filesystem::path& data, int mode) {
  return data / ("run-" + std::to_string(mode) + ".replay");
}

// The start screen for a while (its own frames, ads and random draws), then the mode's card
// (or its day's run) and a few aimed volleys.
std::string PlayScript(int mode, int volleys, const std::string& card = "") {
  std::string s = "wait 6\ntap canvas/Mode" + std::to_string(mode) + card + "\nwait 5\n";
  const char* aims[] = {"2", "-3", "4", "-1", "3"};
  for (int i = 0; i < volleys; ++i) s += std::string("down 0 -10\nmove ") + aims[i % 5] + " -6\nframes 3\nup\nwait 9\n";
  return s;
}

test::RunResult Play(const test::TempDir& dir, const std::filesystem::path& data, const std::string& script,
                     const std::string& seed = "9") {
  test::WriteFile(dir.path() / "play.txt", script + "dump\nquit\n");
  return test::RunGame({"--headless", "--seed", seed, "--fixed-dt", "0.0083333333", "--size", "270x480",
                        "--data-dir", data.string(), "--script", (dir.path() / "play.txt").string()});
}

int Count(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.rfind(prefix, 0) == 0;
  return n;
}

TEST(RunRecording, AMatchStartedFromTheStartScreenReplaysFromItsOwnFile) {
  test::TempDir dir;
  for (int mode : {0, 1}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    auto data = dir.path() / ("d" + std::to_string(mode));
    // One mode in English: the upgrade lines in the match's hash are in the language shown.
    auto run = Play(dir, data, (mode == 0 ? "language yy\n" : "") + PlayScript(mode, 4));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string text = test::ReadFile(ReplayOf(data, mode));
    EXPECT_NE(text.find("\nmatch\nclock "), std::string::npos);
    EXPECT_NE(text.find(mode == 0 ? "\nlang yy\n" : "\nlang jt\n"), std::string::npos);
    EXPECT_GE(Count(text, "b "), 3) << "turn boundaries";
    auto dumps = test::DumpLines(run.out);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_GT(dumps[0]["keys"]["fenshu"].get<int>(), 0) << "the volleys scored";

    auto again = test::RunGame({"--headless", "--replay", ReplayOf(data, mode).string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("same ending as recorded"), std::string::npos) << again.err;

    // A score edited into the file is caught at its frame.
    std::string edited = text;
    size_t at = edited.rfind("\nf ");
    size_t score = edited.find(' ', at + 3) + 1;
    edited.replace(score, edited.find_first_of(" \n", score) - score, "99999");
    test::WriteFile(dir.path() / "edited.replay", edited);
    auto bad = test::RunGame({"--headless", "--replay", (dir.path() / "edited.replay").string()});
    EXPECT_EQ(bad.exitCode, 1) << bad.err;
    EXPECT_NE(bad.err.find("differs from the recording in score"), std::string::npos) << bad.err;
  }
}

// The bot takes over a match started from the start screen, whose splash advert is still up over
// the board's first frames: the presses the advert took are the advert's in the replay too.
TEST(RunRecording, AMatchStartedUnderTheStartScreensAdvertReplays) {
  test::TempDir dir;
  for (const std::string card : {"", "/Daily"}) {
    SCOPED_TRACE("card Mode0" + card);
    auto data = dir.path() / ("d" + card.substr(card.empty() ? 0 : 1));
    test::WriteFile(dir.path() / "start.txt", "wait 2\ntap canvas/Mode0" + card + "\n");
    auto run = test::RunGame({"--headless", "--seed", "9", "--fixed-dt", "0.0083333333", "--size", "270x480", "--scene",
                              "0", "--script", (dir.path() / "start.txt").string(), "--bot", "3", "--frames", "1500",
                              "--data-dir", data.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string text = test::ReadFile(ReplayOf(data, 0));
    EXPECT_GE(Count(text, "o"), 1) << "no press landed on the advert; the case is not shown";
    auto again = test::RunGame({"--headless", "--replay", ReplayOf(data, 0).string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("same ending as recorded"), std::string::npos) << again.err;
  }
}

TEST(RunRecording, ANewMatchOfTheModeStartsANewFile) {
  test::TempDir dir;
  auto data = dir.path() / "d";
  ASSERT_EQ(Play(dir, data, PlayScript(0, 2)).exitCode, 0);
  std::string first = test::ReadFile(ReplayOf(data, 0));
  ASSERT_EQ(Play(dir, data, PlayScript(0, 1), "10").exitCode, 0);
  std::string second = test::ReadFile(ReplayOf(data, 0));
  EXPECT_EQ(Count(second, "begin"), 1);
  EXPECT_LT(Count(second, "f "), Count(first, "f ")) << "the file was not started again";
  EXPECT_FALSE(std::filesystem::exists(ReplayOf(data, 1))) << "the other mode has no match";
}

}  // namespace

namespace {

// Plays the mode from the start screen and kills the process (SIGKILL) a moment after the
// recording has passed `boundaries` turn boundaries: mid-turn, with frames after the last save.
void PlayAndKill(const test::TempDir& dir, const std::filesystem::path& data, int mode, int boundaries) {
  test::WriteFile(dir.path() / "kill.txt", PlayScript(mode, 12));
  std::string rec = ReplayOf(data, mode).string();
  std::string cmd = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + std::string(QUILLO_BINARY) +
                    " --headless --seed 9 --fixed-dt 0.0083333333 --size 270x480 --data-dir " + data.string() +
                    " --script " + (dir.path() / "kill.txt").string() + " > /dev/null 2>&1 & pid=$!; " +
                    "for i in $(seq 1200); do n=$(grep -c '^b ' " + rec + " 2>/dev/null); [ \"${n:-0}\" -ge " +
                    std::to_string(boundaries) + " ] && break; sleep 0.05; done; sleep 0.4; " +
                    // Killed while frames after the last boundary are in the file (they are
                    // written in blocks): held still while the file is looked at, so the check holds.
                    "for i in $(seq 250); do kill -STOP $pid; k=$(awk '/^b /{k=0} /^f /{k++} END{print k+0}' " + rec +
                    "); [ \"$k\" -gt 0 ] && break; kill -CONT $pid; sleep 0.02; done; kill -9 $pid; wait $pid";
  (void)std::system(cmd.c_str());
}

// Replaces the first enemy's health anywhere in the save with 1.
bool WeakenOneEnemy(nlohmann::json& j) {
  if (j.is_object()) {
    if (j.contains("health") && j["health"].is_string() && j["health"] != "1") {
      j["health"] = "1";
      return true;
    }
    for (auto& [k, v] : j.items())
      if (k != "board" && WeakenOneEnemy(v)) return true;
  } else if (j.is_array()) {
    for (auto& v : j)
      if (WeakenOneEnemy(v)) return true;
  }
  return false;
}

TEST(RunRecording, AKilledAndContinuedRunReplaysAsOneFileAndAnEditedSaveIsCaught) {
  test::TempDir dir;
  struct Case {
    int mode;
    bool editSave;
  } cases[] = {{0, false}, {1, false}, {0, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.editSave ? ", save edited" : ""));
    auto data = dir.path() / ("d" + std::to_string(n++));
    PlayAndKill(dir, data, c.mode, 2);
    auto save = data / ("run-" + std::to_string(c.mode) + ".json");
    ASSERT_TRUE(std::filesystem::exists(save));
    if (c.editSave) {
      auto j = nlohmann::json::parse(test::ReadFile(save));
      ASSERT_TRUE(WeakenOneEnemy(j));
      test::WriteFile(save, j.dump());
    }
    auto run = Play(dir, data, PlayScript(c.mode, 3, "/Continue"), "3");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("continuing the saved run"), std::string::npos) << run.err;
    std::string text = test::ReadFile(ReplayOf(data, c.mode));
    EXPECT_EQ(Count(text, "resume "), 1);
    EXPECT_EQ(Count(text, "begin"), 1);

    auto again = test::RunGame({"--headless", "--replay", ReplayOf(data, c.mode).string()});
    if (c.editSave) {
      EXPECT_EQ(again.exitCode, 1) << again.err;
      EXPECT_NE(again.err.find("differs from the recording"), std::string::npos) << again.err;
    } else {
      EXPECT_EQ(again.exitCode, 0) << again.err;
      EXPECT_NE(again.err.find("the run continues from turn"), std::string::npos) << again.err;
      EXPECT_NE(again.err.find("same ending as recorded"), std::string::npos) << again.err;
      // The frames played after the last save, before the kill, are in the file but not in the run.
      size_t at = again.err.find("replay: ", again.err.find("the run continues"));
      ASSERT_NE(at, std::string::npos) << again.err;
      EXPECT_LT(std::stoi(again.err.substr(at + 8)), Count(text, "f ")) << again.err;
      EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1, 2), "h ") << "the closing check";
    }
  }
}

// Coins buy card redraws, so coins added between a kill and the continue must not reach the run:
// the continued run has at most the boundary's coins, and its replay holds to its own coins at
// the boundary whatever the `resume` line's stored keys say.
TEST(RunRecording, CoinsEditedBetweenAKillAndTheContinueDoNotReachTheRun) {
  test::TempDir dir;
  auto data = dir.path() / "d";
  PlayAndKill(dir, data, 0, 2);
  auto save = nlohmann::json::parse(test::ReadFile(data / "run-0.json"));
  ASSERT_TRUE(save.contains("coins"));
  const int boundaryCoins = save["coins"].get<int>();
  auto run = Play(dir, data, "set coinCount 99999\n" + PlayScript(0, 2, "/Continue"), "3");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_NE(run.err.find("continuing the saved run"), std::string::npos) << run.err;
  auto dumps = test::DumpLines(run.out);
  ASSERT_EQ(dumps.size(), 1u);
  const int coins = dumps[0]["keys"]["coinCount"].get<int>();
  EXPECT_LT(coins, boundaryCoins + 1000) << "the edited coins reached the continued run";

  std::string text = test::ReadFile(ReplayOf(data, 0));
  const std::string edit = "\"coinCount\":99999";
  ASSERT_NE(text.find(edit), std::string::npos) << "the resume line keeps what the process had";
  // The line edited further still changes nothing: the replay ends as the run did, with its coins.
  std::string edited = text;
  edited.replace(edited.find(edit), edit.size(), "\"coinCount\":88888");
  for (const std::string& file : {text, edited}) {
    test::WriteFile(dir.path() / "again.replay", file);
    auto again = test::RunGame({"--headless", "--replay", (dir.path() / "again.replay").string(), "--report",
                                (dir.path() / "again.json").string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.err.find("same ending as recorded"), std::string::npos) << again.err;
    EXPECT_EQ(nlohmann::json::parse(test::ReadFile(dir.path() / "again.json"))["coins"].get<int>(), coins);
  }
}

}  // namespace

namespace {

nlohmann::json WithoutIds(nlohmann::json j) {
  if (j.is_object()) {
    j.erase("id");
    for (auto& [k, v] : j.items()) v = WithoutIds(v);
  } else if (j.is_array()) {
    for (auto& v : j) v = WithoutIds(v);
  }
  return j;
}

TEST(DailyRun, EveryPlayerOfADateGetsTheSameBoardAndAnotherDateAnother) {
  test::TempDir dir;
  struct Case {
    const char* day;
    const char* seed;  // the process's own seed: the start screen draws from it
  } cases[] = {{"2026-12-25", "1"}, {"2026-12-25", "77"}, {"2026-12-26", "1"}};
  std::vector<nlohmann::json> boards;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.day) + ", seed " + c.seed);
    auto data = dir.path() / ("d" + std::to_string(n++));
    test::WriteFile(dir.path() / "daily.txt", PlayScript(1, 1, "/Daily") + "dump\nquit\n");
    auto run = test::RunGame({"--headless", "--seed", c.seed, "--fixed-dt", "0.0083333333", "--size", "270x480",
                              "--data-dir", data.string(), "--script", (dir.path() / "daily.txt").string(), "--set",
                              std::string("daily.day=") + c.day});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto dumps = test::DumpLines(run.out);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0]["run"]["daily"], c.day);
    boards.push_back(WithoutIds({dumps[0]["board"], dumps[0]["balls"], dumps[0]["keys"]["fenshu"]}));
    std::string text = test::ReadFile(ReplayOf(data, 1));
    EXPECT_NE(text.find(std::string("\ndaily ") + c.day + "\n"), std::string::npos);
    EXPECT_EQ(text.find("\nrandom "), std::string::npos) << "a day's run starts from its date alone";
    auto again = test::RunGame({"--headless", "--replay", ReplayOf(data, 1).string()});
    EXPECT_EQ(again.exitCode, 0) << again.err;
  }
  EXPECT_EQ(boards[0], boards[1]);
  EXPECT_NE(boards[0], boards[2]);
}

}  // namespace

namespace {

const std::string kMatchHead =
    "quillo-replay 1\nversion v\nseed 5\nmode 0\nscene 1\nmatch\nclock 88 0.8 0.7 0.005 1.2\nrandom 1 2 3 4\n"
    "keys {}\nbegin\n";
const std::string kResume = "resume 2 clock 10 0.1 0.1 0 1.2 random 5 6 7 8 keys {\"fenshu\":3}\n";

TEST(RunRecording, AResumeDropsTheFramesAfterItsBoundaryAndAResumeWithoutOneIsRefused) {
  std::string err;
  auto f = app::ParseReplay(kMatchHead + "f 0.01 0 a b\nb 1\nf = 1\nb 2\nf = 2\nd 1 2\nf = 3\nh ff\n" + kResume +
                                "u 1 2\nf 0.02 3 c d\n",
                            &err);
  ASSERT_TRUE(f) << err;
  EXPECT_TRUE(f->header.fromMatch);
  EXPECT_EQ(f->header.clock.frame, 88);
  ASSERT_EQ(f->frames.size(), 3u) << "two frames played after turn 2's save are dropped";
  EXPECT_FALSE(f->frames[1].full);
  ASSERT_EQ(f->resumes.size(), 1u);
  EXPECT_EQ(f->resumes[0].firstFrame, 2u);
  EXPECT_EQ(f->resumes[0].keys["fenshu"], 3);
  EXPECT_EQ(f->resumes[0].random, (qe::Random::State{5, 6, 7, 8}));
  ASSERT_EQ(f->frames[2].eventCount, 1u);
  EXPECT_EQ(f->events[f->frames[2].firstEvent].input.kind, qe::InputEvent::Up);

  // Text typed into a field and module commands are events of the frame that follows them.
  f = app::ParseReplay(
      kMatchHead + "y two  words\nc ads fill rewarded off\nc permissions refuse all\nT AdOverlay/1/2\nf 0.01 0\n", &err);
  ASSERT_TRUE(f) << err;
  ASSERT_EQ(f->frames[0].eventCount, 4u);
  EXPECT_EQ(f->events[3].root, "AdOverlay") << "an object that outlives scenes goes by its root's name";
  EXPECT_EQ(f->events[3].path, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(f->events[0].kind, app::ReplayEvent::Typed);
  EXPECT_EQ(f->events[0].text, "two  words");
  EXPECT_EQ(f->events[1].kind, app::ReplayEvent::Command);
  EXPECT_EQ(f->events[1].text, "ads");
  EXPECT_EQ(f->events[1].args, "fill rewarded off");
  EXPECT_EQ(f->events[2].args, "refuse all");

  struct Bad {
    std::string text, why;
  } bad[] = {
      {kMatchHead + "f 0.01 0 a b\nb 1\n" + kResume, "never saved"},
      {kMatchHead + "f 0.01 0\nresume 1 clock 1 2\n", "resume needs"},
      {"quillo-replay 1\nversion v\nseed 5\nmode 0\nscene 1\nmatch\nkeys {}\nbegin\n", "random stream"},
      {"quillo-replay 1\nversion v\nseed 5\nmode 0\nscene 1\nmatch\ndaily 2026-12-25\nbegin\n", "seed of the day"},
      {"quillo-replay 1\nversion v\nseed 5\nmode 0\nscene 1\nbegin\nf 0.01 0 a b\n" + kResume, "does not begin at a match"},
      {kMatchHead + "h 12\n", "after a frame"},
      {kMatchHead + "c rm -rf /\nf 0.01 0\n", "unknown command"},
      {kMatchHead + "c ads fill rewarded maybe\nf 0.01 0\n", "ads needs"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.why);
    std::string e;
    EXPECT_FALSE(app::ParseReplay(b.text, &e));
    EXPECT_NE(e.find(b.why), std::string::npos) << e;
  }
}

}  // namespace

namespace {

TEST(RunRecording, AdvertOutcomesAndPermissionAnswersAreReplayed) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "answers.txt", "permissions refuse all\nwait 2000\n");
  // A bot match long enough to lose once and revive with a rewarded video.
  std::string text;
  std::filesystem::path data;
  for (int seed : {5, 6, 7, 8}) {
    data = dir.path() / ("d" + std::to_string(seed));
    auto run = test::RunGame({"--headless", "--seed", std::to_string(seed), "--mode", "0", "--fixed-dt",
                              "0.0083333333", "--size", "270x480", "--bot", "400", "--data-dir", data.string(),
                              "--script", (dir.path() / "answers.txt").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    text = test::ReadFile(ReplayOf(data, 0));
    if (text.find("\na adclose\n") != std::string::npos) break;
  }
  ASSERT_NE(text.find("\na adclose\n"), std::string::npos) << "no bot match revived";
  EXPECT_NE(text.find("\nc permissions refuse all\n"), std::string::npos);
  EXPECT_GE(Count(text, "h "), 2) << "a check at each game over";
  auto again = test::RunGame({"--headless", "--replay", ReplayOf(data, 0).string()});
  EXPECT_EQ(again.exitCode, 0) << again.err;

  // Without a video to show, the revive the recording tapped does not happen.
  std::string noFill = text;
  noFill.insert(noFill.find("\nbegin\n") + 7, "c ads fill rewarded off\n");
  test::WriteFile(dir.path() / "nofill.replay", noFill);
  auto drift = test::RunGame({"--headless", "--replay", (dir.path() / "nofill.replay").string()});
  EXPECT_EQ(drift.exitCode, 1) << drift.err;
}

}  // namespace
