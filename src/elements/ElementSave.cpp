/*
 * Turns the ball records, the tool counters and the poison on the board into JSON text and back.
 * Each Write function appends compact text by hand, and its json counterpart parses that same
 * text, so the two forms cannot drift apart. The Apply functions for records and tools index keys
 * without testing them, so the matching Check must have passed first. ApplyPoison relies on
 * CheckPoison in the same way, but takes null as well.
 */
#include "elements/ElementSave.h"

#include "elements/ballInfo.h"
#include "engine/JsonText.h"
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

// name is the record's key in the JSON, path the resource it is loaded from.
struct Record {
  const char* name;
  const char* path;
};
constexpr Record kElemental[] = {{"fire", kFireBallData}, {"poison", kDuBallData}, {"lightning", kElecBallData}};
constexpr const char* kToolKeys[] = {"CZCount", "ZDCount", "JGCount"};

// Keeps nothing of what it reads: the calls are here for their range and type checks. ApplyRecords
// reads the same five members again.
void ParseElemental(const json& r) {
  save::Int(r, "damage", -save::kMany, save::kMany);
  save::Int(r, "number", -save::kMany, save::kMany);
  save::Float(r, "radius", -1e6, 1e6);
  save::Bool(r, "ballBuff");
  save::Int(r, "doubleExplosionLvl", -save::kMany, save::kMany);
}

}  // namespace

// As text, members in name order as a document keeps them: written at every turn end's save.
void WriteRecords(std::string& out) {
  namespace jt = qe::jsontext;
  // out may already hold other text, so emptiness is judged from here and not from the length of
  // out.
  const size_t start = out.size();
  out += '{';
  if (auto* b = qe::Resources::Load<ballBasicInfo>(kBallData)) {
    jt::Key(out, "ball");
    out += '{';
    jt::Key(out, "baoji");
    jt::Int(out, b->baoji);
    out += ',';
    jt::Key(out, "damage");
    jt::Int(out, b->damage);
    out += '}';
  }
  // Name order is fire, lightning, poison, while kElemental holds poison second, hence the indexes
  // 0, 2, 1. A new record needs a place in both arrays.
  static constexpr const Record* kByName[] = {&kElemental[0], &kElemental[2], &kElemental[1]};
  for (const Record* r : kByName) {
    auto* i = qe::Resources::Load<ballInfo>(r->path);
    if (!i) continue;
    // One character past start is just the opening brace, so the first member written gets no
    // comma, even when "ball" or an earlier record did not load.
    if (out.size() > start + 1) out += ',';
    jt::Key(out, r->name);
    out += '{';
    jt::Key(out, "ballBuff");
    out += i->ballBuff ? "true" : "false";
    out += ',';
    jt::Key(out, "damage");
    jt::Int(out, i->damage);
    out += ',';
    jt::Key(out, "doubleExplosionLvl");
    jt::Int(out, i->doubleExplosionLvl);
    out += ',';
    jt::Key(out, "number");
    jt::Int(out, i->number);
    out += ',';
    jt::Key(out, "radius");
    jt::Number(out, i->radius);
    out += '}';
  }
  if (out.size() == start + 1) {
    out.resize(start);
    out += "null";  // nothing loaded: what an empty document writes
    return;
  }
  out += '}';
}

json CaptureRecords() {
  std::string text;
  WriteRecords(text);
  return json::parse(text);
}

// The null that WriteRecords gives when nothing is loaded is not an object and is refused here.
// at() throws on a missing key, so all four records must be present.
void CheckRecords(const json& j) {
  if (!j.is_object()) save::Bad("ball records");
  const json& b = j.at("ball");
  save::Int(b, "damage", -save::kMany, save::kMany);
  save::Int(b, "baoji", -save::kMany, save::kMany);
  for (const Record& r : kElemental) ParseElemental(j.at(r.name));
}

// A record that does not load is skipped; the others are still written.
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

void WriteToolCounters(std::string& out, bool close) {
  namespace jt = qe::jsontext;
  // In name order, as a document keeps them.
  static constexpr const char* kByName[] = {"CZCount", "JGCount", "ZDCount"};
  out += '{';
  for (const char* key : kByName) {
    // Compares pointers, not text: key is copied out of this same array, so it equals the first
    // element on the first pass only.
    if (key != kByName[0]) out += ',';
    jt::Key(out, key);
    jt::Int(out, qe::PlayerPrefs::GetInt(key));
  }
  if (close) out += '}';
}

