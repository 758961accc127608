#pragma once
// The boss side of a saved run (match/RunSave.h): the boss timer and counters on the board, and
// a living boss with its health, its rage and its poison. A continued run shows the boss where it
// stood, landed, with its music; its entrance (which kills what it lands on) does not play again.
#include <nlohmann/json.hpp>
#include <string>

class LevelMove;

namespace boss {

nlohmann::json CaptureBoss(LevelMove& board);
/// The same as compact text, appended to out.
void WriteBoss(std::string& out, LevelMove& board);
/// Throws std::runtime_error when j cannot be applied.
void CheckBoss(const nlohmann::json& j);
void ApplyBoss(const nlohmann::json& j, LevelMove& board);

}  // namespace boss
