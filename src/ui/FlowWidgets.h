#pragma once
// Small builders for the flow screens (start screen, start overlay, pause panel, loading
// screen): rects, rounded panels, labels and pill buttons in one look, so every screen of the
// flow matches. Sizes are reference pixels of a 540 x 960 canvas; touch targets stay >= 48 px.
#include <functional>
#include <string>

#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {
class Button;
class Image;
class Text;
class RectTransform;
}  // namespace qe

namespace ui::widgets {

constexpr qe::Color kNavy{0.055f, 0.086f, 0.19f, 1};
constexpr qe::Color kNavyPanel{0.10f, 0.14f, 0.27f, 1};
constexpr qe::Color kDim{0.02f, 0.03f, 0.08f, 0.72f};
constexpr qe::Color kInk{1, 1, 1, 1};
constexpr qe::Color kInkSoft{0.72f, 0.78f, 0.92f, 1};
constexpr qe::Color kCyan{0.16f, 0.66f, 1.0f, 1};
constexpr qe::Color kViolet{0.66f, 0.36f, 1.0f, 1};
constexpr qe::Color kGreen{0.20f, 0.78f, 0.45f, 1};
constexpr qe::Color kSlate{0.30f, 0.34f, 0.46f, 1};

/// A RectTransform anchored at one point of the parent.
qe::RectTransform* Place(qe::GameObject* obj, qe::Vec2 anchor, qe::Vec2 pos, qe::Vec2 size,
                         qe::Vec2 pivot = {0.5f, 0.5f});
/// An object stretched over its parent.
qe::GameObject* Full(const std::string& name, qe::GameObject* parent);
/// A rounded panel with a soft shadow.
qe::Image* Panel(qe::GameObject* obj, qe::Color color, float radius, bool shadow = true);
/// A label that takes no presses.
qe::Text* Label(qe::GameObject* parent, const std::string& name, const std::string& text, float fontSize,
                qe::Vec2 anchor, qe::Vec2 pos, qe::Vec2 size, qe::Color color = kInk, bool bold = false);
/// A pill button with a centred caption; `onClick` is bound as the scene's listener.
qe::Button* PillButton(qe::GameObject* parent, const std::string& name, const std::string& caption,
                       qe::Color color, qe::Vec2 anchor, qe::Vec2 pos, qe::Vec2 size, std::function<void()> onClick,
                       float fontSize = 26);

}  // namespace ui::widgets
