/*
 * Plays the part of a phone ad SDK on a desktop: loads end in made-up ads or errors, shown ads
 * appear on an overlay, and listeners hear about both. Loader, managers and ad handles keep little
 * state and pass the work to one AdsStandIn component, which holds the video, banner and splash on
 * screen. Calls to listeners go through its queue: Post stores them with a due time, Update first
 * refreshes the three views, then delivers what is due. Handles released while on screen are
 * marked at once or finished later, depending on the format. The DesktopAds functions drive the
 * same component as taps would.
 */
#include "platform/AdsDesktop.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "platform/AdsOverlay.h"

namespace platform {
namespace {

// Error codes in the style of an ad network's answers.
constexpr int kNoFill = 20001;
// Sent without the load delay, for an empty slot id or a banner size that is not positive.
constexpr int kBadRequest = 40004;
constexpr int kTimedOut = 40029;
constexpr int kReleased = 40021;

// With 2, the controller is asked for offer 1 and offer 2; the end card after the second extra
// asks for none.
constexpr int kMaxExtraVideos = 2;   // watch-another offers per shown video
constexpr int kBannerCreatives = 3;  // creatives the banner rotates through
constexpr double kSplashSeconds = 3.0;

// Due times, video starts, banner turns and splash times are all taken from this one clock, so
// they can be subtracted from each other.
double Now() { return qe::Time::realtimeSinceStartup; }

// Stream output drops trailing zeros: 5.0 gives "5", where std::to_string would give "5.000000".
std::string Num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Bad settings say so once per key and fall back.
void WarnOnce(const std::string& key, const std::string& line) {
  // The set lasts as long as the process, so a fresh world does not repeat a warning. insert
  // reports true only for a new key.
  static std::set<std::string> warned;
  if (warned.insert(key).second) qe::Log::Warn(line);
}

// Walks the settings tree one dotted part at a time and returns a pointer into it, or null when a
// part is missing or its parent is no object. For "ads.loadDelaySeconds" the first pass takes
// "ads" and sets start to 4; the second finds no further dot and returns that node.
const nlohmann::json* SettingAt(std::string_view dotted) {
  const nlohmann::json* node = &qe::Settings::Json();
  size_t start = 0;
  while (start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    std::string part(dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!node->is_object() || !node->contains(part)) return nullptr;
    node = &(*node)[part];
    if (dot == std::string_view::npos) return node;
    start = dot + 1;
  }
  return nullptr;
}

double SecondsSetting(std::string_view path, double fallback, double min) {
  const nlohmann::json* v = SettingAt(path);
  if (!v) return fallback;
  // The type test must come first, because get<double> throws on a string. NaN would pass the "<
  // min" test, so isfinite has to catch it.
  if (!v->is_number() || v->get<double>() < min || !std::isfinite(v->get<double>())) {
    WarnOnce(std::string(path), "ads: setting " + std::string(path) + " must be a number of seconds >= " + Num(min) +
                                    "; using " + Num(fallback));
    return fallback;
  }
  return v->get<double>();
}

// Strict on type: 1 or "true" in quotes counts as a bad setting and gives the fallback with a
// warning.
bool BoolSetting(std::string_view path, bool fallback) {
  const nlohmann::json* v = SettingAt(path);
  if (!v) return fallback;
  if (!v->is_boolean()) {
    WarnOnce(std::string(path),
             "ads: setting " + std::string(path) + " must be true or false; using " + (fallback ? "true" : "false"));
    return fallback;
  }
  return v->get<bool>();
}

int IntSetting(std::string_view path, int fallback) {
  const nlohmann::json* v = SettingAt(path);
  if (!v) return fallback;
  // A value written as 3.0 is a float to the JSON library and is refused here.
  if (!v->is_number_integer()) {
    WarnOnce(std::string(path),
             "ads: setting " + std::string(path) + " must be a whole number; using " + std::to_string(fallback));
    return fallback;
  }
  return v->get<int>();
}

double LoadDelay() { return SecondsSetting("ads.loadDelaySeconds", 1.0, 0); }
double VideoSeconds() { return SecondsSetting("ads.videoSeconds", 15.0, 1); }
// May be longer than the video; the close button then appears with the end card, since an ended
// video can be closed in any case.
double CloseAfterSeconds() { return SecondsSetting("ads.closeAfterSeconds", 5.0, 0); }

// The activity stands for the game's window; one token for the whole process.
const AndroidObject& Activity() {
  static const AndroidObject activity(std::make_shared<int>(0));
  return activity;
}

class DesktopRewardVideoAd;
class DesktopExpressAd;
class DesktopSplashAd;

// The stand-in's state lives on its surviving overlay object, so a fresh world (tests) starts
// a fresh SDK, and every callback is delivered from its Update on the main thread.
class AdsStandIn final : public qe::Component {
 public:
  static AdsStandIn* Find() {
    if (auto* s = current_.get()) return s;
    if (auto* s = qe::World::Get().FindObjectOfType<AdsStandIn>()) {
      current_ = s;
      return s;
    }
    return nullptr;
  }
  // Creates the overlay object on first need and keeps it across scene loads, since queued
  // callbacks and shown ads live on it.
  static AdsStandIn& Get() {
    if (auto* s = Find()) return *s;
    auto* root = qe::GameObject::Create(kAdOverlayName);
    root->DontDestroyOnLoad();
    auto* s = root->AddComponent<AdsStandIn>();
    current_ = s;
    return *s;
  }

  void Awake() override { View(); }

