/*
 * Keeps a level and a running total for each card kind gained in the match, and mirrors each
 * record as a text line in the statistics panel. Level and total changes go through Touch, which
 * creates a missing record with its line, and then ShuaXin, which rewrites the line's value from
 * the record. Records and lines are tied together by name only. Without a panel the records still
 * count and the drawing steps do nothing.
 */
#include "upgrades/LvlDataManager.h"

#include "l10n/LanguageManager.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "upgrades/Lvlup.h"

namespace {

// The index is the kind's id, so the order must not change. The untranslated names also become the
// line objects' names, which LineOf and InLineOrder match on, so each must stay unique.
const char* const kNames[LvlDataManager::kKinds] = {
    "极速抽卡", "火球强化", "毒球强化", "电球强化", "道具配送", "元素觉醒", "持续加入",
    "持续进化", "小球伤害", "火球伤害", "火球爆炸次数", "火球暴击", "毒球爆炸次数", "毒球中毒时间",
    "毒球伤害", "电球爆炸次数", "电球伤害", "电球暴击", "流星来袭", "传送门", "死亡轰炸",
    "墙体助力", "物理暴击", "排序点兵", "免费刷新",
};

int MatchLevel() { return Lvlup::Instance ? Lvlup::Instance->lvl : 0; }

}  // namespace

void LvlDataManager::Awake() { Instance = this; }

// init empties the records, so Restore has to come after Start or its items are lost.
void LvlDataManager::Start() { init(); }

void LvlDataManager::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
}

const char* LvlDataManager::KindName(int i) { return i >= 0 && i < kKinds ? kNames[i] : ""; }

namespace {
void WriteDeathBomb(char (&buf)[32], int lvl, int matchLvl) {
  // Single precision, as the bomb itself reckons it, so the line shows what a bomb deals.
  const int base = static_cast<int>(std::pow(static_cast<float>(lvl), 1.7f) * 9.0f);
  // Both parts drop their fractions: level 2 at match level 5 gives 2^1.7 * 9 = 29.2, cut to 29,
  // plus 5 / 2 = 2, so the line shows 31.
  const float b = static_cast<float>(base + matchLvl / 2);
  std::snprintf(buf, sizeof buf, "%g", b);
}
}  // namespace

std::string LvlDataManager::DeathBombText(int lvl, int matchLvl) {
  char buf[32];
  WriteDeathBomb(buf, lvl, matchLvl);
  return buf;
}

std::string LvlDataManager::ValueLine(int i, int L, int D, int matchLvl) {
  std::string out;
  ValueLine(out, i, L, D, matchLvl);
  return out;
}

