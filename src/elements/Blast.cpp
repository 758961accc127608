#include "elements/Blast.h"

#include <algorithm>
#include <memory>

#include "boss/bossController.h"
#include "elements/Links.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Text.h"
#include "match/EnemyController.h"

namespace elements {
namespace {
using ColliderLists = std::vector<std::unique_ptr<std::vector<qe::Collider2D*>>>;
// Made with the program, with the room a query asks for, so blasts in play (and the blasts they
// set off) allocate nothing for their lists; deeper nesting still gets lists of its own.
ColliderLists MakeLists() {
  ColliderLists lists;
  for (int i = 0; i < 4; ++i) {
    lists.push_back(std::make_unique<std::vector<qe::Collider2D*>>());
    lists.back()->reserve(qe::Physics::kQueryRoom);
  }
  return lists;
}
ColliderLists gLists = MakeLists();
ColliderLists& Lists() { return gLists; }
size_t depth = 0;
}  // namespace

ScratchColliders::ScratchColliders() {
  auto& lists = Lists();
  if (depth == lists.size()) lists.push_back(std::make_unique<std::vector<qe::Collider2D*>>());
  list_ = lists[depth++].get();
  list_->clear();
}

ScratchColliders::~ScratchColliders() { --depth; }

void AddScore(int amount) {
  if (amount != 0) qe::PlayerPrefs::SetInt("fenshu", qe::PlayerPrefs::GetInt("fenshu") + amount);
}

int EnemyHealth(qe::GameObject* enemy) {
  auto* ec = enemy ? enemy->GetComponent<EnemyController>() : nullptr;
  return ec && ec->v ? static_cast<int>(match::ReadNumber(ec->v)) : 0;
}

int HitEnemy(qe::GameObject* enemy, int damage, int score) {
  // An enemy already back in its pool (killed by an earlier hit of the same contact) is off the
  // board: hitting it would pay score for nothing and leave its label below zero.
  if (!enemy || !enemy->activeInHierarchy()) return 0;
  int health = EnemyHealth(enemy);
  if (!match::HitEnemy(enemy, damage)) return 0;
  AddScore(score);
  return health;
}

bool KillEnemy(qe::GameObject* enemy) {
  auto* ec = enemy && enemy->activeInHierarchy() ? enemy->GetComponent<EnemyController>() : nullptr;
  if (!ec || !ec->v) return false;
  match::WriteNumber(ec->v, 0);
  ec->colorChange();
  return true;
}

void HitBoss(qe::GameObject* body, int damage) {
  qe::GameObject* root = body ? body->parent() : nullptr;
  if (auto* boss = root ? root->GetComponent<bossController>() : nullptr) boss->beHit(static_cast<float>(damage));
}

void Blast(qe::Vec2 at, const BlastSpec& spec) {
  ScratchColliders scratch;
  auto& hits = scratch.list();
  qe::Physics::OverlapCircleAll(at, spec.radius, qe::Physics::kAllLayers, hits);
  for (qe::Collider2D* c : hits) {
    qe::GameObject* obj = c->gameObject();
    qe::GameObject* parent = obj->parent();
    if (!parent) break;
    if (obj->CompareTag("Enemy")) {
      int health = HitEnemy(parent, spec.damage, spec.score);
      if (spec.stat >= 0) AddDamageData(spec.stat, std::min(health, spec.damage));
    } else if (spec.hitsBoss && obj->CompareTag("boss")) {
      HitBoss(obj, spec.damage);
      if (spec.stat >= 0) AddDamageData(spec.stat, spec.damage);
    }
  }
}

}  // namespace elements
