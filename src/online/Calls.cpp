/*
 * Runs a panel's request and reports when no answer came, and reads two text settings, logging a
 * warning when one is empty.
 */
#include "online/Calls.h"

#include "engine/Log.h"
#include "engine/Settings.h"

namespace online {

qe::Routine CallOrFail(MakeCall make, Request::Action onAnswer, std::function<void()> onNoAnswer) {
  bool answered = false;
  // The captured references stay valid because both variables live in this coroutine's frame,
  // which waits here until the request ends.
  co_await make([&answered, &onAnswer](std::string text) {
    answered = true;
    if (onAnswer) onAnswer(std::move(text));
  });
  if (!answered && onNoAnswer) onNoAnswer();
}

std::string RegionNameSetting() {
  std::string name = qe::Settings::GetString("online.regionName");
  if (name.empty()) qe::Log::Warn("online.regionName is not set; no region will be entered");
  return name;
}

std::string MoreGamesUrlSetting() {
  std::string url = qe::Settings::GetString("online.moreGamesUrl");
  if (url.empty()) qe::Log::Warn("online.moreGamesUrl is not set; the more-games list stays empty");
  return url;
}

}  // namespace online
