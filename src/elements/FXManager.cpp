#include "elements/FXManager.h"

#include <cassert>
#include <iterator>
#include <memory>

#include "elements/Links.h"
#include "engine/Log.h"
#include "engine/Particles.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/World.h"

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

// One-shot effects made ahead in mode 1, a little above what long matches use: a tool's blast
// per use (two to three of each a match), a burst per ice or water ball hit, a ring per fire
// ball's buff, a boss's death. Past these, new copies are made.
struct OneShotInfo {
  const char* templatePath;
  int ahead1;
};
constexpr OneShotInfo kOneShots[] = {
    {"Item/zhadan", 4},           {"Item/jiguang", 4},           {"Item/iceballExplosion", 12},
    {"Item/waterballExplosion", 12}, {"Item/firaballBuff", 12},   {"FX/StormExplosion", 2},
    {"FX/ConfettiExplosion", 2},
};

void ReserveParticles(qe::GameObject* o) {
  if (auto* ps = o->GetComponent<qe::ParticleSystem>()) ps->Reserve();
  for (size_t i = 0; i < o->childCount(); ++i) ReserveParticles(o->GetChild(i));
}
}  // namespace

const char* FXManager::TemplateOf(int kind) { return kPools[kind].templatePath; }
const char* FXManager::NameOf(int kind) { return kPools[kind].name; }

void FXManager::Awake() {
  Instance = this;
  for (int k = 0; k < kKindCount; ++k)
    Pool(k) = ObjectPool<qe::ObjectRef>([this, k] { return Create(k); }, [this, k](qe::ObjectRef o) { Return(k, o); }, 0);
}

void FXManager::Start() {
  elements::WarmMatchSounds();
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
  oneShots_.clear();
  if (!modeOne) return;
  // Under an inactive holder: none of them wakes before it is taken.
  qe::GameObject* holder = qe::GameObject::Create("oneShots", gameObject());
  holder->SetActive(false);
  oneShots_.reserve(std::size(kOneShots));
  for (const OneShotInfo& info : kOneShots) {
    if (!qe::Resources::HasTemplate(info.templatePath)) continue;  // a board without that side
    oneShots_.push_back(std::make_unique<MadeAhead>(info.templatePath));
    oneShots_.back()->Make(info.ahead1, holder);
  }
  for (size_t i = 0; i < holder->childCount(); ++i) ReserveParticles(holder->GetChild(i));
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

qe::GameObject* FXManager::Spawn(std::string_view templatePath, qe::Vec2 at) {
  for (auto& stock : oneShots_) {
    if (stock->path() != templatePath) continue;
    // Placed before it wakes, as Resources::Instantiate(templatePath, at) places a new copy.
    qe::BuildScope scope;
    qe::GameObject* o = stock->Instantiate(nullptr);
    if (o) o->SetPosition(at);
    return o;
  }
  return qe::Resources::Instantiate(templatePath, at);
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

qe::GameObject* elements::SpawnEffect(std::string_view templatePath, qe::Vec2 at) {
  if (FXManager* m = FXManager::Instance.get()) return m->Spawn(templatePath, at);
  return qe::Resources::Instantiate(templatePath, at);
}
