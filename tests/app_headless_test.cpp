// The game binary run headless with a script, as tests and soak runs use it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <functional>
#include <sstream>

#include "support/TestSupport.h"

namespace {

// Runs one script with two `dump` commands in two forms: the bare one prints the run's state
// (scene, frame, keys), while `dump Demo` prints the node of that object with its children. The
// commands run in order, so the first dump shows the run as it stood before `frames 30`.
TEST(HeadlessRun, ScriptDrivesFramesAndDumpsStateAndStoredKeys) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "s.txt",
                  "# a second of the demo scene, then its tree\n"
                  "wait 1\n"
                  "dump\n"
                  "frames 30\n"
                  "dump Demo\n"
                  "screenshot " + (dir.path() / "shot.png").string() + "\n"
                  "quit\n");
  auto r = test::RunGame({"--headless", "--scene", "100", "--seed", "4", "--fixed-dt", "0.0166666667", "--data-dir",
                          (dir.path() / "data").string(), "--script", (dir.path() / "s.txt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lines = test::DumpLines(r.out);
  // Must stop the test on a mismatch, because the checks below index both entries.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0]["scene"], 100);
  // `wait 1` counts game time, not wall time: at a fixed step of 0.0166666667 s, 59 frames give
  // about 0.983 s and the 60th reaches 1 s. Changing `--fixed-dt` changes this number.
  EXPECT_EQ(lines[0]["frame"], 60);
  EXPECT_EQ(lines[0]["timeScale"], 1.0);
  EXPECT_EQ(lines[0]["keys"]["demoTicks"], 1);
  EXPECT_EQ(lines[1]["name"], "Demo");
  EXPECT_EQ(lines[1]["children"][0]["name"], "Spinner");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "shot.png"));

  // The stored key outlives the process.
  auto again = test::RunGame({"--headless", "--scene", "100", "--fixed-dt", "0.0166666667", "--data-dir",
                              (dir.path() / "data").string(), "--frames", "1"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
}

// `dump /` lists every object with the path that `tap` takes, so a tap target can be found
// without reading the scene code; the path found there works.
TEST(HeadlessRun, DumpOfTheRootListsTheWholeTreeWithTapPaths) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "s.txt", "wait 0.5\ndump /\nquit\n");
  auto r = test::RunGame({"--headless", "--scene", "100", "--fixed-dt", "0.0166666667", "--data-dir",
                          (dir.path() / "data").string(), "--script", (dir.path() / "s.txt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lines = test::DumpLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  std::vector<std::string> paths;
  // Collects paths parent first. It is a named `std::function` because a lambda held in `auto`
  // could not call itself by name.
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& n) {
    paths.push_back(n["path"]);
    // A leaf may come without `children`, and `[]` with a missing key on a const json object is
    // undefined, so the key is tested first.
    if (n.contains("children"))
      for (auto& c : n["children"]) walk(c);
  };
  for (auto& root : lines[0]["tree"]) walk(root);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "Demo"), paths.end());
  auto button = std::find(paths.begin(), paths.end(), "Demo/Canvas/Button");
  ASSERT_NE(button, paths.end());

  // `button` points into `paths`, so that vector must stay unchanged up to here. This second
  // process gets its own `data2` folder, so the click count expected below comes from this one tap
  // and not from keys stored by the first run.
  test::WriteFile(dir.path() / "t.txt", "wait 0.5\ntap " + *button + "\ndump\nquit\n");
  auto t = test::RunGame({"--headless", "--scene", "100", "--fixed-dt", "0.0166666667", "--data-dir",
                          (dir.path() / "data2").string(), "--script", (dir.path() / "t.txt").string()});
  ASSERT_EQ(t.exitCode, 0) << t.err;
  EXPECT_EQ(test::DumpLines(t.out).at(0)["keys"]["demoClicks"], 1);
}

