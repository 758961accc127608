/*
 * Adds up the effect objects made per pool over successive boards of a run: Frame polls the live
 * manager, and Fill writes the totals last polled and the tool counts into the report.
 */
#include "app/FxReport.h"

#include "app/MatchWatch.h"
#include "elements/Tools.h"

namespace app {

void FxReport::Frame() {
  const FXManager* m = FXManager::Instance.get();
  if (m != current_) {
    base_ = seen_;  // a new board (restart, mode change) starts its pools at zero
    current_ = m;
  }
  if (!m) return;
  // If earlier boards made 40 and this one has made 3, the total is 43.
  for (int k = 0; k < FXManager::kKindCount; ++k) seen_[k] = base_[k] + m->created(k);
  if (!turn10_ && watch_ && watch_->turns() >= 10) {
    atTurn10_ = seen_;
    turn10_ = true;
  }
}

void FxReport::Fill(nlohmann::ordered_json& r) {
  nlohmann::ordered_json fx = nlohmann::ordered_json::object();
  for (int k = 0; k < FXManager::kKindCount; ++k)
    fx[FXManager::NameOf(k)] = {{"created", seen_[k]}, {"createdAfterTurn10", turn10_ ? seen_[k] - atTurn10_[k] : 0}};
  r["fx"] = std::move(fx);
  const elements::ToolUses& u = elements::ToolUseCounts();
  r["tools"] = {{"ChuiZi", u.hammer}, {"ZhaDan", u.bomb}, {"JiGuang", u.laser}};
}

}  // namespace app
