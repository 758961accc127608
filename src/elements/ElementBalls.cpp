/*
 * Turns ball contacts into area blasts, poison clouds and lightning chains. Fire, poison and
 * lightning balls load a record in Awake, spend one charge from number per triggering hit, ignore
 * further hits for kLockOut seconds and refill once the ball is in the wait state. Ice and water
 * balls blast with fixed values and no charges. A poison cloud runs by itself in Duqi once duball
 * has handed it the record's values, while the other balls deal their damage directly.
 */
#include "elements/ElementBalls.h"

#include <algorithm>
#include <string>

#include "elements/Blast.h"
#include "elements/FXManager.h"
#include "elements/Links.h"
#include "engine/Particles.h"
#include "engine/Physics.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Time.h"
#include "match/EnemyController.h"
#include "shooter/BallController.h"

namespace elements {

// The roll is 0 to 9, so level 3 succeeds on 0, 1 and 2, three times in ten. Level 0 returns
// before the roll and draws no random number.
bool CriticalRoll(int level) { return level != 0 && qe::Random::Range(0, 10) < level; }

namespace {
bool EnemyOrBoss(const qe::GameObject* o) { return o && (o->CompareTag("Enemy") || o->CompareTag("boss")); }
bool AtHome(const BallController* b) { return b && b->state == BallState::wait; }
void CountDown(float& t) {
  if (t > 0) t -= qe::Time::deltaTime;
}
ballInfo* Record(const char* path) {
  static ballInfo empty;  // no record registered: a ball that never blasts rather than a crash
  ballInfo* r = qe::Resources::Load<ballInfo>(path);
  return r ? r : &empty;
}
}  // namespace

}  // namespace elements

using elements::AddDamageData;

// fireball ---------------------------------------------------------------------------------------

void fireball::Awake() {
  ReserveRoutines(2);  // a double explosion on a hit
  qe::ReserveRoutineFrames(2, [this] { return FireDoubleExplosion(); });
  info = elements::Record(elements::kFireBallData);
  number = info->number;
  ball_ = gameObject()->GetComponent<BallController>();
  ballstate = ball_ ? static_cast<int>(ball_->state) : 0;
}

void fireball::Update() {
  if (explosionTime > 0) explosionTime -= qe::Time::deltaTime;
  else if (ball_) ballstate = static_cast<int>(ball_->state);
  if (ballstate == static_cast<int>(BallState::wait) && number != info->number) number = info->number;
  if (info->ballBuff) fireballBuff();
}

// Blasts on a timer, without spending a charge or starting a lock-out; time beyond buffFlagTime is
// dropped, not carried over.
void fireball::fireballBuff() {
  if (buffTime < buffFlagTime) {
    buffTime += qe::Time::deltaTime;
    return;
  }
  buffTime = 0;
  explosion();
  elements::SpawnEffect("Item/firaballBuff", gameObject()->position());
}

void fireball::OnCollisionEnter2D(const qe::Collision2D& c) {
  qe::GameObject* other = c.gameObject;
  if (!elements::EnemyOrBoss(other)) return;
  if (explosionTime > 0 || number == 0) return;
  number -= 1;
  explosionTime = elements::kLockOut;
  explosion();
  if (other->CompareTag("Enemy")) AddDamageData(elements::kStatFireExplosions, 1);
  qe::Vec2 at = gameObject()->position();
  if (FXManager* m = FXManager::Instance.get()) m->GetFireBallExFX(at.x, at.y);
  elements::EffectSound("fireBoom");
  StartCoroutine(FireDoubleExplosion());
}

// A chance at a second blast 0.1 s after the first. It goes off where the ball is by then, since
// explosion reads the position anew, and costs no charge.
qe::Routine fireball::FireDoubleExplosion() {
  if (info->doubleExplosionLvl == 0) {
    co_await qe::NextFrame();
    co_return;
  }
  if (!elements::CriticalRoll(info->doubleExplosionLvl)) co_return;
  co_await qe::WaitSeconds(0.1);
  AddDamageData(elements::kStatFireCritical, 1);
  explosion();
}

// The record's damage is also the score: damage 3 pays 3 points per enemy hit, while a boss hit
// here pays none.
void fireball::explosion() {
  elements::Blast(gameObject()->position(),
                  {info->radius, info->damage, info->damage, elements::kStatFireDamage, true});
}

// duball -----------------------------------------------------------------------------------------

void duball::Awake() {
  info = elements::Record(elements::kDuBallData);
  number = info->number;
  ball_ = gameObject()->GetComponent<BallController>();
}

void duball::Update() {
  elements::CountDown(explosionTime);
  if (elements::AtHome(ball_) && number != info->number) number = info->number;
}

