#pragma once
// The launcher at the bottom of the board. While every ball is home and nothing blocks it, the
// held pointer aims (the aim line follows it, the barrel turns, the marker grows with distance);
// releasing fires the volley, one ball every 0.2 s of game time, and marks the turn as started.
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {
class LineRenderer;
}
class BallController;
class LevelMove;

class Aim : public qe::Component {
 public:
  static inline qe::Ref<Aim> Instance;

  qe::ObjectRef levelup;                 ///< carries LevelMove
  qe::ObjectRef balls;                   ///< the player's ball container
  std::vector<qe::Ref<BallController>> allBall;  ///< the active balls under `balls`, re-read while aiming
  qe::LineRenderer* aimLine = nullptr;   ///< on this object; point 0 set by the scene, point 1 follows the aim
  float shootSpeed = 3.5f;               ///< launch force factor
  bool stopAim = true;                   ///< blocks aiming
  bool launching = false;                ///< the volley is still leaving the launcher
  bool toolHeld = false;                 ///< a tool (hammer, bomb, laser) is held: its release is not a shot
  qe::ObjectRef jiasu, jiasuImage;       ///< the speed-up button and its picture
  qe::ObjectRef paoguan;                 ///< the barrel
  qe::ObjectRef paokou;                  ///< the muzzle; balls start here
  qe::ObjectRef aimLineObj;              ///< the aim marker

  /// Clamps of the aim point.
  static constexpr float kMaxX = 15, kMaxY = 10;

  void Awake() override;
  void OnDestroy() override;
  void Update() override;

  /// Ready: no press on the UI, not blocked, every ball home.
  bool Homing() const;
  /// The aim step: follow the held pointer, fire on release.
  void AimLaunch();
  /// The aim point for a pointer at world point p: x within ±15, y at most 10.
  static qe::Vec2 ClampAim(qe::Vec2 p);
  /// The marker's scale for an aim distance d, or false when d ≤ 3 leaves it as it was.
  static bool MarkerScale(float d, float* scale);

 private:
  qe::Routine LineLaunch(qe::Vec2 muzzle);
  qe::Routine Jiasu();
  LevelMove* levelMove() const;
  std::vector<BallController*> scratch_;
  std::vector<qe::Ref<BallController>> volley_;  // the volley leaving, kept between turns
};
