#pragma once
// The online screens and the buttons that open them: the account panel, the leaderboard and
// the more-games list on the start screen; the leaderboard button and panel on the board.
// Each scene builder calls one of these once with its canvas.
#include <string>

#include "engine/Controls.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace online {

/// Shared by the online panels: the podium's gold, and where a closed panel waits off screen.
inline constexpr qe::Color kGold{1.0f, 0.80f, 0.25f, 1};
inline constexpr qe::Vec2 kHidden{0, -1300};

/// Account, leaderboard and more-games buttons with their panels, on the start screen.
void BuildStartOnlineUi(qe::GameObject* canvas);
/// The leaderboard button in the board's top bar and the panel it opens during a match (on
/// the bar's canvas).
void BuildBoardOnlineUi(qe::GameObject* topBar);

/// A one-line text field: a rounded box, its text ("Text") and its grey placeholder
/// ("Placeholder"), limited to limit UTF-16 units (0: none).
qe::InputField* MakeTextField(qe::GameObject* parent, const std::string& name, const std::string& placeholder,
                              qe::Vec2 anchor, qe::Vec2 pos, qe::Vec2 size, qe::ContentType type, int limit);

}  // namespace online
