#include "upgrades/EffectLinks.h"

#include <algorithm>
#include <iterator>

namespace upgrades {
namespace {

// Cards waiting on effects: their grant needs a piece that is not in the game yet, so they are
// kept out of the draws rather than offered and then doing nothing. Each line says what it
// waits for; a card comes back by leaving this list.
constexpr int kRegularWaiting[] = {
    2,                           // 流星来袭: the clone-ball pool the shower drops
    3, 17, 18,                   // 狙击, 爆破, 死神之镰: the hammer, bomb and laser tools
    6, 7, 8, 9, 10, 11, 12, 13, 14,  // fire, poison and lightning balls
    20,                          // 墙体助力: the wall-assist clone-ball pool
    22,                          // 死亡轰炸: the death bomb
};
constexpr int kRareWaiting[] = {
    2, 4, 5, 6,  // 元素觉醒, 火球强化, 毒球强化, 电球强化: the elemental balls
    3,           // 道具配送: the bomb and laser tools
};

template <size_t N>
bool In(const int (&list)[N], int id) {
  return std::find(std::begin(list), std::end(list), id) != std::end(list);
}

}  // namespace

qe::GameObject* TakeMeteorBall(qe::Vec2) { return nullptr; }
qe::GameObject* TakeWallClone(qe::Vec2) { return nullptr; }
void StartDeathBomb(qe::Vec2) {}

bool RegularCardWaitingOnEffect(int id) { return In(kRegularWaiting, id); }
bool RareCardWaitingOnEffect(int id) { return In(kRareWaiting, id); }

}  // namespace upgrades
