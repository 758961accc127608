#include "elements/FXManager.h"

#include <cassert>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"

namespace {
struct PoolInfo {
  const char* templatePath;
  const char* name;
  // Made ahead in modes 0 and 1: a little above the most seen alive at once in long matches
  // with 400 balls and every effect on. Clone balls are made when needed: they have bodies,
  // whose order in the physics world counts.
  int ahead0, ahead1;
};
constexpr PoolInfo kPools[FXManager::kKindCount] = {
    {"FX/SymbolExplosionYellow 1", "enemyExplosion", 40, 40},
    {"FX/fireballExplosion", "fireball", 0, 24},
    {"FX/duballExplosion", "duball", 0, 40},
    {"FX/elecballExplosion", "elecball", 0, 16},
    {"FX/guihuoExplosion", "guihuo", 0, 48},
    {"FX/cloneballExplosion", "cloneballEx", 0, 16},
    {"Item/ballClone2", "cloneball", 0, 0},
    {"Item/ballClone21", "cloneball2", 0, 0},
    {"Item/lightning", "lightning", 0, 12},
};
}  // namespace

const char* FXManager::TemplateOf(int kind) { return kPools[kind].templatePath; }
const char* FXManager::NameOf(int kind) { return kPools[kind].name; }

void FXManager::Awake() {
  Instance = this;
  for (int k = 0; k < kKindCount; ++k)
    Pool(k) = ObjectPool<qe::ObjectRef>([this, k] { return Create(k); }, [this, k](qe::ObjectRef o) { Return(k, o); }, 0);
}

void FXManager::Start() {
  const bool modeOne = qe::PlayerPrefs::GetInt("gamemode") == 1;
  qe::GameObject::IdsAside aside;
  for (int k = 0; k < kKindCount; ++k) {
    const int n = modeOne ? kPools[k].ahead1 : kPools[k].ahead0;
    aside_[k].reserve(n);
    // The pool's lists too: taking one made ahead must not grow them mid-frame.
    Pool(k).freeList.reserve(n);
    Pool(k).usedList.reserve(n);
    for (int i = 0; i < n; ++i) {
      qe::GameObject* o = qe::Resources::Instantiate(TemplateOf(k));
      if (!o) break;
      // Enabled once so its storage is made (an effect's particles), then put away as a pool does.
      o->SetActive(false);
      aside_[k].push_back(o);
    }
  }
}

void FXManager::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
}

ObjectPool<qe::ObjectRef>& FXManager::Pool(int kind) {
  assert(kind >= 0 && kind < kKindCount);
  switch (kind) {
    case kEnemyExplosion: return enemyExplosionFXPool;
    case kFireBall: return fireballFXPool;
    case kDuBall: return duballFXPool;
    case kElecBall: return elecballFXPool;
    case kGuiHuo: return guihuoFXPool;
    case kCloneBallEx: return cloneballExFXPool;
    case kCloneBall: return cloneballPool;
    case kCloneBall2: return cloneballPool2;
    default: return lightningPool;
  }
}

int64_t FXManager::createdTotal() const {
  int64_t n = 0;
  for (int64_t c : created_) n += c;
  return n;
}

qe::ObjectRef FXManager::Create(int kind) {
  qe::GameObject* o = nullptr;
  auto& aside = aside_[kind];
  while (!o && !aside.empty()) {
    o = aside.back().get();
    aside.pop_back();
  }
  if (o) o->TakeIdsNow();
  else o = qe::Resources::Instantiate(TemplateOf(kind));
  if (!o) return {};
  ++created_[kind];
  o->SetActive(true);
  return o;
}

qe::GameObject* FXManager::Take(int kind, float x, float y) {
  auto& pool = Pool(kind);
  // Entries whose object went with its scene are dropped; each pass uses up a free entry or
  // makes a new object, so a missing template cannot loop for ever.
  for (size_t tries = pool.freeList.size() + 1; tries > 0; --tries) {
    qe::ObjectRef o = pool.Get();
    if (!o) {
      pool.usedList.pop_back();
      continue;
    }
    o->SetPosition({x, y});
    if (kind == kCloneBall || kind == kCloneBall2)
      if (qe::GameObject* parent = cloneParent.get()) o->SetParent(parent);
    o->SetActive(true);
    return o.get();
  }
  return nullptr;
}

void FXManager::Return(int kind, qe::ObjectRef o) {
  if (!o) return;
  o->SetActive(false);
  o->SetParent(nullptr);
  Pool(kind).Recycle(o);  // calls back here once more; that call finds it no longer in use
}

void FXManager::ReturnAll(int kind) {
  auto& pool = Pool(kind);
  while (!pool.usedList.empty()) {
    qe::ObjectRef o = pool.usedList.back();
    if (!o) {
      pool.usedList.pop_back();
      continue;
    }
    Return(kind, o);
  }
}
