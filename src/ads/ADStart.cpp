/*
 * Shows the agreement if needed and starts the ads when the scene starts, and passes the language
 * buttons on to LanguageManager.
 */
#include "ads/ADStart.h"

#include "ads/ADManager.h"
#include "engine/Log.h"
#include "engine/Prefs.h"

void ADStart::Start() {
  if (qe::PlayerPrefs::GetInt("xieyi") != 1) {
    if (auto* panel = g.get()) panel->SetActive(true);
    // Stored at once: the agreement shows once, however the player leaves it.
    qe::PlayerPrefs::SetInt("xieyi", 1);
  }
  if (!startAD) {
    qe::Log::Info("kaishiguanggao");
    auto* ads = ads::ADManager::Instance();
    // Init precedes the loads because it starts the SDK they use and records the main thread.
    ads->Init();
    ads->LoadSplashAd();
    startAD = true;
    ads->LoadRewardAd();
    ads->LoadExpressSplashAd();
    ads->LoadExpressBannerAd();
  }
}

void ADStart::jt() { LanguageManager::Instance()->ChangeJT(); }

void ADStart::yy() { LanguageManager::Instance()->ChangeYY(); }

void QuanXIanPanel::Close() { gameObject()->Destroy(); }