  void Update() override;

  /// Queues a callback for the frame loop, delay seconds of frame-clock time from now.
  void Post(double delay, bool onMainThread, std::function<void()> fn) {
    // Even with delay 0 nothing is called here, so the caller returns before its listener hears
    // anything. The sequence number keeps posts with the same due time in posting order.
    pending_.push_back({Now() + delay, nextSeq_++, onMainThread, std::move(fn)});
  }

  // A requested Init is enough: a load made right after Init, before its callback is delivered,
  // gives no warning.
  void WarnIfNotInitialised() {
    if (!initialised_ && !initRequested_)
      WarnOnce("ads.init",
               "ads: an ad was asked for before the SDK was initialised; the desktop stand-in serves it anyway");
  }
  // A value set through DesktopAds::SetFill wins; otherwise the setting "ads.fill.rewarded",
  // "ads.fill.banner" or "ads.fill.splash" decides, with true as the fallback. The enum value is
  // the index, so fill_ needs one slot per format.
  bool Fills(AdFormat f) const {
    if (auto& o = fill_[static_cast<int>(f)]) return *o;
    return BoolSetting(std::string("ads.fill.") + AdFormatName(f), true);
  }
  // The first id is 1, and the three formats share the one counter.
  int NextId() { return ++lastId_; }

  // Video
  void ShowVideo(const std::shared_ptr<DesktopRewardVideoAd>& ad);
  bool ShowsVideo(const DesktopRewardVideoAd* ad) const { return video_ && video_->ad.get() == ad; }
  bool CloseVideo(bool forced);
  bool SkipVideo();
  bool PlayAgain();
  // Banner
  void ShowBanner(std::shared_ptr<DesktopExpressAd> ad, std::shared_ptr<IExpressAdInteractionListener> listener,
                  std::shared_ptr<IExpressAdDislikeCallback> dislike, bool onMainThread);
  bool ShowsBanner(const DesktopExpressAd* ad) const { return banner_ && banner_->ad.get() == ad; }
  void RemoveBanner();
  bool ClickBanner();
  bool OpenDislike();
  bool ChooseDislike(int index);
  bool CancelDislike();
  // Splash
  void RegisterSplash(const std::shared_ptr<DesktopSplashAd>& ad) { splashes_.push_back(ad); }
  std::shared_ptr<DesktopSplashAd> SplashByView(const AndroidObject& view);
  void ShowSplash(const std::shared_ptr<DesktopSplashAd>& ad);
  bool ShowsSplash(const DesktopSplashAd* ad) const { return splash_ && splash_->ad.get() == ad; }
  void RemoveSplash();
  bool ClickSplash();
  bool SkipSplash();

  nlohmann::json State() const;

  bool initialised_ = false;
  bool initRequested_ = false;
  // Empty means that the setting decides.
  std::optional<bool> fill_[3];
  int permissionRequests_ = 0;

 private:
  struct Pending {
    double due;
    uint64_t seq;
    bool onMainThread;
    std::function<void()> fn;
  };
  struct VideoPlay {
    std::shared_ptr<DesktopRewardVideoAd> ad;
    double startedAt = 0;
    // Read from the settings when the video is shown and kept from then on, so extra videos run
    // with the same times.
    double length = 15, closeAfter = 5;
    bool ended = false;  // played to the end or skipped; the end card is up
    bool extra = false;  // the watch-another video is playing
    // Raised when an extra video starts, so one that is skipped counts too.
    int extrasWatched = 0;
    // Empty until the controller has answered for the current end card, and emptied again when an
    // extra video starts.
    std::optional<PlayAgainOffer> offer;
  };
  struct BannerView {
    std::shared_ptr<DesktopExpressAd> ad;
    std::shared_ptr<IExpressAdInteractionListener> listener;
    std::shared_ptr<IExpressAdDislikeCallback> dislike;
    bool onMainThread = true;
    double rotatedAt = 0;
    int creative = 0;
    bool menuOpen = false;
  };
  struct SplashView {
    std::shared_ptr<DesktopSplashAd> ad;
    double shownAt = 0;
    // Limits OnAdClose to one call per showing. The splash stays on the overlay after it, until
    // RemoveSplash.
    bool closeSent = false;
  };

  void Deliver(Pending& p);
  void EndVideo(bool completed);
  void RefreshVideo();
  void RefreshBanner();
  void RefreshSplash();

  // Built on first use: inside a scene build, Awake comes later than the first ad call.
  AdOverlayView& View() {
    // The video node doubles as the mark that the overlay is built, so Awake and earlier calls can
    // both come through here.
    if (!view_.video) {
      gameObject()->AddComponent<qe::Canvas>()->sortingOrder = kAdOverlaySortingOrder;
      view_ = BuildAdOverlay(gameObject());
    }
    return view_;
  }

