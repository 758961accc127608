#include "upgrades/UpgradeSave.h"

#include <set>

#include "engine/Animator.h"
#include "engine/Particles.h"
#include "engine/Text.h"
#include "match/SaveFields.h"
#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"
#include "upgrades/lvlupPanel.h"

namespace upgrades {
namespace {

using nlohmann::json;
namespace save = match::save;

struct Effect {
  const char* name;
  bool Lvlup::*flag;
  int Lvlup::*lvl;
};
constexpr Effect kEffects[] = {
    {"ballRain", &Lvlup::ballRainFlag, &Lvlup::RainRate},
    {"portal", &Lvlup::portalBigFlag, &Lvlup::PortalLvl},
    {"wallGetBall", &Lvlup::wallGetBallFlag, &Lvlup::wallGetBallLvl},
    {"enemyGetBall", &Lvlup::EnemyGetBallFlag, &Lvlup::EnemyGetBallLvl},
    {"enemyExplosion", &Lvlup::EnemyExplosionFlag, &Lvlup::EnemyExplosionLvl},
    {"ballDoubleDamage", &Lvlup::ballDoubleDamageFlag, &Lvlup::ballDoubleDamageLvl},
    {"paixvGetBall", &Lvlup::paixvGetBallFlag, &Lvlup::paixvGetBallLvl},
};

// The panel's lasting flags from the rare cards, and its counters.
template <class T>
struct PanelField {
  const char* name;
  T lvlupPanel::*field;
};
constexpr PanelField<bool> kPanelBools[] = {
    {"freeShuaXinFlag", &lvlupPanel::freeShuaXinFlag},
    {"lvlGetBall", &lvlupPanel::lvlGetBall},
    {"LvlGetDaoJv", &lvlupPanel::LvlGetDaoJv},
};
constexpr PanelField<int> kPanelInts[] = {
    {"needCoin", &lvlupPanel::needCoin},
    {"freeShuaxin", &lvlupPanel::freeShuaxin},
    {"lvlGetBallDamageFlag", &lvlupPanel::lvlGetBallDamageFlag},
    {"portalLvl", &lvlupPanel::portalLvl},
    {"regularDraws", &lvlupPanel::regularDraws},
    {"rareDraws", &lvlupPanel::rareDraws},
    {"paidRefreshes", &lvlupPanel::paidRefreshes},
    {"freeRefreshes", &lvlupPanel::freeRefreshes},
};

// "pending": the panel is sliding in and its draw is still to be made; the continued run makes
// it from the same random state, so it offers the same cards.
const char* ShownName(const lvlupPanel& p) {
  switch (p.shown()) {
    case lvlupPanel::Shown::regular: return p.offerLive() ? "regular" : "pending";
    case lvlupPanel::Shown::rare: return p.offerLive() ? "rare" : "pending";
    default: return "hidden";
  }
}

std::vector<int> Ids(const json& j, const char* key, const Card* (*card)(int)) {
  std::vector<int> out;
  for (const json& v : save::Array(j, key, 100000)) {
    if (!v.is_number_integer() || !card(v.get<int>())) save::Bad(key);
    out.push_back(v.get<int>());
  }
  return out;
}

struct Parsed {
  const json* lvlup = nullptr;
  const json* panel = nullptr;
  std::string shown;
  std::array<int, 3> offered{};
  std::vector<int> picked, rarePicked;
  std::vector<LvlDataManager::Item> stats;
};

Parsed Parse(const json& j) {
  Parsed p;
  p.lvlup = &j.at("lvlup");
  const json& up = *p.lvlup;
  save::Int(up, "num", 0, 1000);
  save::Int(up, "needFlag", 1, 1000);
  save::Int(up, "lvl", 0, save::kMany);
  save::Bool(up, "fastFlag");
  save::Bool(up, "bossLvlFlag");
  save::Float(up, "wallGetBallWaitTime", -10, 10);
  for (const Effect& e : kEffects) {
    const json& v = up.at("effects").at(e.name);
    save::Bool(v, "flag");
    save::Int(v, "lvl", 0, save::kMany);
  }

  p.panel = &j.at("panel");
  const json& pa = *p.panel;
  for (const auto& b : kPanelBools) save::Bool(pa, b.name);
  for (const auto& i : kPanelInts) save::Int(pa, i.name, 0, save::kMany);
  p.shown = pa.at("shown").get<std::string>();
  if (p.shown != "hidden" && p.shown != "pending" && p.shown != "regular" && p.shown != "rare") save::Bad("panel");
  const json& offered = save::Array(pa, "offered", 3);
  if (offered.size() != 3) save::Bad("offer");
  for (int k = 0; k < 3; ++k) {
    if (!offered[k].is_number_integer()) save::Bad("offer");
    p.offered[k] = offered[k].get<int>();
    // Cards on show must be cards; the last offer stays in the panel, hidden, as it was.
    const bool known = p.shown == "rare" ? RareCard(p.offered[k]) != nullptr : RegularCard(p.offered[k]) != nullptr;
    if ((p.shown == "regular" || p.shown == "rare") && !known) save::Bad("offer");
    if (p.offered[k] < 0 || p.offered[k] > 1000) save::Bad("offer");
  }
  p.picked = Ids(pa, "picked", RegularCard);
  p.rarePicked = Ids(pa, "rarePicked", RareCard);

  std::set<int> kinds;
  for (const json& s : save::Array(j, "stats", LvlDataManager::kKinds)) {
    LvlDataManager::Item item;
    item.id = save::Int(s, "kind", 0, LvlDataManager::kKinds - 1);
    item.name = LvlDataManager::KindName(item.id);
    item.lvl = save::Int(s, "lvl", 0, save::kMany);
    item.damage = save::Int(s, "damage", -save::kMany * 2, save::kMany * 2);
    if (!kinds.insert(item.id).second) save::Bad("statistics kind");
    p.stats.push_back(std::move(item));
  }
  return p;
}

}  // namespace

json CaptureUpgrades() {
  Lvlup* up = Lvlup::Instance.get();
  lvlupPanel* panel = lvlupPanel::Instance.get();
  LvlDataManager* stats = LvlDataManager::Instance.get();
  if (!up || !panel || !stats) return nullptr;
  json j;
  json& u = j["lvlup"];
  u["num"] = up->num;
  u["needFlag"] = up->needFlag;
  u["lvl"] = up->lvl;
  u["fastFlag"] = up->fastFlag;
  u["bossLvlFlag"] = up->bossLvlFlag;
  u["wallGetBallWaitTime"] = up->wallGetBallWaitTime;
  for (const Effect& e : kEffects) u["effects"][e.name] = {{"flag", up->*e.flag}, {"lvl", up->*e.lvl}};

  json& p = j["panel"];
  for (const auto& b : kPanelBools) p[b.name] = panel->*b.field;
  for (const auto& i : kPanelInts) p[i.name] = panel->*i.field;
  p["shown"] = ShownName(*panel);
  p["offered"] = panel->offered;
  p["picked"] = panel->picked;
  p["rarePicked"] = panel->rarePicked;

  json lines = json::array();
  for (const LvlDataManager::Item& item : stats->InLineOrder())
    lines.push_back({{"kind", item.id}, {"lvl", item.lvl}, {"damage", item.damage}});
  j["stats"] = std::move(lines);
  return j;
}

void CheckUpgrades(const json& j) {
  if (!Lvlup::Instance || !lvlupPanel::Instance || !LvlDataManager::Instance)
    throw std::runtime_error("upgrades saved for a board without them");
  (void)Parse(j);
}

void ApplyUpgrades(const json& j) {
  const Parsed p = Parse(j);
  Lvlup* up = Lvlup::Instance.get();
  lvlupPanel* panel = lvlupPanel::Instance.get();
  LvlDataManager* stats = LvlDataManager::Instance.get();

  const json& u = *p.lvlup;
  up->num = u["num"].get<int>();
  up->needFlag = u["needFlag"].get<int>();
  up->lvl = u["lvl"].get<int>();
  up->fastFlag = u["fastFlag"].get<bool>();
  up->bossLvlFlag = u["bossLvlFlag"].get<bool>();
  up->wallGetBallWaitTime = u["wallGetBallWaitTime"].get<float>();
  for (const Effect& e : kEffects) {
    up->*e.flag = u["effects"][e.name]["flag"].get<bool>();
    up->*e.lvl = u["effects"][e.name]["lvl"].get<int>();
  }
  up->ShowProgress();

  const json& pa = *p.panel;
  for (const auto& b : kPanelBools) panel->*b.field = pa[b.name].get<bool>();
  for (const auto& i : kPanelInts) panel->*i.field = pa[i.name].get<int>();
  panel->offered = p.offered;
  panel->picked = p.picked;
  panel->rarePicked = p.rarePicked;
  if (panel->needCoinText) panel->needCoinText->SetText(std::to_string(panel->freeShuaxin >= 1 ? 0 : panel->needCoin));
  if (panel->portal) panel->portal->SetActive(panel->portalLvl > 0);

  stats->Restore(p.stats);

  // The card panel as it stood: a regular draw shows the level-up burst.
  if (p.shown == "hidden") return;
  if (p.shown != "rare")
    if (qe::GameObject* par = up->lvlupPar.get()) {
      par->SetActive(true);
      if (auto* ps = par->GetComponent<qe::ParticleSystem>()) ps->Play();
    }
  if (p.shown == "pending") {
    panel->isRareLvlGet = false;
    if (panel->lvl_ani) panel->lvl_ani->SetBool("walk", true);
  } else {
    panel->RestoreOffer(p.shown == "rare" ? lvlupPanel::Shown::rare : lvlupPanel::Shown::regular, p.offered);
  }
}

}  // namespace upgrades
