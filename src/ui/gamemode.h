#pragma once
// Mode markers of the board scenes: each stores the stored int "gamemode" when its scene's
// objects are created. gamemode1 also holds the share operations and the restart to scene 0.
#include <string>

#include "engine/Object.h"

/// The share text of the game.
inline constexpr const char* kShareText = "Quillo,一款不一样的解压休闲小游戏。";

class gamemode0 : public qe::Component {
 public:
  /// Stores "gamemode" = 0.
  void Awake() override;
};

class gamemode1 : public qe::Component {
 public:
  static inline qe::Ref<gamemode1> Insance;
  /// The mode this marker stores.
  int gamemode = 1;

  /// Sets Insance and stores "gamemode".
  void Awake() override;
  /// Loads scene 0 at once.
  void Game1Restart();
  /// Shares the game's text and link (setting "share.link") through the share sheet.
  void Share();
  /// Shares the given text and link.
  void Share(const std::string& describ, const std::string& url);
};

namespace ui {
/// The share link from the settings; empty (with one log line) when it is not set.
std::string ShareLink();
/// Opens the share sheet with text and url and logs its answer:
/// "Share result: Shared, selected app: clipboard".
void OpenShareSheet(const std::string& text, const std::string& url);
}  // namespace ui
