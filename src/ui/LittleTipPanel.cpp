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
#include "ui/UiKit.h"

namespace {

using uikit::Label;
using uikit::Rect;

constexpr qe::Color kRow{0.16f, 0.18f, 0.29f, 1};  // opaque: overlapping translucent corners show seams
constexpr qe::Vec2 kHidden{0, -1200};  // below the screen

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
  // Real time, so the card still moves if the game is held while it is up.
  const uikit::ListPanel ui =
      uikit::MakeListPanel(parent, "LittleTipPanel", {480, 760}, kHidden, "游戏小贴士", 10);
  auto* p = ui.panel->AddComponent<LittleTipPanel>();
  p->ani = ui.animator;
  p->content = ui.content;
  qe::Ref<LittleTipPanel> self(p);
  ui.close->onClick.AddSceneListener([self] {
    if (auto* lp = self.get()) lp->close();
  });
  return ui.panel;
}
