/*
 * Builds labels and the shared list panel: a card with a title, a scrolling list and a close
 * button. The panel starts at the hidden position, and its animator's bool "pause" slides it in
 * and out. The content comes back empty and the close button unwired, so the caller fills and
 * connects them through the returned pointers.
 */
#include "ui/UiKit.h"

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "l10n/Z_Text.h"

namespace uikit {

namespace {
constexpr qe::Vec2 kShown{0, 0};
}  // namespace

qe::RectTransform* Rect(qe::GameObject* obj, qe::Vec2 anchor, qe::Vec2 pivot, qe::Vec2 pos, qe::Vec2 size) {
  return qe::RectTransform::Place(obj, anchor, pivot, pos, size);
}

qe::Text* Label(qe::GameObject* obj, std::string_view text, float size, bool bold) {
  auto* t = obj->AddComponent<Z_Text>();
  t->SetText(text);
  t->fontSize = size;
  t->bold = bold;
  t->color = kInk;
  // Presses pass through the text to what lies under it, such as the close button behind its ×
  // label.
  t->raycastTarget = false;
  return t;
}

ListPanel MakeListPanel(qe::GameObject* parent, const char* name, qe::Vec2 size, qe::Vec2 hidden,
                        std::string_view title, float spacing) {
  ListPanel out;
  auto* panel = qe::GameObject::Create(name, parent);
  Rect(panel, {0.5f, 0.5f}, {0.5f, 0.5f}, hidden, size);
  qe::ParkedPanel::Add(panel, hidden);
  auto* card = panel->AddComponent<qe::Image>();
  card->color = kCard;
  card->cornerRadius = 24;
  card->shadow = true;

  auto* titleObj = qe::GameObject::Create("Title", panel);
  Rect(titleObj, {0.5f, 1}, {0.5f, 1}, {0, -22}, {320, 40});
  Label(titleObj, title, 24, true);

  auto* list = qe::GameObject::Create("List", panel);
  auto* lrt = list->AddComponent<qe::RectTransform>();
  lrt->Stretch();
  // On a stretched rect this is relative to the parent: a 480 by 760 panel gets a 440 by 640 list.
  // The shift down by 30 then leaves 90 above it for the title and 30 below.
  lrt->sizeDelta = {-40, -120};
  lrt->anchoredPosition = {0, -30};
  auto* scroll = list->AddComponent<qe::ScrollRect>();
  auto* contentObj = qe::GameObject::Create("Content", list);
  auto* crt = Rect(contentObj, {0, 1}, {0.5f, 1}, {}, {0, 0});
  // Spreads the anchors across the list's full width, so the zero width in Rect() means no inset.
  // With the pivot at the top, the content grows downwards as rows are added.
  crt->anchorMax = {1, 1};
  auto* layout = contentObj->AddComponent<qe::VerticalLayoutGroup>();
  layout->spacing = spacing;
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
  // Unscaled time lets the panel slide even while the time scale is 0.
  ani->updateMode = qe::Animator::UpdateMode::Unscaled;
  ani->OnBool("pause", true, qe::Clip("show").Slide(hidden, kShown, 0.3f, qe::Ease::OutCubic));
  ani->OnBool("pause", false, qe::Clip("hide").SlideTo(hidden, 0.25f, qe::Ease::InCubic));

  out.panel = panel;
  out.content = contentObj;
  out.close = closeBtn;
  out.animator = ani;
  return out;
}

}  // namespace uikit
