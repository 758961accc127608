/*
 * Turns a ball's physics callbacks into damage, score and steering, and tracks where it is on its
 * trip. Aim launches it without gravity and in state move; the first enemy, wall or boss it hits
 * leads to Fall, which gives it weight. Named trigger zones then push it along until a home zone
 * sets the state to wait, which Aim::Homing needs from the listed balls before the next aim.
 * Clones carry a second component that hands them back to a pool at the bottom instead.
 */
#include "shooter/BallController.h"

#include "boss/bossController.h"
#include "elements/FXManager.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Time.h"
#include "match/EnemyController.h"
#include "match/MatchServices.h"
#include "shooter/BallData.h"
#include "upgrades/EffectLinks.h"
#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"

namespace shooter {

int ContactScore(int s) {
  if (s < 100) return 3;
  if (s < 500) return 2;
  // The last step still counts: 999999 earns 1 and becomes 1000000, where scoring stops.
  if (s <= 999999) return 1;
  return 0;
}

std::vector<BallController*> RoomForBalls() {
  std::vector<BallController*> v;
  v.reserve(512);
  return v;
}

}  // namespace shooter

namespace {
constexpr qe::Vec2 kUp{0, 1}, kDown{0, -1}, kLeft{-1, 0}, kRight{1, 0};
bool ModeOne() { return qe::PlayerPrefs::GetInt("gamemode") == 1; }
}  // namespace

void BallController::Awake() {
  info = qe::Resources::Load<ballBasicInfo>("BallData/ballData");
  rg2d = gameObject()->GetComponent<qe::Rigidbody2D>();
  if (!rg2d) qe::Log::Warn("ball \"" + gameObject()->name() + "\" has no body; it cannot fly");
}

void BallController::Update() {
  // The tiny turn moves the body every frame, so a resting ball never falls asleep in its zone.
  gameObject()->SetLocalRotation(gameObject()->localRotation() + 0.0001f);
}

void BallController::Push(qe::Rigidbody2D* body, qe::Vec2 dir, float amount) {
  if (body) body->AddForce(dir * amount, qe::ForceMode2D::Force);
}

void BallController::Fall() {
  gameObject()->SetLayer(shooter::kLayerFlying);
  if (rg2d) rg2d->SetGravityScale(gravity);
}

void BallController::addRandomForce(qe::Rigidbody2D* body) {
  const float s = speed;
  switch (qe::Random::Range(0, 4)) {
    case 0: Push(body, kUp, 15 * s); Push(body, kLeft, 15 * s); break;
    case 1: Push(body, kLeft, 17 * s); break;
    case 2: Push(body, kRight, 17 * s); break;
    default: Push(body, kRight, 15 * s); Push(body, kUp, 15 * s); break;
  }
}

// At the default speed of 50 this is 250 up plus 250 sideways, about 354 together, or 350 straight
// sideways, so the cases are about equally strong. None pushes down.
void BallController::addRandomForce() {
  const float s = speed;
  switch (qe::Random::Range(0, 4)) {
    case 0: Push(rg2d, kUp, 5 * s); Push(rg2d, kLeft, 5 * s); break;
    case 1: Push(rg2d, kLeft, 7 * s); break;
    case 2: Push(rg2d, kRight, 7 * s); break;
    default: Push(rg2d, kRight, 5 * s); Push(rg2d, kUp, 5 * s); break;
  }
}

void BallController::OnCollisionEnter2D(const qe::Collision2D& c) {
  qe::GameObject* other = c.gameObject;
  if (!other) return;
  const bool enemy = other->CompareTag("Enemy");
  if (enemy) {
    if (info && info->zhenDong) match::HapticPulse();
    int s = qe::PlayerPrefs::GetInt("fenshu");
    // Score is added on each enemy contact, even while isOn is false and no damage is dealt.
    if (int add = shooter::ContactScore(s)) qe::PlayerPrefs::SetInt("fenshu", s + add);
  }
  // One hit per touch: isOn stays false until OnCollisionExit2D sees the ball leave an enemy, so a
  // second enemy touched in between takes no damage.
  if (enemy && isOn) {
    isOn = false;
    Fall();
    // One ball sound per interval for all balls together.
    if (qe::PlayerPrefs::GetFloat("audioTime") <= 0) {
      match::PlaySound("ball1");
      qe::PlayerPrefs::SetFloat("audioTime", qe::PlayerPrefs::GetFloat("audioFlagTime"));
    }
    int d = info ? info->damage : 1;
    if (ModeOne())
      if (Lvlup* up = Lvlup::Instance.get(); up && up->BallDoubleDamage()) d = 2 * d;
    qe::GameObject* target = other->parent();
    if (gameObject()->CompareTag("ball")) {
      match::HitEnemy(target, d);
      if (ModeOne())
        if (auto* stats = LvlDataManager::Instance.get()) stats->AddDamageData(LvlDataManager::小球伤害, d);
    } else {
      // The extra point comes after doubling: damage 1 doubled to 2 becomes 3, not 4.
      match::HitEnemy(target, d + 1);  // big balls and clones hit one harder, unrecorded
    }
  } else if (other->CompareTag("wall")) {
    Fall();
    if (ModeOne()) {
      if (gameObject()->CompareTag("ballClone")) return;  // a clone never clones, nor is nudged here
      Lvlup* up = Lvlup::Instance.get();
      if (up && up->WallGetBall() && !getACloneBallFlag) {
        // Set before the clone is taken, so a trip gets one try even if no clone is handed out.
        getACloneBallFlag = true;
        if (qe::GameObject* clone = upgrades::TakeWallClone(gameObject()->position())) {
          // ballClone::OnTriggerStay2D reads this name to choose the pool the clone returns to.
          clone->SetName("wallGetBall");
          addRandomForce(clone->GetComponent<qe::Rigidbody2D>());
        }
      }
    }
  } else if (other->CompareTag("boss")) {
    Fall();
    // The boss takes the plain damage, never doubled, and it counts in either mode.
    const int d = info ? info->damage : 1;
    if (auto* boss = other->parent() ? other->parent()->GetComponent<bossController>() : nullptr)
      boss->beHit(static_cast<float>(d));
    if (auto* stats = LvlDataManager::Instance.get()) stats->AddDamageData(LvlDataManager::小球伤害, d);
  }
  // 500 is a squared speed, about 22.4 units per second; a ball in flight at or below it gets a
  // nudge on contact, while one already home is left alone.
  if (state == BallState::move && rg2d && rg2d->velocity().SqrLength() <= 500) addRandomForce();
}

