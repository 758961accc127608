#pragma once
// The elemental side of a saved run (match/RunSave.h): the four ball data records, the tool
// counters, and the poison an enemy or the boss carries. Check* throws std::runtime_error naming
// what is wrong; Apply* then only writes.
#include <nlohmann/json.hpp>
#include <string>

namespace qe {
class GameObject;
}

namespace elements {

nlohmann::json CaptureRecords();
/// The same as compact text, appended to out.
void WriteRecords(std::string& out);
void CheckRecords(const nlohmann::json& j);
void ApplyRecords(const nlohmann::json& j);

/// Null outside mode 1 (no tools).
nlohmann::json CaptureTools();
/// The same as compact text, appended to out (written at every turn end's save).
void WriteTools(std::string& out);
/// {"CZCount":..,"JGCount":..,"ZDCount":.. with the object left open when !close (the dump
/// section adds what the player holds).
void WriteToolCounters(std::string& out, bool close);
void CheckTools(const nlohmann::json& j);
void ApplyTools(const nlohmann::json& j);

/// The poison on a carrier (its Enemy_ZhongDu), or null when it carries none.
nlohmann::json CapturePoison(qe::GameObject* carrier);
/// The same as compact text, appended to out.
void WritePoison(std::string& out, qe::GameObject* carrier);
void CheckPoison(const nlohmann::json& j);
/// Null j leaves the carrier unpoisoned.
void ApplyPoison(qe::GameObject* carrier, const nlohmann::json& j);

/// The `poison` section of `dump`: rows bottom first, each slot's poison (null: none), and the
/// boss's; null outside mode 1.
nlohmann::json PoisonOnBoard();
void WritePoisonOnBoard(std::string& out);

}  // namespace elements
