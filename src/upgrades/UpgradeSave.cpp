/*
 * Saves the upgrade state of a match as JSON and puts it back into a continued run. WriteUpgrades
 * writes the three live objects (Lvlup, the card panel, the statistics) as text, and
 * CaptureUpgrades parses that text into a document. On the way back, CheckUpgrades runs Parse for
 * its checks alone, while ApplyUpgrades runs it again and then sets the fields, pips, statistics
 * lines and card panel. The member tables at the top serve both directions, so a field listed
 * there is written, checked and restored under one name.
 */
#include "upgrades/UpgradeSave.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "engine/Animator.h"
#include "engine/JsonText.h"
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

// Ties a save name to a flag and a level inside Lvlup through member pointers. Parse requires
// every name in the table, so adding or renaming a row makes saves written before the change fail.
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
  // An offer counts as shown only once it is live; until then a sliding panel is "pending",
  // whichever kind of draw it is.
  switch (p.shown()) {
    case lvlupPanel::Shown::regular: return p.offerLive() ? "regular" : "pending";
    case lvlupPanel::Shown::rare: return p.offerLive() ? "rare" : "pending";
    default: return "hidden";
  }
}

// Reads a list of card ids, with card as the lookup that decides whether an id exists. The type is
// tested first, so get<int> runs on integers only. Order and duplicates are kept, since the same
// card can be picked more than once.
std::vector<int> Ids(const json& j, const char* key, const Card* (*card)(int)) {
  std::vector<int> out;
  for (const json& v : save::Array(j, key, 100000)) {
    if (!v.is_number_integer() || !card(v.get<int>())) save::Bad(key);
    out.push_back(v.get<int>());
  }
  return out;
}

// lvlup and panel point into the document given to Parse, so that document must outlive this
// object.
struct Parsed {
  const json* lvlup = nullptr;
  const json* panel = nullptr;
  std::string shown;
  std::array<int, 3> offered{};
  std::vector<int> picked, rarePicked;
  std::vector<LvlDataManager::Item> stats;
};

// Reads and checks the whole document without touching a live object. A missing member throws
// through at().
Parsed Parse(const json& j) {
  Parsed p;
  p.lvlup = &j.at("lvlup");
  const json& up = *p.lvlup;
  save::Int(up, "num", 0, 1000);
  // At least 1, because PipsPerTurn divides by it.
  save::Int(up, "needFlag", 1, 1000);
  save::Int(up, "lvl", 0, save::kMany);
  save::Bool(up, "fastFlag");
  save::Bool(up, "bossLvlFlag");
  // Negative values are allowed because Update can leave the cool-down slightly below zero.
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
    // A hidden or pending panel may hold numbers that are no card, such as those from before the
    // first draw; they only have to pass the 0 to 1000 check below.
    if ((p.shown == "regular" || p.shown == "rare") && !known) save::Bad("offer");
    if (p.offered[k] < 0 || p.offered[k] > 1000) save::Bad("offer");
  }
  p.picked = Ids(pa, "picked", RegularCard);
  p.rarePicked = Ids(pa, "rarePicked", RareCard);

  std::set<int> kinds;
  for (const json& s : save::Array(j, "stats", LvlDataManager::kKinds)) {
    LvlDataManager::Item item;
    item.id = save::Int(s, "kind", 0, LvlDataManager::kKinds - 1);
    // The name is not in the save; it comes from the kind, which the range check has kept inside
    // the table.
    item.name = LvlDataManager::KindName(item.id);
    item.lvl = save::Int(s, "lvl", 0, save::kMany);
    item.damage = save::Int(s, "damage", -save::kMany * 2, save::kMany * 2);
    // A kind has one record and one line, so a second entry for it is refused.
    if (!kinds.insert(item.id).second) save::Bad("statistics kind");
    p.stats.push_back(std::move(item));
  }
  return p;
}

}  // namespace

