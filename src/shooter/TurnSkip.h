#pragma once
// "跳过" / "Skip": once every ball of the volley has left the launcher, the rest of the turn can
// be resolved without watching it. Nothing of the simulation changes: the frame loop keeps
// running the same frames with the same lengths, it only stops drawing and waiting for the
// display while Skipping() is true, and the board is drawn again as the turn ends.
#include "engine/Math.h"
#include "engine/Object.h"

class LevelMove;
class Aim;

class TurnSkip : public qe::Component {
 public:
  static inline qe::Ref<TurnSkip> Instance;

  qe::ObjectRef button;  ///< the control; shown while a fully launched volley flies
  qe::Ref<LevelMove> board;
  qe::Ref<Aim> aim;

  /// True from the press until the turn ends (or the game is held, or the run is lost).
  static bool Skipping();
  /// The control's action.
  void Skip();

  void Awake() override;
  void OnDestroy() override;
  void Update() override;
  void LateUpdate() override;

 private:
  bool Offered() const;
  bool skipping_ = false;
};

namespace shooter {
/// Builds the control under ui (a 540 x 960 reference column) at reference point at.
TurnSkip* BuildTurnSkip(qe::GameObject* ui, qe::Vec2 at, LevelMove* board, Aim* aim);
}  // namespace shooter
