#pragma once
// Where the upgrades reach the effect pools, the death bomb and the tools. Kept in one place so
// the cards whose effect is not in the game yet stay out of the draw (lvlupPanel's pools read
// CardWaitingOnEffect) instead of doing nothing when taken.
#include "engine/Math.h"

namespace qe {
class GameObject;
}

namespace upgrades {

/// A clone ball from the meteor shower's pool at a world point, or null.
qe::GameObject* TakeMeteorBall(qe::Vec2 at);
/// A wall-assist clone ball at a world point, or null.
qe::GameObject* TakeWallClone(qe::Vec2 at);
/// Starts a death bomb at a world point (it reads its damage when it goes off).
void StartDeathBomb(qe::Vec2 at);

/// Cards of the regular draw (ids 1..23) and of the rare draw (ids 1..9) whose effect needs a
/// piece the game does not have yet; they are left out of the pools.
bool RegularCardWaitingOnEffect(int id);
bool RareCardWaitingOnEffect(int id);

}  // namespace upgrades