void duball::OnCollisionEnter2D(const qe::Collision2D& c) {
  if (number <= 0 || !elements::EnemyOrBoss(c.gameObject) || explosionTime > 0) return;
  number -= 1;
  explosionTime = elements::kLockOut;
  qe::Vec2 at = gameObject()->position();
  if (FXManager* m = FXManager::Instance.get())
    if (qe::GameObject* cloud = m->GetDuBallExFX(at.x, at.y))
      if (auto* d = cloud->GetComponent<Duqi>())
        d->getDuqiData(info->damage, info->number, info->radius, info->doubleExplosionLvl);
  AddDamageData(elements::kStatDuClouds, 1);
  elements::EffectSound("poisonHiss");
}

// Duqi -------------------------------------------------------------------------------------------

void Duqi::Awake() {
  if (auto* ps = gameObject()->GetComponent<qe::ParticleSystem>()) {
    ps->looping = false;
    ps->onStopped = [this] { OnParticleSystemStopped(); };
  }
}

// Puts maxTime back to 3, so getDuqiData must run after the cloud is enabled for its 2.2 seconds
// to hold.
void Duqi::OnEnable() {
  maxTime = 3;
  flag = 0;
}

// Halving truncates, so strength 4 and 5 both deal 2 per tick, but the odd one ticks every 0.7 s
// instead of 0.8.
void Duqi::getDuqiData(int damage_, int number_, float radius_, int strength) {
  damage = damage_;
  number = number_;
  radius = radius_;
  shanghai = static_cast<float>(static_cast<int>(strength * 0.5f));
  setDiqiLifeTime();
  flagTime = strength % 2 == 0 ? 0.8f : 0.7f;
}

void Duqi::setDiqiLifeTime() {
  if (auto* ps = gameObject()->GetComponent<qe::ParticleSystem>()) ps->startLifetime = 2.2f;
  maxTime = 2.2f;
}

// maxTime falls by a whole interval per tick: at 0.8 it goes from 2.2 to 1.4, 0.6 and -0.2, which
// allows three ticks; 0.7 allows four.
void Duqi::Update() {
  if (!(maxTime > 0)) return;
  time += qe::Time::deltaTime;
  if (!(time > flagTime)) return;
  time = 0;
  flag += 1;
  maxTime -= flagTime;
  explosion(flag);
}

// Tick k searches a circle k units lower than the cloud's position, so the poisoned area sinks by
// one unit per tick.
void Duqi::explosion(int k) {
  elements::ScratchColliders scratch;
  auto& hits = scratch.list();
  qe::Physics::OverlapCircleAll(gameObject()->position() - qe::Vec2{0, static_cast<float>(k)}, radius,
                                qe::Physics::kAllLayers, hits);
  const int hit = static_cast<int>(shanghai);
  for (qe::Collider2D* c : hits) {
    qe::GameObject* obj = c->gameObject();
    qe::GameObject* carrier = obj->parent();
    const bool enemy = obj->CompareTag("Enemy"), boss = obj->CompareTag("boss");
    if (!carrier || (!enemy && !boss)) continue;
    if (auto* z = carrier->GetComponent<Enemy_ZhongDu>()) z->Getzhongdu(shanghai, maxTime, damage, flagTime);
    if (enemy) {
      if (auto* ec = carrier->GetComponent<EnemyController>()) ec->Behit(shanghai);
    } else {
      elements::HitBoss(obj, hit);
    }
    elements::AddScore(hit);
    AddDamageData(elements::kStatDuDamage, hit);
  }
}

void Duqi::OnParticleSystemStopped() {
  if (FXManager* m = FXManager::Instance.get()) m->RecycleDuBallEcFX(gameObject());
}

// lightingball -----------------------------------------------------------------------------------

void lightingball::Awake() {
  info = elements::Record(elements::kElecBallData);
  number = info->number;
  ball_ = gameObject()->GetComponent<BallController>();
}

void lightingball::Update() {
  elements::CountDown(explosionTime);
  if (elements::AtHome(ball_) && number != info->number) number = info->number;
}

