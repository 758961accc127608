/*
 * Shares by way of the clipboard and keeps the current share sheet in a lazily built static slot.
 * Share settles on one result, logging any failure, and then reports it through the callback
 * before returning.
 */
#include "platform/Share.h"

#include <SDL.h>

#include "engine/Log.h"

namespace platform {

namespace {
std::unique_ptr<IShareSheet>& Slot() {
  static std::unique_ptr<IShareSheet> sheet = std::make_unique<DesktopShareSheet>();
  return sheet;
}
}  // namespace

const char* ShareResultName(ShareResult result) {
  switch (result) {
    case ShareResult::Shared: return "Shared";
    case ShareResult::NotShared: return "NotShared";
    // Leaves the switch for the final return, which also covers values outside the enum.
    case ShareResult::Unknown: break;
  }
  return "Unknown";
}

std::string ShareClipboardText(const std::string& text, const std::string& url) {
  if (text.empty()) return url;
  if (url.empty()) return text;
  return text + " " + url;
}

void DesktopShareSheet::Share(const std::string& text, const std::string& url, ShareCallback done) {
  ShareResult result = ShareResult::Shared;
  if (text.empty() && url.empty()) {
    qe::Log::Warn("Share: nothing to share (no text, no link)");
    result = ShareResult::NotShared;
  } else if (SDL_SetClipboardText(ShareClipboardText(text, url).c_str()) != 0) {
    qe::Log::Warn(std::string("Share: the clipboard refused the text: ") + SDL_GetError());
    result = ShareResult::NotShared;
  }
  // Calling an empty std::function throws, hence the test. The target name is empty unless the
  // copy succeeded.
  if (done) done(result, result == ShareResult::Shared ? "clipboard" : "");
}

IShareSheet& ShareSheet() { return *Slot(); }

// The old sheet is destroyed here, so fetch ShareSheet() anew rather than keeping its reference.
void SetShareSheet(std::unique_ptr<IShareSheet> sheet) {
  Slot() = sheet ? std::move(sheet) : std::make_unique<DesktopShareSheet>();
}

}  // namespace platform
