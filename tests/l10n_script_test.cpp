// The language and permissions commands of headless scripts, and the dump's "language" and
// "labels", through the game binary from the start screen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace {

// Writes the script to s.txt in the caller's temp directory and runs the game on it. The data
// directory lies under the same directory, so cases with their own TempDir share no saved state.
// Extra arguments go last.
test::RunResult RunScript(const test::TempDir& dir, const std::string& script,
                          std::vector<std::string> extra = {}) {
  test::WriteFile(dir.path() / "s.txt", script);
  std::vector<std::string> args = {"--headless", "--fixed-dt", "0.01", "--data-dir", (dir.path() / "data").string(),
                                   "--script", (dir.path() / "s.txt").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  return test::RunGame(args);
}

// Exact path match, first hit wins. The fallback text is also what a test expects for a label that
// must be absent from the dump.
std::string LabelText(const nlohmann::json& dump, const std::string& path) {
  for (const auto& l : dump["labels"])
    if (l["path"] == path) return l["text"];
  return "<not visible>";
}

TEST(LanguageScript, TheLanguageCommandSwitchesLikeTheButtonsAndTheDumpShowsWhatIsRead) {
  test::TempDir dir;
  setenv("QUILLO_LANGUAGE", "zh_CN", 1);
  auto r = RunScript(dir,
                     "frames 2\n"
                     "tap canvas/xieyi/Card/Agree\n"
                     "frames 2\n"
                     "dump\n"
                     "language yy\n"
                     "frames 2\n"
                     "dump\n"
                     "language jt\n"
                     "frames 2\n"
                     "dump\n");
  // Cleared before the first assertion: a failed ASSERT returns from the test and would leave the
  // variable set for later ones.
  unsetenv("QUILLO_LANGUAGE");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto d = test::DumpLines(r.out);
  ASSERT_EQ(d.size(), 3u) << r.out;
  // One row per dump: the zh_CN start, after "yy", and after "jt", which must give the first row
  // again.
  const char* expected[][2] = {{"zh-Hans", "经典模式"}, {"en", "Classic"}, {"zh-Hans", "经典模式"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d[i]["language"], expected[i][0]);
    EXPECT_EQ(LabelText(d[i], "canvas/Mode0/Title"), expected[i][1]);
  }
  // The hidden settings panel is off screen: its labels are not listed.
  EXPECT_EQ(LabelText(d[1], "canvas/SettingsPanel/Card/Title"), "<not visible>");
}

TEST(LanguageScript, PermissionsRefusedByScriptOrSettingSetTheFlag) {
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> extra;
    int id;
  };
  const Case cases[] = {
      {"script", "permissions refuse all\nwait 1\ndump\n", {}, 1},
      {"setting", "wait 1\ndump\n", {"--set", "permissions.refuse=android.permission.READ_EXTERNAL_STORAGE"}, 1},
      {"vibration only", "permissions refuse android.permission.VIBRATE\nwait 1\ndump\n", {}, 0},
      {"nothing refused", "wait 1\ndump\n", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    auto r = RunScript(dir, c.script, c.extra);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto d = test::DumpLines(r.out);
    ASSERT_EQ(d.size(), 1u);
    // A missing "ID" reads as 0, so the two zero cases pass whether the key was saved as 0 or
    // never written.
    EXPECT_EQ(d[0]["keys"].value("ID", 0), c.id);
  }
}

TEST(LanguageScript, MalformedCommandsStopTheRunBeforeItStarts) {
  for (const char* line : {"language fr", "language", "permissions deny all", "permissions refuse"}) {
    SCOPED_TRACE(line);
    test::TempDir dir;
    auto r = RunScript(dir, std::string("frames 1\n") + line + "\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("s.txt:2:"), std::string::npos) << r.err;
  }
}

}  // namespace
