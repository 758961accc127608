// The board's sections of `dump`: "board" (rows bottom first, each slot null or its piece) and
// "balls" (how many, how many home, and each ball's state and motion).
#include <cmath>

#include "elements/BoardElements.h"
#include "engine/DebugOverlay.h"
#include "engine/Line.h"
#include "engine/Diagnostics.h"
#include "engine/JsonText.h"
#include "engine/Physics.h"
#include "engine/Text.h"
#include "engine/World.h"
#include "match/EnemyController.h"
#include "match/LevelCreate.h"
#include "match/LevelMove.h"
#include "shooter/Aim.h"
#include "shooter/BallController.h"
#include "ui/EventManager.h"

namespace scenes {
namespace {

double Round3(float v) { return std::round(v * 1000.0) / 1000.0; }
nlohmann::json Xy(qe::Vec2 v) { return nlohmann::json::array({Round3(v.x), Round3(v.y)}); }

// The live piece of a slot: skips one that is waiting to be destroyed (an item just taken).
void WritePiece(std::string& out, qe::GameObject* slot) {
  namespace jt = qe::jsontext;
  for (size_t i = 0; i < slot->childCount(); ++i) {
    qe::GameObject* p = slot->GetChild(i);
    if (!p->activeInHierarchy() || p->destroyPending()) continue;
    out += '{';
    if (auto* ec = p->GetComponent<EnemyController>(); ec && ec->v) {
      jt::Key(out, "health");
      double n = 0;
      if (match::ParseNumber(ec->v->text(), &n)) jt::Number(out, n);
      else jt::String(out, ec->v->text());
      out += ',';
    }
    jt::Key(out, "id");
    jt::Unsigned(out, p->id());
    out += ',';
    jt::Key(out, "name");
    jt::String(out, p->name());
    out += '}';
    return;
  }
  out += "null";
}

// Written as text, not built as a document: the replay hashes it every frame. Members in name
// order, as a document keeps them.
void WriteBoard(std::string& out) {
  namespace jt = qe::jsontext;
  LevelMove* lm = qe::World::Get().FindObjectOfType<LevelMove>();
  if (!lm) {
    out += "null";
    return;
  }
  out += '{';
  jt::Key(out, "flag");
  out += lm->flag ? "true" : "false";
  out += ',';
  jt::Key(out, "lvlCount");
  jt::Int(out, lm->levelCreate ? lm->levelCreate->lvlCount : 0);
  out += ',';
  jt::Key(out, "rowNames");
  out += '[';
  for (size_t r = 0; r < lm->lineList.size(); ++r) {
    if (r) out += ',';
    jt::String(out, lm->lineList[r]->name());
  }
  out += "],";
  jt::Key(out, "rows");
  out += '[';
  for (size_t r = 0; r < lm->lineList.size(); ++r) {
    qe::GameObject* row = lm->lineList[r];
    if (r) out += ',';
    out += '[';
    bool first = true;
    for (size_t i = 0; i < row->childCount(); ++i) {
      qe::GameObject* slot = row->GetChild(i);
      if (slot->destroyPending()) continue;
      if (!first) out += ',';
      first = false;
      WritePiece(out, slot);
    }
    out += ']';
  }
  out += "],";
  jt::Key(out, "startflag");
  jt::Int(out, lm->startflag);
  out += '}';
}

nlohmann::json BoardSection() {
  std::string text;
  WriteBoard(text);
  return nlohmann::json::parse(text);
}

const char* StateName(BallState s) {
  switch (s) {
    case BallState::move: return "move";
    case BallState::wait: return "wait";
    default: return "ok";
  }
}

std::vector<BallController*> dumpedBalls = shooter::RoomForBalls();

// Written as text, not built as a document: the replay hashes it every frame.
void WriteBalls(std::string& out) {
  namespace jt = qe::jsontext;
  qe::GameObject* container = qe::World::Get().FindWithTag("balls");
  if (!container) {
    out += "null";
    return;
  }
  std::vector<BallController*>& balls = dumpedBalls;
  balls.clear();
  container->GetComponentsInChildren<BallController>(balls);
  auto xy = [&](const char* key, qe::Vec2 v) {
    jt::Key(out, key);
    out += '[';
    jt::Number(out, Round3(v.x));
    out += ',';
    jt::Number(out, Round3(v.y));
    out += ']';
  };
  int home = 0;
  for (BallController* b : balls) home += b->state == BallState::wait;
  // Members in name order, as the document kept them.
  out += '{';
  jt::Key(out, "count");
  jt::Unsigned(out, balls.size());
  out += ',';
  jt::Key(out, "home");
  jt::Int(out, home);
  out += ',';
  jt::Key(out, "list");
  out += '[';
  for (size_t i = 0; i < balls.size(); ++i) {
    BallController* b = balls[i];
    qe::GameObject* o = b->gameObject();
    if (i) out += ',';
    out += '{';
    jt::Key(out, "id");
    jt::Unsigned(out, o->id());
    out += ',';
    jt::Key(out, "kind");
    jt::String(out, elements::BallKind(o));
    out += ',';
    jt::Key(out, "layer");
    jt::Int(out, o->layer());
    out += ',';
    xy("position", o->position());
    out += ',';
    xy("scale", o->lossyScale());
    out += ',';
    jt::Key(out, "state");
    jt::String(out, StateName(b->state));
    out += ',';
    jt::Key(out, "tag");
    jt::String(out, o->tag());
    out += ',';
    xy("velocity", b->rg2d ? b->rg2d->velocity() : qe::Vec2{});
    out += '}';
  }
  out += "]}";
}

nlohmann::json BallsSection() {
  std::string text;
  WriteBalls(text);
  return nlohmann::json::parse(text);
}

// Balls in the container, and how many of them are still out.
long long CountBalls(bool outOnly) {
  qe::GameObject* container = qe::World::Get().FindWithTag("balls");
  if (!container) return 0;
  static std::vector<BallController*> scratch;
  scratch.clear();
  scratch.reserve(512);
  container->GetComponentsInChildren<BallController>(scratch);
  long long n = 0;
  for (BallController* b : scratch) n += !outOnly || b->state != BallState::wait;
  return n;
}

// What the player sees of the launcher: the aim line's two points, the barrel's turn and the
// aim marker's size.
nlohmann::json LauncherSection() {
  Aim* aim = Aim::Instance.get();
  if (!aim) return nullptr;
  nlohmann::json j;
  if (aim->aimLine) j["aimLine"] = {Xy(aim->aimLine->GetPosition(0)), Xy(aim->aimLine->GetPosition(1))};
  if (aim->paoguan) j["barrelAngle"] = Round3(aim->paoguan->rotation());
  if (aim->aimLineObj) {
    j["marker"] = {{"active", aim->aimLineObj->activeSelf()}, {"scale", Round3(aim->aimLineObj->localScale().x)}};
  }
  j["stopAim"] = aim->stopAim;
  j["homing"] = aim->Homing();
  return j;
}

nlohmann::json EventsSection() {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [name, count] : EventManager::Instance().Subscriptions()) j[name] = count;
  return j;
}

}  // namespace

void RegisterBoardDumps() {
  qe::Diagnostics::AddDumpSection("launcher", LauncherSection);
  qe::Diagnostics::AddDumpSection("events", EventsSection);
  qe::Diagnostics::AddDumpSection("board", BoardSection);
  qe::Diagnostics::AddSectionWriter("board", WriteBoard);
  qe::Diagnostics::AddDumpSection("balls", BallsSection);
  qe::Diagnostics::AddSectionWriter("balls", WriteBalls);
  static bool statsAdded = false;  // the overlay keeps every stat it is given
  if (statsAdded) return;
  statsAdded = true;
  qe::DebugOverlay::AddStat("balls", [] { return CountBalls(false); });
  qe::DebugOverlay::AddStat("balls out", [] { return CountBalls(true); });
}

}  // namespace scenes
