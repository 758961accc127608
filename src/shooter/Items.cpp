#include "shooter/Items.h"

#include <cmath>
#include <vector>

#include "engine/Physics.h"
#include "match/MadeAhead.h"
#include "shooter/BallController.h"

namespace {
// An item's few colliders, in a list made at start-up: taking one allocates nothing.
std::vector<qe::Collider2D*> g_colliders = [] {
  std::vector<qe::Collider2D*> v;
  v.reserve(8);
  return v;
}();

// A taken item goes at the end of the frame; until then its trigger would go on touching the
// ball. Sped up, a frame runs several physics steps, and a ball that the take pushed past the
// stop-dead speed would stop inside the item it just took; on its first straight flight (no
// gravity yet) it would hang there for ever. So the item lets go of everything at once.
void Take(qe::GameObject* item) {
  g_colliders.clear();
  item->GetComponentsInChildren<qe::Collider2D>(g_colliders, true);
  for (qe::Collider2D* c : g_colliders) c->SetEnabled(false);
  item->Destroy();
}

qe::Vec2 RightAxis(const qe::GameObject* obj) {
  float r = obj->rotation() * qe::kDegToRad;
  return {std::cos(r), std::sin(r)};
}
}  // namespace

namespace shooter {

qe::GameObject* SplitBall(const std::string& ballTemplate, qe::GameObject* body, qe::Vec2 axis) {
  qe::GameObject* twin = MadeAhead::Instantiate(ballTemplate, body->parent());
  if (twin) {
    twin->SetPosition(body->position());
    twin->SetRotation(body->rotation());
    if (auto* rb = twin->GetComponent<qe::Rigidbody2D>()) rb->AddForce(axis * -300.0f);
  }
  if (auto* rb = body->GetComponent<qe::Rigidbody2D>()) rb->AddForce(axis * 300.0f);
  return twin;
}

}  // namespace shooter

void BigBall::OnTriggerEnter2D(qe::Collider2D* other) {
  if (!other) return;
  qe::GameObject* body = other->gameObject();
  if (!body->CompareTag("bigball")) {
    qe::Vec2 s = body->localScale();
    body->SetLocalScale({s.x * 1.2f, s.y * 1.2f});
    body->SetTag("bigball");
    Take(gameObject());
    return;
  }
  Take(gameObject());
  body->SetTag("ball");
  body->SetLocalScale({1, 1});
  shooter::SplitBall(ball, body, RightAxis(gameObject()));
}

void GetABall::OnTriggerEnter2D(qe::Collider2D* other) {
  if (!other) return;
  Take(gameObject());
  shooter::SplitBall(ball, other->gameObject(), RightAxis(gameObject()));
}

void Portal::OnTriggerEnter2D(qe::Collider2D* other) {
  if (!other || !portal_b) return;
  qe::GameObject* body = other->gameObject();
  if (!body->CompareTag("ball")) return;
  auto* ball = body->GetComponent<BallController>();
  if (!ball || ball->inPortalFlag) return;
  ball->inPortalFlag = true;
  body->SetPosition(portal_b->position());
}
