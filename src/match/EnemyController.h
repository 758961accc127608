#pragma once
// Enemies: a numbered shape in a slot. The number lives in the child label "health"; every
// damage source lowers it there and then calls colorChange, which sizes the label, tints the
// shape and, at zero or below, plays the death and sends the enemy back to its pool.
//
// Enemy object: root named "0".."3" after its pool, with EnemyController and Enemy_ZhongDu;
// child "body" (sprite and collider, tag "Enemy"); child "health" (the number).
#include <string_view>

#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {
class SpriteRenderer;
class Label;
}  // namespace qe

namespace match {

/// Parses decimal text (" 12", "-2", "3.5"); false when it is not a number.
bool ParseNumber(std::string_view text, double* out);
/// The number a label shows. Text that is not a number logs one line (when report is set) and
/// counts as 0, so a garbled enemy dies instead of standing on the board for ever.
double ReadNumber(const qe::Label* label, bool report = true);
/// Writes a number as decimal text: whole numbers without a fraction ("12", "-2").
void WriteNumber(qe::Label* label, double n);
/// The hit protocol: the enemy's number drops by damage and the enemy refreshes (and dies at 0).
/// False when the object is not an enemy.
bool HitEnemy(qe::GameObject* enemy, double damage);

}  // namespace match

class EnemyController : public qe::Component {
 public:
  // Room for the refreshes on coming out and after a hit, made with the enemy: one made ahead
  // wakes in play.
  EnemyController() { ReserveRoutines(2); }
  qe::SpriteRenderer* sp = nullptr;  ///< sprite of the child "body"
  qe::GameObject* health = nullptr;  ///< the child "health"
  qe::Label* v = nullptr;            ///< its label
  float nowHealth = 0;               ///< the number as last read by colorChange
  float value = 0;                   ///< the colour channel that varies in the current band

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;

  /// Refresh after the label changed: font size, tint, and the death at 0 or below.
  void colorChange();
  /// A direct hit (the poison cloud).
  void Behit(float damage);
  /// The death; does nothing unless the enemy is active with a number of 0 or below.
  void EnemyDeath();

  /// The tint for a number; *varying gets the channel that changes within the band.
  static qe::Color TintFor(float h, float* varying = nullptr);

 private:
  qe::Routine RefreshNextFrame();
};

/// The poison an enemy (or the boss) carries: fixed damage at fixed intervals for a while.
class Enemy_ZhongDu : public qe::Component {
 public:
  float timecontinue = 0;   ///< time gathered since the last tick
  float startFlagTime = 0;  ///< delay left before ticking begins
  int damage = 0;           ///< damage per tick
  float time = -1;          ///< poison time left; -1: not poisoned
  float flagTime = 0;       ///< interval between ticks

  /// Poisons the carrier: a damage per tick after lifeTime s, for continueTime s, every value s.
  void Getzhongdu(float a, float lifeTime, float continueTime, float value);
  /// Cures the carrier.
  void EndZhongdu();

  void Update() override;
  void OnDisable() override;
};
