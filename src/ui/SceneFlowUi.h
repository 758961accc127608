#pragma once
// Builders of the flow's screens on a board scene (the start overlay, the pause button and
// panel, the mode marker and the game music) and of the loading screen. The board builder
// calls BuildSceneFlowUi once with its canvas and the links to its launcher and match state.
#include "engine/Object.h"
#include "ui/MatchLink.h"

class startPanel;
class Pause;
class LevelLoader;
class Loading;

namespace qe {
class Animator;
class AudioSource;
}  // namespace qe

namespace ui {

struct SceneFlowUi {
  startPanel* start = nullptr;     ///< on "<canvas>/startPanel"
  Pause* pause = nullptr;          ///< on "<canvas>/PauseButton"
  qe::GameObject* pausePanel = nullptr;  ///< "<canvas>/PausePanel"
  qe::GameObject* marker = nullptr;      ///< root "GameMode" with gamemode0 or gamemode1
  qe::AudioSource* music = nullptr;      ///< root "GameMusic": the game music
};

/// Adds the flow UI for a board of the given mode (0 or 1; anything else is taken as 0, logged)
/// to canvas. Call inside the board's BuildScope.
SceneFlowUi BuildSceneFlowUi(qe::GameObject* canvas, int mode, MatchLink link);

/// The loading screen over everything on canvas: hidden until its animator's trigger "start",
/// then a full screen with a progress bar that follows `loader` (and `loading` once active).
/// Returns its animator (for LevelLoader::ani).
qe::Animator* BuildLoadingScreen(qe::GameObject* canvas, LevelLoader* loader, Loading** loading = nullptr);

/// Stops the service music and returns to the start screen (the pause panel's home button).
void BackToStart();

}  // namespace ui
