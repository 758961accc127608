#pragma once
// The board and the rhythm of a match. The rows are the children of this object, bottom first;
// at every turn end (the launcher fired and every ball is home) they step down one row, the
// bottom row wraps to the top, an enemy in the bottom row loses the run, enemies one row above
// it shake, and the row generator fills the new top row. Revive and restart live here too.
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {
class Animator;
class Text;
}
class LevelCreate;
class BallController;
class Aim;

class LevelMove : public qe::Component {
 public:
  struct Vec3 {
    float x, y, z;
  };

  std::vector<qe::GameObject*> lineList;  ///< the rows, bottom first; rotated at every turn end
  LevelCreate* levelCreate = nullptr;     ///< the row generator on this object
  qe::ObjectRef failedPanel;              ///< the failure panel
  qe::Animator* failedAni = nullptr;      ///< its animator: "pause" true shows it
  qe::ObjectRef balls;                    ///< the player's ball container
  std::vector<qe::Ref<BallController>> allBall;  ///< the active balls, re-read at every test
  bool flag = false;                      ///< set by the launcher at launch; cleared at the turn end
  qe::ObjectRef Aim;                      ///< carries the launcher
  int startflag = 0;                      ///< 0 until the first row advance of the match
  bool holdStart = false;                 ///< a continued run: no start sequence unless RunStartSequence
  qe::ObjectRef fuhuoBtn;                 ///< the revive button of the failure panel
  Vec3 shakeRate{0.2f, 0.2f, 0.2f};       ///< half-range of the warning shake per axis
  float shakeTime = 0.5f;                 ///< length of the warning shake
  float shakeDertaTime = 0.1f;            ///< interval between shake steps
  // The boss encounter (its operations are in src/boss/LevelMoveBoss.cpp).
  static constexpr int bossHealths[10] = {500, 1500, 3000, 6000, 12000, 24000, 36000, 50000, 60000, 70000};
  bool bossLiveFlag = false;              ///< a boss is alive
  int bossGetCount = 1;                   ///< turn ends counted toward the next boss
  int bossLvl = 0;                        ///< bosses spawned so far; the current boss's level
  bool strongBoss = false;                ///< the boss is below half health: summons double
  std::vector<qe::ObjectRef> bossEnemys;  ///< the enemies of the latest summon
  bool bossEnemyMoveFlag = false;         ///< summoned enemies are still flying to their slots
  bool bossSummonPending = false;         ///< a row advance's summon has not come out yet
  qe::Ref<qe::Text> bossTipText;          ///< the warning banner shown when a boss arrives
  int bossKills = 0;                      ///< bosses killed in this match
  int bossSummoned = 0;                   ///< summoned enemies that reached a slot, this match

  /// The boss timer: at a turn end with no boss alive, the 21st count brings a boss.
  void bossTime();
  /// The summon of a row advance while the boss lives: a second from now, in place of a new row.
  void StartSummon();
  /// One flight step of the summoned enemies toward their slots (while bossEnemyMoveFlag).
  void bossEnemyMove();
  /// Whether a summoned enemy is still on its way; clears bossEnemyMoveFlag when none is.
  bool isbossEnemyMove();
  /// Health of the boss of level L (1 = the first).
  static int BossHealth(int L);
  /// How many enemies one summon of a level-L boss takes.
  static int SummonCount(int L, bool strong);
  /// The range [lo, hi) of a summoned enemy's number for boss level L at row counter c.
  static void SummonHealthRange(int L, int c, int* lo, int* hi);

  void Awake() override;
  void Start() override;
  void Update() override;
  /// The start sequence of a new match (Start runs it unless holdStart).
  void RunStartSequence();

  /// The row advance: rows down, bottom row to the top, death test, shake, new top row.
  void LevelGetUp();
  /// Revive button: for a rewarded video, the board loses its enemies and advances once more.
  void GameFuhuo();
  /// Restart button: music off, back to the start scene.
  void gameRestart();
  /// Every enemy back to its pool; the failure panel hides and play resumes.
  void DestoryAllEnemy();
  /// Starts the warning shake on g.
  void Shake(qe::GameObject* g);
  /// The direct children of parent, in order, as a new list.
  static std::vector<qe::GameObject*> GetAllChild(qe::GameObject* parent);

  /// Turn-end test: time runs and every active ball is home (true with no ball at all).
  bool ifLevelUp();
  /// An enemy in the bottom row: the run is lost. True when it was.
  bool Death();
  /// Removes the items left in a row.
  void DestroyStunt(qe::GameObject* row);
  /// Shakes every enemy one row above the bottom.
  void ysl();
  /// Fills the new top row.
  void CreateLevel();

 private:
  qe::Routine startgame();
  qe::Routine ShakeRoutine(qe::ObjectRef g);
  qe::Routine ReloadVideo();
  qe::Routine bossSkill();  // the summon, in place of a new row while the boss lives
  qe::Routine bossTip();    // the warning banner
  void Summon(int n);
  ::Aim* launcher() const;
  std::vector<BallController*> scratch_;
  std::vector<qe::GameObject*> found_;
};
