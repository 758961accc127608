#include "elements/FXManager.h"

#include <cassert>

#include "engine/Log.h"
#include "engine/Resources.h"

namespace {
struct PoolInfo {
  const char* templatePath;
  const char* name;
};
constexpr PoolInfo kPools[FXManager::kKindCount] = {
    {"FX/SymbolExplosionYellow 1", "enemyExplosion"}, {"FX/fireballExplosion", "fireball"},
    {"FX/duballExplosion", "duball"},                 {"FX/elecballExplosion", "elecball"},
    {"FX/guihuoExplosion", "guihuo"},                 {"FX/cloneballExplosion", "cloneballEx"},
    {"Item/ballClone2", "cloneball"},                 {"Item/ballClone21", "cloneball2"},
    {"Item/lightning", "lightning"},
};
}  // namespace

const char* FXManager::TemplateOf(int kind) { return kPools[kind].templatePath; }
const char* FXManager::NameOf(int kind) { return kPools[kind].name; }

void FXManager::Awake() {
  Instance = this;
  for (int k = 0; k < kKindCount; ++k)
    Pool(k) = ObjectPool<qe::ObjectRef>([this, k] { return Create(k); }, [this, k](qe::ObjectRef o) { Return(k, o); }, 0);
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
  qe::GameObject* o = qe::Resources::Instantiate(TemplateOf(kind));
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
