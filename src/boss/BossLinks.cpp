#include "boss/BossLinks.h"

namespace boss {

// Lvlup::Instance->killBoss(): comes with the upgrade effects.
void KillBossBonus() {}

// LanguageManager::Instance()->Init(): comes with the localization.
void InitLanguage() {}

}  // namespace boss
