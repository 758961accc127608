#pragma once
// The `ads` command of headless scripts, for driving the ad service before (and beside) the
// reward features that call it:
//   ads init                                  ADManager Init
//   ads load rewarded | banner | splash       LoadRewardAd / LoadExpressBannerAd / both splashes
//   ads show rewarded | banner                ShowRewardAd / ShowExpressBannerAd
//   ads close                                 closes the video on screen (as its close control)
//   ads fill rewarded | banner | splash on | off
#include <string>

namespace ads {

/// The `permissions` command: the desktop permissions stand-in refuses or grants a permission
/// (a full name such as android.permission.VIBRATE, or "all") from now on:
///   permissions refuse NAME|all
///   permissions grant NAME|all
bool ParsePermissionsCommand(const std::string& args, std::string* error);
bool RunPermissionsCommand(const std::string& args, std::string* error);

/// Checks the words after "ads"; false with the reason when they are not a command.
bool ParseScriptCommand(const std::string& args, std::string* error);
/// Runs a checked command; false with the reason when it could not (no video to close).
bool RunScriptCommand(const std::string& args, std::string* error);

}  // namespace ads
