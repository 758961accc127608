#include "elements/ElementSave.h"

#include "elements/ballInfo.h"
#include "engine/Object.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "boss/bossController.h"
#include "engine/World.h"
#include "match/EnemyController.h"
#include "match/LevelMove.h"
#include "match/SaveFields.h"

namespace elements {
namespace {

using nlohmann::json;
namespace save = match::save;

struct Record {
  const char* name;
  const char* path;
};
constexpr Record kElemental[] = {{"fire", kFireBallData}, {"poison", kDuBallData}, {"lightning", kElecBallData}};
constexpr const char* kToolKeys[] = {"CZCount", "ZDCount", "JGCount"};

void ParseElemental(const json& r) {
  save::Int(r, "damage", -save::kMany, save::kMany);
  save::Int(r, "number", -save::kMany, save::kMany);
  save::Float(r, "radius", -1e6, 1e6);
  save::Bool(r, "ballBuff");
  save::Int(r, "doubleExplosionLvl", -save::kMany, save::kMany);
}

}  // namespace

json CaptureRecords() {
  json j;
  if (auto* b = qe::Resources::Load<ballBasicInfo>(kBallData))
    j["ball"] = {{"damage", b->damage}, {"baoji", b->baoji}};
  for (const Record& r : kElemental)
    if (auto* i = qe::Resources::Load<ballInfo>(r.path))
      j[r.name] = {{"damage", i->damage},
                   {"number", i->number},
                   {"radius", i->radius},
                   {"ballBuff", i->ballBuff},
                   {"doubleExplosionLvl", i->doubleExplosionLvl}};
  return j;
}

void CheckRecords(const json& j) {
  if (!j.is_object()) save::Bad("ball records");
  const json& b = j.at("ball");
  save::Int(b, "damage", -save::kMany, save::kMany);
  save::Int(b, "baoji", -save::kMany, save::kMany);
  for (const Record& r : kElemental) ParseElemental(j.at(r.name));
}

void ApplyRecords(const json& j) {
  // The vibration setting is the player's, not the run's: it stays as the records' reset left it.
  if (auto* b = qe::Resources::Load<ballBasicInfo>(kBallData)) {
    b->damage = j["ball"]["damage"].get<int>();
    b->baoji = j["ball"]["baoji"].get<int>();
  }
  for (const Record& r : kElemental)
    if (auto* i = qe::Resources::Load<ballInfo>(r.path)) {
      const json& v = j[r.name];
      i->damage = v["damage"].get<int>();
      i->number = v["number"].get<int>();
      i->radius = v["radius"].get<float>();
      i->ballBuff = v["ballBuff"].get<bool>();
      i->doubleExplosionLvl = v["doubleExplosionLvl"].get<int>();
    }
}

json CaptureTools() {
  if (qe::PlayerPrefs::GetInt("gamemode") != 1) return nullptr;
  json j;
  for (const char* key : kToolKeys) j[key] = qe::PlayerPrefs::GetInt(key);
  return j;
}

void CheckTools(const json& j) {
  for (const char* key : kToolKeys) save::Int(j, key, 0, save::kMany);
}

void ApplyTools(const json& j) {
  // The buttons show the stored counters from their next frame on.
  for (const char* key : kToolKeys) qe::PlayerPrefs::SetInt(key, j[key].get<int>());
}

json CapturePoison(qe::GameObject* carrier) {
  auto* z = carrier ? carrier->GetComponent<Enemy_ZhongDu>() : nullptr;
  if (!z || !(z->time > 0)) return nullptr;
  return {{"damage", z->damage},
          {"time", z->time},
          {"flagTime", z->flagTime},
          {"startFlagTime", z->startFlagTime},
          {"timecontinue", z->timecontinue}};
}

void CheckPoison(const json& j) {
  if (j.is_null()) return;
  save::Int(j, "damage", 0, save::kMany);
  save::Float(j, "time", 0, 1e6);
  // With no interval the poison would tick every frame without ever running out.
  if (!(save::Float(j, "flagTime", 0, 1e6) > 0)) save::Bad("poison interval");
  save::Float(j, "startFlagTime", -1e6, 1e6);
  save::Float(j, "timecontinue", -1e6, 1e6);
}

void ApplyPoison(qe::GameObject* carrier, const json& j) {
  auto* z = carrier ? carrier->GetComponent<Enemy_ZhongDu>() : nullptr;
  if (!z) return;
  if (j.is_null()) {
    z->EndZhongdu();
    return;
  }
  z->Getzhongdu(j["damage"].get<float>(), j["startFlagTime"].get<float>(), j["time"].get<float>(),
                j["flagTime"].get<float>());
  z->timecontinue = j["timecontinue"].get<float>();
}

json PoisonOnBoard() {
  LevelMove* lm = qe::World::Get().FindObjectOfType<LevelMove>();
  if (!lm || qe::PlayerPrefs::GetInt("gamemode") != 1) return nullptr;
  json rows = json::array();
  for (qe::GameObject* row : lm->lineList) {
    json slots = json::array();
    for (size_t i = 0; i < row->childCount(); ++i) {
      qe::GameObject* slot = row->GetChild(i);
      if (slot->destroyPending()) continue;
      qe::GameObject* piece = nullptr;
      for (size_t k = 0; k < slot->childCount() && !piece; ++k)
        if (slot->GetChild(k)->activeInHierarchy() && !slot->GetChild(k)->destroyPending()) piece = slot->GetChild(k);
      slots.push_back(CapturePoison(piece));
    }
    rows.push_back(std::move(slots));
  }
  bossController* boss = lm->bossLiveFlag ? qe::World::Get().FindObjectOfType<bossController>() : nullptr;
  return {{"rows", std::move(rows)}, {"boss", CapturePoison(boss ? boss->gameObject() : nullptr)}};
}

}  // namespace elements
