// Every scene in English through the real scenes and the shipped language file: each fixed label
// a player can see, on every screen and every panel the scene holds, is English and fits its rect.
#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

#include "ads/ADStart.h"
#include "engine/Animator.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "l10n/LanguageDiagnostics.h"
#include "l10n/LanguageManager.h"
#include "l10n/Z_Text.h"
#include "platform/Permissions.h"
#include "scenes/Scenes.h"
#include "support/TestSupport.h"
#include "ui/tipManager.h"
#include "upgrades/lvlupPanel.h"

namespace {

constexpr float kDt = 1.0f / 120.0f;

// Shown in their own language whatever the display language is: the name of a language on its
// button.
const std::set<std::string> kOwnLanguage = {"中文", "简体中文"};
// The ad stand-in draws what an ad network would send; those texts are not the game's.
constexpr const char* kAdOverlay = "AdOverlay";

class EnglishWalkTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    test::OpenHeadlessDisplay(540, 960);
    setenv("QUILLO_LANGUAGE", "zh_CN", 1);
    LanguageManager::Instance()->Reset();
    platform::DesktopPermissions::Reset();
    ADStart::startAD = false;
    scenes::RegisterAll();
  }
  void TearDown() override {
    EngineTest::TearDown();
    qe::Display::Close();
    LanguageManager::Instance()->Reset();
    platform::DesktopPermissions::Reset();
    ADStart::startAD = false;
    unsetenv("QUILLO_LANGUAGE");
  }
  /// Frames, the last one drawn, so labels are laid out and rasterised as a player sees them.
  void Step(int n) {
    Frames(n, kDt);
    qe::Display::Present();
  }
  void Check(const std::string& where) {
    SCOPED_TRACE(where);
    int seen = 0;
    for (const l10n::VisibleLabel& l : l10n::VisibleLabels()) {
      if (l.world || l.path.rfind(kAdOverlay, 0) == 0) continue;
      ++seen;
      if (!kOwnLanguage.count(l.text)) {
        EXPECT_FALSE(l10n::HasChinese(l.text)) << l.path << " shows \"" << l.text << "\"";
      }
      EXPECT_TRUE(l.fits) << l.path << " \"" << l.text << "\" is drawn " << l.drawn.x << " x " << l.drawn.y
                          << " px in a rect of " << l.rect.x << " x " << l.rect.y;
    }
    EXPECT_GT(seen, 0) << "nothing on screen";
  }
  /// Opens every panel of the scene that slides in on its "pause" flag, one at a time.
  void WalkPanels(const std::string& scene) {
    test::WalkSlidingPanels(60, 45, [this](int n) { Step(n); },
                            [&](const std::string& name) { Check(scene + " with " + name + " open"); });
  }
  /// The card draws of mode 1: the rare opening draw and many regular ones, so that most cards
  /// show their title and description once.
  void WalkCards(const std::string& scene) {
    lvlupPanel* panel = lvlupPanel::Instance.get();
    ASSERT_NE(panel, nullptr);
    for (int draw = 0; draw < 12; ++draw) {
      if (draw == 0) {
        panel->RareLvlGet();
      } else {
        panel->RandomLvl();
        if (panel->lvl_ani) panel->lvl_ani->SetBool("walk", true);  // as the turn count does
      }
      Step(60);
      Check(scene + " with card draw " + std::to_string(draw));
      panel->Pick(0);
      Step(60);
      qe::Time::timeScale = 1.2f;
    }
  }
  /// Every message of the tip bubble, in the bubble.
  void WalkTips(const std::string& scene, std::initializer_list<const char*> messages) {
    for (const char* m : messages) {
      tipManager::qaq->tip(m);
      Step(30);
      Check(scene + " with the tip " + m);
      Step(250);
    }
  }
};

