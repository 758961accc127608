/*
 * Plays one tool use as a small state machine that Step advances by one stage per call. From Idle,
 * Choose picks a tool in stock and a target, and the tool's button is tapped; the next call
 * presses at the target and the one after releases there. The target stays fixed in at_ between
 * calls, so enemies moving meanwhile do not change the aim.
 */
#include "app/BotTools.h"

#include <string>
#include <vector>

#include "engine/Camera.h"
#include "engine/Diagnostics.h"
#include "engine/Input.h"
#include "engine/Prefs.h"
#include "engine/World.h"
#include "match/EnemyController.h"
#include "match/LevelMove.h"

namespace app {
namespace {

struct Tool {
  const char* key;
  const char* button;
};
// Choose relies on this order: index 1 is aimed as the bomb, the others at the lowest row.
constexpr Tool kTools[] = {{"CZCount", "Canvas/Board UI/tools/ChuiZi"},
                           {"ZDCount", "Canvas/Board UI/tools/ZhaDan"},
                           {"JGCount", "Canvas/Board UI/tools/JiGuang"}};

// The enemies on the board, bottom row first.
std::vector<qe::Vec2> Enemies(LevelMove* board) {
  std::vector<qe::Vec2> out;
  for (qe::GameObject* row : board->lineList)
    for (size_t s = 0; s < row->childCount(); ++s) {
      qe::GameObject* slot = row->GetChild(s);
      for (size_t c = 0; c < slot->childCount(); ++c) {
        qe::GameObject* piece = slot->GetChild(c);
        if (piece->activeInHierarchy() && piece->GetComponent<EnemyController>()) out.push_back(piece->position());
      }
    }
  return out;
}

}  // namespace

bool BotTools::Choose(std::mt19937_64& rng, LevelMove* board) {
  std::vector<int> ready;
  for (int k = 0; k < 3; ++k)
    if (qe::PlayerPrefs::GetInt(kTools[k].key) > 0) ready.push_back(k);
  std::vector<qe::Vec2> enemies = Enemies(board);
  if (ready.empty() || enemies.empty()) return false;
  int k = ready[std::uniform_int_distribution<size_t>(0, ready.size() - 1)(rng)];
  button_ = kTools[k].button;
  if (k == 1) {
    // The bomb: the enemy with the most others within 5 units (its circle reaches their edges).
    size_t best = 0;
    int most = -1;
    for (size_t i = 0; i < enemies.size(); ++i) {
      int n = 0;
      // Each enemy counts itself, which shifts all totals equally. With enemies at x = 0, 4 and 8
      // in one row, the totals are 2, 3 and 2, so the middle one wins; on a tie the earlier, lower
      // one stays.
      for (const qe::Vec2& o : enemies) n += (o - enemies[i]).SqrLength() < 25;
      if (n > most) most = n, best = i;
    }
    at_ = enemies[best];
  } else {
    at_ = enemies.front();  // the lowest row: the hammer's enemy, the laser's band
  }
  return true;
}

bool BotTools::Step(std::mt19937_64& rng, LevelMove* board, int turns) {
  switch (phase_) {
    case Phase::Idle: {
      if (!board || qe::PlayerPrefs::GetInt("gamemode") != 1 || decidedTurn_ == turns) return false;
      // Recorded before the draw, so a turn that declines or finds no button is not tried again on
      // the next frame.
      decidedTurn_ = turns;
      if (std::uniform_real_distribution<double>(0, 1)(rng) >= kUseShare || !Choose(rng, board)) return false;
      qe::GameObject* button = qe::World::Get().Find(button_);
      if (!button || !qe::Diagnostics::Tap(*button)) return false;
      phase_ = Phase::Picked;
      return true;
    }
    case Phase::Picked:
      qe::Input::PointerDown(qe::Camera::WorldToScreen(at_));
      phase_ = Phase::Pressed;
      return true;
    case Phase::Pressed:
      qe::Input::PointerUp(qe::Camera::WorldToScreen(at_));
      phase_ = Phase::Idle;
      ++uses_;
      return true;
  }
  return false;
}

}  // namespace app
