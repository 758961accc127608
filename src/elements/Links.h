#pragma once
// What the effects ask of the upgrades: the death bomb's damage and the statistics counters.
// One place for the two, so every effect reads the same way and a board without the upgrade
// side (mode 0, bare test boards) simply gets 0 and records nothing.
namespace elements {

/// The statistics kinds the effects count in.
enum Stat : int {
  kStatFireDamage = 9,       ///< 火球伤害
  kStatFireExplosions = 10,  ///< 火球爆炸次数
  kStatFireCritical = 11,    ///< 火球暴击
  kStatDuClouds = 12,        ///< 毒球爆炸次数
  kStatDuDamage = 14,        ///< 毒球伤害
  kStatElecDischarges = 15,  ///< 电球爆炸次数
  kStatElecDamage = 16,      ///< 电球伤害
  kStatElecCritical = 17,    ///< 电球暴击
  kStatDeathBomb = 20,       ///< 死亡轰炸
};

/// The death bomb's damage now (0: the effect is not owned).
int DeathBombDamage();
/// Adds to a statistics counter.
void AddDamageData(int kind, int amount);

/// Plays an effect's sound by clip name (a literal). A burst of the same effect in one moment
/// (a row cleared at once, a chain of blasts) plays it once: the same clip waits 0.06 s of game
/// time before it plays again, so the other sounds keep their channels.
void EffectSound(const char* clip);
/// Loads the clips a match plays, so none is read from its file at its first play.
void WarmMatchSounds();

}  // namespace elements
