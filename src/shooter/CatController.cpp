/*
 * Moves the character from player input and lets it throw slashes that fly on their own. Each
 * frame handles walking, then jumping, then the slash, whose cooldown can end the update early. A
 * slash gets its rotation and damage once, at creation; from then on catSlash moves it and applies
 * the hits.
 */
#include "shooter/CatController.h"

#include <algorithm>
#include <cmath>

#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "match/EnemyController.h"
#include "match/LevelCreate.h"
#include "match/MatchServices.h"
#include "shooter/Aim.h"

::Aim* catController::aim() {
  if (!aim_) aim_ = qe::World::Get().FindObjectOfType<::Aim>();
  return aim_;
}

void catController::Start() {
  ani = gameObject()->GetComponent<qe::Animator>();
  sprite_ = gameObject()->GetComponentInChildren<qe::SpriteRenderer>(true);
  body_ = gameObject()->GetComponent<qe::Rigidbody2D>();
}

void catController::Face(bool left) {
  if (sprite_) sprite_->flipX = left;
}

void catController::Update() {
  const float dt = qe::Time::deltaTime;
  // Walk.
  float h = qe::Input::GetAxis("Horizontal");
  if (h < -0.1f) Face(true);
  if (h > 0.1f) Face(false);
  if (ani) ani->SetFloat("Horizontal", std::fabs(h));
  qe::Vec2 p = gameObject()->position();
  gameObject()->SetPosition({p.x + h * speed * dt, p.y});

  // Jump.
  if (qe::Input::GetKeyDown(qe::Key::Space)) {
    if (ani) ani->SetTrigger("jump");
    if (body_) body_->AddForce({0, 1000});
  }

  // Slash.
  if (attackTime < attackFlagTime) {
    attackTime += dt;
    // Clicks during the cooldown are dropped, not queued. The frame that completes it returns too,
    // so the next slash can start one frame later at the earliest.
    return;
  }
  if (!qe::Input::GetMouseButtonDown(0)) return;
  attackTime = 0;
  qe::Vec2 at = gameObject()->position();
  qe::Vec2 t = qe::Camera::ScreenToWorld(qe::Input::mousePosition());
  qe::Vec2 u = (t - at).Normalized();
  qe::GameObject* slash = qe::Resources::Instantiate("FX/catSlash", at + u * 2.0f);
  // Angle between the direction to t and straight down, negative to the left.
  qe::Vec2 d = t - at;
  // Straight down gives 0, level right 90, straight up 180; the branch below makes level left -90.
  // The clamp keeps rounding from pushing acos out of its domain, and a zero distance skips the
  // division.
  angle = d.SqrLength() > 0 ? std::acos(std::clamp(-d.y / d.Length(), -1.0f, 1.0f)) * qe::kRadToDeg : 0;
  if (t.x < at.x) {
    angle = -angle;
    Face(true);
  } else {
    Face(false);
  }
  // Without a LevelCreate the previous damage stays, 10 at first.
  if (level)
    if (auto* lc = level->GetComponent<LevelCreate>()) damage = lc->lvlCount;
  if (slash) {
    slash->SetRotation(angle);
    if (auto* s = slash->GetComponent<catSlash>()) s->damage = damage;
  }
  if (ani) ani->SetTrigger("attack");
  match::PlaySound("catAttack");
}

void catSlash::Update() {
  // Its own up axis points away from the target: it travels down that axis.
  float r = gameObject()->rotation() * qe::kDegToRad;
  // At rotation 90 this is (-1, 0), so moving against it carries the slash right, matching the
  // angle set for a pointer on the right.
  qe::Vec2 up{-std::sin(r), std::cos(r)};
  gameObject()->Translate(up * (-qe::Time::deltaTime * speed));
}

void catSlash::OnTriggerEnter2D(qe::Collider2D* other) {
  if (!other || !other->gameObject()->CompareTag("Enemy")) return;
  match::HitEnemy(other->gameObject()->parent(), damage);
  // The score rises by the full damage here, not by the ContactScore steps.
  qe::PlayerPrefs::SetInt("fenshu", qe::PlayerPrefs::GetInt("fenshu") + damage);
}