namespace {

namespace jt = qe::jsontext;

void Bool(std::string& out, bool v) { out += v ? "true" : "false"; }

// A template because the offer is a fixed array while the picked lists are vectors.
template <class List>
void Ints(std::string& out, const List& list) {
  out += '[';
  bool first = true;
  for (int v : list) {
    if (!first) out += ',';
    first = false;
    jt::Int(out, v);
  }
  out += ']';
}

// The panel's members, each a writer; put in name order once, as a document keeps them.
struct PanelMember {
  std::string_view name;
  // A plain function pointer cannot carry a captured loop index, so the table row is kept in index
  // and handed back on each call.
  void (*write)(std::string& out, const lvlupPanel& p, size_t index);
  size_t index;
};

// Built and sorted at the first call, then reused. The order is by byte value: "LvlGetDaoJv" comes
// first, and "freeShuaXinFlag" precedes "freeShuaxin" because X sorts before x.
const std::vector<PanelMember>& PanelMembers() {
  static const std::vector<PanelMember> members = [] {
    std::vector<PanelMember> m;
    for (size_t i = 0; i < std::size(kPanelBools); ++i)
      m.push_back({kPanelBools[i].name, [](std::string& o, const lvlupPanel& p, size_t k) { Bool(o, p.*kPanelBools[k].field); }, i});
    for (size_t i = 0; i < std::size(kPanelInts); ++i)
      m.push_back({kPanelInts[i].name, [](std::string& o, const lvlupPanel& p, size_t k) { jt::Int(o, p.*kPanelInts[k].field); }, i});
    m.push_back({"shown", [](std::string& o, const lvlupPanel& p, size_t) { jt::String(o, ShownName(p)); }, 0});
    m.push_back({"offered", [](std::string& o, const lvlupPanel& p, size_t) { Ints(o, p.offered); }, 0});
    m.push_back({"picked", [](std::string& o, const lvlupPanel& p, size_t) { Ints(o, p.picked); }, 0});
    m.push_back({"rarePicked", [](std::string& o, const lvlupPanel& p, size_t) { Ints(o, p.rarePicked); }, 0});
    std::sort(m.begin(), m.end(), [](const PanelMember& a, const PanelMember& b) { return a.name < b.name; });
    return m;
  }();
  return members;
}

const std::vector<const Effect*>& EffectsByName() {
  static const std::vector<const Effect*> effects = [] {
    std::vector<const Effect*> e;
    for (const Effect& x : kEffects) e.push_back(&x);
    // The string_view makes this compare the names' text; two bare char pointers would compare
    // addresses.
    std::sort(e.begin(), e.end(), [](const Effect* a, const Effect* b) { return std::string_view(a->name) < b->name; });
    return e;
  }();
  return effects;
}

}  // namespace

void WriteEffects(std::string& out, const Lvlup& up) {
  out += '{';
  bool first = true;
  for (const Effect* e : EffectsByName()) {
    if (!first) out += ',';
    first = false;
    jt::Key(out, e->name);
    out += "{\"flag\":";
    Bool(out, up.*e->flag);
    out += ",\"lvl\":";
    jt::Int(out, up.*e->lvl);
    out += '}';
  }
  out += '}';
}

