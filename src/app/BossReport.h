#pragma once
// The run report's "boss": bosses met and killed, the turn the first one arrived and the turn it
// died (-1 when it never did), and the health the current boss has left.
#include "app/Report.h"
#include "engine/Object.h"

class LevelMove;

namespace app {

class MatchWatch;

class BossReport : public ReportSource {
 public:
  explicit BossReport(const MatchWatch* watch) : watch_(watch) {}
  void Frame() override;
  void Fill(nlohmann::ordered_json& report) override;

 private:
  const MatchWatch* watch_;
  const LevelMove* board_ = nullptr;
  bool alive_ = false;
  int met_ = 0, killed_ = 0, firstTurn_ = -1, firstKillTurn_ = -1;
};

}  // namespace app
