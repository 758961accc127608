#pragma once
// What the flow components need of the match, handed in by the board builder: the launcher's
// `stopAim` and the match state's `levelState`. Kept as calls so the flow UI can be built on any
// board (and on a small test board) without knowing the launcher's and match state's types.
#include <functional>
#include <memory>

namespace ui {

/// `LevelState` of the match state as its integer: life 0, pause 1, die 2.
constexpr int kLevelLife = 0;
constexpr int kLevelPause = 1;
constexpr int kLevelDie = 2;

struct MatchLink {
  /// Sets `stopAim` of the launcher.
  std::function<void(bool)> setStopAim;
  /// Reads and writes `levelState` of the match state.
  std::function<int()> levelState;
  std::function<void(int)> setLevelState;

  void SetStopAim(bool stop) const {
    if (setStopAim) setStopAim(stop);
  }
  /// `pause` when no match state is linked: a board without one never counts as started.
  int LevelState() const { return levelState ? levelState() : kLevelPause; }
  void SetLevelState(int state) const {
    if (setLevelState) setLevelState(state);
  }
};

using MatchLinkPtr = std::shared_ptr<const MatchLink>;

}  // namespace ui