  static inline qe::Ref<AdsStandIn> current_;
  AdOverlayView view_;
  std::vector<Pending> pending_;
  uint64_t nextSeq_ = 0;
  int lastId_ = 0;
  std::optional<VideoPlay> video_;
  std::optional<BannerView> banner_;
  std::optional<SplashView> splash_;
  // Weak, so being listed does not keep a splash alive; SplashByView sweeps out the dead entries.
  std::vector<std::weak_ptr<DesktopSplashAd>> splashes_;
};

// Handles ------------------------------------------------------------------------------------

class DesktopRewardVideoAd final : public RewardVideoAd, public std::enable_shared_from_this<DesktopRewardVideoAd> {
 public:
  // The expiry is one hour ahead, turned from seconds into milliseconds: a clock of 1000 gives
  // (1000 + 3600) * 1000 = 4600000. long long keeps the product from overflowing where long has 32
  // bits.
  DesktopRewardVideoAd(int id, const AdSlot& slot) : id(id) {
    long long expires = static_cast<long long>(std::time(nullptr)) + 3600;
    extra_ = {{"expireTimestamp", std::to_string(expires * 1000)},
              {"materialMetaIsFromPreload", slot.adLoadType == AdLoadType::Preload ? "true" : "false"}};
  }
  // Callbacks already queued captured the former listener and still go to it; later events use the
  // new one.
  void SetRewardAdInteractionListener(std::shared_ptr<IRewardAdInteractionListener> l, bool main) override {
    listener = std::move(l);
    listenerMain = main;
  }
  void SetAgainRewardAdInteractionListener(std::shared_ptr<IRewardAdInteractionListener> l, bool main) override {
    againListener = std::move(l);
    againMain = main;
  }
  void SetDownloadListener(std::shared_ptr<IAppDownloadListener> l, bool) override { download = std::move(l); }
  void SetRewardPlayAgainController(std::shared_ptr<IRewardAdPlayAgainController> c, bool main) override {
    controller = std::move(c);
    controllerMain = main;
  }
  std::map<std::string, std::string> GetMediaExtraInfo() const override { return extra_; }
  // shared_from_this requires that a shared_ptr owns the ad, which holds because the loader builds
  // it with make_shared.
  void ShowRewardVideoAd() override { AdsStandIn::Get().ShowVideo(shared_from_this()); }
  void Dispose() override {
    // A video on screen plays on; it is released when it closes, as on the phone.
    AdsStandIn* s = AdsStandIn::Find();
    // While the video is up the release is only noted; CloseVideo turns it into disposed.
    // ShowVideo refuses an ad with either flag.
    if (s && s->ShowsVideo(this))
      disposeOnClose = true;
    else
      disposed = true;
  }

  const int id;
  std::shared_ptr<IRewardAdInteractionListener> listener, againListener;
  bool listenerMain = true, againMain = true;
  std::shared_ptr<IAppDownloadListener> download;
  std::shared_ptr<IRewardAdPlayAgainController> controller;
  bool controllerMain = true;
  bool shown = false, disposed = false, disposeOnClose = false;

 private:
  std::map<std::string, std::string> extra_;
};

class DesktopExpressAd final : public ExpressAd {
 public:
  DesktopExpressAd(int id, float width, float height) : id(id), width(width), height(height) {}
  // Negative intervals become 0, and 0 turns rotation off in RefreshBanner.
  void SetSlideIntervalTime(int ms) override { slideMs = std::max(0, ms); }
  void SetDownloadListener(std::shared_ptr<IAppDownloadListener> l, bool) override { download = std::move(l); }
  // Unlike a video or splash, a banner leaves the screen as soon as it is released, and its
  // listener gets onAdRemoved.
  void Dispose() override {
    disposed = true;
    AdsStandIn* s = AdsStandIn::Find();
    if (s && s->ShowsBanner(this)) s->RemoveBanner();
  }

  const int id;
  const float width, height;
  int slideMs = 0;
  bool disposed = false;
  std::shared_ptr<IAppDownloadListener> download;
};

class DesktopSplashAd final : public SplashAd {
 public:
  DesktopSplashAd(int id, int type) : id(id), type_(type), view_(std::make_shared<int>(id)) {}
  int GetInteractionType() const override { return type_; }
  void SetSplashInteractionListener(std::shared_ptr<ISplashAdInteractionListener> l, bool main) override {
    listener = std::move(l);
    listenerMain = main;
  }
  void SetDownloadListener(std::shared_ptr<IAppDownloadListener> l, bool) override { download = std::move(l); }
  // Each call wraps the same view_, which lets SplashByView find the ad again from the view the
  // game hands back.
  AndroidObject GetAndroidObject() const override { return AndroidObject(view_); }
  // As with a video, a splash on screen is released later, here by RemoveSplash.
  void Dispose() override {
    AdsStandIn* s = AdsStandIn::Find();
    if (s && s->ShowsSplash(this))
      disposeOnRemove = true;
    else
      disposed = true;
  }

  const int id;
  std::shared_ptr<ISplashAdInteractionListener> listener;
  bool listenerMain = true;
  std::shared_ptr<IAppDownloadListener> download;
  bool disposed = false, disposeOnRemove = false;

