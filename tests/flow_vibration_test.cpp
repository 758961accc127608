// The vibration switch on the real start screen and the haptics stand-in behind it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/Diagnostics.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/World.h"
#include "scenes/Scenes.h"
#include "shooter/BallData.h"
#include "support/TestSupport.h"
#include "ui/LevelLoader.h"

namespace {

// Loads the real start scene, taps its vibration switch by path and checks the places that must
// agree: the stored preference "ZD", the On look of the switch and the zhenDong flag in the shared
// ballBasicInfo record. Loading the scene carries the preference into the switch and the record; a
// tap flips the state, stores it and gives a pulse when it turns on. The scenes must be registered
// before LoadScene, and frames run after a load or tap before the result is checked.
constexpr float kDt = 1.0f / 120.0f;

class FlowVibrationTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    scenes::RegisterAll();
    qe::World::Get().LoadScene(kStartSceneIndex);
    Frames(2, kDt);
  }
};

TEST_F(FlowVibrationTest, VibrationSwitchStartsOffStoresItsStateAndPulsesWhenTurnedOn) {
  const char* sw = "canvas/SettingsPanel/Card/Vibration/ZhenDong";
  // Finds the switch anew on each call, because the test loads the scene again and a pointer kept
  // from before would belong to the old one.
  auto onLook = [&] {
    return qe::World::Get().Find(sw)->Find("Container/Background/On")->activeSelf();
  };
  Tap("canvas/Settings");
  Frames(40, kDt);
  EXPECT_FALSE(onLook());  // a fresh install vibrates not
  {
    test::LogCapture log;
    Tap(sw);
    Frames(1, kDt);
    EXPECT_EQ(qe::PlayerPrefs::GetInt("ZD"), 1);
    EXPECT_TRUE(onLook());
    EXPECT_TRUE(log.Contains("打开震动"));
    EXPECT_TRUE(log.Contains("Haptics: rigid impact pulse"));
  }
  // The setting comes back with the scene.
  qe::World::Get().LoadScene(kStartSceneIndex);
  Frames(2, kDt);
  EXPECT_TRUE(onLook());
  {
    test::LogCapture log;
    Tap(sw);
    Frames(1, kDt);
    EXPECT_EQ(qe::PlayerPrefs::GetInt("ZD"), 0);
    EXPECT_FALSE(onLook());
    EXPECT_TRUE(log.Contains("关闭震动"));
    EXPECT_FALSE(log.Contains("Haptics"));  // turning it off gives no pulse
  }
}

TEST_F(FlowVibrationTest, OnlyAStoredOneTurnsVibrationOnAndTheBallsSeeIt) {
  if (!qe::Resources::Load<ballBasicInfo>("BallData/ballData"))
    qe::Resources::RegisterData<ballBasicInfo>("BallData/ballData", [] { return std::make_shared<ballBasicInfo>(); });
  auto* record = qe::Resources::Load<ballBasicInfo>("BallData/ballData");
  ASSERT_NE(record, nullptr);
  struct Case {
    const char* what;
    std::function<void()> store;
    bool on;
  };
  const Case cases[] = {
      {"absent", [] { qe::PlayerPrefs::DeleteKey("ZD"); }, false},
      {"0", [] { qe::PlayerPrefs::SetInt("ZD", 0); }, false},
      {"1", [] { qe::PlayerPrefs::SetInt("ZD", 1); }, true},
      {"2", [] { qe::PlayerPrefs::SetInt("ZD", 2); }, false},
      {"text", [] { qe::PlayerPrefs::SetString("ZD", "1"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts the flag on the wrong value, so it can match only if loading the scene really writes
    // it.
    record->zhenDong = !c.on;
    c.store();
    qe::World::Get().LoadScene(kStartSceneIndex);
    Frames(1, kDt);
    EXPECT_EQ(record->zhenDong, c.on);
  }
  // The click flips the record the balls read (the text value counted as off).
  Tap("canvas/SettingsPanel/Card/Vibration/ZhenDong");
  Frames(1, kDt);
  EXPECT_TRUE(record->zhenDong);
  // The tap replaces the text left by the last case with the integer 1.
  EXPECT_EQ(qe::PlayerPrefs::GetInt("ZD"), 1);
}

}  // namespace
