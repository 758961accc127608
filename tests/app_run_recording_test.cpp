// The run's own recording: every match records itself to run-<mode>.replay from its first frame,
// whatever came before it in the process, and `--replay` of that file alone ends as the run did.
#include <gtest/gtest.h>

#include <sstream>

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
    auto run = Play(dir, data, PlayScript(mode, 4));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string text = test::ReadFile(ReplayOf(data, mode));
    EXPECT_NE(text.find("\nmatch\nclock "), std::string::npos);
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
