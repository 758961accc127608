#pragma once
// The advertising service: one surviving scene object "ADManager" wrapping the ad SDK for the
// splash, the express banner and the rewarded video.
//
// Reward features pay at the moment they ask, not when the video ends:
//
//   auto* ads = ads::ADManager::Instance();
//   if (!ads->rewardAd) { tip("广告还未加载完毕,请检查网络"); return; }
//   ads->ShowRewardAd();          // time stands still and sound pauses while it plays
//   ...pay now...; 2 s of game time later ads->LoadRewardAd();
//
// On close the service writes time scale 1.2, resumes sound, runs the coin animation when the
// coin reward set its flag (see coinReward) and releases the used video.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/Object.h"
#include "platform/AdsSdk.h"

namespace ads {

class ADManager;

/// What the listeners below report back to (all of them hold the service).
class ExpressAdListener final : public platform::IExpressAdListener {
 public:
  ExpressAdListener(ADManager* example, int type);
  void OnError(int code, const std::string& message) override;
  void OnExpressAdLoad(std::vector<std::shared_ptr<platform::ExpressAd>> ads) override;
  qe::Ref<ADManager> example;
  int type;  ///< 1 = banner, 0 = feed
};

class ExpressAdInteractionListener final : public platform::IExpressAdInteractionListener {
 public:
  ExpressAdInteractionListener(ADManager* example, int type);
  void OnAdViewRenderSucc(platform::ExpressAd* ad, float width, float height) override;
  void OnAdViewRenderError(platform::ExpressAd* ad, int code, const std::string& message) override;
  void OnAdShow(platform::ExpressAd* ad) override;
  void OnAdClicked(platform::ExpressAd* ad) override;
  void OnAdClose(platform::ExpressAd* ad) override;
  void onAdRemoved(platform::ExpressAd* ad) override;
  qe::Ref<ADManager> example;
  int type;
};

class ExpressAdDislikeCallback final : public platform::IExpressAdDislikeCallback {
 public:
  ExpressAdDislikeCallback(ADManager* example, int type);
  void OnShow() override;
  void OnCancel() override;
  void OnSelected(int index, const std::string& reason, bool enforce) override;
  qe::Ref<ADManager> example;
  int type;
};

class ToRewardVideoAdListener final : public platform::IRewardVideoAdListener {
 public:
  explicit ToRewardVideoAdListener(ADManager* example);
  void OnError(int code, const std::string& message) override;
  void OnRewardVideoAdLoad(std::shared_ptr<platform::RewardVideoAd> ad) override;
  void OnRewardVideoCached() override {}
  void OnRewardVideoCached(std::shared_ptr<platform::RewardVideoAd>) override {}
  void OnExpressRewardVideoAdLoad(std::shared_ptr<platform::RewardVideoAd> ad) override;
  qe::Ref<ADManager> example;
};

/// Playback of the video the reward features show: holds the game while it plays.
class RewardAdInteractionListener final : public platform::IRewardAdInteractionListener {
 public:
  RewardAdInteractionListener(ADManager* example, std::weak_ptr<platform::RewardVideoAd> ad);
  void OnAdShow() override;
  void OnAdClose() override;
  void OnVideoSkip() override;
  qe::Ref<ADManager> example;
  /// The video this listener was registered on.
  std::weak_ptr<platform::RewardVideoAd> ad;
};

/// The SDK's watch-another extra video: logged only; it pays nothing.
class RewardAgainAdInteractionListener final : public platform::IRewardAdInteractionListener {
 public:
  void OnAdClose() override;
  void OnVideoError() override;
  void OnRewardVerify(bool rewardVerify, int rewardAmount, const std::string& rewardName, int rewardType,
                      float proposeValue) override;
  void OnRewardArrived(bool isRewardValid, int rewardType, const std::string& rewardName, int rewardAmount) override;
};

class RewardAdPlayAgainController final : public platform::IRewardAdPlayAgainController {
 public:
  void GetPlayAgainCondition(int nextPlayAgainCount,
                             std::function<void(const platform::PlayAgainOffer&)> callback) override;
};

class AppDownloadListener final : public platform::IAppDownloadListener {};

class SplashAdListener final : public platform::ISplashAdListener {
 public:
  SplashAdListener(ADManager* example, platform::AndroidObject activity,
                   std::shared_ptr<platform::SplashAdManager> splashAdManager);
  void OnSplashLoadSuccess() override;
  void OnSplashLoadFail(int code, const std::string& message) override;
  void OnSplashRenderSuccess(std::shared_ptr<platform::SplashAd> ad) override;
  void OnSplashRenderFail(int code, const std::string& message) override;
  qe::Ref<ADManager> example;
  platform::AndroidObject activity;
  std::shared_ptr<platform::SplashAdManager> splashAdManager;
};

class SplashAdInteractionListener final : public platform::ISplashAdInteractionListener {
 public:
  explicit SplashAdInteractionListener(ADManager* example);
  void OnAdWillShow(int type) override;
  void OnAdDidShow(int type) override;
  /// A download ad (type 4) stays up when clicked; any other is removed.
  void OnAdClicked(int type) override;
  void OnAdClose(int type) override;
  qe::Ref<ADManager> example;
};

class ADManager final : public qe::Component {
 public:
  /// The live service; else the one in the scene; else a new surviving object "ADManager".
  static ADManager* Instance();

