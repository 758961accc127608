#include "app/Grower.h"

#include <cmath>

#include "app/MatchWatch.h"
#include "engine/Physics.h"
#include "engine/Resources.h"
#include "match/EnemyController.h"
#include "match/EnemyPool.h"
#include "match/LevelCreate.h"
#include "match/LevelMove.h"
#include "scenes/BoardScene.h"
#include "shooter/BallController.h"

namespace app {

namespace {
// The number every enemy of the grown board is topped up to between turns. Full rows of turned
// shapes leave no gap a ball fits through, and bounces keep a ball's speed, so a ball shut in
// between two full rows only gets out by killing its way through: the number must let it.
constexpr double kStrongEnemy = 20;
}  // namespace

void Grower::Frame(const MatchWatch& watch) {
  if (watch.turns() < 1) return;
  if (watch.turnOpen()) TurnStarted(watch.board(), watch.balls());
  else BetweenTurns(watch.board());
}

void Grower::BetweenTurns(LevelMove* board) {
  for (auto& b : extra_)
    if (b) b->Destroy();
  extra_.clear();
  launched_ = false;
  if (!board || board->startflag == 0 || board->lineList.size() < 3) return;
  EnemyPool* pool = EnemyPool::Instance.get();
  for (size_t r = 0; r < board->lineList.size(); ++r) {
    qe::GameObject* row = board->lineList[r];
    for (size_t s = 0; s < row->childCount(); ++s) {
      qe::GameObject* slot = row->GetChild(s);
      if (slot->destroyPending()) continue;
      qe::GameObject* enemy = nullptr;
      bool taken = false;
      for (size_t c = 0; c < slot->childCount(); ++c) {
        qe::GameObject* piece = slot->GetChild(c);
        if (!piece->activeInHierarchy() || piece->destroyPending()) continue;
        taken = true;
        if (piece->GetComponent<EnemyController>()) enemy = piece;
      }
      if (r < 2) {
        if (enemy && pool) pool->RecycleEnemy(EnemyPool::PoolOfName(enemy->name()), enemy);
        continue;
      }
      // The top row stays as the game made it: full, it would close a channel under the top wall
      // where a big ball (wider than the gaps between enemies) slides for ever.
      if (!taken && board->levelCreate && r + 1 < board->lineList.size()) {
        enemy = board->levelCreate->CreateEnemy();
        if (!enemy) continue;
        enemy->SetPosition(slot->position());
        enemy->SetParent(slot);
      }
      if (auto* ec = enemy ? enemy->GetComponent<EnemyController>() : nullptr; ec && ec->v) {
        if (match::ReadNumber(ec->v, false) < kStrongEnemy) {
          match::WriteNumber(ec->v, kStrongEnemy);
          ec->colorChange();
        }
      }
    }
  }
}

void Grower::TurnStarted(LevelMove* board, int ballsNow) {
  if (launched_ || !board || !board->balls) return;
  launched_ = true;
  std::uniform_real_distribution<float> x(-13, 13), y(-19, -13), angle(0.35f, 2.79f);
  const float speed = 3.5f * 100 * 0.01f / scenes::board::kBallMass;  // the launcher's, per second
  static constexpr const char* kElemental[] = {"Item/ball_fire", "Item/ball_du", "Item/ball_lighting"};
  for (int i = ballsNow; i < balls_; ++i) {
    const int k = i - ballsNow;
    const char* path = k < elemental_ ? kElemental[k % 3] : "Item/ball";
    qe::GameObject* ball = qe::Resources::Instantiate(path, {x(rng_), y(rng_)}, board->balls.get());
    if (!ball) return;
    ball->SetLayer(shooter::kLayerLaunched);
    if (auto* rb = ball->GetComponent<qe::Rigidbody2D>()) {
      float a = angle(rng_);
      rb->SetGravityScale(0);
      rb->SetVelocity(qe::Vec2{std::cos(a), std::sin(a)} * speed);
    }
    if (auto* bc = ball->GetComponent<BallController>()) bc->state = BallState::move;
    extra_.push_back(ball);
  }
}

}  // namespace app
