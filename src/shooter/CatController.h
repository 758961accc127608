#pragma once
// The launcher character: walks along the bottom with the horizontal axis, jumps on Space and,
// on a click, throws a slash toward the pointer that cuts through the enemies it passes.
#include "engine/Object.h"

namespace qe {
class Animator;
class SpriteRenderer;
class Rigidbody2D;
}  // namespace qe
class Aim;

class catController : public qe::Component {
 public:
  qe::Animator* ani = nullptr;   ///< taken when the match starts
  float attackFlagTime = 0.1f;   ///< slash cooldown
  float attackTime = 0;          ///< time since the last slash
  qe::ObjectRef level;           ///< carries LevelCreate (the row counter sets the damage)
  float angle = 0;               ///< degrees
  int damage = 10;               ///< replaced at every slash
  float speed = 5;               ///< walk speed
  /// The launcher, looked up on first use.
  ::Aim* aim();

  void Start() override;
  void Update() override;

 private:
  void Face(bool left);
  ::Aim* aim_ = nullptr;
  qe::SpriteRenderer* sprite_ = nullptr;
  qe::Rigidbody2D* body_ = nullptr;
};

/// The slash: travels toward the point it was aimed at and hurts every enemy it touches.
class catSlash : public qe::Component {
 public:
  float speed = 1;
  int damage = 10;
  void Update() override;
  void OnTriggerEnter2D(qe::Collider2D* other) override;
};
