#include "boss/BossLinks.h"

#include "l10n/LanguageManager.h"

namespace boss {

// Lvlup::Instance->killBoss(): comes with the upgrade effects.
void KillBossBonus() {}

void InitLanguage() { LanguageManager::Instance()->Init(); }

}  // namespace boss
