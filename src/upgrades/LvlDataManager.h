#pragma once
// The upgrade statistics of a mode-1 match: per upgrade kind its level (how often it was taken)
// and one running counter (damage dealt, or how often the effect fired), each shown as one line
// of the statistics panel. Memory only: a new board scene starts with fresh records. A kind gets
// its record and its line the first time anything touches it.
//
//   LvlDataManager::Instance->AddDamageData(LvlDataManager::小球伤害, d);
#include <map>
#include <string>
#include <vector>

#include "engine/Object.h"

class LvlDataManager : public qe::Component {
 public:
  /// The upgrade kinds. A value's name is also its line's caption and the line object's name.
  enum info {
    极速抽卡 = 0,
    火球强化,
    毒球强化,
    电球强化,
    道具配送,
    元素觉醒,
    持续加入,
    持续进化,
    小球伤害,
    火球伤害,
    火球爆炸次数,
    火球暴击,
    毒球爆炸次数,
    毒球中毒时间,
    毒球伤害,
    电球爆炸次数,
    电球伤害,
    电球暴击,
    流星来袭,
    传送门,
    死亡轰炸,
    墙体助力,
    物理暴击,
    排序点兵,
    免费刷新,
  };
  static constexpr int kKinds = 25;

  struct Item {
    std::string name;
    int id = 0;
    int lvl = 0;
    int damage = 0;
  };

  static inline qe::Ref<LvlDataManager> Instance;

  /// Kind value -> its record.
  std::map<int, Item> data;
  /// Where the line objects go (the statistics panel's list).
  qe::ObjectRef datapos;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  /// Fresh records: only 小球伤害, whose line exists from the start.
  void init();
  /// The records of a continued run, their lines in the given order (the order they appeared).
  void Restore(const std::vector<Item>& items);
  /// The records in the order of their lines.
  std::vector<Item> InLineOrder() const;
  /// The same order as pointers into data, into a kept list (the save at every turn end).
  void InLineOrder(std::vector<const Item*>& out) const;
  void AddItem(int i);
  void ItemLvlup(int i);
  void ChangeItemLvl(int i, int lvl);
  /// Rewrites the line of a kind that has a record; nothing otherwise.
  void ItemShuaXin(int i);
  void AddDamageData(int i, int damage);
  /// The counter of a kind (0 for a kind without a record).
  int GetDamageData(int i) const;
  /// Writes the value line of kind i into the line's first child text.
  void ShuaXin(int i, qe::GameObject* line);

  /// The kind's name ("小球伤害"); empty for a value outside the table.
  static const char* KindName(int i);
  /// The value line for a kind at level lvl with counter damage; the death-bomb line (20) also
  /// needs the match level.
  static std::string ValueLine(int i, int lvl, int damage, int matchLvl);
  /// The same written into out (its storage reused: a line is refreshed on every hit).
  static void ValueLine(std::string& out, int i, int lvl, int damage, int matchLvl);
  /// The death-bomb figure at a level and match level, as it is written ("14").
  static std::string DeathBombText(int lvl, int matchLvl);

 private:
  Item& Touch(int i);
  qe::GameObject* LineOf(int i) const;
};

/// Resource path of one statistics line: a rich-text caption on its root and the value text as
/// its first child.
inline constexpr const char* kStatLinePath = "Item/卡片等级";