// baoji, enterCollision and the bolt must be set before explosion runs: it uses them to double the
// damage, pass over the struck target and place the jump points.
void lightingball::OnCollisionEnter2D(const qe::Collision2D& c) {
  qe::GameObject* other = c.gameObject;
  if (explosionTime > 0 || !elements::EnemyOrBoss(other) || number <= 0) return;
  enterCollision = other->position();
  baoji = false;
  if (elements::CriticalRoll(info->doubleExplosionLvl)) {
    baoji = true;
    AddDamageData(elements::kStatElecCritical, 1);
  }
  const int m = baoji ? 2 : 1;
  FXManager* fxm = FXManager::Instance.get();
  lightning = fxm ? fxm->GetLightning(enterCollision.x, enterCollision.y) : nullptr;
  explosion();
  qe::Vec2 at = gameObject()->position();
  if (fxm) fxm->GetElecBallExFX(at.x, at.y);
  elements::EffectSound("zap");
  AddDamageData(elements::kStatElecDischarges, 1);
  number -= 1;
  explosionTime = elements::kLockOut;

  qe::GameObject* target = other->parent();
  if (other->CompareTag("boss")) {
    elements::HitBoss(other, m * info->damage);
    elements::AddScore(info->damage);
    AddDamageData(elements::kStatElecDamage, info->damage);
  } else if (target) {
    // Read before HitEnemy lowers it. With health 20, damage 5 and a critical, the enemy loses 10
    // and pays 10 score, while the statistic gets 5.
    int health = elements::EnemyHealth(target);
    AddDamageData(elements::kStatElecDamage, std::min(health, info->damage));
    elements::HitEnemy(target, m * info->damage, m * info->damage);
  }
}

// Walks a chain of random jumps through one list of colliders found around the ball, with p as the
// place of the last jump. Without a bolt the points stay null and the damage is still dealt.
void lightingball::explosion() {
  qe::GameObject* bolt = lightning.get();
  static constexpr const char* kPointNames[7] = {"", "Lightning1", "Lightning2", "Lightning3",
                                                 "Lightning4", "Lightning5", "Lightning6"};
  qe::GameObject* points[7] = {};
  if (bolt) {
    for (int i = 1; i <= 6; ++i) {
      points[i] = bolt->Find(kPointNames[i]);
      if (points[i]) points[i]->SetPosition(bolt->position());
    }
  }
  elements::ScratchColliders scratch;
  auto& cand = scratch.list();
  qe::Vec2 p = gameObject()->position();
  qe::Physics::OverlapCircleAll(p, kSearchRadius, qe::Physics::kAllLayers, cand);
  size_t remaining = cand.size();
  const size_t passes = cand.size();
  const int m = baoji ? 2 : 1;
  int next = 2;
  // Moves the last open candidate into the gap; the order is lost, which random picks do not mind.
  auto drop = [&](size_t i) {
    cand[i] = cand[remaining - 1];
    --remaining;
  };
  // The pass count is bounded because some picks stay in the list: if only the struck enemy is
  // there, it is chosen and skipped until the passes run out.
  for (size_t pass = 0; pass < passes && remaining > 0; ++pass) {
    size_t i = static_cast<size_t>(qe::Random::Range(0, static_cast<int>(remaining)));
    qe::GameObject* obj = cand[i]->gameObject();
    const bool enemy = obj->CompareTag("Enemy"), boss = obj->CompareTag("boss");
    if (!enemy && !boss) {
      drop(i);
      continue;
    }
    qe::GameObject* parent = obj->parent();
    if (!parent) continue;
    qe::Vec2 at = obj->position();
    // Range is measured from the last jump, and a candidate too far now is out for good, even if a
    // later jump lands near it.
    if ((at - p).Length() >= kJumpRange) {
      drop(i);
      continue;
    }
    // radius acts as a count here: 4 allows points 2, 3 and 4, so three jumps, and the bolt's six
    // points cap the chain at five.
    if (next > 6 || static_cast<float>(next) > info->radius) break;
    // The struck target, recognised by its position, gets its own hit in OnCollisionEnter2D after
    // the chain.
    if ((at - enterCollision).SqrLength() < 1e-10f) continue;
    if (points[next]) points[next]->SetPosition(at);
    ++next;
    // The boss is not dropped, so a later pass may jump to it again; an enemy's collider goes
    // after one hit.
    if (boss) {
      elements::HitBoss(obj, m * info->damage);
      elements::AddScore(info->damage);
    } else {
      elements::HitEnemy(parent, m * info->damage, m * info->damage);
      drop(i);
    }
    p = at;
  }
}

// iceball, waterball -----------------------------------------------------------------------------

void iceball::OnCollisionEnter2D(const qe::Collision2D& c) {
  if (!c.gameObject || !c.gameObject->CompareTag("Enemy")) return;
  explosion();
  elements::SpawnEffect("Item/iceballExplosion", gameObject()->position());
  elements::EffectSound("iceCrack");
}

// With statistic -1 and hitsBoss false, the damage is not recorded and a boss inside the circle
// takes none.
void iceball::explosion() { elements::Blast(gameObject()->position(), {kRadius, kDamage, kScore, -1, false}); }

void waterball::OnCollisionEnter2D(const qe::Collision2D& c) {
  if (!c.gameObject || !c.gameObject->CompareTag("Enemy")) return;
  explosion();
  elements::SpawnEffect("Item/waterballExplosion", gameObject()->position());
  elements::EffectSound("splash");
}

void waterball::explosion() { elements::Blast(gameObject()->position(), {kRadius, kDamage, kScore, -1, false}); }
