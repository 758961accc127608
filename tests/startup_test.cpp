// The start-up scene: the agreement on the first start, the ad start once per process, the
// permission pass over the desktop stand-in, the permissions notice and the language buttons.
#include <gtest/gtest.h>

#include "ads/ADStart.h"
#include "ads/ApplyPermissions.h"
#include "board_fixture.h"
#include "l10n/LanguageManager.h"
#include "platform/Permissions.h"

namespace {

using boardtest::BoardTest;

constexpr const char* kRead = "android.permission.READ_EXTERNAL_STORAGE";
constexpr const char* kVibrate = "android.permission.VIBRATE";
constexpr const char* kWrite = "android.permission.WRITE_EXTERNAL_STORAGE";

class StartUpTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ADStart::startAD = false;  // a fresh process
    platform::DesktopPermissions::Reset();
    // Set ahead of the reset, so that the manager finds Chinese as the device language when it
    // starts over.
    setenv("QUILLO_LANGUAGE", "zh_CN", 1);
    LanguageManager::Instance()->Reset();
  }
  void TearDown() override {
    BoardTest::TearDown();
    platform::DesktopPermissions::Reset();
    ADStart::startAD = false;
    LanguageManager::Instance()->Reset();
    unsetenv("QUILLO_LANGUAGE");
  }
  void VisitStart() {
    qe::World::Get().LoadScene(scenes::kStartScene);
    Step(2);
  }
  // False for a missing object as well as a hidden one; tests that need the object gone look it up
  // themselves.
  static bool Shown(const char* path) {
    qe::GameObject* obj = qe::World::Get().Find(path);
    return obj && obj->activeInHierarchy();
  }
  static size_t Requests() { return platform::DesktopPermissions::Requests().size(); }
};

TEST_F(StartUpTest, TheAgreementShowsOnTheFirstStartOnly) {
  VisitStart();
  EXPECT_TRUE(Shown("canvas/xieyi"));
  EXPECT_EQ(Key("xieyi"), 1) << "stored before the player touches it";
  Tap("canvas/xieyi/Card/Agree");
  Step(1);
  EXPECT_FALSE(Shown("canvas/xieyi"));
  // The next start, in this process or a new one.
  VisitStart();
  EXPECT_FALSE(Shown("canvas/xieyi"));
  // With the ad flag cleared only the stored key can keep the agreement closed.
  ADStart::startAD = false;
  VisitStart();
  EXPECT_FALSE(Shown("canvas/xieyi"));
}