 private:
  int type_;
  std::shared_ptr<int> view_;  // identity of its "Android-side" view
};

// Frame loop ---------------------------------------------------------------------------------

void AdsStandIn::Deliver(Pending& p) {
  auto call = [&p] {
    // One failing listener must not stop the other callbacks due in this frame. On the worker
    // thread an escaping exception would end the process through std::terminate.
    try {
      p.fn();
    } catch (const std::exception& e) {
      qe::Log::Error(std::string("ads: a listener failed: ") + e.what());
    } catch (...) {
      qe::Log::Error("ads: a listener failed");
    }
  };
  if (p.onMainThread) {
    call();
  } else {
    // Asked for another thread: the call runs on one, while the frame loop waits for it, so the
    // thread differs (as the game's checks expect) but nothing runs beside the game.
    std::thread worker(call);
    // The worker uses p by reference, so it has to finish before this method returns.
    worker.join();
  }
}

void AdsStandIn::Update() {
  // The refreshes come before delivery so that what they post with delay 0, such as the reward of
  // a video that ends now, goes out in the same frame.
  RefreshVideo();
  RefreshBanner();
  RefreshSplash();

  // Only what is due now; callbacks queued while delivering wait for the next frame.
  double now = Now() + 1e-9;
  // Due entries are moved out before any of them runs: a callback may call Post, which can make
  // pending_ reallocate and break the iterators.
  std::vector<Pending> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->due <= now) {
      due.push_back(std::move(*it));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  // Earlier due time first, then posting order: an entry due at 1.5 with number 9 runs before one
  // due at 2.0 with number 7.
  std::sort(due.begin(), due.end(),
            [](const Pending& a, const Pending& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
  for (auto& p : due) Deliver(p);
}

// Rewarded video -----------------------------------------------------------------------------

void AdsStandIn::ShowVideo(const std::shared_ptr<DesktopRewardVideoAd>& ad) {
  // A release that is still waiting for the video to close blocks a new showing just like a
  // finished one.
  if (ad->disposed || ad->disposeOnClose) {
    qe::Log::Error("ads: ShowRewardVideoAd on a released video; nothing is shown");
    return;
  }
  if (ad->shown) {
    qe::Log::Error("ads: ShowRewardVideoAd on a video that was already shown; a video plays once");
    return;
  }
  if (video_) {
    qe::Log::Error("ads: ShowRewardVideoAd while another video is on screen; ignored");
    return;
  }
  // Set after the checks, so an ad turned away because another video was on screen can still be
  // shown later. It is not reset, which makes a video play once.
  ad->shown = true;
  VideoPlay play;
  play.ad = ad;
  play.startedAt = Now();
  play.length = VideoSeconds();
  play.closeAfter = CloseAfterSeconds();
  video_ = std::move(play);
  if (auto l = ad->listener) Post(0, ad->listenerMain, [l] { l->OnAdShow(); });
  RefreshVideo();
}

// Ends the playing part but keeps video_ for the end card. It needs a video on screen that has not
// ended; both callers check that. Events of an extra video go to the again listener, those of the
// first video to the main one.
void AdsStandIn::EndVideo(bool completed) {
  VideoPlay& v = *video_;
  v.ended = true;
  auto ad = v.ad;
  auto l = v.extra ? ad->againListener : ad->listener;
  bool main = v.extra ? ad->againMain : ad->listenerMain;
  if (l) {
    if (completed) {
      // One queue entry for all three calls keeps completion, verification and arrival in this
      // order within one frame.
      Post(0, main, [l] {
        l->OnVideoComplete();
        l->OnRewardVerify(true, 1, "奖励", 0, 0.0f);
        l->OnRewardArrived(true, 0, "奖励", 1);
      });
    } else {
      // A skipped video reports the skip alone; no reward call follows.
      Post(0, main, [l] { l->OnVideoSkip(); });
    }
  }
  // Asked after a skip as well as after a full play. With extrasWatched at 0 the question is about
  // offer 1, at 1 about offer 2, and at 2 it is not asked.
  if (ad->controller && v.extrasWatched < kMaxExtraVideos) {
    auto controller = ad->controller;
    int next = v.extrasWatched + 1;
    // The controller may hold on to the answer callback for long; a weak pointer keeps that from
    // holding the ad alive.
    std::weak_ptr<DesktopRewardVideoAd> weak = ad;
    Post(0, ad->controllerMain, [controller, next, weak] {
      controller->GetPlayAgainCondition(next, [weak](const PlayAgainOffer& offer) {
        // The answer may come late; it only counts for the end card of the same video.
        AdsStandIn* s = AdsStandIn::Find();
        auto ad = weak.lock();
        if (!s || !ad || !s->video_ || s->video_->ad != ad || !s->video_->ended) return;
        s->video_->offer = offer;
        s->RefreshVideo();
      });
    });
  }
  // ended is already true, so this refresh draws the end card and does not come back into
  // EndVideo.
  RefreshVideo();
}

bool AdsStandIn::SkipVideo() {
  if (!video_ || video_->ended) return false;
  EndVideo(false);
  return true;
}

// Without forced this acts as a tap on the close button and fails while the button is hidden: with
// closeAfter at 5, a tap at 3 seconds returns false and one at 5 seconds closes. With forced it
// fails only when no video is up.
bool AdsStandIn::CloseVideo(bool forced) {
  if (!video_) return false;
  VideoPlay& v = *video_;
  // Same test and same rounding slack as in RefreshVideo and State, so the drawn button, the tap
  // and the reported state agree.
  bool closeShown = v.ended || Now() - v.startedAt + 1e-9 >= v.closeAfter;
  if (!forced && !closeShown) return false;
  auto ad = v.ad;
  // Closing during play counts as a skip and is reported before the close.
  if (!v.ended) {
    auto l = v.extra ? ad->againListener : ad->listener;
    if (l) Post(0, v.extra ? ad->againMain : ad->listenerMain, [l] { l->OnVideoSkip(); });
  }
  // extra stays true on the end card of an extra video, so closing there tells the again listener
  // first and then the main listener.
  if (v.extra && ad->againListener) {
    auto l = ad->againListener;
    Post(0, ad->againMain, [l] { l->OnAdClose(); });
  }
  if (auto l = ad->listener) Post(0, ad->listenerMain, [l] { l->OnAdClose(); });
  if (ad->disposeOnClose) ad->disposed = true;
  // v refers into video_ and is invalid from here on; ad is a separate shared pointer taken
  // earlier.
  video_.reset();
  RefreshVideo();
  return true;
}

// Starts an extra video from the end card, which needs an offer whose isPlayAgain is true.
bool AdsStandIn::PlayAgain() {
  if (!video_ || !video_->ended || !video_->offer || !video_->offer->isPlayAgain) return false;
  VideoPlay& v = *video_;
  v.extra = true;
  v.ended = false;
  // The offer is used up by this start; the next end card has to wait for a new answer.
  v.offer.reset();
  ++v.extrasWatched;
  v.startedAt = Now();
  if (auto l = v.ad->againListener) Post(0, v.ad->againMain, [l] { l->OnAdShow(); });
  RefreshVideo();
  return true;
}

// Runs each frame and after each change of the video. It also ends the video when its length is
// reached, so it can change state and post callbacks, not just draw.
void AdsStandIn::RefreshVideo() {
  View().video->SetActive(video_.has_value());
  if (!video_) return;
  VideoPlay& v = *video_;
  double t = Now() - v.startedAt;
  if (!v.ended && t + 1e-9 >= v.length) {
    EndVideo(true);  // comes back here with the end card
    return;
  }
  bool closeShown = v.ended || t + 1e-9 >= v.closeAfter;
  View().videoClose->SetActive(closeShown);
  View().videoSkip->SetActive(!v.ended);
  View().videoAgain->SetActive(v.ended && v.offer && v.offer->isPlayAgain);
  // Rounded up, so the display reaches 0 only at the end: with a length of 15, 0.2 seconds in
  // gives 14.8 and shows 15, and 14.5 seconds in shows 1. The small subtraction stops a rounding
  // error from adding a second.
  int left = v.ended ? 0 : static_cast<int>(std::ceil(v.length - t - 1e-9));
  SetOverlayText(View().videoTitle, std::string(v.extra ? "广告 · 再看一个" : "广告") + "  Advertisement");
  SetOverlayText(View().videoCountdown, v.ended ? "奖励已发放 · Reward granted" : std::to_string(left) + " s");
  if (v.offer) SetOverlayText(View().videoAgainLabel, "再看一个,得" + v.offer->rewardCount + v.offer->rewardName);
}

// Banner -------------------------------------------------------------------------------------

void AdsStandIn::ShowBanner(std::shared_ptr<DesktopExpressAd> ad,
                            std::shared_ptr<IExpressAdInteractionListener> listener,
                            std::shared_ptr<IExpressAdDislikeCallback> dislike, bool onMainThread) {
  // A released banner is answered through its listener, while a released video or splash is only
  // logged.
  if (ad->disposed) {
    if (listener)
      Post(0, onMainThread,
           [listener, ad] { listener->OnAdViewRenderError(ad.get(), kReleased, "the ad was released"); });
    return;
  }
  // A different banner is removed first, so its onAdRemoved is queued ahead of the new banner's
  // calls. Showing the same ad again sends no removal but starts over with the new listeners,
  // creative 0 and a closed menu.
  if (banner_ && banner_->ad != ad) RemoveBanner();
  BannerView view;
  view.ad = ad;
  view.listener = listener;
  view.dislike = dislike;
  view.onMainThread = onMainThread;
  view.rotatedAt = Now();
  banner_ = std::move(view);
  // The listener gets a raw pointer, so the callback holds a shared pointer to keep the ad alive
  // until it has run. The other banner callbacks do the same.
  if (listener)
    Post(0, onMainThread, [listener, ad] {
      listener->OnAdViewRenderSucc(ad.get(), ad->width, ad->height);
      listener->OnAdShow(ad.get());
    });
  RefreshBanner();
}

void AdsStandIn::RemoveBanner() {
  if (!banner_) return;
  auto b = std::move(*banner_);
  banner_.reset();
  if (b.listener) Post(0, b.onMainThread, [l = b.listener, ad = b.ad] { l->onAdRemoved(ad.get()); });
  RefreshBanner();
}

// The result says whether a banner was there to click, not whether a listener heard it.
bool AdsStandIn::ClickBanner() {
  if (!banner_) return false;
  if (auto l = banner_->listener) Post(0, banner_->onMainThread, [l, ad = banner_->ad] { l->OnAdClicked(ad.get()); });
  return true;
}

bool AdsStandIn::OpenDislike() {
  if (!banner_ || banner_->menuOpen) return false;
  banner_->menuOpen = true;
  if (auto d = banner_->dislike) Post(0, banner_->onMainThread, [d] { d->OnShow(); });
  RefreshBanner();
  return true;
}

bool AdsStandIn::ChooseDislike(int index) {
  // The index goes straight into kDislikeReasons below, so it must lie within that table.
  if (!banner_ || !banner_->menuOpen || index < 0 || index >= static_cast<int>(std::size(kDislikeReasons)))
    return false;
  banner_->menuOpen = false;
  // Choosing a reason closes the menu only; the banner stays until it is released or replaced.
  if (auto d = banner_->dislike)
    Post(0, banner_->onMainThread, [d, index] { d->OnSelected(index, kDislikeReasons[index], false); });
  RefreshBanner();
  return true;
}

bool AdsStandIn::CancelDislike() {
  if (!banner_ || !banner_->menuOpen) return false;
  banner_->menuOpen = false;
  if (auto d = banner_->dislike) Post(0, banner_->onMainThread, [d] { d->OnCancel(); });
  RefreshBanner();
  return true;
}

void AdsStandIn::RefreshBanner() {
  View().banner->SetActive(banner_.has_value());
  if (!banner_) return;
  BannerView& b = *banner_;
  double interval = b.ad->slideMs / 1000.0;
  // A slide time of 30000 ms gives 30 seconds per creative, in the order 0, 1, 2, 0. Each turn is
  // reported as another OnAdShow.
  if (interval > 0 && Now() - b.rotatedAt + 1e-9 >= interval) {
    b.creative = (b.creative + 1) % kBannerCreatives;
    // Restarted from now, not moved on by one interval, so a long stall gives one turn and not
    // several in a row.
    b.rotatedAt = Now();
    if (b.listener) Post(0, b.onMainThread, [l = b.listener, ad = b.ad] { l->OnAdShow(ad.get()); });
  }
  View().bannerMenu->SetActive(b.menuOpen);
  SetOverlayBannerCreative(View(), b.creative);
}

// Splash -------------------------------------------------------------------------------------

std::shared_ptr<DesktopSplashAd> AdsStandIn::SplashByView(const AndroidObject& view) {
  std::erase_if(splashes_, [](const std::weak_ptr<DesktopSplashAd>& w) { return w.expired(); });
  for (auto& w : splashes_)
    if (auto ad = w.lock(); ad && ad->GetAndroidObject() == view) return ad;
  return nullptr;
}

void AdsStandIn::ShowSplash(const std::shared_ptr<DesktopSplashAd>& ad) {
  if (ad->disposed || ad->disposeOnRemove) {
    qe::Log::Error("ads: showSplashAd with a released splash; nothing is shown");
    return;
  }
  // One splash view at a time: a second one takes the place of the first.
  SplashView view;
  view.ad = ad;
  view.shownAt = Now();
  splash_ = std::move(view);
  if (auto l = ad->listener) {
    // The type is read now and travels with the callback, which therefore needs no pointer to the
    // ad.
    int type = ad->GetInteractionType();
    Post(0, ad->listenerMain, [l, type] {
      l->OnAdWillShow(type);
      l->OnAdDidShow(type);
    });
  }
  RefreshSplash();
}

void AdsStandIn::RemoveSplash() {
  if (!splash_) return;
  // Finishes a release asked for while the splash was up. It must come before the reset, which
  // drops the pointer to the ad. No listener is called on removal.
  if (splash_->ad->disposeOnRemove) splash_->ad->disposed = true;
  splash_.reset();
  RefreshSplash();
}

bool AdsStandIn::ClickSplash() {
  if (!splash_) return false;
  auto ad = splash_->ad;
  if (auto l = ad->listener) Post(0, ad->listenerMain, [l, type = ad->GetInteractionType()] { l->OnAdClicked(type); });
  return true;
}

// Used for a tap and for the end of the countdown alike. It reports the close but leaves the
// splash visible; destorySplashView takes it down.
bool AdsStandIn::SkipSplash() {
  if (!splash_ || splash_->closeSent) return false;
  splash_->closeSent = true;
  auto ad = splash_->ad;
  if (auto l = ad->listener) Post(0, ad->listenerMain, [l, type = ad->GetInteractionType()] { l->OnAdClose(type); });
  RefreshSplash();
  return true;
}

void AdsStandIn::RefreshSplash() {
  View().splash->SetActive(splash_.has_value());
  if (!splash_) return;
  double left = kSplashSeconds - (Now() - splash_->shownAt);
  // SkipSplash sets closeSent and then calls back into this method, so testing it here is what
  // ends the recursion.
  if (left <= 1e-9 && !splash_->closeSent) {
    SkipSplash();  // the countdown ran out: the splash closes itself
    return;
  }
  // The splash can outlast its countdown, so the number is held at 0. After 1.2 seconds 1.8 are
  // left and the label shows 2.
  SetOverlayText(View().splashSkipLabel,
                 "跳过 " + std::to_string(std::max(0, static_cast<int>(std::ceil(left - 1e-9)))));
}

// Only reads, so asking for it moves no countdown and posts nothing. A format with nothing on
// screen is null.
nlohmann::json AdsStandIn::State() const {
  nlohmann::json j;
  j["initialised"] = initialised_;
  j["fill"] = {{"rewarded", Fills(AdFormat::Rewarded)},
               {"banner", Fills(AdFormat::Banner)},
               {"splash", Fills(AdFormat::Splash)}};
  if (video_) {
    const VideoPlay& v = *video_;
    double t = Now() - v.startedAt;
    j["video"] = {{"ad", v.ad->id},
                  {"phase", v.ended ? "endCard" : "playing"},
                  {"extra", v.extra},
                  {"secondsLeft", v.ended ? 0.0 : std::max(0.0, v.length - t)},
                  {"closeVisible", v.ended || t + 1e-9 >= v.closeAfter},
                  {"againOffered", v.ended && v.offer && v.offer->isPlayAgain}};
  } else {
    j["video"] = nullptr;
  }
  if (banner_) {
    j["banner"] = {{"ad", banner_->ad->id}, {"creative", banner_->creative}, {"menuOpen", banner_->menuOpen}};
  } else {
    j["banner"] = nullptr;
  }
  if (splash_) {
    j["splash"] = {{"ad", splash_->ad->id},
                   {"type", splash_->ad->GetInteractionType()},
                   {"secondsLeft", std::max(0.0, kSplashSeconds - (Now() - splash_->shownAt))}};
  } else {
    j["splash"] = nullptr;
  }
  // Loads still waiting out their delay are counted too.
  j["pendingCallbacks"] = pending_.size();
  return j;
}

// Loader, managers, SDK ----------------------------------------------------------------------

class DesktopAdNative final : public AdNative {
 public:
  void LoadRewardVideoAd(const AdSlot& slot, std::shared_ptr<IRewardVideoAdListener> listener, bool main) override {
    if (!listener) {
      qe::Log::Error("ads: LoadRewardVideoAd needs a listener; nothing is loaded");
      return;
    }
    AdsStandIn& s = AdsStandIn::Get();
    s.WarnIfNotInitialised();
    if (slot.codeId.empty()) {
      s.Post(0, main, [listener] { listener->OnError(kBadRequest, "the rewarded-video slot id is empty"); });
      return;
    }
    s.Post(LoadDelay(), main, [listener, slot] {
      AdsStandIn& s = AdsStandIn::Get();
      if (!s.Fills(AdFormat::Rewarded)) {
        listener->OnError(kNoFill, "no fill (desktop stand-in: rewarded fill is off)");
        return;
      }
      auto ad = std::make_shared<DesktopRewardVideoAd>(s.NextId(), slot);
      listener->OnRewardVideoAdLoad(ad);
      listener->OnRewardVideoCached();
      listener->OnRewardVideoCached(ad);
    });
  }

  void LoadExpressBannerAd(const AdSlot& slot, std::shared_ptr<IExpressAdListener> listener, bool main) override {
    if (!listener) {
      qe::Log::Error("ads: LoadExpressBannerAd needs a listener; nothing is loaded");
      return;
    }
    AdsStandIn& s = AdsStandIn::Get();
    s.WarnIfNotInitialised();
    // Only the first problem is reported, with the slot id checked before the size.
    std::string bad = slot.codeId.empty() ? "the banner slot id is empty"
                      : !slot.hasExpressSize || slot.expressViewWidth <= 0 || slot.expressViewHeight <= 0
                          ? "the express view size must be positive"
                          : "";
    if (!bad.empty()) {
      s.Post(0, main, [listener, bad] { listener->OnError(kBadRequest, bad); });
      return;
    }
    s.Post(LoadDelay(), main, [listener, slot] {
      AdsStandIn& s = AdsStandIn::Get();
      if (!s.Fills(AdFormat::Banner)) {
        listener->OnError(kNoFill, "no fill (desktop stand-in: banner fill is off)");
        return;
      }
      std::vector<std::shared_ptr<ExpressAd>> ads;
      // A count of 0 or less still gives one ad; a count of 3 gives three, each with its own id.
      for (int i = 0; i < std::max(1, slot.adCount); ++i)
        ads.push_back(std::make_shared<DesktopExpressAd>(s.NextId(), slot.expressViewWidth, slot.expressViewHeight));
      listener->OnExpressAdLoad(std::move(ads));
    });
  }

  void LoadSplashAd(const AdSlot& slot, std::shared_ptr<ISplashAdListener> listener, int timeoutMs,
                    bool main) override {
    if (!listener) {
      qe::Log::Error("ads: LoadSplashAd needs a listener; nothing is loaded");
      return;
    }
    AdsStandIn& s = AdsStandIn::Get();
    s.WarnIfNotInitialised();
    if (slot.codeId.empty()) {
      s.Post(0, main, [listener] { listener->OnSplashLoadFail(kBadRequest, "the splash slot id is empty"); });
      return;
    }
    double delay = LoadDelay();
    // Delay and timeout are compared up front, so a load ends in one outcome. A delay of 1 second
    // with a timeout of 500 ms fails after 0.5 seconds; a timeout of exactly 1000 ms still loads,
    // and 0 or less means no limit.
    if (timeoutMs > 0 && delay * 1000 > timeoutMs) {
      s.Post(timeoutMs / 1000.0, main, [listener, timeoutMs] {
        listener->OnSplashLoadFail(kTimedOut, "splash load timed out after " + std::to_string(timeoutMs) + " ms");
      });
      return;
    }
    int type = IntSetting("ads.splashInteractionType", 3);
    s.Post(delay, main, [listener, type] {
      AdsStandIn& s = AdsStandIn::Get();
      if (!s.Fills(AdFormat::Splash)) {
        listener->OnSplashLoadFail(kNoFill, "no fill (desktop stand-in: splash fill is off)");
        return;
      }
      auto ad = std::make_shared<DesktopSplashAd>(s.NextId(), type);
      // Registered before the listener hears of it, so the game can show the splash from inside
      // these callbacks. The list is weak, so the listener has to keep the ad if it is to be shown
      // later.
      s.RegisterSplash(ad);
      listener->OnSplashLoadSuccess();
      listener->OnSplashRenderSuccess(ad);
    });
  }
};

class DesktopNativeAdManager final : public NativeAdManager {
 public:
  void ShowExpressBannerAd(const AndroidObject& activity, std::shared_ptr<ExpressAd> ad,
                           std::shared_ptr<IExpressAdInteractionListener> listener,
                           std::shared_ptr<IExpressAdDislikeCallback> dislike, bool main) override {
    // The cast gives null for a null ad as well as for one of another class, so one test covers
    // both.
    auto desktop = std::dynamic_pointer_cast<DesktopExpressAd>(ad);
    if (!activity || !desktop) {
      qe::Log::Error("ads: ShowExpressBannerAd needs the activity and a loaded express ad; nothing is shown");
      return;
    }
    AdsStandIn::Get().ShowBanner(std::move(desktop), std::move(listener), std::move(dislike), main);
  }
  void DestroyExpressAd(std::shared_ptr<ExpressAd> ad) override {
    if (ad) ad->Dispose();
  }
};

class DesktopSplashAdManager final : public SplashAdManager {
 public:
  void showSplashAd(const AndroidObject& context, const AndroidObject& splashView) override {
    AdsStandIn& s = AdsStandIn::Get();
    auto ad = s.SplashByView(splashView);
    if (!context || !ad) {
      qe::Log::Error("ads: showSplashAd needs the activity and a splash ad's view; nothing is shown");
      return;
    }
    s.ShowSplash(ad);
  }
  void destorySplashView(const AndroidObject& context) override {
    if (!context) {
      qe::Log::Error("ads: destorySplashView needs the activity");
      return;
    }
    if (AdsStandIn* s = AdsStandIn::Find()) s->RemoveSplash();
  }
};

class DesktopAdSdk final : public AdSdk {
 public:
  // initRequested_ is set at once, while initialised_ follows in the queued callback, just before
  // done runs, so done already sees the new state. An empty app id gives false.
  void Init(const AdSdkConfig& config, std::function<void(bool, const std::string&)> done) override {
    AdsStandIn& s = AdsStandIn::Get();
    s.initRequested_ = true;
    bool ok = !config.appId.empty();
    s.Post(0, true, [ok, done = std::move(done)] {
      if (AdsStandIn* s = AdsStandIn::Find()) s->initialised_ = ok;
      if (done) done(ok, ok ? "desktop stand-in ready" : "the app id is empty (set ads.appId)");
    });
  }
  std::shared_ptr<AdNative> CreateAdNative() override { return std::make_shared<DesktopAdNative>(); }
  void RequestPermissionIfNecessary() override {
    // A desktop has no runtime permissions to ask for; count the request for tests.
    ++AdsStandIn::Get().permissionRequests_;
  }
  AndroidObject GetCurrentActivity() override { return Activity(); }
  float GetDisplayDensity(const AndroidObject& activity) override {
    if (!activity) {
      qe::Log::Error("ads: GetDisplayDensity needs the activity; using 1");
      return 1.0f;
    }
    // Phones count 160 dpi as density 1; the dummy driver knows no dpi.
    float ddpi = 0;
    // SDL is asked only once its video part is running. 320 dpi gives 2.0, 96 dpi gives 0.6, and
    // 40 dpi would give 0.25 but is raised to 0.5.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
      return std::clamp(ddpi / 160.0f, 0.5f, 8.0f);
    return 1.0f;
  }
  std::shared_ptr<SplashAdManager> GetSplashAdManager() override {
    // Kept for the whole process; it has no state, so it also serves a fresh world.
    static auto manager = std::make_shared<DesktopSplashAdManager>();
    return manager;
  }
  std::shared_ptr<NativeAdManager> GetNativeAdManager() override {
    static auto manager = std::make_shared<DesktopNativeAdManager>();
    return manager;
  }
  nlohmann::json DebugState() override {
    if (AdsStandIn* s = AdsStandIn::Find()) return s->State();
    return nullptr;
  }
};

}  // namespace

// These names also form the "ads.fill." settings keys and are what ParseAdFormat accepts, so
// changing one changes both.
const char* AdFormatName(AdFormat format) {
  switch (format) {
    case AdFormat::Rewarded:
      return "rewarded";
    case AdFormat::Banner:
      return "banner";
    case AdFormat::Splash:
      return "splash";
  }
  return "?";
}

// Matches exactly, including case. On failure out is left untouched; on a match it is written
// without a null test, so it must point somewhere.
bool ParseAdFormat(std::string_view name, AdFormat* out) {
  for (AdFormat f : {AdFormat::Rewarded, AdFormat::Banner, AdFormat::Splash})
    if (name == AdFormatName(f)) {
      *out = f;
      return true;
    }
  return false;
}

std::unique_ptr<AdSdk> CreateDesktopAdSdk() { return std::make_unique<DesktopAdSdk>(); }

namespace DesktopAds {
void SetFill(AdFormat format, bool fills) { AdsStandIn::Get().fill_[static_cast<int>(format)] = fills; }
bool Fills(AdFormat format) { return AdsStandIn::Get().Fills(format); }
// Forced, so it works before the close button appears and fails only without a video. why may be
// null.
bool CloseVideo(std::string* why) {
  if (AdsStandIn::Get().CloseVideo(true)) return true;
  if (why) *why = "no rewarded video is on screen";
  return false;
}
bool TapVideoClose() { return AdsStandIn::Get().CloseVideo(false); }
bool TapVideoSkip() { return AdsStandIn::Get().SkipVideo(); }
bool TapVideoAgain() { return AdsStandIn::Get().PlayAgain(); }
bool TapSplashBody() { return AdsStandIn::Get().ClickSplash(); }
bool TapSplashSkip() { return AdsStandIn::Get().SkipSplash(); }
bool TapBannerCreative() { return AdsStandIn::Get().ClickBanner(); }
bool TapBannerDislike() { return AdsStandIn::Get().OpenDislike(); }
bool TapDislikeReason(int index) { return AdsStandIn::Get().ChooseDislike(index); }
bool TapDislikeCancel() { return AdsStandIn::Get().CancelDislike(); }
int PermissionRequests() { return AdsStandIn::Get().permissionRequests_; }
}  // namespace DesktopAds

}  // namespace platform