// Fills the caller's string so that its storage can be reused. D is the record's total, read as
// damage or as a trigger count depending on the kind: kind 8 with L = 2 and D = 40 gives "3,
// 已造成伤害为:40" before translation.
void LvlDataManager::ValueLine(std::string& out, int i, int L, int D, int matchLvl) {
  out.clear();
  auto n = [&](int v) {
    // 16 characters hold any 32-bit int with its sign (at most 11), so the conversion cannot run
    // out of room.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  };
  // The joining words follow the display language as it is when the line is refreshed.
  auto word = [&](std::string_view s) { out += LanguageManager::Instance()->ChangeLangView(s); };
  auto dealt = [&] { word(", 已造成伤害为:"); };
  auto times = [&] { word("次, 已触发次数为: "); };
  auto percent = [&] { word("%, 已触发次数为: "); };
  switch (i) {
    case 0: out = "抽卡速度变快"; return;
    case 1: out = "火球爆炸范围翻倍"; return;
    case 2: out = "毒球毒雾范围翻倍"; return;
    case 3: out = "电球电击目标增多"; return;
    case 4: out = "每次抽卡随机获得一个道具"; return;
    // These kinds have no figure to show, so their value stays empty.
    case 5: case 6: case 7: case 24: return;
    case 8: case 14: n(L + 1), dealt(), n(D); return;
    case 9: case 16: n(L + 5), dealt(), n(D); return;
    case 10: case 12: case 15: n(L + 3), times(), n(D); return;
    case 11: case 17: n(L * 10), percent(), n(D); return;
    case 13: n(L + 1), out += "s"; return;
    case 18: case 21: case 22: n(L * 10), out += "%"; return;
    case 19:
      // Level 0 is a case of its own because the formula would give 1s; levels 1 and 2 give 3s and
      // 5s.
      if (L == 0) out = "0s";
      else n(2 * L + 1), out += "s";
      return;
    case 20: {
      char buf[32];
      WriteDeathBomb(buf, L, matchLvl);
      out += buf;
      dealt(), n(D);
      return;
    }
    case 23: n(L * 10 + 20), out += "%"; return;
    default: out = "1"; return;
  }
}

void LvlDataManager::init() {
  data.clear();
  AddItem(小球伤害);
}

// Lines are created in the order of items, so passing back what InLineOrder returned keeps the
// panel's order. AddItem draws each line with a fresh record, hence the second ShuaXin once the
// saved numbers are in.
void LvlDataManager::Restore(const std::vector<Item>& items) {
  if (qe::GameObject* parent = datapos.get())
    for (size_t k = 0; k < parent->childCount(); ++k) parent->GetChild(k)->Destroy();
  data.clear();
  for (const Item& item : items) {
    AddItem(item.id);
    data[item.id].lvl = item.lvl;
    data[item.id].damage = item.damage;
    ShuaXin(item.id, LineOf(item.id));
  }
}

std::vector<LvlDataManager::Item> LvlDataManager::InLineOrder() const {
  std::vector<const Item*> order;
  InLineOrder(order);
  std::vector<Item> out;
  out.reserve(order.size());
  for (const Item* item : order) out.push_back(*item);
  return out;
}

// The pointers lead into data, so use them before records are added or cleared.
void LvlDataManager::InLineOrder(std::vector<const Item*>& out) const {
  out.clear();
  if (qe::GameObject* parent = datapos.get()) {
    for (size_t k = 0; k < parent->childCount(); ++k) {
      qe::GameObject* line = parent->GetChild(k);
      // A destroyed line can still be listed as a child for a while, for example right after
      // Restore; counting it would list its record twice.
      if (line->destroyPending()) continue;
      for (const auto& [kind, item] : data)
        if (item.name == line->name()) out.push_back(&item);
    }
  }
  // Records without a line (no statistics panel in this scene) keep their kind order.
  for (const auto& [kind, item] : data) {
    bool listed = false;
    for (const Item* o : out) listed = listed || o->id == kind;
    if (!listed) out.push_back(&item);
  }
}

// Replaces any record of this kind with a fresh one and adds another line, so callers go through
// Touch unless data was just cleared.
void LvlDataManager::AddItem(int i) {
  Item item;
  item.name = KindName(i);
  item.id = i;
  data[i] = item;
  qe::GameObject* parent = datapos.get();
  if (!parent) return;  // no statistics panel in this scene: the records still count
  qe::GameObject* line = qe::Resources::Instantiate(kStatLinePath, parent);
  if (!line) return;
  line->SetName(item.name);
  if (auto* caption = line->GetComponent<qe::Text>()) caption->SetText(LanguageManager::Instance()->ChangeLang(item.name + ":"));
  ShuaXin(i, line);
}

LvlDataManager::Item& LvlDataManager::Touch(int i) {
  if (!data.count(i)) AddItem(i);
  return data[i];
}

qe::GameObject* LvlDataManager::LineOf(int i) const {
  qe::GameObject* parent = datapos.get();
  if (!parent) return nullptr;
  const char* name = KindName(i);
  for (size_t k = 0; k < parent->childCount(); ++k)
    if (parent->GetChild(k)->name() == name && !parent->GetChild(k)->destroyPending()) return parent->GetChild(k);
  return nullptr;
}

void LvlDataManager::ItemLvlup(int i) {
  Touch(i).lvl += 1;
  ShuaXin(i, LineOf(i));
}

void LvlDataManager::ChangeItemLvl(int i, int lvl) {
  Touch(i).lvl = lvl;
  ShuaXin(i, LineOf(i));
}

void LvlDataManager::ItemShuaXin(int i) {
  // A refresh alone must not create a record, so this tests data instead of calling Touch.
  if (data.count(i)) ShuaXin(i, LineOf(i));
}

void LvlDataManager::AddDamageData(int i, int damage) {
  Touch(i).damage += damage;
  ShuaXin(i, LineOf(i));
}

int LvlDataManager::GetDamageData(int i) const {
  auto it = data.find(i);
  return it == data.end() ? 0 : it->second.damage;
}

void LvlDataManager::ShuaXin(int i, qe::GameObject* line) {
  // The line object carries the caption and its first child the value, so only the child is
  // rewritten.
  if (!line || line->childCount() == 0) return;
  auto* text = line->GetChild(0)->GetComponent<qe::Text>();
  if (!text) return;
  auto it = data.find(i);
  const int lvl = it == data.end() ? 0 : it->second.lvl;
  const int damage = it == data.end() ? 0 : it->second.damage;
  // One buffer serves all refreshes to spare allocations, which means calls must stay on one
  // thread.
  static std::string value;
  ValueLine(value, i, lvl, damage, MatchLevel());
  text->SetText(value);
}
