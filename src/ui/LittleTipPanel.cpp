#include "ui/LittleTipPanel.h"

#include <string>

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "ui/LittleTip.h"

namespace {

constexpr qe::Color kCard{0.11f, 0.13f, 0.24f, 1};
constexpr qe::Color kRow{0.16f, 0.18f, 0.29f, 1};  // opaque: overlapping translucent corners show seams
constexpr qe::Color kButton{0.24f, 0.25f, 0.35f, 1};
constexpr qe::Color kInk{1, 1, 1, 1};
constexpr qe::Vec2 kShown{0, 0};
constexpr qe::Vec2 kHidden{0, -1200};  // below the screen

qe::RectTransform* Rect(qe::GameObject* obj, qe::Vec2 anchor, qe::Vec2 pivot, qe::Vec2 pos, qe::Vec2 size) {
  auto* rt = obj->AddComponent<qe::RectTransform>();
  rt->anchorMin = anchor;
  rt->anchorMax = anchor;
  rt->pivot = pivot;
  rt->anchoredPosition = pos;
  rt->sizeDelta = size;
  return rt;
}

qe::Text* Label(qe::GameObject* obj, const std::string& text, float size, bool bold) {
  auto* t = obj->AddComponent<qe::Text>();
  t->SetText(text);
  t->fontSize = size;
  t->bold = bold;
  t->color = kInk;
  t->raycastTarget = false;
  return t;
}

}  // namespace

void LittleTipPanel::Awake() {
  if (!ani) ani = gameObject()->GetComponent<qe::Animator>();
}

void LittleTipPanel::Open() {
  if (qe::Time::timeScale == 0) return;  // another panel holds the game
  if (ani) ani->SetBool("pause", true);
  if (!showFlag) {
    BuildList();
    showFlag = true;
  }
}

void LittleTipPanel::close() {
  if (ani) ani->SetBool("pause", false);
}

void LittleTipPanel::BuildList() {
  qe::GameObject* list = content.get();
  if (!list) {
    qe::Log::Warn("LittleTipPanel: no content to list the hints in");
    return;
  }
  // The list keeps the language of its first opening.
  const auto& hints = LittleTip::CurrentLanguage() == 2 ? LittleTip::littleTipsEng : LittleTip::littleTips;
  for (size_t i = 0; i < hints.size(); ++i) {
    qe::GameObject* item = qe::Resources::Instantiate(kLittleTipItemPath, list);
    if (!item) return;  // the template is missing; Resources has said so
    auto* label = item->GetComponentInChildren<qe::Label>(true);
    if (!label) {
      qe::Log::Warn("LittleTipPanel: the item template has no label");
      return;
    }
    label->SetText("<color=yellow>" + std::to_string(i + 1) + "</color>:" + std::string(hints[i]));
  }
}

qe::GameObject* MakeLittleTipItem(qe::GameObject* parent) {
  auto* item = qe::GameObject::Create("LittleTip", parent);
  Rect(item, {0.5f, 1}, {0.5f, 1}, {}, {0, 88});
  auto* bg = item->AddComponent<qe::Image>();
  bg->color = kRow;
  bg->cornerRadius = 14;
  bg->raycastTarget = false;  // presses go to the list, which scrolls
  auto* textObj = qe::GameObject::Create("Text", item);
  auto* rt = textObj->AddComponent<qe::RectTransform>();
  rt->Stretch();
  rt->sizeDelta = {-28, -12};
  auto* t = Label(textObj, "", 16, false);
  t->richText = true;
  t->alignment = qe::TextAnchor::MiddleLeft;
  t->bestFit = true;
  t->minFontSize = 11;
  return item;
}

void RegisterLittleTipItemTemplate() { qe::Resources::RegisterTemplate(kLittleTipItemPath, MakeLittleTipItem); }

qe::GameObject* MakeLittleTipPanel(qe::GameObject* parent) {
  auto* panel = qe::GameObject::Create("LittleTipPanel", parent);
  Rect(panel, {0.5f, 0.5f}, {0.5f, 0.5f}, kHidden, {480, 760});
  auto* card = panel->AddComponent<qe::Image>();
  card->color = kCard;
  card->cornerRadius = 24;
  card->shadow = true;

  auto* title = qe::GameObject::Create("Title", panel);
  Rect(title, {0.5f, 1}, {0.5f, 1}, {0, -22}, {320, 40});
  Label(title, "游戏小贴士", 24, true);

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
  layout->spacing = 10;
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
  // Real time, so the card still moves if the game is held while it is up.
  ani->updateMode = qe::Animator::UpdateMode::Unscaled;
  ani->OnBool("pause", true, qe::Clip("show").Slide(kHidden, kShown, 0.3f, qe::Ease::OutCubic));
  ani->OnBool("pause", false, qe::Clip("hide").SlideTo(kHidden, 0.25f, qe::Ease::InCubic));

  auto* p = panel->AddComponent<LittleTipPanel>();
  p->ani = ani;
  p->content = contentObj;
  qe::Ref<LittleTipPanel> self(p);
  closeBtn->onClick.AddSceneListener([self] {
    if (auto* lp = self.get()) lp->close();
  });
  return panel;
}
