#include "ads/AdsScript.h"

#include <sstream>
#include <vector>

#include "ads/ADManager.h"
#include "platform/AdsDesktop.h"
#include "platform/Permissions.h"

namespace ads {
namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

constexpr const char* kUsage =
    "ads needs: init | load rewarded|banner|splash | show rewarded|banner | close | "
    "fill rewarded|banner|splash on|off";

// One pass serves both checking and running, so the two never disagree.
bool Handle(const std::string& args, bool run, std::string* error) {
  auto w = Words(args);
  // Writes through error unchecked, so callers have to pass a valid pointer.
  auto fail = [&](std::string why) {
    *error = std::move(why);
    return false;
  };
  if (w.empty()) return fail(kUsage);
  platform::AdFormat format{};
  const std::string& verb = w[0];
  if (verb == "init" && w.size() == 1) {
    if (run) ADManager::Instance()->Init();
    return true;
  }
  if (verb == "close" && w.size() == 1) {
    // A check accepts close without asking whether a video is open; when run, CloseVideo decides
    // the result.
    return !run || platform::DesktopAds::CloseVideo(error);
  }
  if (verb == "load" && w.size() == 2 && platform::ParseAdFormat(w[1], &format)) {
    if (!run) return true;
    ADManager* m = ADManager::Instance();
    switch (format) {
      case platform::AdFormat::Rewarded:
        m->LoadRewardAd();
        break;
      case platform::AdFormat::Banner:
        m->LoadExpressBannerAd();
        break;
      case platform::AdFormat::Splash:
        m->LoadSplashAd();
        m->LoadExpressSplashAd();
        break;
    }
    // True means the request was sent, not that an ad has arrived.
    return true;
  }
  // Splash is turned away here because the service has no show call for it, so "show splash" ends
  // in the usage text.
  if (verb == "show" && w.size() == 2 && platform::ParseAdFormat(w[1], &format) &&
      format != platform::AdFormat::Splash) {
    if (!run) return true;
    ADManager* m = ADManager::Instance();
    if (format == platform::AdFormat::Rewarded)
      m->ShowRewardAd();
    else
      m->ShowExpressBannerAd();
    // Also true when no ad is loaded: the Show methods then log an error and return nothing to
    // pass on.
    return true;
  }
  if (verb == "fill" && w.size() == 3 && platform::ParseAdFormat(w[1], &format) && (w[2] == "on" || w[2] == "off")) {
    if (run) platform::DesktopAds::SetFill(format, w[2] == "on");
    return true;
  }
  return fail(kUsage);
}

bool HandlePermissions(const std::string& args, bool run, std::string* error) {
  auto w = Words(args);
  // The word count is tested first, so w[0] exists when it is read. The name itself is not
  // checked, so any single word passes.
  if (w.size() != 2 || (w[0] != "refuse" && w[0] != "grant")) {
    *error = "permissions needs: refuse NAME|all | grant NAME|all";
    return false;
  }
  if (run) {
    if (w[0] == "refuse")
      platform::DesktopPermissions::Refuse(w[1]);
    else
      platform::DesktopPermissions::Grant(w[1]);
  }
  return true;
}

}  // namespace

bool ParsePermissionsCommand(const std::string& args, std::string* error) { return HandlePermissions(args, false, error); }

bool RunPermissionsCommand(const std::string& args, std::string* error) { return HandlePermissions(args, true, error); }

bool ParseScriptCommand(const std::string& args, std::string* error) { return Handle(args, false, error); }

bool RunScriptCommand(const std::string& args, std::string* error) { return Handle(args, true, error); }

}  // namespace ads
