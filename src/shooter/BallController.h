#pragma once
// What a ball does on each contact: damage and score on enemies, gravity after the first
// contact, nudges that free a stuck ball, the named trigger zones that steer it and bring it
// home, and (mode 1) the wall clone. Balls fly on layer 7 after launch, 8 after their first
// contact and 9 once home.
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {
class Rigidbody2D;
}
struct ballBasicInfo;

enum class BallState { move = 0, wait = 1, ok = 2 };

namespace shooter {
constexpr int kLayerLaunched = 7;
constexpr int kLayerFlying = 8;
constexpr int kLayerHome = 9;
/// Score a ball contact adds at score s: 3 below 100, 2 below 500, 1 up to 999 999, then 0.
int ContactScore(int s);
}  // namespace shooter

class BallController;
namespace shooter {
/// An empty list with room for a grown volley: kept at namespace scope by code that gathers the
/// balls at a boundary (the save, the dump), so even a match's first one allocates nothing.
std::vector<BallController*> RoomForBalls();
}  // namespace shooter

class BallController : public qe::Component {
 public:
  ballBasicInfo* info = nullptr;     ///< "BallData/ballData"
  qe::Rigidbody2D* rg2d = nullptr;   ///< this ball's body
  qe::Vec2 force;                    ///< last steering direction a zone applied
  float speed = 50;                  ///< force unit of every push
  BallState state = BallState::move;
  float gravity = 5;                 ///< gravity scale after the first contact
  float flagTime = 1;                ///< time left before a lasting contact is nudged
  bool getACloneBallFlag = false;    ///< already made a wall clone on this trip
  bool inPortalFlag = false;         ///< already went through the portal on this trip
  bool isOn = true;                  ///< the next enemy contact deals damage

  void Awake() override;
  void Update() override;
  void OnCollisionEnter2D(const qe::Collision2D& c) override;
  void OnCollisionStay2D(const qe::Collision2D& c) override;
  void OnCollisionExit2D(const qe::Collision2D& c) override;
  void OnTriggerEnter2D(qe::Collider2D* zone) override;
  void OnTriggerStay2D(qe::Collider2D* zone) override;

  /// The large random push, on the given body.
  void addRandomForce(qe::Rigidbody2D* body);
  /// The small random push, on this ball.
  void addRandomForce();

 private:
  void Push(qe::Rigidbody2D* body, qe::Vec2 dir, float amount);
  void Fall();  // layer 8 and gravity: what every first contact does
};

/// On clone balls: they never come home; the bottom wall takes them back to their pool.
class ballClone : public qe::Component {
 public:
  void OnTriggerStay2D(qe::Collider2D* zone) override;
};
