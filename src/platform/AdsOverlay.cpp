/*
 * Builds the desktop ads' object tree once, hidden, and hands back pointers to the parts that
 * change later. Small helpers place a rectangle, fill it with a panel and add text or a button,
 * and BuildAdOverlay composes the ads from them. A press keeps no state here but goes straight to
 * a DesktopAds function. The two setters change only label text and the banner's colour, so
 * showing and hiding is left to the holder of the view.
 */
#include "platform/AdsOverlay.h"

#include "engine/Controls.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "platform/AdsDesktop.h"

namespace platform {
namespace {

constexpr qe::Color kShade{0.03f, 0.04f, 0.09f, 0.97f};
constexpr qe::Color kPanel{0.13f, 0.16f, 0.27f, 1};
constexpr qe::Color kButton{0.22f, 0.25f, 0.36f, 1};
constexpr qe::Color kDark{0.10f, 0.11f, 0.17f, 1};
constexpr qe::Color kAccent{1.0f, 0.72f, 0.18f, 1};
constexpr qe::Color kInk{1, 1, 1, 1};

// Creatives the banner rotates through: an honest "this is an ad" in each.
struct Creative {
  const char* text;
  qe::Color color;
};
constexpr Creative kCreatives[] = {
    {"示例广告 · 桌面替身  Sample ad", {0.20f, 0.45f, 0.85f, 1}},
    {"示例广告 · 第二张  Sample ad 2", {0.55f, 0.25f, 0.75f, 1}},
    {"示例广告 · 第三张  Sample ad 3", {0.15f, 0.60f, 0.50f, 1}},
};

// Place takes a single anchor, so anchorMax is set afterwards to let the rectangle stretch. On a
// stretched axis size adds to the anchor span: the banner's {0, 84} with x anchors 0 and 1 is as
// wide as its parent and 84 high.
qe::GameObject* Node(const char* name, qe::GameObject* parent, qe::Vec2 anchorMin, qe::Vec2 anchorMax, qe::Vec2 pivot,
                     qe::Vec2 pos, qe::Vec2 size) {
  auto* obj = qe::GameObject::Create(name, parent);
  qe::RectTransform::Place(obj, anchorMin, pivot, pos, size)->anchorMax = anchorMax;
  return obj;
}

qe::GameObject* Full(const char* name, qe::GameObject* parent) {
  return Node(name, parent, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
}

qe::Image* Panel(qe::GameObject* obj, qe::Color color, float radius) { return qe::Image::AddPanel(obj, color, radius); }

// The text fills its parent and takes no raycasts, so a press on a caption reaches the button
// behind it. Callers later look this child up by the name "Label".
qe::GameObject* Label(qe::GameObject* parent, const char* text, float size, bool bold = false, qe::Color color = kInk) {
  auto* obj = Full("Label", parent);
  auto* t = obj->AddComponent<qe::Text>();
  t->SetText(text);
  t->fontSize = size;
  t->bold = bold;
  t->color = color;
  t->richText = false;
  t->raycastTarget = false;
  return obj;
}

// One anchor serves as both min and max, so the button keeps its fixed size. Corners scale with
// height: 52 gives a radius of 23.4. The action's bool result is dropped, so a press whose control
// is not on screen does nothing further.
qe::GameObject* Btn(const char* name, qe::GameObject* parent, qe::Vec2 anchor, qe::Vec2 pivot, qe::Vec2 pos,
                    qe::Vec2 size, const char* text, bool (*action)(), qe::Color color = kButton,
                    qe::Color ink = kInk) {
  auto* obj = Node(name, parent, anchor, anchor, pivot, pos, size);
  Panel(obj, color, size.y * 0.45f);
  auto* b = obj->AddComponent<qe::Button>();
  b->onClick.AddSceneListener([action] { action(); });
  Label(obj, text, 18, true, ink);
  return obj;
}

}  // namespace

AdOverlayView BuildAdOverlay(qe::GameObject* root) {
  AdOverlayView v;

  // Banner first: the full-screen ads are later siblings, so they cover it.
  // A strip along the bottom edge; the not-interested menu opens above it.
  v.banner = Node("Banner", root, {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 84});
  v.bannerCreative = Full("Creative", v.banner);
  Panel(v.bannerCreative, kCreatives[0].color, 0);
  v.bannerCreative->AddComponent<qe::Button>()->onClick.AddSceneListener([] { DesktopAds::TapBannerCreative(); });
  v.bannerCreativeLabel = Label(v.bannerCreative, kCreatives[0].text, 18, true);
  auto* bbadge = Node("Badge", v.banner, {0, 1}, {0, 1}, {0, 1}, {6, -6}, {48, 22});
  Panel(bbadge, kDark, 5);
  Label(bbadge, "广告", 12);
  Btn("Dislike", v.banner, {1, 0.5f}, {1, 0.5f}, {-12, 0}, {52, 52}, "×", DesktopAds::TapBannerDislike, kDark);
  // Anchored to the banner's top right corner with its own pivot at the bottom, so it opens
  // upwards, 10 units above the strip.
  v.bannerMenu = Node("Menu", v.banner, {1, 1}, {1, 1}, {1, 0}, {-12, 10}, {260, 268});
  Panel(v.bannerMenu, kPanel, 14)->shadow = true;
  // Btn takes a plain function pointer, which cannot carry the loop index, hence one captureless
  // lambda per reason. Keep this table, the names and the loop count in step with kDislikeReasons.
  static bool (*const reasons[])() = {[] { return DesktopAds::TapDislikeReason(0); },
                                      [] { return DesktopAds::TapDislikeReason(1); },
                                      [] { return DesktopAds::TapDislikeReason(2); }};
  const char* names[] = {"Reason0", "Reason1", "Reason2"};
  // Rows are 52 high at a pitch of 62, so their tops lie at -12, -74 and -136; Cancel continues
  // the series at -198.
  for (int i = 0; i < 3; ++i)
    Btn(names[i], v.bannerMenu, {0.5f, 1}, {0.5f, 1}, {0, -12.0f - 62.0f * i}, {236, 52}, kDislikeReasons[i],
        reasons[i]);
  Btn("Cancel", v.bannerMenu, {0.5f, 1}, {0.5f, 1}, {0, -198}, {236, 52}, "取消", DesktopAds::TapDislikeCancel, kDark);

  // Rewarded video: covers everything, so presses never reach the game beneath.
  v.video = Full("Video", root);
  Panel(v.video, kShade, 0);
  auto* badge = Node("Badge", v.video, {0, 1}, {0, 1}, {0, 1}, {20, -24}, {92, 36});
  Panel(badge, kAccent, 8);
  Label(badge, "广告 AD", 16, true, {0.1f, 0.08f, 0.02f, 1});
  // The view keeps the text child that Label returns, not the Title node around it, because
  // SetOverlayText needs the object holding the Text.
  v.videoTitle = Label(Node("Title", v.video, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -90}, {500, 40}), "", 22, true);
  v.videoCountdown = Label(Node("Countdown", v.video, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -136}, {500, 32}), "", 18);
  auto* screen = Node("Creative", v.video, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 40}, {440, 300});
  Panel(screen, kPanel, 18)->shadow = true;
  Label(screen, "Quillo 桌面广告替身\n这是一段示例视频广告\n\nSample rewarded video", 20);
  v.videoSkip = Btn("Skip", v.video, {1, 0}, {1, 0}, {-20, 40}, {132, 52}, "跳过 Skip", DesktopAds::TapVideoSkip);
  v.videoClose = Btn("Close", v.video, {1, 1}, {1, 1}, {-20, -20}, {132, 52}, "× 关闭", DesktopAds::TapVideoClose);
  // The caption starts empty and is filled in later through videoAgainLabel.
  v.videoAgain = Btn("Again", v.video, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -170}, {380, 64}, "", DesktopAds::TapVideoAgain,
                     kAccent, {0.1f, 0.08f, 0.02f, 1});
  v.videoAgainLabel = v.videoAgain->Find("Label");

  // Splash: the whole screen is the creative; a press on it is a click.
  v.splash = Full("Splash", root);
  auto* body = Full("Body", v.splash);
  Panel(body, {0.96f, 0.52f, 0.20f, 1}, 0);
  body->AddComponent<qe::Button>()->onClick.AddSceneListener([] { DesktopAds::TapSplashBody(); });
  Label(Node("Title", body, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 60}, {480, 80}), "Quillo", 48, true);
  Label(Node("Note", body, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -20}, {480, 60}),
        "开屏广告 · 桌面替身\nSplash ad (desktop stand-in)", 18);
  auto* sbadge = Node("Badge", v.splash, {0, 1}, {0, 1}, {0, 1}, {20, -24}, {92, 36});
  Panel(sbadge, kDark, 8);
  Label(sbadge, "广告 AD", 16, true);
  auto* skip = Btn("Skip", v.splash, {1, 1}, {1, 1}, {-20, -20}, {120, 52}, "跳过", DesktopAds::TapSplashSkip, kDark);
  v.splashSkipLabel = skip->Find("Label");

  // Close, Again and Menu are switched off separately from their parents, so activating the video
  // or banner does not reveal them. The video's Skip is not in the list and appears together with
  // the video.
  for (auto* o : {v.video, v.videoClose, v.videoAgain, v.splash, v.banner, v.bannerMenu}) o->SetActive(false);
  return v;
}

// A null label is ignored, and unchanged text is not set again, so repeated calls with the same
// string cost little.
void SetOverlayText(qe::GameObject* label, const std::string& text) {
  if (!label) return;
  if (auto* t = label->GetComponent<qe::Text>(); t && t->text() != text) t->SetText(text);
}

void SetOverlayBannerCreative(const AdOverlayView& view, int index) {
  // The index wraps round the table: with three creatives, 3 shows the first again and 4 the
  // second.
  const Creative& c = kCreatives[static_cast<size_t>(index) % std::size(kCreatives)];
  if (auto* img = view.bannerCreative->GetComponent<qe::Image>()) img->color = c.color;
  SetOverlayText(view.bannerCreativeLabel, c.text);
}

}  // namespace platform
