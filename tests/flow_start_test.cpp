// The start screen through the real scene 0: the mode buttons, the loading screen, the loading
// component, the settings switches and sharing.
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/Animator.h"
#include "engine/Diagnostics.h"
#include "engine/Prefs.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "platform/Share.h"
#include "scenes/Scenes.h"
#include "support/TestSupport.h"
#include "ui/LevelLoader.h"
#include "ui/gamemode.h"

namespace {

constexpr float kDt = 1.0f / 120.0f;

class FlowStartTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    scenes::RegisterAll();
    // The boards come with their own issue; a bare scene stands in where one is missing.
    for (int i : {kMode0SceneIndex, kMode1SceneIndex})
      if (!qe::World::Get().HasScene(i)) qe::World::Get().RegisterScene(i, "stand-in", [] {
          qe::GameObject::Create("StandInBoard");
        });
    qe::World::Get().LoadScene(kStartSceneIndex);
    Frames(2, kDt);
  }
  qe::Vec2 Position(const char* path) {
    qe::GameObject* obj = qe::World::Get().Find(path);
    return obj ? obj->GetComponent<qe::RectTransform>()->anchoredPosition : qe::Vec2{-1, -1};
  }
};

struct ModeCase {
  const char* button;
  int mode;
  int scene;
};

TEST_F(FlowStartTest, ModeButtonStoresTheModeShowsTheLoadingScreenAndLoadsItsBoard) {
  const ModeCase cases[] = {{"canvas/Mode0", 0, kMode0SceneIndex}, {"canvas/Mode1", 1, kMode1SceneIndex}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.button);
    qe::World::Get().LoadScene(kStartSceneIndex);
    Frames(2, kDt);
    // Start from the other mode so the write is seen.
    qe::PlayerPrefs::SetInt("gamemode", 1 - c.mode);
    ASSERT_EQ(qe::World::Get().activeScene(), kStartSceneIndex);
    Tap(c.button);
    EXPECT_EQ(qe::PlayerPrefs::GetInt("gamemode", -1), c.mode);
    // The load starts a frame after the press and takes three frames to reach 0.9; meanwhile
    // the loading screen covers the start screen.
    Frames(2, kDt);
    EXPECT_EQ(qe::World::Get().activeScene(), kStartSceneIndex);
    EXPECT_EQ(Position("canvas/LoadingScreen"), (qe::Vec2{0, 0}));
    Frames(1, kDt);
    EXPECT_EQ(qe::World::Get().activeScene(), c.scene);
  }
}

TEST_F(FlowStartTest, ASecondModePressWhileLoadingIsIgnored) {
  test::LogCapture log;
  Tap("canvas/Mode0");
  Frames(1, kDt);
  Tap("canvas/Mode1");
  Frames(6, kDt);
  EXPECT_EQ(qe::World::Get().activeScene(), kMode0SceneIndex);
  EXPECT_EQ(qe::PlayerPrefs::GetInt("gamemode", -1), 0);
  EXPECT_TRUE(log.Contains("already loading"));
}

TEST_F(FlowStartTest, TheLoadingScreenStaysOutOfTheWayUntilAModeIsPicked) {
  Frames(60, kDt);
  qe::Vec2 p = Position("canvas/LoadingScreen");
  EXPECT_LT(p.y, -960);  // below the canvas: it takes no presses
  qe::GameObject* loading = qe::World::Get().Find("canvas/LoadingScreen")->Find("Loading");
  ASSERT_NE(loading, nullptr);
  EXPECT_FALSE(loading->activeSelf());
}

TEST_F(FlowStartTest, LoadingLogsItsProgressAndActivatesTheModeOneBoardOnlyAtNinetyPercent) {
  test::LogCapture log;
  qe::GameObject* loading = qe::World::Get().Find("canvas/LoadingScreen")->Find("Loading");
  ASSERT_NE(loading, nullptr);
  loading->SetActive(true);
  auto op = loading->GetComponent<Loading>()->operation;
  ASSERT_TRUE(op);
  EXPECT_FALSE(op->allowSceneActivation);
  Frames(3, kDt);
  EXPECT_EQ(qe::World::Get().activeScene(), kStartSceneIndex);
  Frames(2, kDt);
  EXPECT_EQ(qe::World::Get().activeScene(), kMode1SceneIndex);
  std::vector<std::string> progress;
  for (auto& l : log.lines())
    if (l.find(" progress = ") != std::string::npos) progress.push_back(l);
  // One poll when it is shown and one a frame after; the load moves at the end of each frame, so
  // the first frame still reads 0. Nothing is logged from 0.9 on.
  EXPECT_EQ(progress, (std::vector<std::string>{" progress = 0", " progress = 0", " progress = 0.3", " progress = 0.6"}));
}

TEST_F(FlowStartTest, SoundSwitchIsReachableFromTheSettingsPanel) {
  Tap("canvas/Settings");
  Frames(40, kDt);
  Tap("canvas/SettingsPanel/Card/Sound/yinliang");
  Frames(1, kDt);
  EXPECT_EQ(qe::PlayerPrefs::GetInt("YL"), 1);
  Tap("canvas/SettingsPanel/Card/Close");
  Frames(60, kDt);
  EXPECT_LT(Position("canvas/SettingsPanel").y, -960);
}

class FlowShareTest : public FlowStartTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    FlowStartTest::SetUp();
  }
  void TearDown() override {
    FlowStartTest::TearDown();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

TEST_F(FlowShareTest, ShareButtonCopiesTheTextAndLinkAndLogsTheSheetsAnswer) {
  qe::Settings::Set({{"share", {{"link", "https://quillo.example/s"}}}});
  test::LogCapture log;
  Tap("canvas/Share");
  Frames(1, kDt);
  char* clip = SDL_GetClipboardText();
  EXPECT_EQ(std::string(clip), std::string(kShareText) + " https://quillo.example/s");
  SDL_free(clip);
  EXPECT_TRUE(log.Contains("Share result: Shared, selected app: clipboard"));
}

TEST_F(FlowShareTest, NothingToShareIsReportedAsNotShared) {
  test::LogCapture log;
  SDL_SetClipboardText("before");
  gamemode1 g;  // the share operations need no scene
  g.Share("", "");
  char* clip = SDL_GetClipboardText();
  EXPECT_EQ(std::string(clip), "before");
  SDL_free(clip);
  EXPECT_TRUE(log.Contains("Share result: NotShared, selected app: "));
}

TEST(FlowShareSheet, WithoutAClipboardTheDesktopSheetSaysNotShared) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "video is up in this process";
  platform::ShareResult got = platform::ShareResult::Unknown;
  test::LogCapture log;
  platform::ShareSheet().Share("t", "u", [&](platform::ShareResult r, const std::string&) { got = r; });
  EXPECT_EQ(got, platform::ShareResult::NotShared);
  EXPECT_TRUE(log.Contains("clipboard refused"));
}

}  // namespace
