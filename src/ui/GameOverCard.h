#pragma once
// The end of a match, told to the player: the game-over card fills in the score, the best of
// the mode and the turn reached the moment the failure panel shows, and keeps the best in a
// stored key of the game's own ("bestScore" + mode). The leaderboard's own best
// ("MaxFenshu" + mode) is shown when it is higher, so the card never shows a lower best than
// the leaderboard does. playAgain() starts the same mode afresh.
#include <string>

#include "engine/Object.h"

namespace qe {
class Animator;
class Text;
}  // namespace qe

class LevelCreate;

class GameOverCard : public qe::Component {
 public:
  qe::Animator* panel = nullptr;  ///< the failure panel's animator; bool "pause" = shown
  LevelCreate* rows = nullptr;    ///< its row counter is the turn reached
  qe::Text* score = nullptr;
  qe::Text* best = nullptr;
  qe::Text* turn = nullptr;
  int mode = 0;
  int boardScene = 1;  ///< the scene this mode's board is
  /// The stored key of the best score of a mode.
  static std::string BestKey(int mode);
  /// Writes the score, best and turn into the card and stores a new best.
  void Fill();
  /// Loads this mode's board again (time and music as at a fresh start).
  void playAgain();
  void Update() override;

 private:
  bool shown_ = false;
};
