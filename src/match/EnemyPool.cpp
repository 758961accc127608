#include "match/EnemyPool.h"

#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/World.h"

void EnemyPool::Awake() {
  Instance = this;
  for (int i = 0; i < 4; ++i)
    Pool(i) = ObjectPool<qe::ObjectRef>([this, i] { return CreateEnemy(i); },
                                        [this, i](qe::ObjectRef e) { RecycleEnemy(i, e); }, 0);
}

void EnemyPool::Start() {
  qe::GameObject* holder = nullptr;
  {
    qe::GameObject::IdsAside ids;
    holder = qe::GameObject::Create("aside", gameObject());
    holder->SetActive(false);
  }
  // Every enemy comes back here when it dies: room for all made ahead and the holder.
  gameObject()->ReserveChildren(4 * kAhead + 1);
  for (int i = 0; i < 4; ++i) {
    Pool(i).freeList.reserve(kAhead);
    Pool(i).usedList.reserve(kAhead);
    ahead_[i].Make(kAhead, holder);
  }
}

void EnemyPool::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
}

ObjectPool<qe::ObjectRef>& EnemyPool::Pool(int shape) {
  switch (shape) {
    case 0: return enemypool0;
    case 1: return enemypool1;
    case 2: return enemypool2;
    default: return enemypool3;
  }
}

int EnemyPool::PoolOfName(std::string_view name) {
  if (name == "0") return 0;
  if (name == "1") return 1;
  if (name == "2") return 2;
  return 3;
}

qe::ObjectRef EnemyPool::CreateEnemy(int shape) {
  qe::GameObject* e = ahead_[shape & 3].Instantiate(gameObject());
  if (e) e->SetActive(true);
  return e;
}

qe::GameObject* EnemyPool::GetEnemy(int shape) {
  auto& pool = Pool(shape);
  // An enemy can be destroyed together with its slot; such an entry is skipped. Each pass either
  // consumes a free entry or makes a new enemy, so a missing template cannot loop for ever.
  for (size_t tries = pool.freeList.size() + 1; tries > 0; --tries) {
    qe::ObjectRef e = pool.Get();
    if (!e) continue;
    e->SetActive(true);
    return e.get();
  }
  qe::Log::Error(std::string("EnemyPool: no enemy could be made from ") + kTemplates[shape & 3]);
  return nullptr;
}

void EnemyPool::RecycleEnemy(int shape, qe::ObjectRef enemy) {
  if (!enemy) return;
  enemy->SetActive(false);
  enemy->SetParent(gameObject());
  Pool(shape).Recycle(enemy);
}

void EnemyPool::RecycleAllEnemy() {
  for (int i = 0; i < 4; ++i) {
    auto& pool = Pool(i);
    while (!pool.usedList.empty()) pool.Recycle(pool.usedList.front());
  }
}