// As text, members in name order as a document keeps them: written at every turn end's save.
void WriteUpgrades(std::string& out) {
  Lvlup* up = Lvlup::Instance.get();
  lvlupPanel* panel = lvlupPanel::Instance.get();
  LvlDataManager* stats = LvlDataManager::Instance.get();
  // One absent object is enough for null here. Parse cannot read a null, so such a save is refused
  // on loading.
  if (!up || !panel || !stats) {
    out += "null";
    return;
  }
  // The member names are fixed in sorted order by hand from here to the cool-down; a new one has
  // to be placed accordingly.
  out += "{\"lvlup\":{";
  jt::Key(out, "bossLvlFlag");
  Bool(out, up->bossLvlFlag);
  out += ',';
  jt::Key(out, "effects");
  WriteEffects(out, *up);
  out += ',';
  bool first = true;
  jt::Key(out, "fastFlag");
  Bool(out, up->fastFlag);
  out += ',';
  jt::Key(out, "lvl");
  jt::Int(out, up->lvl);
  out += ',';
  jt::Key(out, "needFlag");
  jt::Int(out, up->needFlag);
  out += ',';
  jt::Key(out, "num");
  jt::Int(out, up->num);
  out += ',';
  jt::Key(out, "wallGetBallWaitTime");
  jt::Number(out, up->wallGetBallWaitTime);
  out += "},\"panel\":{";
  first = true;
  for (const PanelMember& m : PanelMembers()) {
    if (!first) out += ',';
    first = false;
    jt::Key(out, m.name);
    m.write(out, *panel, m.index);
  }
  out += "},\"stats\":[";
  // Static so that its storage is reused at each save. The pointers lead into the statistics'
  // records and are good only until those change, so the list is filled again on every call.
  static std::vector<const LvlDataManager::Item*> lines;
  stats->InLineOrder(lines);
  first = true;
  for (const LvlDataManager::Item* item : lines) {
    if (!first) out += ',';
    first = false;
    out += "{\"damage\":";
    jt::Int(out, item->damage);
    out += ",\"kind\":";
    jt::Int(out, item->id);
    out += ",\"lvl\":";
    jt::Int(out, item->lvl);
    out += '}';
  }
  out += "]}";
}

json CaptureUpgrades() {
  std::string text;
  WriteUpgrades(text);
  return json::parse(text);
}

// Lets a caller find out whether a save fits before anything is changed: the board must have all
// three objects and the document must pass Parse, whose result is dropped.
void CheckUpgrades(const json& j) {
  if (!Lvlup::Instance || !lvlupPanel::Instance || !LvlDataManager::Instance)
    throw std::runtime_error("upgrades saved for a board without them");
  (void)Parse(j);
}

void ApplyUpgrades(const json& j) {
  // Parsed before the first assignment, so a bad document throws while the live state is still
  // whole. The three objects are used below without a null test, so they must exist, which
  // CheckUpgrades verifies.
  const Parsed p = Parse(j);
  Lvlup* up = Lvlup::Instance.get();
  lvlupPanel* panel = lvlupPanel::Instance.get();
  LvlDataManager* stats = LvlDataManager::Instance.get();

  const json& u = *p.lvlup;
  // Indexing a const document requires the member to exist; Parse has already made sure of that.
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
  // Needs num, needFlag and bossLvlFlag set above, and the pip list that Lvlup::Start fills; with
  // an empty list no pip lights.
  up->ShowProgress();

  const json& pa = *p.panel;
  for (const auto& b : kPanelBools) panel->*b.field = pa[b.name].get<bool>();
  for (const auto& i : kPanelInts) panel->*i.field = pa[i.name].get<int>();
  panel->offered = p.offered;
  panel->picked = p.picked;
  panel->rarePicked = p.rarePicked;
  // The price reads 0 while a free refresh is left, though needCoin keeps its real value.
  if (panel->needCoinText) panel->needCoinText->SetText(std::to_string(panel->freeShuaxin >= 1 ? 0 : panel->needCoin));
  // The portal's visibility is not saved; it follows from portalLvl.
  if (panel->portal) panel->portal->SetActive(panel->portalLvl > 0);

  // Comes after lvl is restored, because the death-bomb line's figure depends on the match level.
  stats->Restore(p.stats);

  // The card panel as it stood: a regular draw shows the level-up burst.
  if (p.shown == "hidden") return;
  if (p.shown != "rare")
    if (qe::GameObject* par = up->lvlupPar.get()) {
      par->SetActive(true);
      if (auto* ps = par->GetComponent<qe::ParticleSystem>()) ps->Play();
    }
  // Only the slide-in is started again; no cards are put on show, as the draw is still to come.
  if (p.shown == "pending") {
    panel->isRareLvlGet = false;
    if (panel->lvl_ani) panel->lvl_ani->SetBool("walk", true);
  } else {
    // Here the cards had already been drawn, so the saved three are shown again and no new draw is
    // made.
    panel->RestoreOffer(p.shown == "rare" ? lvlupPanel::Shown::rare : lvlupPanel::Shown::regular, p.offered);
  }
}

}  // namespace upgrades
