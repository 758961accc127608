#include "upgrades/EffectLinks.h"

#include <algorithm>
#include <array>

#include "elements/FXManager.h"

namespace upgrades {
namespace {

// Cards waiting on effects: a card whose grant needs a piece that is not in the game is listed
// here with what it waits for, and stays out of the draws rather than being offered and then
// doing nothing. Every card's effect is in the game now, so none waits.
constexpr std::array<int, 0> kRegularWaiting{};
constexpr std::array<int, 0> kRareWaiting{};

template <size_t N>
bool In(const std::array<int, N>& list, int id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

qe::GameObject* TakeMeteorBall(qe::Vec2 at) {
  FXManager* pools = FXManager::Instance.get();
  return pools ? pools->GetCloneBall(at.x, at.y) : nullptr;
}

qe::GameObject* TakeWallClone(qe::Vec2 at) {
  FXManager* pools = FXManager::Instance.get();
  return pools ? pools->GetCloneBall2(at.x, at.y) : nullptr;
}

bool RegularCardWaitingOnEffect(int id) { return In(kRegularWaiting, id); }
bool RareCardWaitingOnEffect(int id) { return In(kRareWaiting, id); }

}  // namespace upgrades
