/*
 * Records which board mode is running and passes share requests on to the platform's share sheet.
 * Both Share overloads end in ui::OpenShareSheet, whose callback logs the answer and shows the
 * player a tip.
 */
#include "ui/gamemode.h"

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "platform/Share.h"
#include "ui/LevelLoader.h"
#include "ui/tipManager.h"

void gamemode0::Awake() { qe::PlayerPrefs::SetInt("gamemode", 0); }

void gamemode1::Awake() {
  Insance = this;
  // The field is read here, so a scene that wants another mode has to set it before Awake runs.
  qe::PlayerPrefs::SetInt("gamemode", gamemode);
}

void gamemode1::Game1Restart() { qe::World::Get().LoadScene(kStartSceneIndex); }

void gamemode1::Share() { ui::OpenShareSheet(kShareText, ui::ShareLink()); }

void gamemode1::Share(const std::string& describ, const std::string& url) { ui::OpenShareSheet(describ, url); }

namespace ui {

std::string ShareLink() {
  std::string link = qe::Settings::GetString("share.link");
  // Static, so the warning is logged once per run however often the link is asked for.
  static bool reported = false;
  if (link.empty() && !reported) {
    qe::Log::Warn("Share: the setting share.link is not set; sharing the text alone");
    reported = true;
  }
  return link;
}

void OpenShareSheet(const std::string& text, const std::string& url) {
  // The bubble is looked up when the answer arrives, not when the sheet opens, since the scene may
  // have changed by then.
  platform::ShareSheet().Share(text, url, [](platform::ShareResult result, const std::string& app) {
    qe::Log::Info(std::string("Share result: ") + platform::ShareResultName(result) + ", selected app: " + app);
    // The player sees what became of it too (the desktop sheet copies the text and link).
    if (tipManager* t = tipManager::qaq.get())
      t->tip(result == platform::ShareResult::NotShared ? "分享没有完成" : "分享内容已复制，快去发给朋友吧");
  });
}

}  // namespace ui
