#include "elements/Links.h"

#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"

namespace elements {

int DeathBombDamage() {
  Lvlup* up = Lvlup::Instance.get();
  return up ? up->EnemyExplosion() : 0;
}

void AddDamageData(int kind, int amount) {
  if (auto* stats = LvlDataManager::Instance.get()) stats->AddDamageData(kind, amount);
}

}  // namespace elements
