#pragma once
// What the upgrades put into a board scene: the statistics (LvlDataManager) with its panel,
// the rotating hint and the hint list in both modes; in mode 1 also the card panel, the progress
// pips and match level, the level-up burst, the rare-draw control on the start overlay and the
// portal. The board builder calls BuildUpgradeUi once, after its flow UI.
#include <nlohmann/json.hpp>

#include "engine/Object.h"
#include "ui/SceneFlowUi.h"

class Aim;
class gameState;

namespace upgrades {

struct BoardLinks {
  int mode = 0;
  Aim* aim = nullptr;
  gameState* state = nullptr;       ///< on the board UI's top bar
  qe::GameObject* level = nullptr;  ///< the rows' container (LevelMove)
  qe::GameObject* balls = nullptr;  ///< the player's balls
  ui::SceneFlowUi flow;             ///< the start overlay of the board
};

/// Registers the statistics line "Item/卡片等级" (the board registers it with its templates).
void RegisterUpgradeTemplates();
/// Registers the `upgrades` section of `dump`.
void RegisterUpgradeDump();
/// The `upgrades` member of the run report: level reached, cards picked, draws and refreshes.
nlohmann::ordered_json ReportSection();
/// Adds the upgrade UI and components to the board being built.
void BuildUpgradeUi(const BoardLinks& board);

}  // namespace upgrades
