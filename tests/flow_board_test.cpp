// The flow through the real scenes: start screen, a board of each mode with its start overlay
// and pause control, and back to the start screen; in process and through the game binary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Animator.h"
#include "engine/Diagnostics.h"
#include "engine/Input.h"
#include "engine/Prefs.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "match/GameState.h"
#include "match/LevelMove.h"
#include "scenes/Scenes.h"
#include "shooter/Aim.h"
#include "support/TestSupport.h"
#include "ui/LevelLoader.h"
#include "ui/gamemode.h"

namespace {

// Frame step for the in-process tests: 60 frames make half a second, and 64 about 0.53 s.
constexpr float kDt = 1.0f / 120.0f;

class FlowBoardTest : public test::EngineTest {
 protected:
  // The scenes must be registered before LoadScene can find the start screen by its index, and the
  // default settings are loaded before any scene is built.
  void SetUp() override {
    EngineTest::SetUp();
    qe::Settings::Load(qe::Settings::DefaultFile(), nullptr);
    scenes::RegisterAll();
    qe::World::Get().LoadScene(kStartSceneIndex);
    Frames(2, kDt);
  }
};

TEST_F(FlowBoardTest, EachModeButtonLeadsToItsBoardWhichWaitsForTheStartButton) {
  struct Case {
    const char* button;
    int mode, scene;
  };
  for (Case c : {Case{"canvas/Mode0", 0, kMode0SceneIndex}, Case{"canvas/Mode1", 1, kMode1SceneIndex}}) {
    SCOPED_TRACE(c.button);
    // The second pass begins on the mode 0 board left by the first, so each case goes back to the
    // start screen before tapping.
    qe::World::Get().LoadScene(kStartSceneIndex);
    Frames(2, kDt);
    Tap(c.button);
    // FlowStartTest finds the board active three frames after the tap, so the fourth leaves one to
    // spare.
    Frames(4, kDt);
    ASSERT_EQ(qe::World::Get().activeScene(), c.scene);
    EXPECT_EQ(qe::PlayerPrefs::GetInt("gamemode", -1), c.mode);
    EXPECT_EQ(bool(gamemode1::Insance), c.mode == 1);
    // The board's start sequence has run (its rows advanced) under the overlay.
    Frames(60, kDt);
    // Both instances are dereferenced below, so a missing one must end the test here.
    ASSERT_TRUE(Aim::Instance);
    ASSERT_TRUE(gameState::Instance);
    EXPECT_TRUE(Aim::Instance->stopAim);
    EXPECT_EQ(gameState::Instance->levelState, LevelState::pause);
    // Going to the background before the start shows no pause panel.
    qe::World::Get().ApplicationPause(true);
    qe::World::Get().ApplicationPause(false);
    Frames(1, kDt);
    // Pausing has two halves, the panel's flag and a time scale of 0; neither may have happened.
    EXPECT_FALSE(qe::World::Get().Find("Canvas/PausePanel")->GetComponent<qe::Animator>()->GetBool("pause"));
    EXPECT_GT(qe::Time::timeScale, 0.0f);

    Tap("Canvas/startPanel/Card/Start");
    Frames(1, kDt);
    EXPECT_FALSE(Aim::Instance->stopAim);
    EXPECT_EQ(gameState::Instance->levelState, LevelState::life);
    EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
  }
}

TEST_F(FlowBoardTest, BackKeyPausesTheRealBoardAndHomeReturnsToTheStartScreen) {
  Tap("canvas/Mode0");
  // Four frames for the load plus the 60 in which the start sequence runs.
  Frames(64, kDt);
  Tap("Canvas/startPanel/Card/Start");
  Frames(1, kDt);
  // Each Escape toggles: paused at 0, resumed at 1.2, paused again at 0. The odd count leaves the
  // pause panel up for the Home tap.
  const float expected[] = {0.0f, 1.2f, 0.0f};
  for (float e : expected) {
    PressKey(qe::Key::Escape);
    EXPECT_FLOAT_EQ(qe::Time::timeScale, e);
  }
  Tap("Canvas/PausePanel/Card/Home");
  Frames(1, kDt);
  EXPECT_EQ(qe::World::Get().activeScene(), kStartSceneIndex);
  // The third Escape left the scale at 0, so 1.2 here means it was written again on the way home.
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
}

TEST_F(FlowBoardTest, TheFailurePanelsRestartLandsOnTheStartScreenWithTimeRunning) {
  for (const char* button : {"canvas/Mode0", "canvas/Mode1"}) {
    SCOPED_TRACE(button);
    qe::World::Get().LoadScene(kStartSceneIndex);
    Frames(2, kDt);
    Tap(button);
    Frames(64, kDt);
    Tap("Canvas/startPanel/Card/Start");
    Frames(1, kDt);
    qe::Time::timeScale = 0;  // the run is lost: the failure panel holds the game
    auto* move = qe::World::Get().FindObjectOfType<LevelMove>();
    // Checked before the restart is called directly on the component, without a tap on the failure
    // panel.
    ASSERT_NE(move, nullptr);
    move->gameRestart();
    Frames(2, kDt);
    EXPECT_EQ(qe::World::Get().activeScene(), kStartSceneIndex);
    EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
    // Finding a mode button shows that the start screen's objects were built, beyond the scene
    // index having changed.
    EXPECT_NE(qe::World::Get().Find("canvas/Mode1"), nullptr);
  }
}

// Runs the game as its own process, so the only view of its state is the five dumps, read below in
// script order.
TEST(FlowHeadlessRun, FromTheStartScreenIntoAMatchPausedAndBackHome) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "s.txt",
                  "wait 0.3\n"
                  "dump\n"
                  "tap canvas/Mode1\n"
                  "wait 0.6\n"
                  "dump\n"
                  "tap Canvas/startPanel/Card/Start\n"
                  "wait 0.3\n"
                  "dump\n"
                  "key Escape\n"
                  "wait 0.3\n"
                  "dump\n"
                  "tap Canvas/PausePanel/Card/Home\n"
                  "wait 0.3\n"
                  "dump\n"
                  "quit\n");
  // The step matches kDt to within rounding, and the fixed seed and fresh data directory keep
  // earlier runs from affecting the result.
  auto r = test::RunGame({"--headless", "--seed", "1", "--fixed-dt", "0.0083333", "--data-dir",
                          (dir.path() / "data").string(), "--script", (dir.path() / "s.txt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto d = test::DumpLines(r.out);
  // Guards the indexing of d[0] to d[4].
  ASSERT_EQ(d.size(), 5u) << r.out;
  EXPECT_EQ(d[0]["scene"], 0);  // the front door is the start screen
  EXPECT_EQ(d[1]["scene"], 2);
  EXPECT_EQ(d[1]["keys"]["gamemode"], 1);
  // Compared as float because 1.2f and the double 1.2 differ; the paused 0.0 is exact and needs no
  // conversion.
  EXPECT_FLOAT_EQ(d[2]["timeScale"].get<float>(), 1.2f);
  EXPECT_EQ(d[3]["timeScale"], 0.0);
  EXPECT_EQ(d[4]["scene"], 0);
}

}  // namespace