  /// Once per process at start-up: survive scene loads, note the main thread, start the SDK.
  void Init();
  /// Releases a ready video and asks for a new one; `rewardAd` is set once it has loaded.
  void LoadRewardAd();
  /// Shows `rewardAd`; without one logs the error "请先加载广告".
  void ShowRewardAd();
  /// Releases the last banner and asks for a new one (kept in `mExpressBannerAd`).
  void LoadExpressBannerAd();
  /// Shows `mExpressBannerAd` along the bottom, rotating every 45 s.
  void ShowExpressBannerAd();
  void LoadSplashAd();
  void LoadExpressSplashAd();
  /// Takes the splash off the screen; only on the thread that ran Init.
  void RemoveSplashAd();
  /// A settings toggle may route the SDK's callbacks off the main thread.
  void OnCallbackThreadChange(bool isOn);

  platform::AndroidObject GetActivity();
  std::shared_ptr<platform::SplashAdManager> GetSplashAdManager();
  std::shared_ptr<platform::NativeAdManager> GetNativeAdManager();
  /// The banner's accepted express size for a screen this many pixels wide.
  static void BannerExpressSize(int screenWidth, float* width, float* height);

  /// "empty", "loading", "ready" or "showing".
  const char* RewardState() const;

  // Fields ---------------------------------------------------------------------------------------
  static inline qe::Ref<ADManager> instance;
  /// The loaded, not yet closed rewarded video; set means a video is ready.
  std::shared_ptr<platform::RewardVideoAd> rewardAd;
  std::shared_ptr<platform::AdNative> adNative;
  std::unique_ptr<platform::AdSlot> adSlot;
  /// The banner to show (the first ad of the last banner load); polled by the match.
  std::shared_ptr<platform::ExpressAd> mExpressBannerAd;
  /// A feed ad slot; nothing loads one, only the not-interested choice clears it.
  std::shared_ptr<platform::ExpressAd> mExpressFeedad;
  std::shared_ptr<platform::SplashAd> splashAd;
  platform::AndroidObject activity;
  std::shared_ptr<platform::SplashAdManager> mSplashAdManager;
  std::shared_ptr<platform::NativeAdManager> mNativeAdManager;
  int mSplashExpressWidthDp = 0, mSplashExpressHeightDp = 0;
  /// The thread that ran Init (logs and the splash removal guard).
  static inline std::thread::id mainThreadId;
  static inline bool callbackOnMainThread = true;
  static inline int mNextPlayAgainCount = 0;
  static constexpr int SPLASH_TIME_OUT = 3000;

  /// The match state's coin reward, which the service checks when a video closes: the flag
  /// (`addCoinFlag` of the match state; null when no match is running) and its animation.
  struct CoinRewardHook {
    std::function<bool*()> addCoinFlag;
    std::function<void()> addcoinAni;
  };
  static inline CoinRewardHook coinReward;

  void Awake() override;

 private:
  friend class ToRewardVideoAdListener;
  friend class RewardAdInteractionListener;
  std::shared_ptr<platform::AdNative> GetAdNative();
  void InitScreenSize();
  platform::AdSlot SplashSlot() const;
  void RequestSplash(const platform::AdSlot& slot);

  int pendingRewardLoads_ = 0;
  bool rewardShowing_ = false;
};

/// True on the thread that ran Init; as text for the log lines ("True" / "False").
bool OnMainThread();

}  // namespace ads
