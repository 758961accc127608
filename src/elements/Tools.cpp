#include "elements/Tools.h"

#include <algorithm>
#include <string>

#include "elements/Blast.h"
#include "elements/FXManager.h"
#include "engine/Camera.h"
#include "engine/Controls.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "elements/Links.h"
#include "shooter/Aim.h"
#include "ui/FlowWidgets.h"

namespace {

elements::ToolUses toolUses;

std::vector<ToolBase*>& Tools() {
  static std::vector<ToolBase*> tools;
  return tools;
}

void SetGraphicsRaycast(qe::GameObject* o, bool on) {
  if (auto* g = o->GetComponent<qe::Graphic>()) g->raycastTarget = on;
}

bool AnyEnemy(const std::vector<qe::Collider2D*>& hits) {
  return std::any_of(hits.begin(), hits.end(), [](qe::Collider2D* c) { return c->gameObject()->CompareTag("Enemy"); });
}

// The lists of what a blast walks, kept between blasts: walks overlap (two bombs in a row), so
// each takes a list of its own and gives it back when it ends or is dropped. Never freed, so a
// walk dropped at exit still has somewhere to give its list back.
std::vector<std::vector<qe::ObjectRef>*>& SpareHitLists() {
  static auto* lists = new std::vector<std::vector<qe::ObjectRef>*>();
  return *lists;
}

class HitList {
 public:
  HitList() {
    auto& spare = SpareHitLists();
    if (spare.empty()) {
      list_ = new std::vector<qe::ObjectRef>();
    } else {
      list_ = spare.back();
      spare.pop_back();
    }
  }
  ~HitList() {
    list_->clear();
    SpareHitLists().push_back(list_);
  }
  HitList(const HitList&) = delete;
  HitList& operator=(const HitList&) = delete;
  std::vector<qe::ObjectRef>& list() { return *list_; }

  // Room before play for two walks over a crowded board (every ball and enemy in the area).
  static void Reserve() {
    auto& spare = SpareHitLists();
    spare.reserve(4);
    while (spare.size() < 2) {
      auto* l = new std::vector<qe::ObjectRef>();
      l->reserve(1024);
      spare.push_back(l);
    }
  }

 private:
  std::vector<qe::ObjectRef>* list_;
};

}  // namespace

// ToolBase ---------------------------------------------------------------------------------------

void ToolBase::Awake() {
  auto& tools = Tools();
  if (std::find(tools.begin(), tools.end(), this) == tools.end()) tools.push_back(this);
  // Every match starts with the same tools, whatever the last one left.
  qe::PlayerPrefs::SetInt(CounterKey(), StartCount());
  if (!text && gameObject()->childCount() > 0) text = gameObject()->GetChild(0)->GetComponent<qe::Label>();
  if (auto* rt = gameObject()->GetComponent<qe::RectTransform>()) startPos = rt->anchoredPosition;
  SetHeldLook(false);
  ShowCount();
}

void ToolBase::OnDestroy() {
  auto& tools = Tools();
  tools.erase(std::remove(tools.begin(), tools.end(), this), tools.end());
  if (aimflag)
    if (::Aim* launcher = ::Aim::Instance.get()) launcher->toolHeld = false;
}

void ToolBase::Update() {
  ShowCount();
  if (aimflag) Aim();
}

void ToolBase::LateUpdate() {
  // Cleared only after every Update: in the frame of the release the launcher must not take the
  // same release for a shot.
  if (::Aim* launcher = ::Aim::Instance.get()) launcher->toolHeld = elements::HeldTool() != nullptr;
}

void ToolBase::PickUp() {
  if (aimflag || qe::PlayerPrefs::GetInt(CounterKey()) <= 0) return;
  aimflag = true;
  // Presses now go through the button to the board, where the tool is used.
  SetGraphicsRaycast(gameObject(), false);
  if (::Aim* launcher = ::Aim::Instance.get()) launcher->toolHeld = true;
  elements::EffectSound("toolPick");
}

