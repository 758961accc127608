#pragma once
// The upgrade side of a saved run (match/RunSave.h): the level-up progress and every lasting
// effect (Lvlup), the card panel's draw state with the cards on show and the refresh price
// (lvlupPanel), and the statistics records in the order their lines appeared (LvlDataManager).
// Read checks everything first and throws std::runtime_error naming what is wrong; Apply then
// only writes.
#include <nlohmann/json.hpp>
#include <string>

class Lvlup;

namespace upgrades {

/// Null when the scene has no upgrades (mode 0).
nlohmann::json CaptureUpgrades();
/// The same as compact text, appended to out ("null" in mode 0).
void WriteUpgrades(std::string& out);
/// Every lasting effect's flag and level, {"name":{"flag":F,"lvl":L},...}, as compact text.
void WriteEffects(std::string& out, const Lvlup& up);
/// Throws std::runtime_error when j cannot be applied.
void CheckUpgrades(const nlohmann::json& j);
/// j has passed CheckUpgrades.
void ApplyUpgrades(const nlohmann::json& j);

}  // namespace upgrades
