#pragma once
// The native share sheet: a text and a link, and a result callback on the main thread. The
// desktop stand-in copies "text link" to the clipboard and reports Shared with the target
// "clipboard"; when the clipboard cannot take it (no video subsystem) it reports NotShared.
//
//   platform::ShareSheet().Share(text, url, [](platform::ShareResult r, const std::string& app) {...});
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class ShareResult { Unknown, Shared, NotShared };
/// "Unknown", "Shared" or "NotShared".
const char* ShareResultName(ShareResult result);

using ShareCallback = std::function<void(ShareResult result, const std::string& selectedApp)>;

class IShareSheet {
 public:
  virtual ~IShareSheet() = default;
  /// Offers text and url; `done` hears the result once (before Share returns on the desktop).
  virtual void Share(const std::string& text, const std::string& url, ShareCallback done) = 0;
};

class DesktopShareSheet final : public IShareSheet {
 public:
  /// Nothing to share (both empty) logs one line and reports NotShared without touching the
  /// clipboard. An empty link shares the text alone, and the other way round.
  void Share(const std::string& text, const std::string& url, ShareCallback done) override;
};

/// The text the desktop sheet puts on the clipboard: text and link joined by a space.
std::string ShareClipboardText(const std::string& text, const std::string& url);

/// The process's share sheet (the desktop stand-in until something else is installed).
IShareSheet& ShareSheet();
/// Replaces the sheet; null puts a fresh desktop stand-in back.
void SetShareSheet(std::unique_ptr<IShareSheet> sheet);

}  // namespace platform
