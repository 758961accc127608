#include "app/BossReport.h"

#include "app/MatchWatch.h"
#include "boss/bossController.h"
#include "engine/World.h"
#include "match/LevelMove.h"

namespace app {

void BossReport::Frame() {
  const LevelMove* b = watch_ ? watch_->board() : nullptr;
  if (b != board_) {
    // A new match: a boss alive in the old one neither died nor carries over.
    board_ = b;
    alive_ = false;
  }
  if (!b) return;
  // The watch has already counted the turn whose end brought or killed the boss.
  if (b->bossLiveFlag && !alive_) {
    ++met_;
    if (firstTurn_ < 0) firstTurn_ = watch_->turns();
  } else if (!b->bossLiveFlag && alive_) {
    ++killed_;
    if (firstKillTurn_ < 0) firstKillTurn_ = watch_->turns();
  }
  alive_ = b->bossLiveFlag;
}

void BossReport::Fill(nlohmann::ordered_json& r) {
  nlohmann::ordered_json j;
  j["met"] = met_;
  j["killed"] = killed_;
  j["firstTurn"] = firstTurn_;
  j["firstKillTurn"] = firstKillTurn_;
  const bossController* boss = alive_ ? qe::World::Get().FindObjectOfType<bossController>() : nullptr;
  j["healthLeft"] = boss ? boss->nowhealth : 0.0f;
  r["boss"] = std::move(j);
}

}  // namespace app
