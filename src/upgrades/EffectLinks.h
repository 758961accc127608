#pragma once
// Where the upgrades reach the effect pools, and the one list of cards still waiting on their
// effect: such a card stays out of the draws (lvlupPanel's pools read it) instead of doing
// nothing when taken.
#include "engine/Math.h"

namespace qe {
class GameObject;
}

namespace upgrades {

/// A clone ball from the meteor shower's pool at a world point, or null.
qe::GameObject* TakeMeteorBall(qe::Vec2 at);
/// A wall-assist clone ball at a world point, or null.
qe::GameObject* TakeWallClone(qe::Vec2 at);

/// Cards of the regular draw (ids 1..23) and of the rare draw (ids 1..9) whose effect needs a
/// piece the game does not have yet; they are left out of the pools.
bool RegularCardWaitingOnEffect(int id);
bool RareCardWaitingOnEffect(int id);

}  // namespace upgrades