TEST_F(StartUpTest, ThePermissionPassAsksInOrderAndRemembersARefusedStorage) {
  // `asked` and `askedNextStart` are compared whole, so order and number both count. `id` is the
  // value expected under the stored key ID after the first pass.
  struct Case {
    const char* what;
    std::vector<const char*> refused;
    std::vector<std::string> asked;
    int id;
    std::vector<std::string> askedNextStart;
  };
  // ID becomes 1 in the two rows where storage is refused, and the next start then asks for
  // nothing. A refused vibration alone leaves it 0 and is asked for again.
  const Case cases[] = {
      {"nothing granted", {"all"}, {kRead, kVibrate, kWrite}, 1, {}},
      {"vibration refused", {kVibrate}, {kVibrate}, 0, {kVibrate}},
      {"write refused", {kWrite}, {kWrite}, 1, {}},
      {"everything granted", {}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An ID of 1 left by the previous row would silence the requests of this one.
    qe::PlayerPrefs::DeleteAll();
    platform::DesktopPermissions::Reset();
    for (const char* p : c.refused) platform::DesktopPermissions::Refuse(p);
    test::LogCapture log;
    VisitStart();
    // The requests come 100 ms of game time apart.
    std::vector<double> at;
    const double start = qe::Time::time;
    // Stepping one frame at a time gives a request the time of the frame it appeared in; two in
    // the same frame would get equal times.
    for (int i = 0; i < 120; ++i) {
      Step(1);
      while (at.size() < Requests()) at.push_back(qe::Time::time);
    }
    EXPECT_EQ(platform::DesktopPermissions::Requests(), c.asked);
    if (c.asked.size() == 3) {
      // The visit has already run two frames before `start` is taken, so the first gap may measure
      // short and gets the wider tolerance.
      EXPECT_NEAR(at[0] - start, 0.1, 0.02);
      for (size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 0.1, 0.011);
    }
    for (const std::string& name : c.asked) EXPECT_TRUE(log.Contains("申请" + name + "权限..")) << name;
    EXPECT_EQ(Key("ID"), c.id);

    // Reset drops the refusals together with the request list, so they are put back. The stored
    // keys stay, which makes this the next start.
    platform::DesktopPermissions::Reset();
    for (const char* p : c.refused) platform::DesktopPermissions::Refuse(p);
    VisitStart();
    Step(60);
    EXPECT_EQ(platform::DesktopPermissions::Requests(), c.askedNextStart);
  }
}

TEST_F(StartUpTest, ASecondVisitInOneProcessStartsNoSecondAdAndKeepsOnePermissionObject) {
  test::LogCapture log;
  VisitStart();
  Step(30);
  VisitStart();
  Step(30);
  // Counts matching lines, so a text occurring twice in one line counts once.
  auto count = [&](const std::string& text) {
    int n = 0;
    for (auto& l : log.lines()) n += l.find(text) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("kaishiguanggao"), 1);
  EXPECT_EQ(count("广告初始化True"), 1);
  EXPECT_EQ(count("OnSplashRenderSuccess"), 2) << "the two splash requests of the first start";
  // The permission object has to outlive the scene change as a root, and the second visit must not
  // add another beside it.
  int roots = 0;
  for (size_t i = 0; i < qe::World::Get().rootCount(); ++i)
    roots += qe::World::Get().GetRoot(i)->name() == "ApplyPermissions";
  EXPECT_EQ(roots, 1);
}

TEST_F(StartUpTest, TheSplashShowsAtStartAndLeavesAfterItsCountdown) {
  test::LogCapture log;
  VisitStart();
  EXPECT_TRUE(StepUntil([] { return Shown("AdOverlay/Splash"); }, 2));
  // Timed on the real-time clock, not on the game time the permission test uses. Only an upper
  // bound is checked.
  double shown = qe::Time::realtimeSinceStartup;
  EXPECT_TRUE(StepUntil([] { return !Shown("AdOverlay/Splash"); }, 5));
  EXPECT_LE(qe::Time::realtimeSinceStartup - shown, 3.2);
  // The SDK was up before the first ad was asked for, so the first match asks for none early.
  Tap("canvas/xieyi/Card/Agree");
  Tap("canvas/Mode0");
  Step(10);
  EXPECT_EQ(qe::World::Get().activeScene(), scenes::kBoardScene);
  EXPECT_FALSE(log.Contains("before the SDK was initialised"));
}

TEST_F(StartUpTest, ThePermissionsNoticeShowsWhileSomethingIsMissingAndCloses) {
  VisitStart();
  EXPECT_EQ(qe::World::Get().Find("canvas/QuanXIanPanel"), nullptr) << "everything is granted";
  platform::DesktopPermissions::Refuse(kVibrate);
  VisitStart();
  ASSERT_TRUE(Shown("canvas/QuanXIanPanel"));
  Tap("canvas/QuanXIanPanel/Card/Close");
  Step(1);
  // Looked up directly because closing has to remove the panel; Shown would also accept a hidden
  // one.
  EXPECT_EQ(qe::World::Get().Find("canvas/QuanXIanPanel"), nullptr);
}

TEST_F(StartUpTest, TheLanguageButtonsSwitchTheTexts) {
  VisitStart();
  Tap("canvas/xieyi/Card/Agree");
  // Finds the label afresh on each call, since a visit reloads the scene and a kept pointer would
  // refer to the old one.
  auto title = [] { return qe::World::Get().Find("canvas/Mode0/Title")->GetComponent<qe::Label>()->text(); };
  EXPECT_EQ(title(), "经典模式");
  Tap("canvas/yy");
  EXPECT_EQ(title(), "Classic");
  // The button for Chinese keeps its own name while the other texts are English.
  EXPECT_EQ(qe::World::Get().Find("canvas/jt/Label")->GetComponent<qe::Label>()->text(), "中文");
  // The choice stands on the next visit, over the device's Chinese.
  VisitStart();
  EXPECT_EQ(title(), "Classic");
  Tap("canvas/jt");
  EXPECT_EQ(title(), "经典模式");
}

}  // namespace
