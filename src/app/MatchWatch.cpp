#include "app/MatchWatch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Animator.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "match/EnemyPool.h"
#include "match/LevelMove.h"
#include "shooter/BallController.h"

namespace app {

double MatchWatch::openTurnSeconds() const { return turnOpen_ ? qe::Time::time - turnStart_ : 0.0; }

void MatchWatch::FindBoard() {
  if (board_) return;
  // Outside a match the lookup walks every component; a few times a second is plenty.
  if (sinceLookup_++ % 30 != 0) return;
  board_ = qe::World::Get().FindObjectOfType<LevelMove>();
  if (board_) {
    flag_ = turnOpen_ = overLimit_ = lost_ = false;
    used_ = -1;
  }
}

void MatchWatch::Frame() {
  FindBoard();
  LevelMove* b = board();
  if (!b) return;

  // A turn runs from the launch (the board's flag set) to the row advance that clears it.
  bool rowsMoved = false;
  const double now = qe::Time::time;
  if (b->flag && !flag_) {
    turnOpen_ = true;
    overLimit_ = false;
    turnStart_ = now;
  } else if (!b->flag && flag_ && turnOpen_) {
    double took = now - turnStart_;
    ++turns_;
    longest_ = std::max(longest_, took);
    if (!overLimit_ && took > kTurnLimitSeconds) ++turnsNotEnded_;
    turnOpen_ = false;
    rowsMoved = true;
  }
  flag_ = b->flag;
  if (turnOpen_ && !overLimit_ && now - turnStart_ > kTurnLimitSeconds) {
    overLimit_ = true;
    ++turnsNotEnded_;
    qe::Log::Warn("match watch: turn " + std::to_string(turns_ + 1) + " has not ended after " +
                  std::to_string(static_cast<int>(kTurnLimitSeconds)) + " s of game time");
  }

  bool wasLost = lost_;
  lost_ = b->failedAni && b->failedAni->GetBool("pause");
  bool revived = wasLost && !lost_;
  if (revived) ++revives_;

  CountBalls();
  CountKills(rowsMoved || revived);
  CheckPools();
}

void MatchWatch::CountBalls() {
  ballScratch_.clear();
  if (LevelMove* b = board(); b && b->balls) b->balls->GetComponentsInChildren<BallController>(ballScratch_);
  balls_ = static_cast<int>(ballScratch_.size());
  inFlight_ = 0;
  for (BallController* ball : ballScratch_) inFlight_ += ball->state == BallState::move;
  maxBalls_ = std::max(maxBalls_, balls_);
  maxInFlight_ = std::max(maxInFlight_, inFlight_);
}

void MatchWatch::CountKills(bool boardReset) {
  // A death sends the enemy back to its pool, so the handed-out count drops by one. Rows are
  // filled (and, in the six-slot layout, emptied) only by a row advance, and a revive empties
  // the whole board: on those frames a drop is not a kill.
  EnemyPool* pool = EnemyPool::Instance.get();
  if (!pool) {
    used_ = -1;
    return;
  }
  long long used = 0;
  for (int i = 0; i < 4; ++i) used += static_cast<long long>(pool->Pool(i).usedList.size());
  if (used_ >= 0 && !boardReset && used < used_) kills_ += used_ - used;
  used_ = used;
}

void MatchWatch::CheckPools() {
  EnemyPool* pool = EnemyPool::Instance.get();
  if (!pool) return;
  std::string problem;
  poolScratch_.clear();
  for (int i = 0; i < 4; ++i) {
    auto& p = pool->Pool(i);
    // An entry whose enemy went with its slot is empty; the pool skips those when handing out.
    for (auto& e : p.freeList) {
      qe::GameObject* g = e.get();
      if (!g) continue;
      poolScratch_.push_back(g);
      if (g->activeSelf() && problem.empty()) problem = "enemy \"" + g->name() + "\" is free but active";
    }
    for (auto& e : p.usedList)
      if (qe::GameObject* g = e.get()) poolScratch_.push_back(g);
  }
  std::sort(poolScratch_.begin(), poolScratch_.end());
  auto dup = std::adjacent_find(poolScratch_.begin(), poolScratch_.end());
  if (dup != poolScratch_.end() && problem.empty())
    problem = "enemy \"" + (*dup)->name() + "\" is in more than one pool list";
  if (problem.empty()) return;
  if (poolErrors_++ == 0) qe::Log::Error("match watch: pool invariant broken: " + problem);
}

void MatchWatch::Fill(nlohmann::ordered_json& r) {
  r["turns"] = turns_;
  r["score"] = qe::PlayerPrefs::GetInt("fenshu");
  r["coins"] = qe::PlayerPrefs::GetInt("coinCount");
  r["balls"] = balls_;
  r["maxBalls"] = maxBalls_;
  r["maxBallsInFlight"] = maxInFlight_;
  r["kills"] = kills_;
  double longest = std::max(longest_, openTurnSeconds());
  r["longestTurnSeconds"] = std::round(longest * 1000.0) / 1000.0;
  r["turnsNotEnded"] = turnsNotEnded_;
  r["lost"] = lost_;
  r["revives"] = revives_;
  r["poolErrors"] = poolErrors_;
}

}  // namespace app