TEST_F(EnglishWalkTest, EveryScreenReadsInEnglishAndFits) {
  // A first start on a device that has not granted vibration: the agreement and the
  // permissions notice show too.
  platform::DesktopPermissions::Refuse("android.permission.VIBRATE");
  qe::World::Get().LoadScene(scenes::kStartScene);
  Step(2);
  Tap("canvas/yy");
  Step(5);
  Check("first start with the agreement");
  Tap("canvas/xieyi/Card/Agree");
  Step(2);
  Check("first start with the permissions notice");
  Tap("canvas/QuanXIanPanel/Card/Close");
  test::FillVerifiedViews();
  Step(2);
  Check("start screen");
  WalkPanels("start screen");
  // The account panel's screens show one at a time.
  if (qe::GameObject* account = qe::World::Get().Find("canvas/LoginPanel1"))
    for (size_t i = 0; i < account->childCount(); ++i) {
      qe::GameObject* screen = account->GetChild(i);
      bool was = screen->activeSelf();
      screen->SetActive(true);
      Step(2);
      Check("start screen with the account's " + screen->name());
      screen->SetActive(was);
    }

  for (int mode : {0, 1}) {
    std::string scene = "board of mode " + std::to_string(mode);
    qe::World::Get().LoadScene(mode == 0 ? 1 : 2);
    Step(5);
    Check(scene + " under its start overlay");
    WalkPanels(scene + " under its start overlay");
    Tap("Canvas/startPanel/Card/Start");
    Step(60);
    Check(scene + " in play");
    WalkPanels(scene + " in play");
    WalkTips(scene, {"广告还未加载完毕,请检查网络", "金币不足!\n需要100个金币解锁"});
    if (mode == 1) WalkCards(scene);
  }
}

TEST_F(EnglishWalkTest, ChineseComesBackWithTheOtherButton) {
  qe::World::Get().LoadScene(scenes::kStartScene);
  Step(2);
  Tap("canvas/yy");
  Step(2);
  Tap("canvas/jt");
  Step(2);
  int chinese = 0;
  for (const l10n::VisibleLabel& l : l10n::VisibleLabels()) chinese += l10n::HasChinese(l.text);
  EXPECT_GT(chinese, 3);
}

}  // namespace

namespace {

TEST_F(EnglishWalkTest, AutoFitLabelsTakeTheWidthOrTheHeightOfTheirText) {
  auto* canvas = qe::GameObject::Create("Canvas");
  canvas->AddComponent<qe::Canvas>();
  canvas->AddComponent<qe::RectTransform>()->Stretch();
  auto make = [&](const char* name, const char* text, bool width) {
    auto* obj = qe::GameObject::Create(name, canvas);
    qe::RectTransform::Place(obj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {40, 30});
    auto* t = obj->AddComponent<Z_Text>();
    t->SetText(text);
    t->fontSize = 20;
    auto* fit = obj->AddComponent<Text_AutoFit>();
    (width ? fit->autoFit : fit->fitHeight) = true;
    return t;
  };
  Z_Text* wide = make("wide", "A label much wider than forty", true);
  Z_Text* tall = make("tall", "A long text that wraps onto several lines at forty", false);
  Z_Text* off = make("off", "Stays as the scene set it", true);
  off->gameObject()->GetComponent<Text_AutoFit>()->autoFit = false;
  Step(2);
  auto* wrt = wide->gameObject()->GetComponent<qe::RectTransform>();
  EXPECT_NEAR(wrt->sizeDelta.x, wide->PreferredSize().x, 0.5f);
  EXPECT_GT(wrt->sizeDelta.x, 200);
  EXPECT_EQ(wrt->sizeDelta.y, 30) << "the height stays";
  auto* trt = tall->gameObject()->GetComponent<qe::RectTransform>();
  EXPECT_EQ(trt->sizeDelta.x, 40);
  EXPECT_GT(trt->sizeDelta.y, 100);
  EXPECT_EQ(off->gameObject()->GetComponent<qe::RectTransform>()->sizeDelta.x, 40);
  // A new text is measured again, in the language shown.
  wide->SetText("Short");
  Step(1);
  EXPECT_LT(wrt->sizeDelta.x, 100);
}

}  // namespace
