#pragma once
// Elemental balls: ordinary balls of the volley (they fly, bounce and come home by the ball
// rules) with one more component. Fire, poison and lightning balls spend a few charges per launch
// (locked out for 0.26 s after each) and regain them all at the launcher; their tuning is the
// shared record of their kind, so a card reaches every ball of that kind at once. Ice and water
// balls blast on every enemy contact.
#include "elements/ballInfo.h"
#include "engine/Math.h"
#include "engine/Object.h"

class BallController;

namespace elements {
/// Lock-out after a blast, seconds.
inline constexpr float kLockOut = 0.26f;
/// A critical roll at a level: r uniform in 0..9 below the level (level in 10; 0 never, 10 always).
bool CriticalRoll(int level);
}  // namespace elements

/// Explodes on an enemy or the boss, hurting everything within the record's radius; may explode
/// once more 0.1 s later on a critical roll; with the fire ring on, explodes every 2 s as well.
class fireball final : public qe::Component {
 public:
  ballInfo* info = nullptr;   ///< "BallData/fireBallData"
  int number = 0;             ///< explosions left in this launch
  float explosionTime = 0;    ///< lock-out left
  int ballstate = 0;          ///< last seen state of the ball (0 move, 1 wait, 2 ok)
  float buffTime = 0;         ///< fire ring timer
  float buffFlagTime = 2;     ///< fire ring period

  void Awake() override;
  void Update() override;
  void OnCollisionEnter2D(const qe::Collision2D& c) override;
  /// One blast around the ball.
  void explosion();
  /// The fire ring's step (every frame while the record's ring is on).
  void fireballBuff();

 private:
  qe::Routine FireDoubleExplosion();
  BallController* ball_ = nullptr;
};

/// Releases a poison cloud on an enemy or the boss.
class duball final : public qe::Component {
 public:
  ballInfo* info = nullptr;  ///< "BallData/duBallData"
  int number = 0;            ///< clouds left in this launch
  float explosionTime = 0;   ///< lock-out left

  void Awake() override;
  void Update() override;
  void OnCollisionEnter2D(const qe::Collision2D& c) override;

 private:
  BallController* ball_ = nullptr;
};

/// The pooled poison cloud: every flagTime it poisons and hits what lies in its circle, which
/// sinks one unit a tick, until its time is used up; it goes back to its pool when its particles
/// have finished.
class Duqi : public qe::Component {
 public:
  float time = 0;        ///< since the last tick
  float flagTime = 0.8f; ///< tick interval
  float maxTime = 2.2f;  ///< cloud time left
  int flag = 0;          ///< ticks done
  int damage = 0;        ///< seconds of poison put on what it touches
  int number = 0;        ///< copied from the record, not used
  float radius = 0;      ///< damage circle radius
  float shanghai = 0;    ///< damage per tick, a whole number

  void Awake() override;
  void OnEnable() override;
  void Update() override;
  /// Tick k: the circle k units below the cloud.
  void explosion(int k);
  /// Takes a ball record's values; strength sets the damage per tick and the interval.
  void getDuqiData(int damage, int number, float radius, int strength);
  /// The cloud lives 2.2 s (its particles and its ticking time).
  void setDiqiLifeTime();
  void OnParticleSystemStopped();
};

/// Discharges on an enemy or the boss: strikes it and jumps on to nearby enemies in a short random
/// chain drawn by a pooled bolt; a critical discharge doubles the damage.
class lightingball final : public qe::Component {
 public:
  static constexpr float kSearchRadius = 15;
  static constexpr float kJumpRange = 8;

  ballInfo* info = nullptr;      ///< "BallData/elecBallData"
  int number = 0;                ///< discharges left in this launch
  float explosionTime = 0;       ///< lock-out left
  bool baoji = false;            ///< the current discharge is critical
  qe::ObjectRef lightning;       ///< the bolt of the current discharge
  qe::Vec2 enterCollision;       ///< where the directly struck object stands

  void Awake() override;
  void Update() override;
  void OnCollisionEnter2D(const qe::Collision2D& c) override;
  /// The chain from the ball's position.
  void explosion();

 private:
  BallController* ball_ = nullptr;
};

/// Ice and water balls: every enemy contact blasts a small area and shows the ball's effect.
class iceball final : public qe::Component {
 public:
  static constexpr float kRadius = 4;
  static constexpr int kDamage = 1, kScore = 2;
  void OnCollisionEnter2D(const qe::Collision2D& c) override;
  void explosion();
};

class waterball final : public qe::Component {
 public:
  static constexpr float kRadius = 3;
  static constexpr int kDamage = 10, kScore = 10;
  void OnCollisionEnter2D(const qe::Collision2D& c) override;
  void explosion();
};
