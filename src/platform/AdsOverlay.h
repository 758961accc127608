#pragma once
// The desktop ad stand-in's pictures: the objects under "AdOverlay" and the few texts that
// change while an ad is up. Behaviour lives in AdsDesktop.cpp; the controls call DesktopAds.
#include <string>

#include "engine/Object.h"

namespace platform {

constexpr const char* kAdOverlayName = "AdOverlay";
/// Above every canvas of the game.
constexpr int kAdOverlaySortingOrder = 1000;
/// The banner's not-interested menu, in order.
inline constexpr const char* kDislikeReasons[] = {"不感兴趣", "重复看到", "内容质量差"};

struct AdOverlayView {
  qe::GameObject* video = nullptr;
  qe::GameObject* videoTitle = nullptr;
  qe::GameObject* videoCountdown = nullptr;
  qe::GameObject* videoSkip = nullptr;
  qe::GameObject* videoClose = nullptr;
  qe::GameObject* videoAgain = nullptr;
  qe::GameObject* videoAgainLabel = nullptr;
  qe::GameObject* splash = nullptr;
  qe::GameObject* splashSkipLabel = nullptr;
  qe::GameObject* banner = nullptr;
  qe::GameObject* bannerCreative = nullptr;
  qe::GameObject* bannerCreativeLabel = nullptr;
  qe::GameObject* bannerMenu = nullptr;
};

/// Builds the (hidden) video, splash and banner under root.
AdOverlayView BuildAdOverlay(qe::GameObject* root);
/// Sets the text of a label object (nothing when it holds no label).
void SetOverlayText(qe::GameObject* label, const std::string& text);
/// Shows creative number `index` on the banner.
void SetOverlayBannerCreative(const AdOverlayView& view, int index);

}  // namespace platform
