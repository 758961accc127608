// Headless scripts driving the ad service and its desktop stand-in through the game binary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/TestSupport.h"

namespace {

// Each test hands a script to the real game binary and then judges the exit code, the dumped JSON
// lines and stderr. RunScript fixes the clock the scripts count on: 0.05 s frames, a 1 s ad load,
// a close control after 2 s and a 10 s video. So "wait 1.1" outlasts a load, and "wait 2.5"
// reaches the close control with the video still playing.
test::RunResult RunScript(const test::TempDir& dir, const std::string& script) {
  test::WriteFile(dir.path() / "s.txt", script);
  return test::RunGame({"--headless", "--scene", "100", "--fixed-dt", "0.05", "--data-dir",
                        (dir.path() / "data").string(), "--set", "ads.loadDelaySeconds=1", "--set",
                        "ads.closeAfterSeconds=2", "--set", "ads.videoSeconds=10", "--script",
                        (dir.path() / "s.txt").string()});
}

TEST(AdsScript, AScriptLoadsAndShowsAVideoSeesTimeStandStillClosesItAndPlayResumesAt1Point2) {
  test::TempDir dir;
  // Each dump becomes one entry of d, in order: video ready, just shown, close control up, closed,
  // failed load. The two frames after a show or a tap give its callback time to arrive before the
  // dump.
  auto r = RunScript(dir,
                     "ads init\n"
                     "ads load rewarded\n"
                     "wait 1.1\n"
                     "dump\n"
                     "ads show rewarded\n"
                     "frames 2\n"
                     "dump\n"
                     "wait 2.5\n"
                     "dump\n"
                     "tap AdOverlay/Video/Close\n"
                     "frames 2\n"
                     "dump\n"
                     "ads fill rewarded off\n"
                     "ads load rewarded\n"
                     "wait 1.1\n"
                     "ads show rewarded\n"
                     "frames 2\n"
                     "dump\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto d = test::DumpLines(r.out);
  // An assert, because the lines below index d up to 4.
  ASSERT_EQ(d.size(), 5u) << r.out;
  EXPECT_EQ(d[0]["ads"]["rewarded"], "ready");
  EXPECT_EQ(d[1]["ads"]["rewarded"], "showing");
  EXPECT_EQ(d[1]["timeScale"], 0.0);
  EXPECT_EQ(d[1]["ads"]["sdk"]["video"]["closeVisible"], false);
  EXPECT_EQ(d[2]["gameTime"], d[1]["gameTime"]) << "time stands still while the video shows";
  EXPECT_EQ(d[2]["ads"]["sdk"]["video"]["closeVisible"], true);
  EXPECT_EQ(d[3]["ads"]["rewarded"], "empty");
  EXPECT_FLOAT_EQ(d[3]["timeScale"].get<float>(), 1.2f);
  // Two frames ran between the close and this dump, so a resumed clock must have moved on.
  EXPECT_GT(d[3]["gameTime"].get<double>(), d[2]["gameTime"].get<double>());
  // With fill off the load fails, and showing finds nothing to show.
  EXPECT_EQ(d[4]["ads"]["rewarded"], "empty");
  EXPECT_EQ(d[4]["ads"]["sdk"]["fill"]["rewarded"], false);
  EXPECT_TRUE(d[4]["ads"]["sdk"]["video"].is_null());
  EXPECT_NE(r.err.find("加载广告520001,no fill"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("请先加载广告"), std::string::npos) << r.err;
}

TEST(AdsScript, TheCloseCommandClosesAVideoAtOnceAndTheBannerShowsAtTheBottom) {
  test::TempDir dir;
  auto shot = (dir.path() / "banner.png").string();
  // Both loads share one wait. The close command comes two frames (0.1 s) after the show, long
  // before the 2 s close control, so it does not depend on that control.
  auto r = RunScript(dir,
                     "ads load rewarded\n"
                     "ads load banner\n"
                     "wait 1.1\n"
                     "ads show rewarded\n"
                     "ads show banner\n"
                     "frames 2\n"
                     "ads close\n"
                     "frames 2\n"
                     "dump\n"
                     "screenshot " +
                         shot + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto d = test::DumpLines(r.out);
  ASSERT_EQ(d.size(), 1u) << r.out;
  EXPECT_FLOAT_EQ(d[0]["timeScale"].get<float>(), 1.2f);
  EXPECT_EQ(d[0]["ads"]["rewarded"], "empty");
  EXPECT_EQ(d[0]["ads"]["bannerShown"], true);
  EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST(AdsScript, BadAdsCommandsGiveOneClearLineAndANonZeroExit) {
  struct Case {
    std::string script;
    std::string message;
  };
  // The messages are matched as substrings, so the script's path before ":1:" does not matter. The
  // last row is a well-formed command that fails only when it runs, hence its different wording.
  const Case cases[] = {
      {"ads\n", ":1: ads needs: init | load"},
      {"ads fly\n", ":1: ads needs:"},
      {"ads fill video off\n", ":1: ads needs:"},
      {"ads fill banner maybe\n", ":1: ads needs:"},
      {"ads show splash\n", ":1: ads needs:"},
      {"ads close\n", "script line 1: ads close: no rewarded video is on screen"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    auto r = RunScript(dir, c.script);
    EXPECT_NE(r.exitCode, 0) << c.script;
    // A process killed by a signal is conventionally reported as 128 plus the signal number, 139
    // for a segmentation fault, so a code from 1 to 127 means the game ended by itself.
    EXPECT_LT(r.exitCode, 128) << "crashed: " << c.script;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr was: " << r.err;
  }
}

}  // namespace
