#include "elements/BoardElements.h"

#include <algorithm>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "elements/ElementBalls.h"
#include "elements/ElementSave.h"
#include "elements/FXManager.h"
#include "elements/Tools.h"
#include "elements/ballInfo.h"
#include "elements/enemyExplosion.h"
#include "engine/Diagnostics.h"
#include "engine/JsonText.h"
#include "engine/Prefs.h"
#include "engine/World.h"
#include "match/LevelMove.h"

namespace elements {
namespace {

/// Counts what the pools make turn by turn, for the dump: after the first volleys a match
/// should make nothing new.
class FxStats : public qe::Component {
 public:
  static inline qe::Ref<FxStats> Instance;
  int turns = 0;
  long long createdLastTurn = 0;

  void Awake() override { Instance = this; }
  void OnDestroy() override {
    if (Instance.get() == this) Instance = nullptr;
  }
  void LateUpdate() override {
    if (!board_) board_ = qe::World::Get().FindObjectOfType<LevelMove>();
    LevelMove* b = board_.get();
    FXManager* m = FXManager::Instance.get();
    if (!b || !m) return;
    if (flag_ && !b->flag) {  // the row advance ended a turn
      ++turns;
      createdLastTurn = m->createdTotal() - atTurnStart_;
    }
    if (!flag_ && b->flag) atTurnStart_ = m->createdTotal();
    flag_ = b->flag;
  }

 private:
  qe::Ref<LevelMove> board_;
  bool flag_ = false;
  long long atTurnStart_ = 0;
};

nlohmann::json FxSection() {
  FXManager* m = FXManager::Instance.get();
  if (!m) return nullptr;
  nlohmann::json pools = nlohmann::json::object();
  for (int k = 0; k < FXManager::kKindCount; ++k) {
    auto& p = m->Pool(k);
    pools[FXManager::NameOf(k)] = {{"created", m->created(k)}, {"inUse", p.usedList.size()}, {"free", p.freeList.size()}};
  }
  nlohmann::json j;
  j["pools"] = std::move(pools);
  j["created"] = m->createdTotal();
  if (FxStats* s = FxStats::Instance.get()) {
    j["turns"] = s->turns;
    j["createdLastTurn"] = s->createdLastTurn;
  }
  return j;
}

// Text, as the document would write it: the save at every turn end includes it.
void WriteToolsSection(std::string& out) {
  if (qe::PlayerPrefs::GetInt("gamemode") != 1) {
    out += "null";
    return;
  }
  WriteToolCounters(out, false);
  out += ",\"held\":";
  if (const char* held = HeldTool()) qe::jsontext::String(out, held);
  else out += "null";
  out += '}';
}

nlohmann::json ToolsSection() {
  std::string text;
  WriteToolsSection(text);
  return nlohmann::json::parse(text);
}

}  // namespace

const char* BallKind(const qe::GameObject* ball) {
  if (!ball) return "normal";
  // One pass with exact types (the kinds are final), not a search per kind: the replay's check
  // asks this of every ball every frame.
  int best = 5;
  for (const auto& c : ball->components()) {
    if (c->destroyed()) continue;
    const std::type_info& t = typeid(*c);
    int k = t == typeid(fireball) ? 0 : t == typeid(duball) ? 1 : t == typeid(lightingball) ? 2
          : t == typeid(iceball) ? 3 : t == typeid(waterball) ? 4 : 5;
    best = std::min(best, k);
  }
  static constexpr const char* kNames[] = {"fire", "poison", "lightning", "ice", "water"};
  if (best < 5) return kNames[best];
  if (ball->CompareTag("ballClone")) return "clone";
  return "normal";
}

void BuildBoardElements(int mode) {
  ResetBallRecords();
  auto* obj = qe::GameObject::Create("FXManager");
  auto* clones = qe::GameObject::Create("clones", obj);
  auto* m = obj->AddComponent<FXManager>();
  m->cloneParent = clones;
  obj->AddComponent<enemyExplosion>();
  obj->AddComponent<FxStats>();
  if (mode == 1) BuildToolUi(qe::World::Get().Find("Canvas/Board UI"));
  qe::Diagnostics::AddDumpSection("fx", FxSection);
  qe::Diagnostics::AddDumpSection("tools", ToolsSection);
  qe::Diagnostics::AddSectionWriter("tools", WriteToolsSection);
  qe::Diagnostics::AddDumpSection("records", CaptureRecords);  // what a continued run restores
  qe::Diagnostics::AddSectionWriter("records", WriteRecords);
  qe::Diagnostics::AddDumpSection("poison", PoisonOnBoard);
  qe::Diagnostics::AddSectionWriter("poison", WritePoisonOnBoard);
}

}  // namespace elements
