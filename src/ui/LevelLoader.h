#pragma once
// Scene loaders: LevelLoader behind the two mode buttons of the start screen, and Loading on a
// loading screen that brings up the mode-1 board. LoadingBar shows the progress of either.
#include <memory>

#include "engine/Object.h"

namespace qe {
class Animator;
struct AsyncOperation;
class Image;
class Text;
}  // namespace qe

/// Build indexes of the scenes the flow moves between.
constexpr int kStartSceneIndex = 0;
constexpr int kMode0SceneIndex = 1;
constexpr int kMode1SceneIndex = 2;

class LevelLoader : public qe::Component {
 public:
  /// Plays the scene-leaving transition (trigger "start").
  qe::Animator* ani = nullptr;
  /// The load under way (null before the first press).
  std::shared_ptr<qe::AsyncOperation> operation;

  /// Stores "gamemode" = 0 and loads scene 1.
  void startGameMode0();
  /// Stores "gamemode" = 1 and loads scene 2.
  void startGameMode1();
  /// True from a mode press until the scene switches; further presses are ignored meanwhile.
  bool loading() const { return loading_; }

 private:
  void Begin(int mode, int scene);
  qe::Routine LoadLevel(int scene);
  bool loading_ = false;
};

/// When it becomes active it loads scene 2 asynchronously with activation held back, logs the
/// progress once a frame (" progress = 0.3") while it is below 0.9, then allows activation.
class Loading : public qe::Component {
 public:
  std::shared_ptr<qe::AsyncOperation> operation;
  void OnEnable() override;

 private:
  qe::Routine LoadScene();
};

/// Fills `fill` (horizontally) with the progress of the LevelLoader or Loading it watches and
/// writes the percentage into `percent` (either may be null).
class LoadingBar : public qe::Component {
 public:
  qe::Ref<LevelLoader> loader;
  qe::Ref<Loading> loading;
  qe::Image* fill = nullptr;
  qe::Text* percent = nullptr;
  void LateUpdate() override;

 private:
  int shown_ = -1;
};
