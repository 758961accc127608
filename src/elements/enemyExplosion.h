#pragma once
// The death bomb: where an enemy dies while the death-bomb card is owned, a blast follows half
// a second later, with the damage the card gives at that moment. An enemy the blast kills dies
// like any other and can set off its own bomb. Each pending blast is a routine of its own.
#include "engine/Object.h"

class enemyExplosion : public qe::Component {
 public:
  static inline qe::Ref<enemyExplosion> Instance;
  static constexpr float kDelay = 0.5f;
  static constexpr float kRadius = 3;

  void Awake() override;
  void OnDestroy() override;

  /// In 0.5 s of game time: the blast at (x, y) with the damage of that moment.
  void startExplosion(float x, float y);
  /// The blast now: the effect, then every enemy within 3 units loses `damage`.
  void explosion(int damage, float x, float y);

 private:
  qe::Routine Later(float x, float y);
};

namespace elements {
/// Everything an enemy's death sets off where it stood: the burst and its sound in both modes,
/// and in mode 1 the kill effects of the upgrades.
void EnemyDied(qe::GameObject* enemy);
}  // namespace elements
