#pragma once
// Watches the match from outside, frame by frame, through the public state of the board
// (LevelMove), the balls and the enemy pools: turns and how long each took in game time, balls,
// kills, whether the run is lost, and whether every pooled enemy sits in exactly one pool list.
// It fills the match's members of the run report; the bot and the soak runs read it too.
#include <vector>

#include "app/Report.h"
#include "engine/Object.h"

class LevelMove;
class BallController;

namespace app {

class MatchWatch : public ReportSource {
 public:
  /// A turn that runs longer than this much game time counts as one that did not end.
  static constexpr double kTurnLimitSeconds = 60;

  void Frame() override;
  void Fill(nlohmann::ordered_json& report) override;

  /// The board of the running match, or null outside a match.
  LevelMove* board() const { return board_.get(); }
  int turns() const { return turns_; }
  bool turnOpen() const { return turnOpen_; }
  /// Game seconds the running turn has taken so far (0 between turns).
  double openTurnSeconds() const;
  bool lost() const { return lost_; }
  int balls() const { return balls_; }
  int ballsInFlight() const { return inFlight_; }
  int maxBallsInFlight() const { return maxInFlight_; }
  int turnsNotEnded() const { return turnsNotEnded_; }
  /// Frames on which the pools broke their invariant.
  int poolErrors() const { return poolErrors_; }

 private:
  void FindBoard();
  void CountBalls();
  void CountKills(bool rowsMoved);
  void CheckPools();

  qe::Ref<LevelMove> board_;
  long long sinceLookup_ = 0;
  bool flag_ = false, turnOpen_ = false, lost_ = false, overLimit_ = false;
  double turnStart_ = 0, longest_ = 0;
  int turns_ = 0, turnsNotEnded_ = 0, balls_ = 0, maxBalls_ = 0, inFlight_ = 0, maxInFlight_ = 0;
  long long kills_ = 0;
  long long used_ = -1;  // enemies handed out by the pools after the last frame (-1: unknown)
  int poolErrors_ = 0;
  int revives_ = 0;
  std::vector<BallController*> ballScratch_;
  std::vector<qe::GameObject*> poolScratch_;
};

}  // namespace app
