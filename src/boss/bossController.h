#pragma once
// The boss: one large enemy above the rows, with a number and a health bar. Every damage source
// that reaches it (balls, poison, fire and lightning) calls beHit; below half health it rages
// (trigger "move") and its summons double; at zero it dies, pays coins and a score bonus that
// doubles with every boss, brings the match music back and primes a card draw.
//
// Boss object ("Item/boss"): root with bossController, an Animator (trigger "move", the entrance
// that calls bossMUsic), Enemy_ZhongDu; child "body" tagged "boss" (the collider balls hit);
// child "health" (the number); a health bar; a trigger with bossStart.
//
//   auto* boss = qe::Resources::Instantiate("Item/boss")->GetComponent<bossController>();
//   boss->setHealth(500);
//   boss->beHit(3);
#include "engine/Object.h"

namespace qe {
class Animator;
class Label;
class SpriteRenderer;
}  // namespace qe

/// A horizontal bar that shows a value in [0, 1]: the fill shrinks toward its left end.
class BossHealthBar : public qe::Component {
 public:
  qe::SpriteRenderer* fill = nullptr;  ///< drawn at full width for 1
  float width = 1;                     ///< the fill's full width, world units
  void SetValue(float v);
  float value() const { return value_; }

 private:
  float value_ = 1;
};

class bossController : public qe::Component {
 public:
  float nowhealth = 0;              ///< current health
  float maxhealth = 0;              ///< health at spawn
  qe::Label* health = nullptr;      ///< shows nowhealth
  BossHealthBar* slider = nullptr;  ///< shows nowhealth / maxhealth

  void Awake() override;

  /// nowhealth = maxhealth = h; the label shows h.
  void setHealth(float h);
  /// A hit for damage; at zero or below the boss dies. Hits after the killing one do nothing.
  void beHit(float damage);
  /// Starts the boss music; the entrance animation calls it.
  void bossMUsic();
  /// The killing hit has landed (the object goes at the end of the frame).
  bool dead() const { return dead_; }

  /// The reward of the boss of level L: coins L x 100, score 2^(L-1) x 10000.
  static int RewardCoins(int L);
  static long long RewardScore(int L);

 private:
  void Death();
  qe::Animator* ani_ = nullptr;
  bool dead_ = false;
};

/// The boss's entrance trigger: an enemy that it lands on dies at once, without score.
class bossStart : public qe::Component {
 public:
  void OnTriggerEnter2D(qe::Collider2D* other) override;
};

/// On the warning banner: its animation's end hides it.
class bosstip : public qe::Component {
 public:
  void yincang();
};
