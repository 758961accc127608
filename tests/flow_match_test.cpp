// The flow UI of a board: the start overlay, the pause control (back key, pause button,
// background), the skin panel, the mode markers and the way home. Built by BuildSceneFlowUi on a
// small board of its own, linked to a stand-in launcher flag and match state.
#include <gtest/gtest.h>

#include "ads/ADManager.h"
#include "engine/Animator.h"
#include "engine/Diagnostics.h"
#include "engine/Input.h"
#include "engine/Prefs.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "scenes/Scenes.h"
#include "support/TestSupport.h"
#include "ui/LevelLoader.h"
#include "ui/Pause.h"
#include "ui/SceneFlowUi.h"
#include "ui/gamemode.h"
#include "ui/startPanel.h"

namespace {

constexpr float kDt = 1.0f / 120.0f;
constexpr int kFixtureScene = 90;

// What the board would hold: the launcher's stopAim and the match state's levelState.
struct FakeMatch {
  bool stopAim = false;
  int levelState = ui::kLevelPause;
};
FakeMatch g_match;
int g_mode = 0;

void BuildFixtureBoard() {
  qe::BuildScope scope;
  qe::Time::timeScale = 1.2f;  // what the turn loop sets when it is created
  auto* canvas = qe::GameObject::Create("Canvas");
  canvas->AddComponent<qe::Canvas>();
  ui::MatchLink link;
  link.setStopAim = [](bool b) { g_match.stopAim = b; };
  link.levelState = [] { return g_match.levelState; };
  link.setLevelState = [](int s) { g_match.levelState = s; };
  ui::BuildSceneFlowUi(canvas, g_mode, link);
}

class FlowMatchTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    qe::Settings::Load(qe::Settings::DefaultFile(), nullptr);
    scenes::RegisterAll();
    qe::World::Get().RegisterScene(kFixtureScene, "flow fixture", BuildFixtureBoard);
    Load(0);
  }
  void Load(int mode) {
    g_match = {};
    g_mode = mode;
    qe::World::Get().LoadScene(kFixtureScene);
    Frames(2, kDt);
  }
  void PressStart() {
    Tap("Canvas/startPanel/Card/Start");
    Frames(1, kDt);
  }
  bool PanelShown() {
    auto* a = qe::World::Get().Find("Canvas/PausePanel")->GetComponent<qe::Animator>();
    return a->GetBool("pause");
  }
};

TEST_F(FlowMatchTest, StartOverlayHoldsTheMatchUntilItsStartButton) {
  EXPECT_TRUE(g_match.stopAim);
  EXPECT_EQ(g_match.levelState, ui::kLevelPause);
  // The board's start sequence lets go of the launcher under the overlay; the overlay holds it.
  g_match.stopAim = false;
  Frames(30, kDt);
  EXPECT_TRUE(g_match.stopAim);
  EXPECT_EQ(g_match.levelState, ui::kLevelPause);

  qe::Time::timeScale = 0;  // whatever the scene left; the start button writes play speed
  PressStart();
  EXPECT_FALSE(g_match.stopAim);
  EXPECT_EQ(g_match.levelState, ui::kLevelLife);
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
  EXPECT_EQ(qe::World::Get().Find("Canvas/startPanel"), nullptr);  // hidden
  EXPECT_STREQ(ads::ADManager::Instance()->RewardState(), "loading");
  // Hidden, it holds nothing any more.
  Frames(5, kDt);
  EXPECT_FALSE(g_match.stopAim);
}

TEST_F(FlowMatchTest, BackKeyThreeTimesPausesResumesAndPausesAgain) {
  PressStart();
  const float expected[] = {0.0f, 1.2f, 0.0f};
  const bool shown[] = {true, false, true};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    PressKey(qe::Key::Escape);
    EXPECT_FLOAT_EQ(qe::Time::timeScale, expected[i]);
    EXPECT_EQ(PanelShown(), shown[i]);
  }
}