void ToolBase::Aim() {
  const qe::Vec2 screen = qe::Input::mousePosition();
  if (auto* rt = gameObject()->GetComponent<qe::RectTransform>()) {
    qe::Canvas* canvas = rt->canvas();
    float s = canvas ? canvas->ScaleFactor() : 1.0f;
    qe::Vec2 c = rt->GetScreenRect().Center();
    if (s > 0) rt->anchoredPosition += qe::Vec2{(screen.x - c.x) / s, -(screen.y - c.y) / s};
  }
  SetHeldLook(true);
  if (!qe::Input::GetMouseButtonUp(0)) return;
  qe::Vec2 at = qe::Camera::ScreenToWorld(screen);
  if (Use(at)) {
    pos = at;
    ++uses;
    if (dynamic_cast<ChuiZi*>(this)) ++toolUses.hammer;
    else if (dynamic_cast<ZhaDan*>(this)) ++toolUses.bomb;
    else ++toolUses.laser;
  }
  PutBack();
}

void ToolBase::PutBack() {
  if (auto* rt = gameObject()->GetComponent<qe::RectTransform>()) rt->anchoredPosition = startPos;
  SetHeldLook(false);
  aimflag = false;
  SetGraphicsRaycast(gameObject(), true);
}

void ToolBase::Spend() {
  qe::PlayerPrefs::SetInt(CounterKey(), qe::PlayerPrefs::GetInt(CounterKey()) - 1);
  ShowCount();
}

void ToolBase::ShowCount() {
  int n = qe::PlayerPrefs::GetInt(CounterKey());
  if (n == shown_ || !text) return;  // the label rasterises only when the number changes
  shown_ = n;
  text->SetText(std::to_string(n));
}

void ToolBase::SetHeldLook(bool held) {
  qe::GameObject* self = gameObject();
  if (self->childCount() > 1) self->GetChild(1)->SetActive(held);
  if (self->childCount() > 2) self->GetChild(2)->SetActive(!held);
}

// ChuiZi -----------------------------------------------------------------------------------------

bool ChuiZi::Use(qe::Vec2 at) {
  qe::RaycastHit2D hit = qe::Physics::Raycast(at, {0, 0}, 0);
  if (!hit || !hit.gameObject()->CompareTag("Enemy")) return false;
  qe::GameObject* enemy = hit.gameObject()->parent();
  if (!enemy || !elements::KillEnemy(enemy)) return false;
  Spend();
  elements::EffectSound("hammerHit");
  return true;
}

// Bomb and laser ---------------------------------------------------------------------------------

bool AreaTool::Use(qe::Vec2 at) {
  {
    elements::ScratchColliders scratch;
    Query(at, scratch.list());
    if (!AnyEnemy(scratch.list())) return false;
  }
  elements::SpawnEffect(Effect(), EffectAt(at));
  elements::EffectSound(UseSound());
  Spend();
  pos = at;
  baozha();
  return true;
}

void AreaTool::Awake() {
  ToolBase::Awake();
  // A use starts its blast's walk in play: room for two at once, routine, frame and list.
  ReserveRoutines(2);
  qe::ReserveRoutineFrames(2, [this] { return Blast({}); });
  HitList::Reserve();
}

void AreaTool::baozha() { StartCoroutine(Blast(pos)); }

qe::Routine AreaTool::Blast(qe::Vec2 at) {
  co_await qe::WaitSeconds(FirstWait());
  if (const char* clip = BlastSound()) elements::EffectSound(clip);
  // Enemies killed or moved during the wait are sorted out by asking again; the ones that go
  // during the walk are skipped by their handles.
  HitList held;
  std::vector<qe::ObjectRef>& hits = held.list();
  {
    elements::ScratchColliders scratch;
    Query(at, scratch.list());
    for (qe::Collider2D* c : scratch.list()) hits.emplace_back(c->gameObject());
  }
  for (qe::ObjectRef& ref : hits) {
    qe::GameObject* obj = ref.get();
    if (obj && obj->activeInHierarchy() && obj->CompareTag("Enemy"))
      if (qe::GameObject* enemy = obj->parent()) {
        elements::AddScore(elements::EnemyHealth(enemy));
        elements::KillEnemy(enemy);
      }
    co_await qe::WaitSeconds(StepWait());
  }
}

void ZhaDan::Awake() {
  AreaTool::Awake();
  ZDCount = qe::PlayerPrefs::GetInt(CounterKey());
}

