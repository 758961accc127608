#pragma once
// The platform's URL opener (browser or store app). On a phone the link opens; the desktop
// stand-in logs the link and copies it to the clipboard, so a player (or a test) can see which
// link a tap chose without a browser popping up over the game.
//
//   platform::UrlOpener().Open(entry.shareLink);
#include <memory>
#include <string>

namespace platform {

class IUrlOpener {
 public:
  virtual ~IUrlOpener() = default;
  /// Opens url; false when it could not be handed over.
  virtual bool Open(const std::string& url) = 0;
};

class DesktopUrlOpener final : public IUrlOpener {
 public:
  bool Open(const std::string& url) override;
  /// The last link handed over ("" before the first).
  const std::string& lastOpened() const { return last_; }

 private:
  std::string last_;
};

/// The process's opener (the desktop stand-in until something else is installed).
IUrlOpener& UrlOpener();
/// Replaces the opener; null puts a fresh desktop stand-in back.
void SetUrlOpener(std::unique_ptr<IUrlOpener> opener);

}  // namespace platform
