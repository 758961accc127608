// The `upgrades` section of `dump` and of the run report: progress, the card panel's state and
// offer, refresh prices, every effect's flag and level, and the statistics lines as shown.
#include <nlohmann/json.hpp>

#include "engine/Diagnostics.h"
#include "engine/Text.h"
#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"
#include "upgrades/UpgradeUi.h"
#include "upgrades/lvlupPanel.h"

namespace upgrades {
namespace {

const char* ShownName(lvlupPanel::Shown s) {
  switch (s) {
    case lvlupPanel::Shown::regular: return "regular";
    case lvlupPanel::Shown::rare: return "rare";
    default: return "hidden";
  }
}

nlohmann::json Section() {
  Lvlup* up = Lvlup::Instance.get();
  lvlupPanel* panel = lvlupPanel::Instance.get();
  LvlDataManager* stats = LvlDataManager::Instance.get();
  if (!up && !panel && !stats) return nullptr;
  nlohmann::json j;
  if (up) {
    j["num"] = up->num;
    j["needFlag"] = up->needFlag;
    j["lvl"] = up->lvl;
    j["fastFlag"] = up->fastFlag;
    j["effects"] = {
        {"ballRain", {{"flag", up->ballRainFlag}, {"lvl", up->RainRate}}},
        {"portal", {{"flag", up->portalBigFlag}, {"lvl", up->PortalLvl}}},
        {"wallGetBall", {{"flag", up->wallGetBallFlag}, {"lvl", up->wallGetBallLvl}}},
        {"enemyGetBall", {{"flag", up->EnemyGetBallFlag}, {"lvl", up->EnemyGetBallLvl}}},
        {"enemyExplosion", {{"flag", up->EnemyExplosionFlag}, {"lvl", up->EnemyExplosionLvl}}},
        {"ballDoubleDamage", {{"flag", up->ballDoubleDamageFlag}, {"lvl", up->ballDoubleDamageLvl}}},
        {"paixvGetBall", {{"flag", up->paixvGetBallFlag}, {"lvl", up->paixvGetBallLvl}}},
    };
  }
  if (panel) {
    j["panel"] = ShownName(panel->shown());
    j["offered"] = panel->offered;
    j["needCoin"] = panel->needCoin;
    j["freeShuaxin"] = panel->freeShuaxin;
    j["lasting"] = {{"freeShuaXinFlag", panel->freeShuaXinFlag},
                    {"lvlGetBall", panel->lvlGetBall},
                    {"LvlGetDaoJv", panel->LvlGetDaoJv},
                    {"lvlGetBallDamageFlag", panel->lvlGetBallDamageFlag}};
    j["sorting"] = panel->flag;
  }
  if (stats) {
    nlohmann::json lines = nlohmann::json::array();
    if (qe::GameObject* list = stats->datapos.get())
      for (size_t i = 0; i < list->childCount(); ++i) {
        qe::GameObject* line = list->GetChild(i);
        auto* caption = line->GetComponent<qe::Text>();
        auto* value = line->childCount() ? line->GetChild(0)->GetComponent<qe::Text>() : nullptr;
        lines.push_back({{"caption", caption ? caption->text() : ""}, {"text", value ? value->text() : ""}});
      }
    j["lines"] = std::move(lines);
  }
  return j;
}

}  // namespace

void RegisterUpgradeDump() { qe::Diagnostics::AddDumpSection("upgrades", Section); }

nlohmann::ordered_json ReportSection() {
  nlohmann::ordered_json j;
  Lvlup* up = Lvlup::Instance.get();
  lvlupPanel* panel = lvlupPanel::Instance.get();
  j["level"] = up ? up->lvl : 0;
  j["picked"] = panel ? panel->picked : std::vector<int>{};
  j["rarePicked"] = panel ? panel->rarePicked : std::vector<int>{};
  j["regularDraws"] = panel ? panel->regularDraws : 0;
  j["rareDraws"] = panel ? panel->rareDraws : 0;
  j["paidRefreshes"] = panel ? panel->paidRefreshes : 0;
  j["freeRefreshes"] = panel ? panel->freeRefreshes : 0;
  return j;
}

}  // namespace upgrades
