#pragma once
// The desktop stand-in for the advertising SDK. It is honest about what it is: loads complete
// after "ads.loadDelaySeconds" of frame-clock time (so --fixed-dt runs repeat exactly), every
// callback comes from the frame loop, and the ads it "shows" are our own overlay, drawn as UI
// above the game under the surviving root object "AdOverlay":
//   AdOverlay/Video   full-screen rewarded video: title, countdown, Skip, Close (after
//                     "ads.closeAfterSeconds"), Again (the watch-another offer at the end)
//   AdOverlay/Splash  full-screen splash with a three-second countdown; Body (a click), Skip
//   AdOverlay/Banner  strip at the bottom; Creative (a click), Dislike -> Menu/Reason0..2, Cancel
// Fill can fail per format: "ads.fill.rewarded" / ".banner" / ".splash" (true by default),
// overridden at run time with SetFill (the script command `ads fill FORMAT on|off`).
#include <memory>
#include <string>
#include <string_view>

#include "platform/AdsSdk.h"

namespace platform {

enum class AdFormat { Rewarded, Banner, Splash };
const char* AdFormatName(AdFormat format);
/// "rewarded", "banner" or "splash".
bool ParseAdFormat(std::string_view name, AdFormat* out);

std::unique_ptr<AdSdk> CreateDesktopAdSdk();

namespace DesktopAds {
/// Loads of this format fill (true) or fail with "no fill" (false) from now on, whatever the
/// setting says.
void SetFill(AdFormat format, bool fills);
/// Whether a load of this format completing now would fill.
bool Fills(AdFormat format);
/// Closes the rewarded video on screen at once, as its close control does (a video still
/// playing counts as skipped). False, with the reason, when no video is on screen.
bool CloseVideo(std::string* why);

/// What the overlay's controls do (the Buttons call these; tests may too). Each returns false
/// when its control is not on screen.
bool TapVideoClose();
bool TapVideoSkip();
bool TapVideoAgain();
bool TapSplashBody();
bool TapSplashSkip();
bool TapBannerCreative();
bool TapBannerDislike();
bool TapDislikeReason(int index);
bool TapDislikeCancel();

/// Times the SDK was asked for its runtime permissions (tests).
int PermissionRequests();
}  // namespace DesktopAds

}  // namespace platform