TEST_F(FlowMatchTest, BackKeyDoesNothingWhileAnotherPanelHoldsTime) {
  PressStart();
  qe::Time::timeScale = 0;  // the card draw is open
  PressKey(qe::Key::Escape);
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 0.0f);
  EXPECT_FALSE(PanelShown());
}

TEST_F(FlowMatchTest, GoingToTheBackgroundPausesOnlyAStartedMatch) {
  qe::World::Get().ApplicationPause(true);
  Frames(1, kDt);
  EXPECT_FALSE(PanelShown());
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
  qe::World::Get().ApplicationPause(false);

  PressStart();
  qe::World::Get().ApplicationPause(true);
  Frames(1, kDt);
  EXPECT_TRUE(PanelShown());
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 0.0f);
  // Coming back leaves the game paused until the player resumes.
  qe::World::Get().ApplicationPause(false);
  Frames(30, kDt);
  EXPECT_TRUE(PanelShown());
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 0.0f);
  Tap("Canvas/PausePanel/Card/Resume");
  Frames(1, kDt);
  EXPECT_FALSE(PanelShown());
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
}

TEST_F(FlowMatchTest, PauseButtonShowsThePanelAndHoldsTheGameOnceItHasSlidIn) {
  PressStart();
  Tap("Canvas/PauseButton");
  Frames(1, kDt);
  EXPECT_TRUE(PanelShown());
  Frames(60, kDt);  // half a second: the panel is in
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 0.0f);
  Tap("Canvas/PausePanel/Card/Resume");
  Frames(1, kDt);
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
  EXPECT_FALSE(PanelShown());
  // Resumed while the panel is still sliding in, it does not hold the game afterwards.
  Tap("Canvas/PauseButton");
  Frames(2, kDt);
  Tap("Canvas/PausePanel/Card/Resume");
  Frames(60, kDt);
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
  // Over a panel that holds time the button does nothing.
  qe::Time::timeScale = 0;
  Tap("Canvas/PauseButton");
  Frames(1, kDt);
  EXPECT_FALSE(PanelShown());
}

TEST_F(FlowMatchTest, SkinPanelHoldsTimeAndClosingItLeavesTimeHeld) {
  auto* change = qe::World::Get().Find("Canvas/changePanel")->GetComponent<qe::Animator>();
  Tap("Canvas/startPanel/Card/Skins");
  Frames(1, kDt);
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 0.0f);
  EXPECT_TRUE(change->GetBool("pause"));
  Frames(60, kDt);
  Tap("Canvas/changePanel/Card/Close");
  Frames(1, kDt);
  EXPECT_FALSE(change->GetBool("pause"));
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 0.0f);
  PressStart();
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
}

TEST_F(FlowMatchTest, ModeMarkersStoreTheirModeWhenTheBoardIsBuilt) {
  struct Case {
    int mode, stored;
    bool marker1;
  };
  const Case cases[] = {{0, 0, false}, {1, 1, true}, {7, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    qe::PlayerPrefs::SetInt("gamemode", 1 - c.stored);
    test::LogCapture log;
    Load(c.mode);
    EXPECT_EQ(qe::PlayerPrefs::GetInt("gamemode", -1), c.stored);
    EXPECT_EQ(bool(gamemode1::Insance), c.marker1);
    if (c.mode == 7) {
      EXPECT_TRUE(log.Contains("unknown mode 7"));
    }
  }
}

TEST_F(FlowMatchTest, HomeAndRestartReturnToTheStartScreen) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    Load(mode);
    PressStart();
    PressKey(qe::Key::Escape);
    Tap("Canvas/PausePanel/Card/Home");
    Frames(1, kDt);
    EXPECT_EQ(qe::World::Get().activeScene(), kStartSceneIndex);
    EXPECT_NE(qe::World::Get().Find("canvas/Mode0"), nullptr);
    EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);  // the start screen runs whatever held the game
  }
  Load(1);
  ASSERT_TRUE(gamemode1::Insance);
  gamemode1::Insance->Game1Restart();
  Frames(1, kDt);
  EXPECT_EQ(qe::World::Get().activeScene(), kStartSceneIndex);
}

}  // namespace
