#pragma once
// The phone's advertising SDK as the game sees it: initialisation, an ad loader for rewarded
// videos, express banners and splashes, the handles it hands back, the listener interfaces it
// calls, and the Android-side pieces the ad service reaches (activity, display density, the
// bridge's splash and native-ad managers, the SDK's own permission request).
//
// Callback contract: every load, listener and controller call takes an onMainThread flag. When
// it is true (the game always passes true) the SDK calls back on the engine's main thread, from
// the frame loop, and never from inside the call that asked for the callback. Listener objects
// are kept alive by the SDK for as long as it may still call them.
//
// The desktop stand-in (AdsDesktop.h) implements all of this; an Android build puts the real
// SDK behind the same classes.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform {

/// An object on the phone's Java side (activity, ad views); opaque to the game.
class AndroidObject {
 public:
  AndroidObject() = default;
  explicit AndroidObject(std::shared_ptr<void> handle) : handle_(std::move(handle)) {}
  explicit operator bool() const { return handle_ != nullptr; }
  bool operator==(const AndroidObject& o) const { return handle_ == o.handle_; }
  const std::shared_ptr<void>& handle() const { return handle_; }

 private:
  std::shared_ptr<void> handle_;
};

enum class AdOrientation { Vertical = 1, Horizontal = 2 };
/// How a rewarded video is fetched: pre-load for later, or load to show now.
enum class AdLoadType { Unknown = 0, Preload = 1, Load = 3 };

/// A load request's slot descriptor.
struct AdSlot {
  std::string codeId;  ///< slot id of the SDK's console
  bool supportDeepLink = false;
  std::string userId;  ///< passed back with rewarded videos
  AdOrientation orientation = AdOrientation::Vertical;
  AdLoadType adLoadType = AdLoadType::Unknown;
  bool hasExpressSize = false;
  float expressViewWidth = 0, expressViewHeight = 0;  ///< accepted express view size, dp
  int imageWidth = 0, imageHeight = 0;                ///< accepted image size, pixels
  int adCount = 1;
};

/// Download-type ads report their app download; the game ignores all of it.
class IAppDownloadListener {
 public:
  virtual ~IAppDownloadListener() = default;
  virtual void OnIdle() {}
  virtual void OnDownloadActive(long long /*totalBytes*/, long long /*currentBytes*/, const std::string& /*fileName*/,
                                const std::string& /*appName*/) {}
  virtual void OnDownloadPaused(long long /*totalBytes*/, long long /*currentBytes*/, const std::string& /*fileName*/,
                                const std::string& /*appName*/) {}
  virtual void OnDownloadFailed(long long /*totalBytes*/, long long /*currentBytes*/, const std::string& /*fileName*/,
                                const std::string& /*appName*/) {}
  virtual void OnDownloadFinished(long long /*totalBytes*/, const std::string& /*fileName*/,
                                  const std::string& /*appName*/) {}
  virtual void OnInstalled(const std::string& /*fileName*/, const std::string& /*appName*/) {}
};

// Rewarded video -------------------------------------------------------------------------------

/// Playback of a rewarded video (also used for the watch-another extra video).
class IRewardAdInteractionListener {
 public:
  virtual ~IRewardAdInteractionListener() = default;
  virtual void OnAdShow() {}
  virtual void OnAdVideoBarClick() {}
  virtual void OnAdClose() {}
  virtual void OnVideoComplete() {}
  virtual void OnVideoSkip() {}
  virtual void OnVideoError() {}
  virtual void OnRewardVerify(bool /*rewardVerify*/, int /*rewardAmount*/, const std::string& /*rewardName*/,
                              int /*rewardType*/, float /*proposeValue*/) {}
  virtual void OnRewardArrived(bool /*isRewardValid*/, int /*rewardType*/, const std::string& /*rewardName*/,
                               int /*rewardAmount*/) {}
};

/// The SDK's offer of another video after the first one.
struct PlayAgainOffer {
  bool isPlayAgain = false;
  std::string rewardName;
  std::string rewardCount;
};

