// The ad service on top of the desktop ad stand-in, driven through real frames: the rewarded
// video's life cycle, fill failures, the banner, the splash and the watch-another offer.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "ads/ADManager.h"
#include "engine/Audio.h"
#include "engine/Controls.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "platform/AdsDesktop.h"
#include "support/TestSupport.h"

namespace {

using ads::ADManager;
using platform::AdFormat;
namespace DesktopAds = platform::DesktopAds;

// The tests call ADManager, step frames so that its callbacks can arrive, and then read its
// fields, the AdOverlay objects, the time scale and the log. Frame counts follow from this step
// and BaseSettings: 5 frames for a load, 10 until the close control, 30 for a whole video.
// Changing the step or those settings shifts every such count.
constexpr float kDt = 0.1f;  // frames of 0.1 s: the 0.5 s load delay is five frames

// Settings, ADManager's static fields, the audio pause and the time scale are global, so the
// fixture sets them before each test and puts back what could leak into the next.
class AdsServiceTest : public test::EngineTest {
 protected:
  // The settings are saved before BaseSettings replaces them, so TearDown can restore what the
  // other tests expect.
  void SetUp() override {
    EngineTest::SetUp();
    saved_ = qe::Settings::Json();
    qe::Settings::Set(BaseSettings());
    ADManager::callbackOnMainThread = true;
    ADManager::mNextPlayAgainCount = 0;
    ADManager::coinReward = {};
    qe::AudioListener::SetPause(false);
    qe::Time::timeScale = 1.2f;
  }
  // coinReward is emptied because a test may leave callbacks in it that refer to its own local
  // variables, which are gone by now.
  void TearDown() override {
    EngineTest::TearDown();
    qe::Settings::Set(saved_);
    ADManager::callbackOnMainThread = true;
    ADManager::coinReward = {};
    qe::AudioListener::SetPause(false);
  }
  static nlohmann::json BaseSettings() {
    return {{"ads",
             {{"appId", "5001"},
              {"rewardedSlotId", "r-1"},
              {"bannerSlotId", "b-1"},
              {"splashSlotId", "s-1"},
              {"userId", "player"},
              {"loadDelaySeconds", 0.5},
              {"videoSeconds", 3},
              {"closeAfterSeconds", 1}}}};
  }
  /// A fresh world and settings inside one test (table rows).
  void Fresh() {
    // Clearing the world means each row must fetch ADManager::Instance() again; a pointer from the
    // row before must not be kept. The static fields are not reset here, so a row sets the ones it
    // needs.
    qe::World::Get().Clear();
    qe::Settings::Set(BaseSettings());
    qe::Time::timeScale = 1.2f;
  }
  void Run(int frames) { Frames(frames, kDt); }
  static bool Shown(const char* path) { return qe::World::Get().Find(path) != nullptr; }
  // Returns false when nothing is at the path, so a failed tap also proves that a control is not
  // there yet.
  static bool Tap(const char* path) {
    qe::GameObject* obj = qe::World::Get().Find(path);
    return obj && qe::EventSystem::Tap(*obj);
  }
  static nlohmann::json Sdk() { return platform::AdSdk::Get().DebugState(); }
  /// The service up with a ready video.
  ADManager* ReadyVideo() {
    // Five frames are exactly the 0.5 s load delay. Nothing is asserted here; a test that needs
    // the video checks for it itself.
    ADManager* m = ADManager::Instance();
    m->Init();
    m->LoadRewardAd();
    Run(5);
    return m;
  }

  test::LogCapture log_;
  nlohmann::json saved_;
};

TEST_F(AdsServiceTest, RewardedVideoLifeCycleHoldsTheGameWhileItShowsAndReleasesItOnClose) {
  ADManager* m = ADManager::Instance();
  m->Init();
  m->LoadRewardAd();
  EXPECT_STREQ(m->RewardState(), "loading");
  // Four frames make 0.4 s, just short of the delay; the fifth completes it.
  Run(4);
  EXPECT_FALSE(m->rewardAd) << "loads take the configured delay";
  Run(1);
  ASSERT_TRUE(m->rewardAd);
  EXPECT_STREQ(m->RewardState(), "ready");
  EXPECT_TRUE(log_.Contains("OnRewardVideoAdLoad info:  expireTimestamp="));
  EXPECT_TRUE(log_.Contains(",materialMetaIsFromPreload=true"));
  EXPECT_EQ(DesktopAds::PermissionRequests(), 1) << "the loader asks for the SDK's permissions on each use";

  // A second handle on the video, kept so that the test can call it after the service has dropped
  // its own.
  auto video = m->rewardAd;
  m->ShowRewardAd();
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f) << "the show callback must come from the frame loop, not the call";
  Run(1);
  EXPECT_STREQ(m->RewardState(), "showing");
  EXPECT_EQ(qe::Time::timeScale, 0.0f);
  EXPECT_TRUE(qe::AudioListener::pause());
  EXPECT_TRUE(Shown("AdOverlay/Video"));
  EXPECT_FALSE(Shown("AdOverlay/Video/Close")) << "the close control comes after a few seconds";
  EXPECT_FALSE(Tap("AdOverlay/Video/Close"));