void ZhaDan::Query(qe::Vec2 at, std::vector<qe::Collider2D*>& out) const {
  qe::Physics::OverlapCircleAll(at, kRadius, qe::Physics::kAllLayers, out);
}

void JiGuang::Awake() {
  AreaTool::Awake();
  JGCount = qe::PlayerPrefs::GetInt(CounterKey());
}

void JiGuang::Query(qe::Vec2 at, std::vector<qe::Collider2D*>& out) const {
  qe::Physics::OverlapBoxAll(at, kBand, 0, qe::Physics::kAllLayers, out);
}

// The buttons -------------------------------------------------------------------------------------

namespace elements {

const ToolUses& ToolUseCounts() { return toolUses; }

const char* HeldTool() {
  for (ToolBase* t : Tools()) {
    if (!t->aimflag || !t->gameObject()) continue;
    if (dynamic_cast<ChuiZi*>(t)) return "ChuiZi";
    if (dynamic_cast<ZhaDan*>(t)) return "ZhaDan";
    return "JiGuang";
  }
  return nullptr;
}

namespace {

template <class T>
T* ToolButton(qe::GameObject* parent, const char* name, const char* icon, qe::Vec2 at, qe::Color rim) {
  namespace w = ui::widgets;
  auto* button = qe::GameObject::Create(name, parent);
  w::Place(button, {0, 0}, at, {56, 56});
  w::Panel(button, {0.12f, 0.16f, 0.33f, 0.96f}, 28, true);
  button->AddComponent<qe::Button>();
  // 0: the counter, in a badge at the lower right.
  auto* count = qe::GameObject::Create("count", button);
  w::Place(count, {1, 0}, {-4, 6}, {26, 22});
  w::Panel(count, rim, 11, false)->raycastTarget = false;
  auto* label = count->AddComponent<qe::Text>();
  label->fontSize = 15;
  label->bold = true;
  label->wrap = false;
  label->raycastTarget = false;
  label->alignment = qe::TextAnchor::MiddleCenter;
  // 1: held, a larger icon with a ring; 2: at rest.
  auto makeIcon = [&](const char* n, float size, qe::Color tint) {
    auto* o = qe::GameObject::Create(n, button);
    w::Place(o, {0.5f, 0.5f}, {0, 2}, {size, size});
    auto* img = o->AddComponent<qe::Image>();
    img->SetSprite(icon);
    img->preserveAspect = true;
    img->color = tint;
    img->raycastTarget = false;
    return o;
  };
  makeIcon("held", 64, {1, 1, 1, 0.95f});
  makeIcon("rest", 36, qe::Color::White());
  T* tool = button->AddComponent<T>();
  tool->text = label;
  return tool;
}

}  // namespace

void BuildToolUi(qe::GameObject* ui) {
  if (!ui) return;
  // On the left of the bottom row's band: that row stays empty while the match lives (an enemy
  // there ends it), and the launcher's row below holds the panel buttons and the ball count.
  auto* bar = qe::GameObject::Create("tools", ui);
  ui::widgets::Place(bar, {0, 0}, {0, 176}, {220, 64}, {0, 0});
  auto* cz = ToolButton<ChuiZi>(bar, "ChuiZi", "Sprites/hammer", {40, 32}, {0.95f, 0.55f, 0.2f, 1});
  auto* zd = ToolButton<ZhaDan>(bar, "ZhaDan", "Sprites/bomb", {104, 32}, {0.9f, 0.3f, 0.3f, 1});
  auto* jg = ToolButton<JiGuang>(bar, "JiGuang", "Sprites/laser", {168, 32}, {0.3f, 0.6f, 1.0f, 1});
  qe::Ref<ChuiZi> czr(cz);
  qe::Ref<ZhaDan> zdr(zd);
  qe::Ref<JiGuang> jgr(jg);
  auto click = [](ToolBase* t) { return &t->gameObject()->GetComponent<qe::Button>()->onClick; };
  click(cz)->AddSceneListener([czr] {
    if (auto* t = czr.get()) t->CZAim();
  });
  click(zd)->AddSceneListener([zdr] {
    if (auto* t = zdr.get()) t->ZDAim();
  });
  click(jg)->AddSceneListener([jgr] {
    if (auto* t = jgr.get()) t->JGAim();
  });
}

}  // namespace elements
