/*
 * Wraps the board's launcher and match state in small closures, hands them to BuildSceneFlowUi and
 * then moves the resulting pause button into the bar that holds the match state.
 */
#include "ui/BoardFlow.h"

#include "engine/Log.h"
#include "engine/UI.h"
#include "match/GameState.h"
#include "shooter/Aim.h"
#include "ui/FlowWidgets.h"
#include "ui/Pause.h"

namespace ui {

SceneFlowUi BuildBoardFlowUi(int mode, Aim* aim, gameState* state) {
  if (!aim || !state) qe::Log::Error("BuildBoardFlowUi: the board has no launcher or match state; aiming is not held");
  MatchLink link;
  // The closures hold references, not raw pointers, and test them on every call, so they do
  // nothing once the object is gone.
  qe::Ref<Aim> a(aim);
  qe::Ref<gameState> g(state);
  link.setStopAim = [a](bool stop) {
    if (auto* p = a.get()) p->stopAim = stop;
  };
  link.levelState = [g] {
    auto* p = g.get();
    // Without a match state the level reads as paused.
    return p ? static_cast<int>(p->levelState) : kLevelPause;
  };
  link.setLevelState = [g](int s) {
    if (auto* p = g.get()) p->levelState = static_cast<LevelState>(s);
  };
  qe::GameObject* canvas = nullptr;
  // The walk goes on to the root without stopping, so the outermost canvas wins when canvases are
  // nested.
  for (qe::GameObject* o = state ? state->gameObject() : nullptr; o; o = o->parent())
    if (o->GetComponent<qe::Canvas>()) canvas = o;
  SceneFlowUi ui = BuildSceneFlowUi(canvas, mode, std::move(link));
  // The top bar has room between the rewards on the left and the score in the middle.
  qe::GameObject* bar = state ? state->gameObject()->parent() : nullptr;
  if (ui.pause && bar) {
    qe::GameObject* button = ui.pause->gameObject();
    button->SetParent(bar, false);
    widgets::Place(button, {0, 0.5f}, {178, 0}, {52, 52});
  }
  return ui;
}

}  // namespace ui