void BallController::OnCollisionStay2D(const qe::Collision2D&) {
  if (state != BallState::move) return;
  // The allowance starts at 1 and drops by one fixed step per call. Once it is below zero, each
  // further call nudges the ball, until a contact ends and resets it.
  flagTime -= qe::Time::fixedDeltaTime;
  if (flagTime < 0) addRandomForce();
}

void BallController::OnCollisionExit2D(const qe::Collision2D& c) {
  flagTime = 1;
  if (c.gameObject && c.gameObject->CompareTag("Enemy")) isOn = true;
}

void BallController::OnTriggerEnter2D(qe::Collider2D* zone) {
  if (!zone) return;
  const std::string& name = zone->gameObject()->name();
  if (name == "Wall_NTL") {
    state = BallState::wait;
    gameObject()->SetLayer(shooter::kLayerHome);
    getACloneBallFlag = false;
    inPortalFlag = false;
  } else if (name == "Wall_NTR") {
    state = BallState::wait;
    gameObject()->SetLayer(shooter::kLayerHome);
  }
}

void BallController::OnTriggerStay2D(qe::Collider2D* zone) {
  if (!zone || !rg2d) return;
  // Also squared: the limit is a speed of about 54.8, checked in whichever trigger the ball is in,
  // not just the named zones.
  if (rg2d->velocity().SqrLength() >= 3000) {
    rg2d->SetVelocity({0, 0});
    // A ball stopped before its first contact has no gravity yet and would hang there forever,
    // freezing the turn; stopped dead, it falls.
    rg2d->SetGravityScale(gravity);
  }
  const std::string& name = zone->gameObject()->name();
  const float s = speed;
  if (name == "Wall_NLD") {
    // Keeps the ball going the way it already drifts; a horizontal speed of exactly 0 counts as
    // right.
    force = rg2d->velocity().x < 0 ? kLeft : kRight;
    Push(rg2d, force, s);
    Push(rg2d, kDown, s);
  } else if (name == "Wall_NRD") {
    force = kRight;
    Push(rg2d, kRight, 2 * s);
    Push(rg2d, kDown, s);
  } else if (name == "Wall_NL" || name == "Wall_NR") {
    force = kUp;
    Push(rg2d, kUp, 2 * s);
    // A ball that got here without a contact still has the zero gravity of its launch.
    rg2d->SetGravityScale(gravity);
  } else if (name == "Wall_NTL") {
    state = BallState::wait;
    gameObject()->SetLayer(shooter::kLayerHome);
  } else if (name == "Wall_NTR") {
    state = BallState::wait;
    gameObject()->SetLayer(shooter::kLayerHome);
    getACloneBallFlag = false;
    inPortalFlag = false;
  }
}

void ballClone::OnTriggerStay2D(qe::Collider2D* zone) {
  if (!zone || !zone->gameObject()->CompareTag("wall_D")) return;
  if (auto* ball = gameObject()->GetComponent<BallController>()) {
    ball->getACloneBallFlag = false;
    ball->inPortalFlag = false;
  }
  // Clones never come home: the bottom takes them back to their pool, with a puff.
  FXManager* pools = FXManager::Instance.get();
  if (!pools) return;
  // Read before recycling, so the puff appears where the clone landed, whatever the pool does with
  // the object.
  const qe::Vec2 at = gameObject()->position();
  if (gameObject()->name() == "wallGetBall") pools->RecycleCloneBall2(gameObject());
  else pools->RecycleCloneBall(gameObject());
  pools->GetCloneBallExFX(at.x, at.y);
}
