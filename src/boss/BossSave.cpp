#include "boss/BossSave.h"

#include "boss/BossScene.h"
#include "boss/bossController.h"
#include "elements/ElementSave.h"
#include "engine/Animator.h"
#include "engine/JsonText.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/World.h"
#include "match/EnemyController.h"
#include "match/LevelMove.h"
#include "match/SaveFields.h"

namespace boss {
namespace {

using nlohmann::json;
namespace save = match::save;

bossController* LivingBoss(LevelMove& b) {
  if (!b.bossLiveFlag) return nullptr;
  bossController* boss = qe::World::Get().FindObjectOfType<bossController>();
  return boss && !boss->dead() ? boss : nullptr;
}

}  // namespace

// Text, members in name order as a document keeps them: written at every turn end's save.
void WriteBoss(std::string& out, LevelMove& b) {
  namespace jt = qe::jsontext;
  bossController* boss = LivingBoss(b);
  out += '{';
  jt::Key(out, "countdown");
  jt::Int(out, b.bossGetCount);
  out += ',';
  jt::Key(out, "health");
  if (boss) jt::Number(out, boss->nowhealth);
  else out += "null";
  out += ',';
  jt::Key(out, "kills");
  jt::Int(out, b.bossKills);
  out += ',';
  jt::Key(out, "level");
  jt::Int(out, b.bossLvl);
  if (boss) {
    out += ',';
    jt::Key(out, "maxHealth");
    jt::Number(out, boss->maxhealth);
    out += ',';
    jt::Key(out, "poison");
    elements::WritePoison(out, boss->gameObject());
  }
  out += ',';
  jt::Key(out, "strong");
  jt::Bool(out, b.strongBoss);
  out += ',';
  // Saved at the turn end, before the summon comes out: the continued run summons it.
  jt::Key(out, "summonPending");
  jt::Bool(out, b.bossSummonPending && boss);
  out += ',';
  jt::Key(out, "summoned");
  jt::Int(out, b.bossSummoned);
  out += '}';
}

json CaptureBoss(LevelMove& b) {
  std::string text;
  WriteBoss(text, b);
  return json::parse(text);
}

void CheckBoss(const json& j) {
  save::Int(j, "countdown", 0, save::kMany);
  const int level = save::Int(j, "level", 0, save::kMany);
  save::Int(j, "kills", 0, save::kMany);
  save::Int(j, "summoned", 0, save::kMany);
  save::Bool(j, "strong");
  save::Bool(j, "summonPending");
  if (j.at("health").is_null()) return;
  if (level < 1) save::Bad("boss level");
  const float max = save::Float(j, "maxHealth", 1, 1e12);
  const float now = save::Float(j, "health", 0, 1e12);
  if (!(now > 0) || now > max) save::Bad("boss health");
  elements::CheckPoison(j.at("poison"));
}

void ApplyBoss(const json& j, LevelMove& b) {
  b.bossGetCount = j["countdown"].get<int>();
  b.bossLvl = j["level"].get<int>();
  b.bossKills = j["kills"].get<int>();
  b.bossSummoned = j["summoned"].get<int>();
  b.strongBoss = false;
  b.bossLiveFlag = false;
  if (j["health"].is_null()) return;

  qe::GameObject* obj = qe::Resources::Instantiate("Item/boss");
  auto* boss = obj ? obj->GetComponent<bossController>() : nullptr;
  if (!boss) {
    // Checked boards have the template; without it the board counts toward the next boss.
    qe::Log::Error("boss: the template \"Item/boss\" is missing; the continued run has no boss");
    if (obj) obj->Destroy();
    return;
  }
  b.bossLiveFlag = true;
  // Landed already: no entrance, and nothing under it is struck again.
  if (auto* ani = obj->GetComponent<qe::Animator>()) ani->StopAll();
  obj->SetPosition(kBossHome);
  if (qe::GameObject* start = obj->Find("start")) start->SetActive(false);
  boss->setHealth(j["maxHealth"].get<float>());
  const float health = j["health"].get<float>();
  if (health < boss->maxhealth) {
    boss->beHit(boss->maxhealth - health);  // the bar, and the rage below half
    // Exactly the saved number, whatever the subtraction rounded.
    boss->nowhealth = health;
    match::WriteNumber(boss->health, health);
    if (boss->slider) boss->slider->SetValue(health / boss->maxhealth);
  }
  b.strongBoss = j["strong"].get<bool>();
  elements::ApplyPoison(obj, j["poison"]);
  boss->bossMUsic();
  if (j["summonPending"].get<bool>()) b.StartSummon();
}

}  // namespace boss
