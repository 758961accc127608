#pragma once
// The row generator: what goes into the slots of a new top row (an enemy with its shape, tilt
// and number, an item, or nothing), the per-match stored keys, the score label, the countdown of
// the ball-sound throttle and the speed-up button. It sits on the board object beside LevelMove.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace qe {
class Label;
}

class MadeAhead;

class LevelCreate : public qe::Component {
 public:
  qe::Label* score = nullptr;       ///< shows the score
  std::vector<std::string> Items;   ///< item templates a slot may receive
  qe::ObjectRef spawnPos;           ///< where addBall places a ball
  std::string ball;                 ///< ball template for addBall
  qe::ObjectRef jiasuObj;           ///< the speed-up button; hidden by every row advance
  int lvlCount = 0;                 ///< rows created so far in the match

  LevelCreate();
  ~LevelCreate() override;
  void Start() override;
  void Update() override;

  /// A pooled enemy of a random shape, tilt and number for the current row counter (active, not placed).
  qe::GameObject* CreateEnemy();
  /// A piece for an ordinary slot half of the time, otherwise nothing.
  qe::GameObject* PaneFactory();
  /// An enemy, or (in mode 0, one time in five) an item.
  qe::GameObject* PaneManage();
  /// A new item from one of Items.
  qe::GameObject* CreateItem();
  /// The speed-up button: time runs 3 times as fast for the rest of the turn.
  void jiasu();
  /// One more ball at spawnPos.
  void addBall();

  /// The range [lo, hi) of a new enemy's number at row counter L in a mode (lo when lo == hi).
  static void HealthRange(int L, int mode, int* lo, int* hi);

 private:
  void MakeAhead();
  int shownScore_ = INT_MIN;
  std::vector<std::unique_ptr<MadeAhead>> ahead_;  // the items and the ball a pickup adds
};
