/*
 * Hands links to the clipboard and keeps the current opener in a static slot that SetUrlOpener can
 * refill.
 */
#include "platform/UrlOpener.h"

#include <SDL.h>

#include "engine/Log.h"

namespace platform {

namespace {
std::unique_ptr<IUrlOpener>& Slot() {
  static std::unique_ptr<IUrlOpener> opener = std::make_unique<DesktopUrlOpener>();
  return opener;
}
}  // namespace

bool DesktopUrlOpener::Open(const std::string& url) {
  if (url.empty()) {
    qe::Log::Warn("open link: the entry has no link");
    return false;
  }
  // Stored before the clipboard is tried, so lastOpened() names this link even if Open then
  // returns false; an empty url leaves the earlier one.
  last_ = url;
  qe::Log::Info("open link: " + url + " (copied to the clipboard)");
  if (SDL_SetClipboardText(url.c_str()) != 0) {
    qe::Log::Warn(std::string("open link: the clipboard refused the link: ") + SDL_GetError());
    return false;
  }
  return true;
}

IUrlOpener& UrlOpener() { return *Slot(); }

void SetUrlOpener(std::unique_ptr<IUrlOpener> opener) {
  Slot() = opener ? std::move(opener) : std::make_unique<DesktopUrlOpener>();
}

}  // namespace platform