/// Asked by the SDK whether to offer the nth watch-another video; answers through callback
/// (which may be empty: then nothing is offered).
class IRewardAdPlayAgainController {
 public:
  virtual ~IRewardAdPlayAgainController() = default;
  virtual void GetPlayAgainCondition(int nextPlayAgainCount, std::function<void(const PlayAgainOffer&)> callback) = 0;
};

/// A loaded rewarded video. Showing it plays it full screen; Dispose releases it (a video that
/// is on screen is released once it closes).
class RewardVideoAd {
 public:
  virtual ~RewardVideoAd() = default;
  virtual void SetRewardAdInteractionListener(std::shared_ptr<IRewardAdInteractionListener> listener,
                                              bool onMainThread) = 0;
  virtual void SetAgainRewardAdInteractionListener(std::shared_ptr<IRewardAdInteractionListener> listener,
                                                   bool onMainThread) = 0;
  virtual void SetDownloadListener(std::shared_ptr<IAppDownloadListener> listener, bool onMainThread) = 0;
  virtual void SetRewardPlayAgainController(std::shared_ptr<IRewardAdPlayAgainController> controller,
                                            bool onMainThread) = 0;
  /// Extra facts of the loaded material ("expireTimestamp", "materialMetaIsFromPreload", ...).
  virtual std::map<std::string, std::string> GetMediaExtraInfo() const = 0;
  virtual void ShowRewardVideoAd() = 0;
  virtual void Dispose() = 0;
};

class IRewardVideoAdListener {
 public:
  virtual ~IRewardVideoAdListener() = default;
  virtual void OnError(int code, const std::string& message) = 0;
  virtual void OnRewardVideoAdLoad(std::shared_ptr<RewardVideoAd> ad) = 0;
  /// The material is on the device (both forms; the second names the ad).
  virtual void OnRewardVideoCached() {}
  virtual void OnRewardVideoCached(std::shared_ptr<RewardVideoAd>) {}
  /// An express-rendered rewarded video (the game asks for none).
  virtual void OnExpressRewardVideoAdLoad(std::shared_ptr<RewardVideoAd>) {}
};

// Express ads (banner) -------------------------------------------------------------------------

/// A loaded express ad; shown through the native-ad manager.
class ExpressAd {
 public:
  virtual ~ExpressAd() = default;
  /// Creative rotation interval in milliseconds (0: no rotation).
  virtual void SetSlideIntervalTime(int milliseconds) = 0;
  virtual void SetDownloadListener(std::shared_ptr<IAppDownloadListener> listener, bool onMainThread) = 0;
  virtual void Dispose() = 0;
};

class IExpressAdListener {
 public:
  virtual ~IExpressAdListener() = default;
  virtual void OnError(int code, const std::string& message) = 0;
  virtual void OnExpressAdLoad(std::vector<std::shared_ptr<ExpressAd>> ads) = 0;
};

class IExpressAdInteractionListener {
 public:
  virtual ~IExpressAdInteractionListener() = default;
  virtual void OnAdViewRenderSucc(ExpressAd* ad, float width, float height) = 0;
  virtual void OnAdViewRenderError(ExpressAd* ad, int code, const std::string& message) = 0;
  virtual void OnAdShow(ExpressAd* ad) = 0;
  virtual void OnAdClicked(ExpressAd* ad) = 0;
  virtual void OnAdClose(ExpressAd* ad) = 0;
  virtual void onAdRemoved(ExpressAd* ad) = 0;
};

/// The ad's "not interested" menu.
class IExpressAdDislikeCallback {
 public:
  virtual ~IExpressAdDislikeCallback() = default;
  virtual void OnShow() = 0;
  virtual void OnCancel() = 0;
  virtual void OnSelected(int index, const std::string& reason, bool enforce) = 0;
};

/// The SDK bridge's native-ad manager (Android side).
class NativeAdManager {
 public:
  virtual ~NativeAdManager() = default;
  virtual void ShowExpressBannerAd(const AndroidObject& activity, std::shared_ptr<ExpressAd> ad,
                                   std::shared_ptr<IExpressAdInteractionListener> listener,
                                   std::shared_ptr<IExpressAdDislikeCallback> dislike, bool onMainThread) = 0;
  virtual void DestroyExpressAd(std::shared_ptr<ExpressAd> ad) = 0;
};

