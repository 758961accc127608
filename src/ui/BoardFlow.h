#pragma once
// The board's side of the flow UI: links the start overlay and the pause control to the board's
// launcher and match state, and puts the pause button in the board's top bar.
#include "ui/SceneFlowUi.h"

class Aim;
class gameState;

namespace ui {

/// Builds the flow UI (BuildSceneFlowUi) on the canvas that holds `state`, linked to `aim`'s
/// stopAim and `state`'s levelState; the pause button joins the top bar beside the rewards.
/// Call at the end of the board's build, inside its BuildScope.
SceneFlowUi BuildBoardFlowUi(int mode, Aim* aim, gameState* state);

}  // namespace ui
