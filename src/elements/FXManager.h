#pragma once
// Effect pools: explosions, flashes, clone balls and lightning bolts appear many times a volley,
// so each kind has a pool and its objects are reused. An object is either free (inactive, without
// parent, in the free list) or in use (active, in the used list). Pools start empty and never
// shrink: their size is the most of each kind alive at once.
//
// Making an effect allocates, which play must not: the particle effects are made ahead in the
// board's first frame and kept aside, outside the pools, with ids of their own. A pool that needs
// a new object takes one from there; it then gets the id and the world order a new copy would
// have had, so a match plays and records exactly as if it had been made then. One-shot effects
// (tools, bursts) are made ahead the same way and handed out once each by Spawn.
//
//   FXManager::Instance->GetEnemyExFX(x, y);                       // fire and forget: `fx` returns it
//   qe::GameObject* bolt = FXManager::Instance->GetLightning(x, y); // `lightning` returns it in 0.2 s
//
// Particle effects return themselves through `fx` when their particles have finished, lightning
// bolts through `lightning`, poison clouds through `Duqi`, clone balls at the bottom wall.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"
#include "match/MadeAhead.h"
#include "match/ObjectPool.h"

class FXManager : public qe::Component {
 public:
  static inline qe::Ref<FXManager> Instance;

  /// The pools by kind, in the order of `fx` dumps and reports.
  enum Kind : int {
    kEnemyExplosion, kFireBall, kDuBall, kElecBall, kGuiHuo, kCloneBallEx, kCloneBall, kCloneBall2, kLightning,
    kKindCount
  };
  /// Template resource path and dump name of a pool.
  static const char* TemplateOf(int kind);
  static const char* NameOf(int kind);

  ObjectPool<qe::ObjectRef> enemyExplosionFXPool;  ///< "FX/SymbolExplosionYellow 1"
  ObjectPool<qe::ObjectRef> fireballFXPool;        ///< "FX/fireballExplosion"
  ObjectPool<qe::ObjectRef> duballFXPool;          ///< "FX/duballExplosion"
  ObjectPool<qe::ObjectRef> elecballFXPool;        ///< "FX/elecballExplosion"
  ObjectPool<qe::ObjectRef> guihuoFXPool;          ///< "FX/guihuoExplosion"
  ObjectPool<qe::ObjectRef> cloneballExFXPool;     ///< "FX/cloneballExplosion"
  ObjectPool<qe::ObjectRef> cloneballPool;         ///< "Item/ballClone2" (meteor shower)
  ObjectPool<qe::ObjectRef> cloneballPool2;        ///< "Item/ballClone21" (wall assist)
  ObjectPool<qe::ObjectRef> lightningPool;         ///< "Item/lightning"

  /// Scene data: taken clone balls fly under this object, so no clone ball is ever a parentless
  /// collider (a blast's walk stops at one). Returned clones are detached like every pooled object.
  qe::ObjectRef cloneParent;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // Take at (x, y): from the free list, or a new copy of the template when none is free.
  void GetEnemyExFX(float x, float y) { Take(kEnemyExplosion, x, y); }
  void GetFireBallExFX(float x, float y) { Take(kFireBall, x, y); }
  qe::GameObject* GetDuBallExFX(float x, float y) { return Take(kDuBall, x, y); }
  void GetElecBallExFX(float x, float y) { Take(kElecBall, x, y); }
  void GetGuiHuoExFX(float x, float y) { Take(kGuiHuo, x, y); }
  void GetCloneBallExFX(float x, float y) { Take(kCloneBallEx, x, y); }
  qe::GameObject* GetCloneBall(float x, float y) { return Take(kCloneBall, x, y); }
  qe::GameObject* GetCloneBall2(float x, float y) { return Take(kCloneBall2, x, y); }
  qe::GameObject* GetLightning(float x, float y) { return Take(kLightning, x, y); }

  // Return: inactive, detached, back in the free list. An object not in use changes nothing more.
  void RecycleEnemyEcFX(qe::ObjectRef o) { Return(kEnemyExplosion, o); }
  void RecycleFireBallEcFX(qe::ObjectRef o) { Return(kFireBall, o); }
  void RecycleDuBallEcFX(qe::ObjectRef o) { Return(kDuBall, o); }
  void RecycleElecBallEcFX(qe::ObjectRef o) { Return(kElecBall, o); }
  void RecycleGuiHuoEcFX(qe::ObjectRef o) { Return(kGuiHuo, o); }
  void RecycleCloneBallEcFX(qe::ObjectRef o) { Return(kCloneBallEx, o); }
  void RecycleCloneBall(qe::ObjectRef o) { Return(kCloneBall, o); }
  void RecycleCloneBall2(qe::ObjectRef o) { Return(kCloneBall2, o); }
  void RecycleLightning(qe::ObjectRef o) { Return(kLightning, o); }

  // Every object the pool has in use, back.
  void RecycleAllEnemyExFX() { ReturnAll(kEnemyExplosion); }
  void RecycleAllFireBallExFX() { ReturnAll(kFireBall); }
  void RecycleAllDuBallExFX() { ReturnAll(kDuBall); }
  void RecycleAllElecBallExFX() { ReturnAll(kElecBall); }
  void RecycleAllGuiHuoExFX() { ReturnAll(kGuiHuo); }
  void RecycleAllCloneBallExFX() { ReturnAll(kCloneBallEx); }
  void RecycleAllCloneBall() { ReturnAll(kCloneBall); }
  void RecycleAllCloneBal2l() { ReturnAll(kCloneBall2); }
  void RecycleAllLightning() { ReturnAll(kLightning); }

  qe::GameObject* Take(int kind, float x, float y);
  /// A one-shot effect at a world point (a tool's blast, an ice or water burst, a fire ring):
  /// one made ahead when there is one left, else a new copy of the template. Either way it
  /// removes itself when done, as a new copy does.
  qe::GameObject* Spawn(std::string_view templatePath, qe::Vec2 at);
  void Return(int kind, qe::ObjectRef o);
  void ReturnAll(int kind);
  ObjectPool<qe::ObjectRef>& Pool(int kind);

  /// Objects a pool has made since the scene began.
  int64_t created(int kind) const { return created_[kind]; }
  /// Objects made by every pool together.
  int64_t createdTotal() const;

 private:
  qe::ObjectRef Create(int kind);
  std::array<int64_t, kKindCount> created_{};
  std::array<std::vector<qe::ObjectRef>, kKindCount> aside_;  // made ahead, not yet in a pool
  // One-shot effects made ahead, never woken: a taken one wakes, starts its clocks and draws its
  // random numbers at the moment a new copy would.
  std::vector<std::unique_ptr<MadeAhead>> oneShots_;
};

namespace elements {
/// FXManager::Spawn on the scene's manager, or a new copy of the template without one.
qe::GameObject* SpawnEffect(std::string_view templatePath, qe::Vec2 at);
}  // namespace elements