// The script has no `quit`, so this also checks that a run ends with status 0 once its script is
// used up.
TEST(HeadlessRun, DemoSceneShowsPhysicsContactsAndAWorkingButton) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "s.txt",
                  "wait 2\n"
                  "tap Demo/Canvas/Button\n"
                  "screenshot " + (dir.path() / "demo.png").string() + "\n"
                  "dump\n");
  auto r = test::RunGame({"--headless", "--scene", "100", "--seed", "1", "--fixed-dt", "0.0083333", "--data-dir",
                          dir.path().string(), "--script", (dir.path() / "s.txt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lines = test::DumpLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0]["keys"]["demoClicks"], 1);
  // Falling balls touched the floor or a shape; balls of one layer never touched each other.
  bool ballHitSomething = false, ballHitBall = false;
  for (auto& pair : lines[0]["contacts"]["pairs"]) {
    bool a = pair["aTag"] == "ball", b = pair["bTag"] == "ball";
    // `a != b` holds when exactly one side is a ball, so it does not matter which side of the pair
    // the ball is on. The pair must also have been entered at least once.
    ballHitSomething |= (a != b) && pair["enter"].get<int>() > 0;
    // Stricter than the line above: a ball-to-ball pair counts whatever its `enter` value is.
    ballHitBall |= a && b;
  }
  EXPECT_TRUE(ballHitSomething);
  EXPECT_FALSE(ballHitBall);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "demo.png"));
}

// Filled by position in the table below, so the order of the fields matters. `message` is a part
// of the expected error text, not the whole of it.
struct BadInput {
  std::vector<std::string> args;
  std::string script;  // written to a file and passed with --script when not empty
  std::string message;
};

TEST(HeadlessRun, BadInputGivesOneClearLineAndANonZeroExit) {
  test::TempDir dir;
  // The number in messages such as `:2:` is the script line at fault: in "wait 1\njump 3\n" the
  // first line is good and the second is refused. `1e300` and `2.5` are well-formed numbers that
  // still must be refused, for range and for not being whole.
  const BadInput cases[] = {
      {{"--frobnicate"}, "", "unknown option --frobnicate"},
      {{"--seed"}, "", "--seed needs"},
      {{"--fixed-dt", "0"}, "", "--fixed-dt needs"},
      {{"--settings", "/nonexistent/settings.json"}, "", "cannot open settings file"},
      {{"--assets", "/nonexistent/assets"}, "", "assets folder /nonexistent/assets not found"},
      {{"--scene", "42"}, "", "no scene with index 42"},
      {{}, "wait 1\njump 3\n", ":2: unknown command \"jump\""},
      {{}, "down 1\n", ":1: down needs X Y"},
      {{}, "move 1e300 0\n", ":1: move needs X Y"},
      {{}, "frames 1e30\n", ":1: frames needs a whole count"},
      {{}, "frames 2.5\n", ":1: frames needs a whole count"},
      {{}, "key Q\n", ":1: unknown key"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--headless", "--data-dir", (dir.path() / "d").string()};
    // The case's own options go after the good ones, so in the `--seed` case nothing follows the
    // option and its value is really missing.
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (!c.script.empty()) {
      test::WriteFile(dir.path() / "bad.txt", c.script);
      args.insert(args.end(), {"--script", (dir.path() / "bad.txt").string()});
    }
    auto r = test::RunGame(args);
    EXPECT_NE(r.exitCode, 0) << c.message;
    // A non-zero status alone would also accept a crash. By shell convention, death by signal n
    // gives 128 + n, such as 139 for signal 11.
    EXPECT_LT(r.exitCode, 128) << "crashed: " << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr was: " << r.err;
  }
}

// Unlike the scripts above, this one is well formed: the path can only fail to resolve once the
// scene is running, and that must end the run with status 1 exactly.
TEST(HeadlessRun, ARuntimeScriptMissIsReportedAndFailsTheRun) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "s.txt", "dump Nowhere/To/Be/Found\n");
  auto r = test::RunGame({"--headless", "--scene", "100", "--data-dir", dir.path().string(), "--script",
                          (dir.path() / "s.txt").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no active object at \"Nowhere/To/Be/Found\""), std::string::npos) << r.err;
}

}  // namespace
