#pragma once
// The upgrade side of a mode-1 match: counts turns toward the next card draw and opens the card
// panel when the count is full, keeps the match level, and holds every lasting upgrade effect.
// The match asks the effect queries at fixed moments: each launch (meteor shower, portal), each
// wall contact and enemy hit of a ball (wall assist, physical critical), each enemy death (death
// bomb, sorting bonus, enemy conversion).
//
//   if (Lvlup::Instance && Lvlup::Instance->BallDoubleDamage()) d *= 2;
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {
class Animator;
class AudioSource;
class Label;
}  // namespace qe
class Aim;

class Lvlup : public qe::Component {
 public:
  static inline qe::Ref<Lvlup> Instance;

  // Progress and match level ------------------------------------------------------------------
  qe::ObjectRef content;               ///< parent of the progress pips
  std::vector<qe::ObjectRef> c;        ///< the pips, children of content in order
  qe::Animator* lvl_ani = nullptr;     ///< the card panel's animator: bool "walk" slides it in
  qe::ObjectRef aim;                   ///< the launcher
  qe::Label* lvlCount = nullptr;       ///< shows the match level ("007")
  qe::ObjectRef lvlupPar;              ///< the level-up burst, shown while a draw is pending
  int num = 0;                         ///< turns counted toward the next draw
  int needFlag = 5;                    ///< turns per draw
  bool fastFlag = false;               ///< 极速抽卡: three turns per draw
  int lvl = 0;                         ///< the match level: one per counted turn
  bool bossLvlFlag = false;            ///< a boss just died: the next turn does not raise lvl

  // Effects: an "owned" flag and a level each ------------------------------------------------
  bool ballRainFlag = false;
  int RainRate = 0;
  bool portalBigFlag = false;
  int PortalLvl = 0;
  qe::Animator* portalAni = nullptr;   ///< the portal's animator: bool "big" opens it
  bool wallGetBallFlag = false;
  int wallGetBallLvl = 0;
  float wallGetBallWaitTime = 0;       ///< wall-assist cool-down, seconds of game time
  bool EnemyGetBallFlag = false;
  int EnemyGetBallLvl = 1;
  bool EnemyExplosionFlag = false;
  int EnemyExplosionLvl = 0;
  bool ballDoubleDamageFlag = false;
  int ballDoubleDamageLvl = 0;
  bool paixvGetBallFlag = false;       ///< holds until the end of the current turn
  int paixvGetBallLvl = 0;

  /// Pips lit per counted turn at a threshold: 12 at 5, 19 at 3.
  static int PipsPerTurn(int needFlag) { return 55 / needFlag + 1; }
  /// The match level as shown: at least three digits ("001", "1000").
  static std::string LevelText(int lvl);
  /// Damage of one death bomb at an upgrade level and match level (single precision).
  static int BombDamage(int level, int matchLvl);
  /// Where the meteor shower drops its balls at a rain level: a row at height 9 from -9 to 9,
  /// centre first, then alternating sides, the left one first.
  static std::vector<qe::Vec2> RainPositions(int rainRate);
  /// The same into out (cleared first): no allocation once out has the room.
  static void RainPositions(int rainRate, std::vector<qe::Vec2>& out);

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Progress ----------------------------------------------------------------------------------
  /// Counts one turn toward the next draw (the turn loop, at each turn end of mode 1 without a
  /// living boss); may open the card panel.
  void Addlvl();
  /// After a pick: a full counter restarts at 0 and the pips go dark.
  void deleteLvl();
  /// A boss died: the next turn opens a draw without raising the match level.
  void killBoss();
  void FastaddLvl() { fastFlag = true; }
  /// Hides the level-up burst (the panel has slid out).
  void lvlupParStop();

  // Starters: set the effect's flag and add one level ----------------------------------------
  void StartBallRain();  ///< also rains at once
  void StartPortalBigger();
  void StartWallGetBall();
  void StartEnemyGetBall();
  void StartEnemyExplosion();
  void StartBallDoubleDamage();
  void StartPaixvGetBall();

  // Effect queries ----------------------------------------------------------------------------
  /// Each launch: rains with (RainRate + 1) chances in 10 once the shower is owned.
  void BallRain();
  /// Each launch: opens the portal for PortalLvl * 2 + 10 s (the timer restarts).
  void PortalBigger();
  /// The turn ended: the portal closes.
  void PortalStopBigger();
  /// A ball's wall contact: true when it makes a clone (chance, then a 0.8 s cool-down).
  bool WallGetBall();
  /// An enemy's death: true when it turns into a ball.
  bool EnemyGetBall();
  /// An enemy's death: the death bomb's damage, 0 when the bomb is not owned.
  int EnemyExplosion();
  /// A normal ball's enemy hit: true when it deals double.
  bool BallDoubleDamage();
  /// An enemy's death during the turn after a sorting: true when it turns into a ball.
  bool PaixvGetBall();

  /// The meteor shower: a row of clone balls falls from the top.
  void rain();
  /// Sets every pip dark.
  void HideAllPips();
  /// Pips and match level as num, needFlag and bossLvlFlag say (a continued run).
  void ShowProgress();

  /// Balls the last rain() dropped (the clone-ball pool may give fewer than asked for).
  int lastRainCount = 0;

 private:
  qe::Routine PipSequence(int n);
  qe::Routine PortalTimer(float seconds);
  ::Aim* launcher() const;
  qe::AudioSource* sound_ = nullptr;
  qe::RoutineHandle portalTimer_;
  std::vector<qe::RoutineHandle> pipRuns_;
  std::vector<qe::Vec2> rainAt_;  // kept between showers
};