void WriteTools(std::string& out) {
  if (qe::PlayerPrefs::GetInt("gamemode") != 1) {
    out += "null";
    return;
  }
  WriteToolCounters(out, true);
}

json CaptureTools() {
  std::string text;
  WriteTools(text);
  return json::parse(text);
}

// Unlike the ball records, a counter may not be negative.
void CheckTools(const json& j) {
  for (const char* key : kToolKeys) save::Int(j, key, 0, save::kMany);
}

void ApplyTools(const json& j) {
  // The buttons show the stored counters from their next frame on.
  for (const char* key : kToolKeys) qe::PlayerPrefs::SetInt(key, j[key].get<int>());
}

void WritePoison(std::string& out, qe::GameObject* carrier) {
  namespace jt = qe::jsontext;
  auto* z = carrier ? carrier->GetComponent<Enemy_ZhongDu>() : nullptr;
  // Written as a negated test so that a NaN time also counts as no poison; JSON has no way to
  // write NaN.
  if (!z || !(z->time > 0)) {
    out += "null";
    return;
  }
  // Members in name order, as a document keeps them.
  out += '{';
  jt::Key(out, "damage");
  jt::Int(out, z->damage);
  out += ',';
  jt::Key(out, "flagTime");
  jt::Number(out, z->flagTime);
  out += ',';
  jt::Key(out, "startFlagTime");
  jt::Number(out, z->startFlagTime);
  out += ',';
  jt::Key(out, "time");
  jt::Number(out, z->time);
  out += ',';
  jt::Key(out, "timecontinue");
  jt::Number(out, z->timecontinue);
  out += '}';
}

json CapturePoison(qe::GameObject* carrier) {
  std::string text;
  WritePoison(text, carrier);
  return json::parse(text);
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
  // Null is an instruction, not a gap: it ends poison the carrier already has.
  if (j.is_null()) {
    z->EndZhongdu();
    return;
  }
  // The arguments are not in the order of the saved members: startFlagTime comes second and
  // flagTime last.
  z->Getzhongdu(j["damage"].get<float>(), j["startFlagTime"].get<float>(), j["time"].get<float>(),
                j["flagTime"].get<float>());
  // Not among the call's arguments, so it is set directly, and after the call so that the saved
  // value is the one that stands.
  z->timecontinue = j["timecontinue"].get<float>();
}

void WritePoisonOnBoard(std::string& out) {
  LevelMove* lm = qe::World::Get().FindObjectOfType<LevelMove>();
  if (!lm || qe::PlayerPrefs::GetInt("gamemode") != 1) {
    out += "null";
    return;
  }
  out += "{\"boss\":";
  // The boss is looked up only while bossLiveFlag is set; otherwise WritePoison gets a null
  // carrier and writes null.
  bossController* boss = lm->bossLiveFlag ? qe::World::Get().FindObjectOfType<bossController>() : nullptr;
  WritePoison(out, boss ? boss->gameObject() : nullptr);
  out += ",\"rows\":[";
  for (size_t r = 0; r < lm->lineList.size(); ++r) {
    qe::GameObject* row = lm->lineList[r];
    if (r) out += ',';
    out += '[';
    // The index cannot decide the comma, because skipped slots write nothing. With slot 0 being
    // destroyed, slot 1 empty and slot 2 poisoned, the row reads [null,{...}].
    bool first = true;
    for (size_t i = 0; i < row->childCount(); ++i) {
      qe::GameObject* slot = row->GetChild(i);
      if (slot->destroyPending()) continue;
      qe::GameObject* piece = nullptr;
      // Takes the first child that is active and not about to be destroyed. A slot without one
      // still writes null, which keeps its place in the row.
      for (size_t k = 0; k < slot->childCount() && !piece; ++k)
        if (slot->GetChild(k)->activeInHierarchy() && !slot->GetChild(k)->destroyPending()) piece = slot->GetChild(k);
      if (!first) out += ',';
      first = false;
      WritePoison(out, piece);
    }
    out += ']';
  }
  out += "]}";
}

json PoisonOnBoard() {
  std::string text;
  WritePoisonOnBoard(text);
  return json::parse(text);
}

}  // namespace elements
