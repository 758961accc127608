#pragma once
// Small building blocks shared by the game's panels: placing a rect, a white label, the card
// colours, and the sliding list panel (a card with a title, a scrolling list and a round close
// button) that the statistics and hint panels are made of.
#include <string_view>

#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {
class Animator;
class Button;
class RectTransform;
class Text;
}  // namespace qe

namespace uikit {

inline constexpr qe::Color kCard{0.11f, 0.13f, 0.24f, 1};
inline constexpr qe::Color kButton{0.24f, 0.25f, 0.35f, 1};
inline constexpr qe::Color kInk{1, 1, 1, 1};

/// Adds a RectTransform anchored at one point (anchorMin = anchorMax = anchor).
qe::RectTransform* Rect(qe::GameObject* obj, qe::Vec2 anchor, qe::Vec2 pivot, qe::Vec2 pos, qe::Vec2 size);

/// Adds a white text that takes no presses.
qe::Text* Label(qe::GameObject* obj, std::string_view text, float size, bool bold);

/// What MakeListPanel builds, for the caller to wire up.
struct ListPanel {
  qe::GameObject* panel = nullptr;    // the card, centred, starting at its hidden position
  qe::GameObject* content = nullptr;  // "List/Content": the vertical list the rows go into
  qe::Button* close = nullptr;        // "Close": the round "×" button in the top right corner
  qe::Animator* animator = nullptr;   // real-time; bool "pause" slides the card in and out
};

/// Builds a named card of the given size under parent (a canvas) with a title, a scrolling list
/// whose rows are spacing apart, and a close button. Its animator runs on unscaled time, so the
/// card still moves while the game is held: "pause" true slides it from hidden to the centre,
/// false slides it back to hidden.
ListPanel MakeListPanel(qe::GameObject* parent, const char* name, qe::Vec2 size, qe::Vec2 hidden,
                        std::string_view title, float spacing);

}  // namespace uikit
