/*
 * Passes the effects' requests on to the upgrade objects, when the scene has them, and to the
 * match's sound service, thinning out repeated sounds on the way.
 */
#include "elements/Links.h"

#include <string>

#include "engine/Time.h"
#include "match/MatchServices.h"
#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"

namespace elements {

int DeathBombDamage() {
  Lvlup* up = Lvlup::Instance.get();
  return up ? up->EnemyExplosion() : 0;
}

void AddDamageData(int kind, int amount) {
  if (auto* stats = LvlDataManager::Instance.get()) stats->AddDamageData(kind, amount);
}

void EffectSound(const char* clip) {
  constexpr double kGap = 0.06;
  struct Last {
    const char* clip;
    double at;
  };
  // Slots fill from the front and are never freed, so the first empty one ends the search. Clips
  // are matched by address; a seventeenth finds no slot and plays without the gap.
  static Last last[16] = {};
  Last* slot = nullptr;
  for (Last& l : last)
    if (l.clip == clip || !l.clip) {
      slot = &l;
      break;
    }
  const double now = qe::Time::time;
  // A dropped call leaves the time alone: after a play at 1.00, 1.04 is dropped and 1.07 plays. If
  // the clock has gone back, the clip plays at once.
  if (slot && slot->clip && now >= slot->at && now - slot->at < kGap) return;
  if (slot) *slot = {clip, now};
  match::PlaySound(clip);
}

void WarmMatchSounds() {
  // Effects, tools, cards and the match's own cues: everything a board plays by name.
  static constexpr const char* kClips[] = {
      "enemyDeath", "fireBoom", "guihuoBoom", "hammerHit", "iceCrack", "poisonHiss", "splash",
      "toolPick", "zap", "bombBoom", "laserBeam", "ball1", "catAttack", "按钮点击音效",
      "获取金币后提示音", "道具页面弹出的声音", "小球加入的声音", "气泡提示音",
  };
  for (const char* clip : kClips) match::PrepareSound(clip);
}

}  // namespace elements