  double gameTime = qe::Time::time;
  // Ten frames bring up the close control after 1 s but stay well inside the 3 s video, which is
  // why the close below counts as a skip.
  Run(10);
  EXPECT_EQ(qe::Time::time, gameTime) << "game time stands still while the video plays";
  ASSERT_TRUE(Tap("AdOverlay/Video/Close"));
  Run(1);
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
  EXPECT_FALSE(qe::AudioListener::pause());
  EXPECT_FALSE(m->rewardAd);
  EXPECT_STREQ(m->RewardState(), "empty");
  EXPECT_FALSE(Shown("AdOverlay/Video"));
  EXPECT_TRUE(log_.Contains("跳过")) << "closed before its end, the video was skipped";

  // The used video is released: it cannot be shown again.
  video->ShowRewardVideoAd();
  Run(1);
  EXPECT_FALSE(Shown("AdOverlay/Video"));

  m->LoadRewardAd();
  EXPECT_STREQ(m->RewardState(), "loading");
  Run(5);
  EXPECT_STREQ(m->RewardState(), "ready");
  EXPECT_NE(m->rewardAd, video);
  EXPECT_FALSE(log_.Contains("加载广告2")) << "nothing was ready to release";
}

// The rows separate the two effects of a close: the time scale goes to 1.2 whatever it was before,
// even 0, while the animation needs both a running match and a raised coin flag.
TEST_F(AdsServiceTest, ClosingResumesAt1Point2AndRunsTheCoinAnimationOnlyForTheCoinReward) {
  struct Case {
    const char* what;
    bool hasMatch;  // a match state is there to ask
    bool coinFlag;
    float scaleBefore;  // 0: asked from a panel that had stopped time
    int animations;
  };
  const Case cases[] = {
      {"coin reward", true, true, 1.2f, 1},
      {"another reward", true, false, 1.2f, 0},
      {"coin reward from a stopped panel", true, true, 0.0f, 1},
      {"no match running", false, false, 1.2f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    bool flag = c.coinFlag;
    int animations = 0;
    // A null pointer tells the service that there is no match to ask. Otherwise it gets the flag
    // itself, and lowers it on close.
    ADManager::coinReward.addCoinFlag = [&]() -> bool* { return c.hasMatch ? &flag : nullptr; };
    ADManager::coinReward.addcoinAni = [&] { ++animations; };
    ADManager* m = ReadyVideo();
    // Set only after the video is ready, since Fresh has just put the scale back to 1.2.
    qe::Time::timeScale = c.scaleBefore;
    m->ShowRewardAd();
    Run(2);
    std::string why;
    // Closes the video directly: after two frames the on-screen close control is not there yet.
    // The effects follow in the next frame, so the count is still 0 right after this call.
    ASSERT_TRUE(DesktopAds::CloseVideo(&why)) << why;
    EXPECT_EQ(animations, 0) << "nothing happens before the close callback";
    Run(1);
    EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
    EXPECT_FALSE(flag);
    EXPECT_EQ(animations, c.animations);
  }
}

TEST_F(AdsServiceTest, ASecondLoadWhileReadyReleasesTheReadyVideoAndLoadsANewOne) {
  ADManager* m = ReadyVideo();
  auto first = m->rewardAd;
  ASSERT_TRUE(first);
  m->LoadRewardAd();
  EXPECT_TRUE(log_.Contains("加载广告2"));
  EXPECT_FALSE(m->rewardAd);
  EXPECT_STREQ(m->RewardState(), "loading");
  Run(5);
  ASSERT_TRUE(m->rewardAd);
  EXPECT_NE(m->rewardAd, first);
  first->ShowRewardVideoAd();  // released: shows nothing
  Run(1);
  EXPECT_FALSE(Shown("AdOverlay/Video"));
  // A released video that still showed would have stopped time, so this catches a show callback
  // even without an overlay.
  EXPECT_NE(qe::Time::timeScale, 0.0f);
}

TEST_F(AdsServiceTest, AVideoLoadedWhileAnotherPlaysIsStillReadyAfterTheFirstCloses) {
  ADManager* m = ReadyVideo();
  m->ShowRewardAd();
  Run(1);
  m->LoadRewardAd();  // releases the one on screen, which plays on to its close
  // The load completes while the time scale is 0, so its delay must not be counted in game time.
  // Only about 0.6 s of the 3 s video has passed, so the first one is still playing.
  Run(5);
  auto fresh = m->rewardAd;
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(Shown("AdOverlay/Video"));
  std::string why;
  ASSERT_TRUE(DesktopAds::CloseVideo(&why)) << why;
  Run(1);
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
  EXPECT_EQ(m->rewardAd, fresh) << "the close of the old video must not release the new one";
  EXPECT_STREQ(m->RewardState(), "ready");
}

TEST_F(AdsServiceTest, FillFailuresTakeTheNoAdPaths) {
  struct Case {
    AdFormat format;
    bool bySetting;  // the setting, or the run-time switch
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {AdFormat::Rewarded, true, {"加载广告520001,no fill", "OnFullScreenError: no fill", "请先加载广告"}},
      {AdFormat::Rewarded, false, {"加载广告520001,no fill", "OnFullScreenError: no fill", "请先加载广告"}},
      {AdFormat::Banner, false, {"onExpressAdError: no fill", "请先加载广告"}},
      {AdFormat::Splash,
       true,
       {"splash load OnSplashLoadFail:20001:no fill (desktop stand-in: splash fill is off) on main thread: True"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(platform::AdFormatName(c.format)) + (c.bySetting ? " by setting" : " at run time"));
    Fresh();
    if (c.bySetting)
      qe::Settings::Override(std::string("ads.fill.") + platform::AdFormatName(c.format), "false");
    else
      DesktopAds::SetFill(c.format, false);
    // A capture for this row alone: the two rewarded rows expect the same lines, and the fixture's
    // log would let the first row satisfy the second.
    test::LogCapture log;
    ADManager* m = ADManager::Instance();
    m->Init();
    switch (c.format) {
      case AdFormat::Rewarded:
        m->LoadRewardAd();
        break;
      case AdFormat::Banner:
        m->LoadExpressBannerAd();
        break;
      case AdFormat::Splash:
        m->LoadSplashAd();
        break;
    }
    // One frame more than the load delay, so the failure has been delivered before anything is
    // shown. The splash has no show call below because it appears by itself once loaded.
    Run(6);
    if (c.format == AdFormat::Rewarded) m->ShowRewardAd();
    if (c.format == AdFormat::Banner) m->ShowExpressBannerAd();
    Run(1);
    for (auto& line : c.lines) EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_FALSE(m->rewardAd);
    EXPECT_STREQ(m->RewardState(), "empty");
    EXPECT_FALSE(m->mExpressBannerAd);
    EXPECT_FALSE(m->splashAd);
    EXPECT_FALSE(Shown("AdOverlay/Video") || Shown("AdOverlay/Banner") || Shown("AdOverlay/Splash"));
    EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);

    // No retry by the service; the next caller-driven load fills again.
    DesktopAds::SetFill(c.format, true);
    // Twice the load delay, so a retry would have delivered its ad by now. In the row that turned
    // fill off by setting, the load after this also shows that the run-time switch overrides the
    // setting.
    Run(10);
    EXPECT_FALSE(m->rewardAd);
    if (c.format == AdFormat::Rewarded) {
      m->LoadRewardAd();
      Run(5);
      EXPECT_TRUE(m->rewardAd);
    }
  }
}

TEST_F(AdsServiceTest, BannerLoadsShowsAlongTheBottomRotatesEvery45sAndGoesOnNotInterested) {
  ADManager* m = ADManager::Instance();
  m->Init();
  m->ShowExpressBannerAd();
  EXPECT_TRUE(log_.Contains("请先加载广告"));
  m->LoadExpressBannerAd();
  EXPECT_TRUE(log_.Contains("轮播时间--45"));
  Run(5);
  ASSERT_TRUE(m->mExpressBannerAd) << "the first ad of a banner load is the banner";
  // An exact count, so any further error-level line up to this point fails the test too.
  EXPECT_EQ(log_.Count(qe::LogLevel::Error), 2u) << "\"请先加载广告\" and the error-level \"OnExpressAdLoad\"";
  m->ShowExpressBannerAd();
  Run(1);
  EXPECT_TRUE(Shown("AdOverlay/Banner"));
  EXPECT_TRUE(log_.Contains("express OnAdViewRenderSucc,type:1"));
  EXPECT_EQ(Sdk()["banner"]["creative"], 0);
  // With the frame after the show this makes 449 frames, 44.9 s; the next two reach 45.1 s.
  // Stopping one frame either side of 45 s keeps rounding in the summed steps from deciding the
  // result. The time runs from the show: counted from the load it would already be past 45 s.
  Run(448);
  EXPECT_EQ(Sdk()["banner"]["creative"], 0);
  Run(2);
  EXPECT_EQ(Sdk()["banner"]["creative"], 1) << "a new creative every 45 s";

  // Cancel keeps it; a reason removes it and clears the field.
  ASSERT_TRUE(Tap("AdOverlay/Banner/Dislike"));
  Run(1);
  EXPECT_TRUE(log_.Contains("express dislike OnShow"));
  ASSERT_TRUE(Tap("AdOverlay/Banner/Menu/Cancel"));
  Run(1);
  EXPECT_TRUE(log_.Contains("express dislike OnCancel"));
  EXPECT_TRUE(Shown("AdOverlay/Banner"));
  EXPECT_TRUE(m->mExpressBannerAd);
  ASSERT_TRUE(Tap("AdOverlay/Banner/Dislike"));
  Run(1);
  ASSERT_TRUE(Tap("AdOverlay/Banner/Menu/Reason0"));
  Run(2);
  EXPECT_TRUE(log_.Contains("express dislike OnSelected:不感兴趣"));
  EXPECT_FALSE(m->mExpressBannerAd);
  EXPECT_FALSE(Shown("AdOverlay/Banner"));
  EXPECT_TRUE(log_.Contains("express onAdRemoved,type:1"));
}

// Init is not called here, so this also covers a banner load without it. The field empties at
// once, while the overlay is checked a frame later.
TEST_F(AdsServiceTest, ReloadingTheBannerReleasesTheOneOnScreen) {
  ADManager* m = ADManager::Instance();
  m->LoadExpressBannerAd();
  Run(5);
  m->ShowExpressBannerAd();
  Run(1);
  auto old = m->mExpressBannerAd;
  m->LoadExpressBannerAd();  // a new game scene
  EXPECT_FALSE(m->mExpressBannerAd);
  Run(1);
  EXPECT_FALSE(Shown("AdOverlay/Banner"));
  Run(5);
  ASSERT_TRUE(m->mExpressBannerAd);
  EXPECT_NE(m->mExpressBannerAd, old);
}

// The step count is a whole-number division by 600, at least 1. So 540 gives 1 x 150, 1174 gives 1
// x 150, 1175 still has one step but at 90, 1200 gives 2 x 90 = 180 and 1800 gives 3 x 90 = 270.
TEST(AdsBannerSize, AcceptedExpressSizeFollowsTheScreenWidth) {
  struct Case {
    int screen;
    float width;
  };
  // 150 per whole 600 px below 1175 px, 90 per 600 px from there; a narrow window still asks
  // for one step rather than a banner of no width.
  const Case cases[] = {{540, 150}, {600, 150}, {1080, 150}, {1174, 150}, {1175, 90}, {1200, 180}, {1800, 270}};
  for (const Case& c : cases) {
    // Starting from -1 makes an output that was never written fail the checks.
    float w = -1, h = -1;
    ADManager::BannerExpressSize(c.screen, &w, &h);
    EXPECT_EQ(w, c.width) << c.screen;
    EXPECT_EQ(h, static_cast<float>(c.screen)) << c.screen;
  }
}

// Type 4 is the download type here: its splash survives the click and goes only with the
// countdown, while types 3 and 2 go on the click itself.
TEST_F(AdsServiceTest, AClickedSplashStaysOnlyWhenItIsADownloadAd) {
  struct Case {
    int type;
    bool staysAfterClick;
  };
  for (const Case& c : {Case{4, true}, Case{3, false}, Case{2, false}}) {
    SCOPED_TRACE(c.type);
    Fresh();
    qe::Settings::Override("ads.splashInteractionType", std::to_string(c.type));
    test::LogCapture log;
    ADManager* m = ADManager::Instance();
    m->Init();
    m->LoadSplashAd();
    Run(6);
    ASSERT_TRUE(Shown("AdOverlay/Splash"));
    EXPECT_TRUE(m->splashAd);
    EXPECT_TRUE(log.Contains("splash load OnRenderSuccess:  on main thread: True"));
    EXPECT_TRUE(log.Contains("splash Ad OnAdDidShow  on main thread: True"));
    // Compares two truth values, so the line must appear for type 4 and must be absent for the
    // others.
    EXPECT_EQ(log.Contains("splash is download type "), c.type == 4);
    ASSERT_TRUE(Tap("AdOverlay/Splash/Body"));
    Run(1);
    EXPECT_TRUE(log.Contains("splash Ad OnAdClicked type " + std::to_string(c.type) + "   on main thread: True"));
    EXPECT_EQ(Shown("AdOverlay/Splash"), c.staysAfterClick);
    // The three-second countdown closes any splash still up.
    Run(30);
    EXPECT_FALSE(Shown("AdOverlay/Splash"));
    if (c.staysAfterClick) {
      EXPECT_TRUE(log.Contains("OnAdClose tpye = 4"));
    }
  }
}

TEST_F(AdsServiceTest, SplashRemovalOffTheMainThreadIsSkipped) {
  ADManager* m = ADManager::Instance();
  m->Init();
  m->LoadSplashAd();
  Run(6);
  ASSERT_TRUE(Shown("AdOverlay/Splash"));
  // Joined at once, so the call has finished before the next frame and nothing runs beside the
  // frame loop. The attempt is logged but the splash stays.
  std::thread([m] { m->RemoveSplashAd(); }).join();
  Run(1);
  EXPECT_TRUE(log_.Contains("Destory Splash  on main thread: False"));
  EXPECT_TRUE(Shown("AdOverlay/Splash"));

  // Callbacks routed off the main thread: the click cannot take the splash down either.
  m->OnCallbackThreadChange(false);
  m->LoadExpressSplashAd();
  Run(6);
  // With callbacks on the main thread a type 3 click would take the splash down, as the table test
  // above shows; here the same click leaves it up.
  ASSERT_TRUE(Tap("AdOverlay/Splash/Body"));
  Run(1);
  EXPECT_TRUE(log_.Contains("splash Ad OnAdClicked type 3   on main thread: False"));
  EXPECT_TRUE(Shown("AdOverlay/Splash"));

  // Only the callbacks were routed away. This direct call still comes from the main thread, so it
  // does remove the splash.
  m->RemoveSplashAd();
  Run(1);
  EXPECT_TRUE(log_.Contains("Destory Splash  on main thread: True"));
  EXPECT_FALSE(Shown("AdOverlay/Splash"));
}

TEST_F(AdsServiceTest, ASplashSlowerThanItsTimeOutFailsAndTheStartGoesOnWithout) {
  qe::Settings::Override("ads.loadDelaySeconds", "4");
  ADManager* m = ADManager::Instance();
  m->Init();
  m->LoadSplashAd();
  m->LoadExpressSplashAd();
  // 4.5 s is past both the 3000 ms time-out and the 4 s load, so an ad that arrived late and was
  // shown anyway would be caught.
  Run(45);
  EXPECT_TRUE(
      log_.Contains("splash load OnSplashLoadFail:40029:splash load timed out after 3000 ms on main thread: True"));
  EXPECT_FALSE(m->splashAd);
  EXPECT_FALSE(Shown("AdOverlay/Splash"));
}

TEST_F(AdsServiceTest, PlayAgainOfferNamesCoinsAndTheCount) {
  ads::RewardAdPlayAgainController controller;
  platform::PlayAgainOffer offer;
  controller.GetPlayAgainCondition(3, [&](const platform::PlayAgainOffer& o) { offer = o; });
  EXPECT_TRUE(offer.isPlayAgain);
  EXPECT_EQ(offer.rewardName, "金币");
  EXPECT_EQ(offer.rewardCount, "3个");
  EXPECT_EQ(ADManager::mNextPlayAgainCount, 3);
  EXPECT_TRUE(log_.Contains("Reward GetPlayAgainCondition"));
  // The count is stored even when there is nobody to answer, so it drops from 3 to 1.
  controller.GetPlayAgainCondition(1, nullptr);  // no callback: nothing to answer
  EXPECT_EQ(ADManager::mNextPlayAgainCount, 1);
}

TEST_F(AdsServiceTest, AWatchedVideoOffersAnotherWhoseEventsAreOnlyLogged) {
  ADManager* m = ReadyVideo();
  m->ShowRewardAd();
  // One frame to show, thirty to play 3 s, and one to spare. Played to its end, the video leaves
  // no skip line, unlike the early close in the life cycle test.
  Run(32);  // past the 3-second video
  EXPECT_FALSE(log_.Contains("跳过"));
  ASSERT_TRUE(Shown("AdOverlay/Video/Again")) << "the end card offers another video";
  EXPECT_EQ(ADManager::mNextPlayAgainCount, 1);
  ASSERT_TRUE(Tap("AdOverlay/Video/Again"));
  Run(32);
  EXPECT_TRUE(log_.Contains("奖励到达:True,1,奖励,0,0"));
  EXPECT_TRUE(log_.Contains("再来一次事件:True,0,奖励,1"));
  EXPECT_EQ(qe::Time::timeScale, 0.0f) << "the game stays held through the extra video";
  ASSERT_TRUE(Tap("AdOverlay/Video/Close"));
  Run(1);
  EXPECT_TRUE(log_.Contains("OnAdClose"));
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
  EXPECT_FALSE(m->rewardAd);
}

TEST_F(AdsServiceTest, TheServiceIsFoundOrCreatedOnceAndSurvivesSceneLoads) {
  // Neither scene holds an ADManager, so the one found after the second load must be the object
  // created during the first.
  qe::World::Get().RegisterScene(901, "ads-a", [] { qe::GameObject::Create("Board"); });
  qe::World::Get().RegisterScene(902, "ads-b", [] { qe::GameObject::Create("Board"); });
  qe::World::Get().LoadScene(901);
  ADManager* m = ADManager::Instance();
  EXPECT_EQ(m->gameObject()->name(), "ADManager");
  EXPECT_EQ(ADManager::Instance(), m);
  m->Init();
  m->LoadRewardAd();
  Run(5);
  EXPECT_TRUE(log_.Contains("广告初始化True,msgdesktop stand-in ready"));
  ASSERT_TRUE(m->rewardAd);
  qe::World::Get().LoadScene(902);
  Run(1);
  EXPECT_EQ(ADManager::Instance(), m);
  EXPECT_TRUE(m->rewardAd) << "the ready video survives the scene load";
  // Exactly one: a second service would hold its own ad and overlay state.
  EXPECT_EQ(qe::World::Get().FindObjectsOfType<ADManager>().size(), 1u);
  m->ShowRewardAd();
  Run(1);
  EXPECT_TRUE(Shown("AdOverlay/Video")) << "the overlay survives too";
}

TEST_F(AdsServiceTest, BadSettingsAreSaidOnceAndTheAdTakesItsDocumentedPath) {
  // Three faults at once: a delay that is text, no app id, and a slot id that is a number. Each
  // has its own message, and the missing app id makes Init report False without stopping the later
  // load.
  qe::Settings::Set([] {
    auto j = BaseSettings();
    j["ads"]["loadDelaySeconds"] = "soon";
    j["ads"].erase("appId");
    j["ads"]["rewardedSlotId"] = 7;
    return j;
  }());
  ADManager* m = ADManager::Instance();
  m->Init();
  m->LoadRewardAd();
  // Two frames are enough because an empty slot id fails without waiting for the load delay.
  Run(2);
  EXPECT_TRUE(log_.Contains("ads: setting ads.rewardedSlotId is missing or not text; that ad cannot load"));
  EXPECT_TRUE(log_.Contains("OnFullScreenError: the rewarded-video slot id is empty"));
  EXPECT_TRUE(log_.Contains("广告初始化False,msg"));
  EXPECT_STREQ(m->RewardState(), "empty");

  qe::Settings::Override("ads.rewardedSlotId", "r-2");
  m->adSlot.reset();  // the slot is built once; a new one picks the fixed id up
  m->LoadRewardAd();
  Run(1);
  EXPECT_TRUE(log_.Contains("ads: setting ads.loadDelaySeconds must be a number of seconds >= 0; using 1"));
  // With the frame above this is 0.9 s, short of the 1 s fallback; two more frames make 1.1 s.
  Run(8);
  EXPECT_FALSE(m->rewardAd) << "the fallback delay is 1 s";
  Run(2);
  EXPECT_TRUE(m->rewardAd);
}

}  // namespace
