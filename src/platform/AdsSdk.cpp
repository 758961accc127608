/*
 * Owns the single current SDK, created on first request.
 */
#include "platform/AdsSdk.h"

#include "platform/AdsDesktop.h"

namespace platform {
namespace {
std::unique_ptr<AdSdk>& Current() {
  static std::unique_ptr<AdSdk> sdk;
  return sdk;
}
}  // namespace

AdSdk& AdSdk::Get() {
  auto& sdk = Current();
  if (!sdk) sdk = CreateDesktopAdSdk();
  return *sdk;
}

// The previous SDK is destroyed here, ending references Get returned.
void AdSdk::Install(std::unique_ptr<AdSdk> sdk) { Current() = std::move(sdk); }

}  // namespace platform
