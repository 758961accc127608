#pragma once
// Pieces a ball takes from a slot (the big ball and the extra ball, tagged "Stunt") and the
// portal that sends a ball to its exit once per trip. All three are triggers.
#include <string>

#include "engine/Object.h"

/// A ball that enters grows by 1.2 and becomes a big ball; a big ball that enters turns back
/// into a normal ball and splits off a second one.
class BigBall : public qe::Component {
 public:
  std::string ball;  ///< ball template for the split
  void OnTriggerEnter2D(qe::Collider2D* other) override;
};

/// A ball that enters splits off a second ball.
class GetABall : public qe::Component {
 public:
  std::string ball;  ///< ball template
  void OnTriggerEnter2D(qe::Collider2D* other) override;
};

/// Sends a normal ball that enters to portal_b, velocity unchanged, once per trip.
class Portal : public qe::Component {
 public:
  qe::ObjectRef portal_b;  ///< the exit
  void OnTriggerEnter2D(qe::Collider2D* other) override;
};

namespace shooter {
/// A new ball from the template beside `body`, the two pushed apart along `axis` (the item's
/// right axis): the new one by -300, the entering one by +300.
qe::GameObject* SplitBall(const std::string& ballTemplate, qe::GameObject* body, qe::Vec2 axis);
}  // namespace shooter
