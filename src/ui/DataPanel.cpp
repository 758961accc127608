#include "ui/DataPanel.h"

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Input.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/UI.h"

namespace {

constexpr qe::Color kCard{0.11f, 0.13f, 0.24f, 1};
constexpr qe::Color kButton{0.24f, 0.25f, 0.35f, 1};
constexpr qe::Color kInk{1, 1, 1, 1};
constexpr qe::Vec2 kShown{0, 0};
constexpr qe::Vec2 kHidden{-900, 0};  // off the left edge

qe::RectTransform* Rect(qe::GameObject* obj, qe::Vec2 anchor, qe::Vec2 pivot, qe::Vec2 pos, qe::Vec2 size) {
  auto* rt = obj->AddComponent<qe::RectTransform>();
  rt->anchorMin = anchor;
  rt->anchorMax = anchor;
  rt->pivot = pivot;
  rt->anchoredPosition = pos;
  rt->sizeDelta = size;
  return rt;
}

qe::Text* Label(qe::GameObject* obj, const char* text, float size, bool bold) {
  auto* t = obj->AddComponent<qe::Text>();
  t->SetText(text);
  t->fontSize = size;
  t->bold = bold;
  t->color = kInk;
  t->raycastTarget = false;
  return t;
}

}  // namespace

void DataPanel::Awake() {
  if (!ani) ani = gameObject()->GetComponent<qe::Animator>();
}

void DataPanel::Update() {
  if (!qe::Input::GetKeyDown(qe::Key::Tab)) return;
  if (shown()) close();
  else Open();
}

void DataPanel::OnDisable() {
  // An animator that goes inactive forgets "pause"; the block must not outlive the panel.
  open_ = false;
  if (blocker_.get() == this) blocker_ = qe::Ref<DataPanel>();
}

void DataPanel::OnDestroy() { OnDisable(); }

bool DataPanel::shown() const { return ani ? ani->GetBool("pause") : open_; }

void DataPanel::Open() {
  if (qe::Time::timeScale == 0) return;  // another panel holds the game
  if (ani) ani->SetBool("pause", true);
  open_ = true;
  blocker_ = this;
}

void DataPanel::close() {
  if (ani) ani->SetBool("pause", false);
  open_ = false;
  if (blocker_.get() == this) blocker_ = qe::Ref<DataPanel>();
}

bool DataPanel::isOpen() {
  DataPanel* p = blocker_.get();
  return p && p->open_;
}

qe::GameObject* MakeDataPanel(qe::GameObject* parent) {
  auto* panel = qe::GameObject::Create("DataPanel", parent);
  Rect(panel, {0.5f, 0.5f}, {0.5f, 0.5f}, kHidden, {460, 680});
  auto* card = panel->AddComponent<qe::Image>();
  card->color = kCard;
  card->cornerRadius = 24;
  card->shadow = true;

  auto* title = qe::GameObject::Create("Title", panel);
  Rect(title, {0.5f, 1}, {0.5f, 1}, {0, -22}, {320, 40});
  Label(title, "当前属性", 24, true);

  auto* list = qe::GameObject::Create("List", panel);
  auto* lrt = list->AddComponent<qe::RectTransform>();
  lrt->Stretch();
  lrt->sizeDelta = {-40, -120};
  lrt->anchoredPosition = {0, -30};
  auto* scroll = list->AddComponent<qe::ScrollRect>();
  auto* contentObj = qe::GameObject::Create("Content", list);
  auto* crt = Rect(contentObj, {0, 1}, {0.5f, 1}, {}, {0, 0});
  crt->anchorMax = {1, 1};
  auto* layout = contentObj->AddComponent<qe::VerticalLayoutGroup>();
  layout->spacing = 8;
  layout->fitContentHeight = true;
  scroll->content = contentObj;

  auto* closeObj = qe::GameObject::Create("Close", panel);
  Rect(closeObj, {1, 1}, {1, 1}, {-14, -14}, {52, 52});
  auto* closeBg = closeObj->AddComponent<qe::Image>();
  closeBg->color = kButton;
  closeBg->cornerRadius = 26;
  auto* closeBtn = closeObj->AddComponent<qe::Button>();
  auto* x = qe::GameObject::Create("Label", closeObj);
  x->AddComponent<qe::RectTransform>()->Stretch();
  Label(x, "×", 28, true);

  auto* ani = panel->AddComponent<qe::Animator>();
  // Real time: it must slide away even when Tab closes it while the game is held.
  ani->updateMode = qe::Animator::UpdateMode::Unscaled;
  ani->OnBool("pause", true, qe::Clip("show").Slide(kHidden, kShown, 0.3f, qe::Ease::OutCubic));
  ani->OnBool("pause", false, qe::Clip("hide").SlideTo(kHidden, 0.25f, qe::Ease::InCubic));

  auto* p = panel->AddComponent<DataPanel>();
  p->ani = ani;
  p->content = contentObj;
  qe::Ref<DataPanel> self(p);
  closeBtn->onClick.AddSceneListener([self] {
    if (auto* d = self.get()) d->close();
  });
  return panel;
}
