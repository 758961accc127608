#pragma once
// How the panels run their back-end calls: a sequence-form request wrapped so that the panel
// also hears when it ended without an answer (no server, a dropped connection, a time-out), and
// the one tip every panel shows then. An answer that is not what the panel expects (an error
// page instead of JSON) gets the same tip: the player sees that the network failed, not a
// frozen panel.
#include <functional>
#include <string>

#include "engine/Coroutine.h"
#include "online/Request.h"

namespace online {

inline constexpr const char* kNetworkTip = "网络异常,请稍后再试";

/// Makes the request with the given answer callback.
using MakeCall = std::function<qe::Routine(Request::Action)>;

/// Runs make(onAnswer); onNoAnswer runs instead when the request ended without an answer.
qe::Routine CallOrFail(MakeCall make, Request::Action onAnswer, std::function<void()> onNoAnswer);

/// The settings the panels read: online.regionName (the region to enter) and
/// online.moreGamesUrl (the more-games list file).
std::string RegionNameSetting();
std::string MoreGamesUrlSetting();

/// Adds the "online" section to "dump" (the account, the leaderboard, the more-games list);
/// safe to call again.
void RegisterOnlineDump();

}  // namespace online
