/*
 * Builds the flow screens' widgets from engine components, with the larger ones made of the
 * smaller: PillButton creates an object, positions it with Place, paints it with Panel and
 * captions it with Label. The objects belong to the parent they are given.
 */
#include "ui/FlowWidgets.h"

#include "engine/Controls.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "l10n/Z_Text.h"

namespace ui::widgets {

qe::RectTransform* Place(qe::GameObject* obj, qe::Vec2 anchor, qe::Vec2 pos, qe::Vec2 size, qe::Vec2 pivot) {
  // The engine call takes the pivot before the position, the reverse of this function's order.
  return qe::RectTransform::Place(obj, anchor, pivot, pos, size);
}

qe::GameObject* Full(const std::string& name, qe::GameObject* parent) {
  return qe::RectTransform::CreateStretched(name, parent);
}

qe::Image* Panel(qe::GameObject* obj, qe::Color color, float radius, bool shadow) {
  return qe::Image::AddPanel(obj, color, radius, shadow);
}

qe::Text* Label(qe::GameObject* parent, const std::string& name, const std::string& text, float fontSize,
                qe::Vec2 anchor, qe::Vec2 pos, qe::Vec2 size, qe::Color color, bool bold) {
  auto* obj = qe::GameObject::Create(name, parent);
  Place(obj, anchor, pos, size);
  auto* t = obj->AddComponent<Z_Text>();
  t->SetText(text);
  t->fontSize = fontSize;
  t->color = color;
  t->bold = bold;
  t->richText = false;
  // Presses pass through the text to whatever lies beneath, such as the pill of PillButton.
  t->raycastTarget = false;
  t->bestFit = true;
  // Best fit may shrink text to 60% of its size: 26 goes down to 15.6.
  t->minFontSize = fontSize * 0.6f;
  return t;
}

qe::Button* PillButton(qe::GameObject* parent, const std::string& name, const std::string& caption, qe::Color color,
                       qe::Vec2 anchor, qe::Vec2 pos, qe::Vec2 size, std::function<void()> onClick, float fontSize) {
  auto* obj = qe::GameObject::Create(name, parent);
  Place(obj, anchor, pos, size);
  // Half the height as radius makes the ends round: 52 high gives 26.
  Panel(obj, color, size.y * 0.5f);
  auto* b = obj->AddComponent<qe::Button>();
  if (onClick) b->onClick.AddSceneListener(std::move(onClick));
  // The caption is 24 narrower than the pill, which leaves 12 free on each side.
  auto* t = Label(obj, "Label", caption, fontSize, {0.5f, 0.5f}, {0, 0}, {size.x - 24, size.y}, kInk, true);
  t->wrap = false;
  return b;
}

}  // namespace ui::widgets
