// The boss side of the board (LevelMove's boss fields and operations): the timer that brings a
// boss every twenty-odd turns, the summon that replaces the new row while it lives, the flight
// of the summoned enemies into their slots and the warning banner.
#include <algorithm>
#include <cmath>

#include "boss/bossController.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "match/EnemyController.h"
#include "match/EnemyPool.h"
#include "match/LevelCreate.h"
#include "match/LevelMove.h"

namespace {

constexpr float kPlayScale = 1.2f;
constexpr float kFlightSpeed = 10;  // world units per second of game time
constexpr int kBossAfterTurns = 20;

// obj's active subtree, obj first, depth first.
void CollectActive(qe::GameObject* obj, std::vector<qe::GameObject*>& out) {
  out.push_back(obj);
  for (size_t i = 0; i < obj->childCount(); ++i) {
    qe::GameObject* c = obj->GetChild(i);
    if (c->activeInHierarchy()) CollectActive(c, out);
  }
}

}  // namespace

int LevelMove::BossHealth(int L) {
  if (L < 1) L = 1;
  if (L <= 9) return bossHealths[L - 1];
  return bossHealths[9] + (L - 10) * 10000;
}

int LevelMove::SummonCount(int L, bool strong) { return (L + 3) * (strong ? 2 : 1); }

void LevelMove::SummonHealthRange(int L, int c, int* lo, int* hi) {
  const int m = L <= 2 ? 2 * L : 3 * L;
  *lo = c * (2 * L - 2) + 20;
  *hi = c * m + 30;
}

void LevelMove::bossTime() {
  ++bossGetCount;
  if (bossGetCount <= kBossAfterTurns) return;
  bossLiveFlag = true;
  bossGetCount = 0;
  ++bossLvl;
  qe::GameObject* obj = qe::Resources::Instantiate("Item/boss");
  auto* boss = obj ? obj->GetComponent<bossController>() : nullptr;
  if (!boss) {
    // Without a boss to kill the board would never make a row again; count toward the next one.
    qe::Log::Error("LevelMove: the boss template \"Item/boss\" is missing or has no bossController; no boss this time");
    if (obj) obj->Destroy();
    bossLiveFlag = false;
    --bossLvl;
    return;
  }
  StartCoroutine(bossTip());
  boss->setHealth(static_cast<float>(BossHealth(bossLvl)));
}

qe::Routine LevelMove::bossTip() {
  co_await qe::WaitSeconds(1);
  if (qe::Text* t = bossTipText.get()) t->gameObject()->SetActive(true);
  if (qe::Time::timeScale >= 2) qe::Time::timeScale = kPlayScale;  // the speed-up ends as the boss shows
  co_await qe::WaitSeconds(2);
}

void LevelMove::StartSummon() {
  bossSummonPending = true;
  StartCoroutine(bossSkill());
}

qe::Routine LevelMove::bossSkill() {
  co_await qe::WaitSeconds(1);
  // A boss killed meanwhile is still in the scene until the end of this frame.
  if (!bossLiveFlag) co_await qe::NextFrame();
  Summon(SummonCount(bossLvl, strongBoss));
  bossSummonPending = false;
}

void LevelMove::Summon(int n) {
  EnemyPool* pool = EnemyPool::Instance.get();
  bossEnemys.assign(static_cast<size_t>(std::max(n, 0)), {});
  if (!pool || lineList.empty()) return;
  const int top = static_cast<int>(lineList.size()) - 1;

  for (int i = 0; i < n; ++i) {
    qe::GameObject* enemy = pool->GetEnemy1();
    if (!enemy) continue;
    enemy->SetName("1");
    const int r = qe::Random::Range(0, 100);
    int h = r < 50 ? top : r < 75 ? top - 1 : r < 88 ? top - 2 : top - 3;
    for (;; --h) {
      // The bottom row never takes one: an enemy there would lose the run at the next turn end.
      if (h <= 0) {
        pool->RecycleEnemy1(enemy);
        break;
      }
      found_.clear();
      CollectActive(lineList[h], found_);
      const int count = static_cast<int>(found_.size());
      qe::GameObject* slot = nullptr;
      if (count > 1) {
        // Positions 1 .. count-1 from a random one, wrapping to 1; the row itself is never visited.
        const int first = qe::Random::Range(1, count);
        for (int k = 0; k < count && !slot; ++k) {
          qe::GameObject* o = found_[1 + (first - 1 + k) % (count - 1)];
          if (o->CompareTag("enemyPos") && o->childCount() == 0) slot = o;
        }
      }
      if (slot) {
        enemy->SetParent(slot);
        bossEnemys[i] = enemy;
        break;
      }
    }
  }

  bossEnemyMoveFlag = true;
  qe::GameObject* bossBody = bossLiveFlag ? qe::World::Get().FindWithTag("boss") : nullptr;
  const int L = bossLvl;
  const int c = levelCreate ? levelCreate->lvlCount : 0;
  int lo = 0, hi = 0;
  SummonHealthRange(L, c, &lo, &hi);
  for (qe::ObjectRef& ref : bossEnemys) {
    qe::GameObject* enemy = ref.get();
    if (!enemy) continue;
    if (!bossBody) {
      pool->RecycleEnemy1(enemy);
      continue;
    }
    enemy->SetPosition(bossBody->position());  // they fly out of the boss
    ++bossSummoned;
    if (auto* ec = enemy->GetComponent<EnemyController>()) {
      match::WriteNumber(ec->v, qe::Random::Range(lo, hi));
      ec->colorChange();
    }
  }
}

bool LevelMove::isbossEnemyMove() {
  for (qe::ObjectRef& ref : bossEnemys) {
    qe::GameObject* e = ref.get();
    if (!e || !e->activeInHierarchy() || !e->parent()) continue;
    if ((e->position() - e->parent()->position()).Length() > 0.01f) return true;
  }
  bossEnemyMoveFlag = false;
  return false;
}

void LevelMove::bossEnemyMove() {
  if (!isbossEnemyMove()) return;
  const float step = kFlightSpeed * qe::Time::deltaTime;
  for (qe::ObjectRef& ref : bossEnemys) {
    qe::GameObject* e = ref.get();
    if (!e || !e->activeInHierarchy() || !e->parent()) continue;
    const qe::Vec2 to = e->parent()->position();
    const qe::Vec2 d = to - e->position();
    const float len = d.Length();
    e->SetPosition(len <= step ? to : e->position() + d * (step / len));
  }
}
