#pragma once
// The upgrade side of a saved run (match/RunSave.h): the level-up progress and every lasting
// effect (Lvlup), the card panel's draw state with the cards on show and the refresh price
// (lvlupPanel), and the statistics records in the order their lines appeared (LvlDataManager).
// Read checks everything first and throws std::runtime_error naming what is wrong; Apply then
// only writes.
#include <nlohmann/json.hpp>

namespace upgrades {

/// Null when the scene has no upgrades (mode 0).
nlohmann::json CaptureUpgrades();
/// Throws std::runtime_error when j cannot be applied.
void CheckUpgrades(const nlohmann::json& j);
/// j has passed CheckUpgrades.
void ApplyUpgrades(const nlohmann::json& j);

}  // namespace upgrades
