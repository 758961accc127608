#include "elements/enemyExplosion.h"

#include "elements/Blast.h"
#include "elements/FXManager.h"
#include "elements/Links.h"
#include "engine/Particles.h"
#include "engine/Prefs.h"
#include "engine/Sprite.h"
#include "match/EnemyController.h"

void enemyExplosion::Awake() {
  Instance = this;
  // One a death bomb still to go off, frame and all; a row of kills starts many at once.
  ReserveRoutines(64);
  qe::ReserveRoutineFrames(64, [this] { return Later(0, 0); });
}

void enemyExplosion::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
}

void enemyExplosion::startExplosion(float x, float y) { StartCoroutine(Later(x, y)); }

qe::Routine enemyExplosion::Later(float x, float y) {
  co_await qe::WaitSeconds(kDelay);
  explosion(elements::DeathBombDamage(), x, y);
}

void enemyExplosion::explosion(int damage, float x, float y) {
  if (FXManager* m = FXManager::Instance.get()) m->GetGuiHuoExFX(x, y);
  elements::EffectSound("guihuoBoom");
  elements::Blast({x, y}, {kRadius, damage, damage, elements::kStatDeathBomb, false});
}

namespace elements {
void EnemyDied(qe::GameObject* enemy) {
  const qe::Vec2 at = enemy->position();
  if (FXManager* m = FXManager::Instance.get()) {
    // The burst takes the colour the enemy had, so a cleared row reads shape by shape.
    if (qe::GameObject* burst = m->Take(FXManager::kEnemyExplosion, at.x, at.y)) {
      auto* ec = enemy->GetComponent<EnemyController>();
      if (ec && ec->sp)
        if (auto* ps = burst->GetComponent<qe::ParticleSystem>()) ps->color = ec->sp->color;
    }
  }
  EffectSound("enemyDeath");
  if (qe::PlayerPrefs::GetInt("gamemode") != 1) return;
  if (DeathBombDamage() != 0)
    if (enemyExplosion* bomb = enemyExplosion::Instance.get()) bomb->startExplosion(at.x, at.y);
}

}  // namespace elements
