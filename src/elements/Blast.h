#pragma once
// The area blast every explosive effect shares (death bomb, fire explosion, ice and water
// balls): every collider in a circle, walked in the order the physics query returns them. The
// walk ends at the first collider whose object has no parent; enemies are hit through the hit
// protocol, the boss (when the blast reaches it) through its own hit.
#include <vector>

#include "engine/Math.h"

namespace qe {
class Collider2D;
class GameObject;
}  // namespace qe

namespace elements {

struct BlastSpec {
  float radius = 0;
  int damage = 0;         ///< taken from each enemy's number (it may go below zero)
  int score = 0;          ///< added to "fenshu" per enemy
  int stat = -1;          ///< statistics kind that gets min(health, damage) per enemy; -1 none
  bool hitsBoss = false;  ///< the boss takes `damage` and the same kind gets `damage`
};
void Blast(qe::Vec2 at, const BlastSpec& spec);

/// Hits one enemy (the parent of a collider tagged "Enemy") through the hit protocol and pays
/// the score; returns the number it had before. Null or non-enemy: 0, nothing done.
int HitEnemy(qe::GameObject* enemy, int damage, int score);
/// Writes 0 into the enemy's number and refreshes it, which kills it; false when it is not an
/// enemy on the board.
bool KillEnemy(qe::GameObject* enemy);
/// The enemy's number as its label reads.
int EnemyHealth(qe::GameObject* enemy);
/// Hits the boss whose body is `body` (tag "boss") through its beHit; anything else: nothing.
void HitBoss(qe::GameObject* body, int damage);
/// Adds to the stored score.
void AddScore(int amount);

/// Overlap results without a new vector per blast: nested blasts get lists of their own.
class ScratchColliders {
 public:
  ScratchColliders();
  ~ScratchColliders();
  ScratchColliders(const ScratchColliders&) = delete;
  ScratchColliders& operator=(const ScratchColliders&) = delete;
  std::vector<qe::Collider2D*>& list() { return *list_; }

 private:
  std::vector<qe::Collider2D*>* list_;
};

}  // namespace elements
