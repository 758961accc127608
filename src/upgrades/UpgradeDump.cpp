// The `upgrades` section of `dump` and of the run report: progress, the card panel's state and
// offer, refresh prices, every effect's flag and level, and the statistics lines as shown.
#include <nlohmann/json.hpp>

#include "engine/Diagnostics.h"
#include "engine/JsonText.h"
#include "engine/Text.h"
#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"
#include "upgrades/UpgradeSave.h"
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

// Written as text, members in name order as a document keeps them: a turn end's save holds it.
void WriteSection(std::string& out) {
  namespace jt = qe::jsontext;
  Lvlup* up = Lvlup::Instance.get();
  lvlupPanel* panel = lvlupPanel::Instance.get();
  LvlDataManager* stats = LvlDataManager::Instance.get();
  // Null only when all three are absent; otherwise those present write their members and the rest
  // are left out.
  if (!up && !panel && !stats) {
    out += "null";
    return;
  }
  auto b = [&](bool v) { out += v ? "true" : "false"; };
  bool first = true;
  // Which member comes first depends on the objects present, so the comma is decided here and not
  // at the call sites.
  auto key = [&](std::string_view k) {
    if (!first) out += ',';
    first = false;
    jt::Key(out, k);
  };
  out += '{';
  if (up) {
    key("effects");
    WriteEffects(out, *up);
    key("fastFlag");
    b(up->fastFlag);
  }
  if (panel) {
    key("freeShuaxin");
    jt::Int(out, panel->freeShuaxin);
    key("lasting");
    // Names sort by byte value, which puts the capital L ahead of the lower-case names.
    out += "{\"LvlGetDaoJv\":";
    b(panel->LvlGetDaoJv);
    out += ",\"freeShuaXinFlag\":";
    b(panel->freeShuaXinFlag);
    out += ",\"lvlGetBall\":";
    b(panel->lvlGetBall);
    out += ",\"lvlGetBallDamageFlag\":";
    jt::Int(out, panel->lvlGetBallDamageFlag);
    out += '}';
  }
  if (stats) {
    key("lines");
    out += '[';
    // Read from the line objects and not from the records, so the dump shows the text on display.
    // Without a list the array stays empty; a missing caption or value text becomes an empty
    // string.
    if (qe::GameObject* list = stats->datapos.get())
      for (size_t i = 0; i < list->childCount(); ++i) {
        qe::GameObject* line = list->GetChild(i);
        auto* caption = line->GetComponent<qe::Text>();
        auto* value = line->childCount() ? line->GetChild(0)->GetComponent<qe::Text>() : nullptr;
        if (i) out += ',';
        out += "{\"caption\":";
        jt::String(out, caption ? std::string_view(caption->text()) : std::string_view());
        out += ",\"text\":";
        jt::String(out, value ? std::string_view(value->text()) : std::string_view());
        out += '}';
      }
    out += ']';
  }
  // Lvlup and panel members alternate from here on because the names must stay in order; a new
  // member goes in at its sorted place, not next to its owner's others.
  if (up) {
    key("lvl");
    jt::Int(out, up->lvl);
  }
  if (panel) {
    key("needCoin");
    jt::Int(out, panel->needCoin);
  }
  if (up) {
    key("needFlag");
    jt::Int(out, up->needFlag);
    key("num");
    jt::Int(out, up->num);
  }
  if (panel) {
    // Written whatever the panel's state, so with "panel" at "hidden" these are not cards on show.
    key("offered");
    out += '[';
    for (size_t i = 0; i < panel->offered.size(); ++i) {
      if (i) out += ',';
      jt::Int(out, panel->offered[i]);
    }
    out += ']';
    key("panel");
    jt::String(out, ShownName(panel->shown()));
    key("sorting");
    b(panel->flag);
  }
  out += '}';
}

// Built by parsing the written text, so both forms of the section come from one writer and cannot
// drift apart. Malformed text would throw here.
nlohmann::json Section() {
  std::string text;
  WriteSection(text);
  return nlohmann::json::parse(text);
}

}  // namespace

void RegisterUpgradeDump() {
  qe::Diagnostics::AddDumpSection("upgrades", Section);
  qe::Diagnostics::AddSectionWriter("upgrades", WriteSection);
}

// An ordered document keeps the members in the order they are assigned below. Absent objects give
// 0 or an empty list, so the report has the same members in every case.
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