// Splash ---------------------------------------------------------------------------------------

/// Interaction type of a download ad (it stays on screen when clicked).
constexpr int kInteractionTypeDownload = 4;

class ISplashAdInteractionListener {
 public:
  virtual ~ISplashAdInteractionListener() = default;
  virtual void OnAdWillShow(int type) = 0;
  virtual void OnAdDidShow(int type) = 0;
  virtual void OnAdClicked(int type) = 0;
  virtual void OnAdClose(int type) = 0;
};

/// A rendered splash; its Android-side view is what the splash manager puts on screen.
class SplashAd {
 public:
  virtual ~SplashAd() = default;
  virtual int GetInteractionType() const = 0;
  virtual void SetSplashInteractionListener(std::shared_ptr<ISplashAdInteractionListener> listener,
                                            bool onMainThread) = 0;
  virtual void SetDownloadListener(std::shared_ptr<IAppDownloadListener> listener, bool onMainThread) = 0;
  virtual AndroidObject GetAndroidObject() const = 0;
  virtual void Dispose() = 0;
};

class ISplashAdListener {
 public:
  virtual ~ISplashAdListener() = default;
  virtual void OnSplashLoadSuccess() = 0;
  virtual void OnSplashLoadFail(int code, const std::string& message) = 0;
  virtual void OnSplashRenderSuccess(std::shared_ptr<SplashAd> ad) = 0;
  virtual void OnSplashRenderFail(int code, const std::string& message) = 0;
};

/// The SDK bridge's splash manager (Android side); names as the bridge spells them.
class SplashAdManager {
 public:
  virtual ~SplashAdManager() = default;
  virtual void showSplashAd(const AndroidObject& context, const AndroidObject& splashView) = 0;
  virtual void destorySplashView(const AndroidObject& context) = 0;
};

// Loader and SDK -------------------------------------------------------------------------------

/// The ad loader.
class AdNative {
 public:
  virtual ~AdNative() = default;
  virtual void LoadRewardVideoAd(const AdSlot& slot, std::shared_ptr<IRewardVideoAdListener> listener,
                                 bool onMainThread) = 0;
  virtual void LoadExpressBannerAd(const AdSlot& slot, std::shared_ptr<IExpressAdListener> listener,
                                   bool onMainThread) = 0;
  virtual void LoadSplashAd(const AdSlot& slot, std::shared_ptr<ISplashAdListener> listener, int timeoutMs,
                            bool onMainThread) = 0;
};

struct AdSdkConfig {
  std::string appId;
  std::string appName;
};

class AdSdk {
 public:
  virtual ~AdSdk() = default;
  /// The SDK in use (the desktop stand-in unless another was installed).
  static AdSdk& Get();
  /// Installs another implementation (a phone build); null puts the desktop stand-in back.
  static void Install(std::unique_ptr<AdSdk> sdk);

  /// Starts the SDK; done(success, message) follows on the main thread.
  virtual void Init(const AdSdkConfig& config, std::function<void(bool, const std::string&)> done) = 0;
  virtual std::shared_ptr<AdNative> CreateAdNative() = 0;
  /// The SDK asks the user for the runtime permissions it wants, if it has not got them.
  virtual void RequestPermissionIfNecessary() = 0;

  /// The Android activity (the game's window on desktop).
  virtual AndroidObject GetCurrentActivity() = 0;
  /// Display density of the activity's screen (pixels per density-independent pixel).
  virtual float GetDisplayDensity(const AndroidObject& activity) = 0;
  virtual std::shared_ptr<SplashAdManager> GetSplashAdManager() = 0;
  virtual std::shared_ptr<NativeAdManager> GetNativeAdManager() = 0;

  /// What is on screen and in flight, for the headless dump.
  virtual nlohmann::json DebugState() = 0;
};

}  // namespace platform
