/*
 * Loads rewarded videos, an express banner and splash ads through the ad SDK and holds them for
 * the game. A load fills an AdSlot, sends it with a listener and returns; the listener later
 * stores the ad in the ADManager, where a Show call finds it. The splash has no Show call: its
 * listener puts it up once it has rendered. Listeners hold a Ref to the service and test it before
 * use, because a reply can outlive the service. Init has to come before the loads and
 * RemoveSplashAd, as it starts the SDK and records the main thread.
 */
#include "ads/ADManager.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "engine/Audio.h"
#include "engine/Camera.h"
#include "engine/Diagnostics.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/World.h"

namespace ads {
namespace {

using platform::AdSdk;

const char* B(bool v) { return v ? "True" : "False"; }

// Stream formatting drops trailing zeros: 0.5 gives "0.5", where std::to_string would give
// "0.500000".
std::string Num(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Slot ids and the app id are settings; a missing one is said once and its ad cannot load.
std::string IdSetting(const char* path) {
  std::string value = qe::Settings::GetString(path);
  if (value.empty()) {
    // The set outlives the call, so a path warns at its first miss and stays quiet when later
    // loads ask again.
    static std::set<std::string> warned;
    if (warned.insert(path).second)
      qe::Log::Warn(std::string("ads: setting ") + path + " is missing or not text; that ad cannot load");
  }
  return value;
}

// Sound goes quiet while a video plays and comes back when it closes.
void PauseAudio(bool paused) { qe::AudioListener::SetPause(paused); }

// Reads instance directly, because Instance() would create a service just to describe it; with
// none, the rewarded state is "empty" and no banner counts as loaded.
nlohmann::json DumpSection() {
  nlohmann::json j;
  ADManager* m = ADManager::instance.get();
  j["rewarded"] = m ? m->RewardState() : "empty";
  j["bannerLoaded"] = m && m->mExpressBannerAd != nullptr;
  j["sdk"] = AdSdk::Get().DebugState();
  // The null test has to come first: on a null value nlohmann's non-const operator[] would turn
  // sdk into an object, and the dump would no longer show that it was null.
  j["bannerShown"] = !j["sdk"].is_null() && !j["sdk"]["banner"].is_null();
  j["splashShown"] = !j["sdk"].is_null() && !j["sdk"]["splash"].is_null();
  return j;
}

}  // namespace

// Until Init has run, mainThreadId is a default id that matches no running thread, so this is
// false everywhere.
bool OnMainThread() { return std::this_thread::get_id() == ADManager::mainThreadId; }

// Access -------------------------------------------------------------------------------------

ADManager* ADManager::Instance() {
  if (ADManager* m = instance.get()) return m;
  // A service already in the scene is adopted before a new one is considered, so asking early does
  // not make a second.
  if (ADManager* m = qe::World::Get().FindObjectOfType<ADManager>()) {
    instance = m;
    return m;
  }
  auto* obj = qe::GameObject::Create("ADManager");
  obj->DontDestroyOnLoad();
  ADManager* m = obj->AddComponent<ADManager>();
  instance = m;
  return m;
}

void ADManager::Awake() {
  // A second service (a scene that carries one) must not orphan the surviving one and its video.
  if (!instance) instance = this;
  // Pixel counts stand in for dp until InitScreenSize divides them by the display density.
  mSplashExpressWidthDp = qe::Camera::viewWidth;
  mSplashExpressHeightDp = qe::Camera::viewHeight;
  qe::Diagnostics::AddDumpSection("ads", DumpSection);
}

void ADManager::Init() {
  gameObject()->DontDestroyOnLoad();
  // Whichever thread calls Init becomes the one OnMainThread compares with, so the call belongs on
  // the main thread.
  mainThreadId = std::this_thread::get_id();
  platform::AdSdkConfig config{IdSetting("ads.appId"), "Quillo"};
  // The result is only logged: it changes no state, and no load here waits for it.
  AdSdk::Get().Init(config, [](bool success, const std::string& message) {
    qe::Log::Info(std::string("广告初始化") + B(success) + ",msg" + message);
  });
}

// The flag is read when a load is sent or a listener registered; a toggle does not register
// existing listeners again.
void ADManager::OnCallbackThreadChange(bool isOn) { callbackOnMainThread = isOn; }

platform::AndroidObject ADManager::GetActivity() {
  // A null activity is not kept as the answer: the next call asks the SDK again.
  if (!activity) activity = AdSdk::Get().GetCurrentActivity();
  return activity;
}

std::shared_ptr<platform::SplashAdManager> ADManager::GetSplashAdManager() {
  if (!mSplashAdManager) mSplashAdManager = AdSdk::Get().GetSplashAdManager();
  return mSplashAdManager;
}

std::shared_ptr<platform::NativeAdManager> ADManager::GetNativeAdManager() {
  if (!mNativeAdManager) mNativeAdManager = AdSdk::Get().GetNativeAdManager();
  return mNativeAdManager;
}

// The AdNative is created once and shared by the rewarded, banner and splash loads, while the
// permission request is repeated before each of them.
std::shared_ptr<platform::AdNative> ADManager::GetAdNative() {
  if (!adNative) {
    qe::Log::Info("加载广告adNative");
    adNative = AdSdk::Get().CreateAdNative();
  }
  AdSdk::Get().RequestPermissionIfNecessary();
  return adNative;
}

// The order of the tests matters: rewardAd stays set during playback, so testing it first would
// report "ready" for a video that is showing.
const char* ADManager::RewardState() const {
  if (rewardShowing_) return "showing";
  if (rewardAd) return "ready";
  if (pendingRewardLoads_ > 0) return "loading";
  return "empty";
}

// Rewarded video -----------------------------------------------------------------------------

void ADManager::LoadRewardAd() {
  // No collection to ask for: SDK handles are reference counted and go when released.
  if (rewardAd) {
    qe::Log::Info("加载广告2");
    // From here until the new video arrives rewardAd is null, and ShowRewardAd only logs its
    // error.
    rewardAd->Dispose();
    rewardAd.reset();
  }
  // Built at the first load and reused, so later changes to these settings do not reach it; the
  // banner and splash slots are built anew for each load.
  if (!adSlot) {
    adSlot = std::make_unique<platform::AdSlot>();
    adSlot->codeId = IdSetting("ads.rewardedSlotId");
    adSlot->supportDeepLink = true;
    adSlot->userId = qe::Settings::GetString("ads.userId");
    adSlot->orientation = platform::AdOrientation::Horizontal;
    adSlot->adLoadType = platform::AdLoadType::Preload;
  }
  // A count and not a flag, since loads can overlap. It goes up before the request is sent, so
  // even an immediate reply finds its own load to subtract.
  ++pendingRewardLoads_;
  GetAdNative()->LoadRewardVideoAd(*adSlot, std::make_shared<ToRewardVideoAdListener>(this), callbackOnMainThread);
}

void ADManager::ShowRewardAd() {
  if (!rewardAd) {
    qe::Log::Error("请先加载广告");
    return;
  }
  rewardAd->ShowRewardVideoAd();
}

ToRewardVideoAdListener::ToRewardVideoAdListener(ADManager* example) : example(example) {}

void ToRewardVideoAdListener::OnError(int code, const std::string& message) {
  // A failed load leaves rewardAd alone, so a video from another load stays ready. The clamp
  // matters: at -1 the next load would only bring the count to 0, and RewardState would say
  // "empty" while it loads.
  if (ADManager* m = example.get()) m->pendingRewardLoads_ = std::max(0, m->pendingRewardLoads_ - 1);
  qe::Log::Info("加载广告5" + std::to_string(code) + "," + message);
  qe::Log::Error("OnFullScreenError: " + message);
}

void ToRewardVideoAdListener::OnRewardVideoAdLoad(std::shared_ptr<platform::RewardVideoAd> ad) {
  ADManager* m = example.get();
  if (!ad) return;
  if (!m) {
    ad->Dispose();  // the service is gone; nobody can show it
    return;
  }
  m->pendingRewardLoads_ = std::max(0, m->pendingRewardLoads_ - 1);
  auto info = ad->GetMediaExtraInfo();
  auto field = [&](const char* key) {
    auto it = info.find(key);
    return it == info.end() ? std::string("(none)") : it->second;
  };
  qe::Log::Info("OnRewardVideoAdLoad info:  expireTimestamp=" + field("expireTimestamp") +
                ",materialMetaIsFromPreload=" + field("materialMetaIsFromPreload"));
  // Read once, so this video's listeners are all registered with the same choice.
  bool main = ADManager::callbackOnMainThread;
  // The listener keeps the video as a weak_ptr; a shared_ptr in a listener that the video itself
  // holds would keep both alive for good.
  ad->SetRewardAdInteractionListener(std::make_shared<RewardAdInteractionListener>(m, ad), main);
  ad->SetAgainRewardAdInteractionListener(std::make_shared<RewardAgainAdInteractionListener>(), main);
  ad->SetDownloadListener(std::make_shared<AppDownloadListener>(), main);
  ad->SetRewardPlayAgainController(std::make_shared<RewardAdPlayAgainController>(), true);
  // Two loads in flight: the later video takes the place of the earlier one, which is released.
  if (m->rewardAd && m->rewardAd != ad) m->rewardAd->Dispose();
  // Stored last, with the listeners in place, because from here on ShowRewardAd can play it.
  m->rewardAd = std::move(ad);
}

void ToRewardVideoAdListener::OnExpressRewardVideoAdLoad(std::shared_ptr<platform::RewardVideoAd>) {
  qe::Log::Info("加载广告6");
}

RewardAdInteractionListener::RewardAdInteractionListener(ADManager* example, std::weak_ptr<platform::RewardVideoAd> ad)
    : example(example), ad(std::move(ad)) {}

void RewardAdInteractionListener::OnAdShow() {
  // Only the state needs the service; sound and game time stop without it too.
  if (ADManager* m = example.get()) m->rewardShowing_ = true;
  PauseAudio(true);
  qe::Time::timeScale = 0;
}

void RewardAdInteractionListener::OnAdClose() {
  // Sound and time come back before the service is checked, so the game runs on even if the
  // service has gone. The scale is a fixed value, not the one in force before the video.
  PauseAudio(false);
  qe::Time::timeScale = 1.2f;
  // Either function of the hook may be unset, and the flag pointer may be null. The flag is
  // cleared before the animation starts, so one reward plays it once.
  if (auto& hook = ADManager::coinReward; hook.addCoinFlag) {
    bool* flag = hook.addCoinFlag();
    if (flag && *flag) {
      *flag = false;
      if (hook.addcoinAni) hook.addcoinAni();
    }
  }
  ADManager* m = example.get();
  if (!m) return;
  m->rewardShowing_ = false;
  // Only the video that closed is released: a newer one loaded meanwhile stays ready.
  if (m->rewardAd && m->rewardAd == ad.lock()) {
    // If video A closes after B took its place, lock() gives A or null; neither equals B, so this
    // branch is skipped and B stays.
    m->rewardAd->Dispose();
    m->rewardAd.reset();
  }
}

void RewardAdInteractionListener::OnVideoSkip() { qe::Log::Info("跳过"); }

void RewardAgainAdInteractionListener::OnAdClose() { qe::Log::Info("OnAdClose"); }

void RewardAgainAdInteractionListener::OnVideoError() { qe::Log::Info("加载广告7"); }

void RewardAgainAdInteractionListener::OnRewardVerify(bool rewardVerify, int rewardAmount,
                                                      const std::string& rewardName, int rewardType,
                                                      float proposeValue) {
  qe::Log::Info(std::string("奖励到达:") + B(rewardVerify) + "," + std::to_string(rewardAmount) + "," + rewardName +
                "," + std::to_string(rewardType) + "," + Num(proposeValue));
}

void RewardAgainAdInteractionListener::OnRewardArrived(bool isRewardValid, int rewardType,
                                                       const std::string& rewardName, int rewardAmount) {
  qe::Log::Info(std::string("再来一次事件:") + B(isRewardValid) + "," + std::to_string(rewardType) + "," + rewardName +
                "," + std::to_string(rewardAmount));
}

void RewardAdPlayAgainController::GetPlayAgainCondition(int nextPlayAgainCount,
                                                        std::function<void(const platform::PlayAgainOffer&)> callback) {
  qe::Log::Info("Reward GetPlayAgainCondition");
  ADManager::mNextPlayAgainCount = nextPlayAgainCount;
  // The offer's text repeats the count, so 2 gives "2个". The test is needed because calling an
  // empty std::function throws.
  if (callback) callback({true, "金币", std::to_string(nextPlayAgainCount) + "个"});
}

// Express banner -----------------------------------------------------------------------------

void ADManager::BannerExpressSize(int screenWidth, float* width, float* height) {
  // The width is this base times the whole 600-pixel steps in the screen: 1080 gives 150 * 1 =
  // 150, 1175 gives 90 * 1 = 90, and 1920 gives 90 * 3 = 270.
  float f = screenWidth < 1175 ? 150.0f : 90.0f;
  // Below 600 pixels the whole-number ratio is 0, which asks for a banner of no width at all.
  int ratio = std::max(1, screenWidth / 600);
  *width = f * static_cast<float>(ratio);
  *height = static_cast<float>(screenWidth);
}

void ADManager::LoadExpressBannerAd() {
  if (mExpressBannerAd) {
    // The old banner goes before the request is sent, so mExpressBannerAd is null until
    // OnExpressAdLoad fills it, and stays null if the load fails.
    mExpressBannerAd->Dispose();
    mExpressBannerAd.reset();
  }
  // This 45 is separate from the interval set in ShowExpressBannerAd; change the two together.
  qe::Log::Debug(std::string("轮播时间--") + "45");
  platform::AdSlot slot;
  slot.codeId = IdSetting("ads.bannerSlotId");
  slot.hasExpressSize = true;
  BannerExpressSize(qe::Camera::viewWidth, &slot.expressViewWidth, &slot.expressViewHeight);
  slot.supportDeepLink = true;
  slot.imageWidth = 1080;
  slot.imageHeight = 1920;
  slot.adCount = 1;
  slot.orientation = platform::AdOrientation::Horizontal;
  // The 1 marks a banner load; with another value ExpressAdListener would release every ad it
  // receives.
  GetAdNative()->LoadExpressBannerAd(slot, std::make_shared<ExpressAdListener>(this, 1), callbackOnMainThread);
}

void ADManager::ShowExpressBannerAd() {
  if (!mExpressBannerAd) {
    qe::Log::Error("请先加载广告");
    return;
  }
  // The interval is in milliseconds, so 45 s is passed as 45000.
  mExpressBannerAd->SetSlideIntervalTime(45 * 1000);
  mExpressBannerAd->SetDownloadListener(std::make_shared<AppDownloadListener>(), true);
  GetNativeAdManager()->ShowExpressBannerAd(GetActivity(), mExpressBannerAd,
                                            std::make_shared<ExpressAdInteractionListener>(this, 1),
                                            std::make_shared<ExpressAdDislikeCallback>(this, 1), true);
}

ExpressAdListener::ExpressAdListener(ADManager* example, int type) : example(example), type(type) {}

void ExpressAdListener::OnError(int, const std::string& message) { qe::Log::Error("onExpressAdError: " + message); }

void ExpressAdListener::OnExpressAdLoad(std::vector<std::shared_ptr<platform::ExpressAd>> ads) {
  qe::Log::Error("OnExpressAdLoad");
  ADManager* m = example.get();
  // The banner the rest of the service shows is the first ad of a banner load; the others
  // (and everything of a feed load, which the game never asks for) are released.
  size_t kept = 0;
  if (m && type == 1 && !ads.empty() && ads[0]) {
    // If the SDK hands over the ad already held, disposing it here would release the very banner
    // being kept.
    if (m->mExpressBannerAd && m->mExpressBannerAd != ads[0]) m->mExpressBannerAd->Dispose();
    m->mExpressBannerAd = ads[0];
    kept = 1;
  }
  // Three ads from a banner load leave kept at 1, so ads[1] and ads[2] are released; with the
  // service gone it is 0 and all three go.
  for (size_t i = kept; i < ads.size(); ++i)
    if (ads[i]) ads[i]->Dispose();
}

ExpressAdInteractionListener::ExpressAdInteractionListener(ADManager* example, int type)
    : example(example), type(type) {}

void ExpressAdInteractionListener::OnAdViewRenderSucc(platform::ExpressAd*, float, float) {
  qe::Log::Info("express OnAdViewRenderSucc,type:" + std::to_string(type));
}
void ExpressAdInteractionListener::OnAdViewRenderError(platform::ExpressAd*, int, const std::string&) {
  qe::Log::Info("express OnAdViewRenderError,type:" + std::to_string(type));
}
void ExpressAdInteractionListener::OnAdShow(platform::ExpressAd*) {
  qe::Log::Info("express OnAdShow,type:" + std::to_string(type));
}
void ExpressAdInteractionListener::OnAdClicked(platform::ExpressAd*) {
  qe::Log::Info("express OnAdClicked,type:" + std::to_string(type));
}
// Closing leaves mExpressBannerAd set; the dislike choice or the next banner load clears it.
void ExpressAdInteractionListener::OnAdClose(platform::ExpressAd*) {
  qe::Log::Info("express OnAdClose,type:" + std::to_string(type));
}
void ExpressAdInteractionListener::onAdRemoved(platform::ExpressAd*) {
  qe::Log::Info("express onAdRemoved,type:" + std::to_string(type));
}

ExpressAdDislikeCallback::ExpressAdDislikeCallback(ADManager* example, int type) : example(example), type(type) {}

void ExpressAdDislikeCallback::OnShow() { qe::Log::Info("express dislike OnShow"); }
void ExpressAdDislikeCallback::OnCancel() { qe::Log::Info("express dislike OnCancel"); }

void ExpressAdDislikeCallback::OnSelected(int, const std::string& reason, bool) {
  qe::Log::Error("express dislike OnSelected:" + reason);
  ADManager* m = example.get();
  if (!m) return;
  // A reference, so that reset() below clears the service's own field and not a copy.
  auto& ad = type == 1 ? m->mExpressBannerAd : m->mExpressFeedad;
  if (ad) {
    m->GetNativeAdManager()->DestroyExpressAd(ad);
    ad.reset();
  }
}

// Splash -------------------------------------------------------------------------------------

void ADManager::InitScreenSize() {
  float density = AdSdk::Get().GetDisplayDensity(GetActivity());
  // Written as a negation so that NaN is caught along with 0 and negative values before the
  // division.
  if (!(density > 0)) {
    qe::Log::Warn("ads: the display density is not positive; counting 1 pixel per dp");
    density = 1;
  }
  // Adding 0.5 before the cast rounds to the nearest dp: 1080 pixels at density 2.75 are 392.7,
  // which gives 393.
  mSplashExpressWidthDp = static_cast<int>(qe::Camera::viewWidth / density + 0.5f);
  mSplashExpressHeightDp = static_cast<int>(qe::Camera::viewHeight / density + 0.5f);
}

// Reads the dp fields, so InitScreenSize has to run first. The view is given twice, in dp as the
// express size and in pixels as the image size.
platform::AdSlot ADManager::SplashSlot() const {
  platform::AdSlot slot;
  slot.codeId = IdSetting("ads.splashSlotId");
  slot.hasExpressSize = true;
  slot.expressViewWidth = static_cast<float>(mSplashExpressWidthDp);
  slot.expressViewHeight = static_cast<float>(mSplashExpressHeightDp);
  slot.imageWidth = qe::Camera::viewWidth;
  slot.imageHeight = qe::Camera::viewHeight;
  return slot;
}

// The getters also fill the cached activity and manager that RemoveSplashAd depends on; the
// listener takes both along to show the splash itself.
void ADManager::RequestSplash(const platform::AdSlot& slot) {
  auto loader = GetAdNative();
  auto act = GetActivity();
  auto manager = GetSplashAdManager();
  loader->LoadSplashAd(slot, std::make_shared<SplashAdListener>(this, act, manager), SPLASH_TIME_OUT,
                       callbackOnMainThread);
}

void ADManager::LoadSplashAd() {
  InitScreenSize();
  RequestSplash(SplashSlot());
}

// Sends the same request as LoadSplashAd; the log line is the only difference.
void ADManager::LoadExpressSplashAd() {
  InitScreenSize();
  qe::Log::Info("splash screen size: " + std::to_string(qe::Camera::viewWidth) + "x" +
                std::to_string(qe::Camera::viewHeight));
  RequestSplash(SplashSlot());
}

// Works from the cached fields and not the getters, so it does nothing while either the activity
// or the splash manager has yet to be fetched.
void ADManager::RemoveSplashAd() {
  qe::Log::Info(std::string("Destory Splash  on main thread: ") + B(OnMainThread()));
  // The view belongs to the UI thread; from any other thread it stays.
  if (mSplashAdManager && activity && OnMainThread()) {
    mSplashAdManager->destorySplashView(activity);
  }
}

SplashAdListener::SplashAdListener(ADManager* example, platform::AndroidObject activity,
                                   std::shared_ptr<platform::SplashAdManager> splashAdManager)
    : example(example), activity(std::move(activity)), splashAdManager(std::move(splashAdManager)) {}

void SplashAdListener::OnSplashLoadSuccess() { qe::Log::Info("OnSplashLoadSuccess"); }

void SplashAdListener::OnSplashLoadFail(int code, const std::string& message) {
  qe::Log::Info("splash load OnSplashLoadFail:" + std::to_string(code) + ":" + message +
                " on main thread: " + B(OnMainThread()));
  if (ADManager* m = example.get(); m && m->splashAd) {
    m->splashAd->Dispose();
    m->splashAd.reset();
  }
}

// The splash goes up here and not in OnSplashLoadSuccess, which only logs.
void SplashAdListener::OnSplashRenderSuccess(std::shared_ptr<platform::SplashAd> ad) {
  qe::Log::Info("OnSplashRenderSuccess");
  ADManager* m = example.get();
  if (!ad) return;
  if (!m) {
    ad->Dispose();
    return;
  }
  m->splashAd = ad;
  qe::Log::Info(std::string("splash load OnRenderSuccess:  on main thread: ") + B(OnMainThread()));
  // Registered before showSplashAd, so the events of this splash have a receiver from the start.
  ad->SetSplashInteractionListener(std::make_shared<SplashAdInteractionListener>(m), ADManager::callbackOnMainThread);
  if (ad->GetInteractionType() == platform::kInteractionTypeDownload) {
    qe::Log::Info("splash is download type ");
    ad->SetDownloadListener(std::make_shared<AppDownloadListener>(), ADManager::callbackOnMainThread);
  }
  // Without an activity or a manager the ad is stored but not shown.
  if (splashAdManager && activity) splashAdManager->showSplashAd(activity, ad->GetAndroidObject());
}

void SplashAdListener::OnSplashRenderFail(int, const std::string&) { qe::Log::Info("OnRenderFailed"); }

SplashAdInteractionListener::SplashAdInteractionListener(ADManager* example) : example(example) {}

void SplashAdInteractionListener::OnAdWillShow(int) {
  qe::Log::Info(std::string("splash Ad OnAdWillShow  on main thread: ") + B(OnMainThread()));
}

void SplashAdInteractionListener::OnAdDidShow(int) {
  qe::Log::Info(std::string("splash Ad OnAdDidShow  on main thread: ") + B(OnMainThread()));
}

void SplashAdInteractionListener::OnAdClicked(int type) {
  qe::Log::Info("splash Ad OnAdClicked type " + std::to_string(type) + "   on main thread: " + B(OnMainThread()));
  if (type != platform::kInteractionTypeDownload)
    if (ADManager* m = example.get()) m->RemoveSplashAd();
}

void SplashAdInteractionListener::OnAdClose(int type) {
  // The thread guard inside RemoveSplashAd applies here too: a close reported on another thread
  // leaves the view in place.
  if (ADManager* m = example.get()) m->RemoveSplashAd();
  qe::Log::Info("OnAdClose tpye = " + std::to_string(type));
}

}  // namespace ads
