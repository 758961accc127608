/*
 * Decides what fills a new row and keeps the score label and the stored sound timer up to date.
 * LevelMove::CreateLevel takes one guaranteed enemy from CreateEnemy and asks PaneFactory about
 * the other slots; that goes through PaneManage to CreateEnemy or CreateItem, and the caller
 * places the piece. lvlCount, which LevelMove advances, sets how large the enemies' numbers are.
 * Start resets the stored score that Update shows.
 */
#include "match/LevelCreate.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "match/EnemyPool.h"
#include "match/EnemyController.h"
#include "match/GameState.h"
#include "match/MadeAhead.h"

namespace {

int MatchMode() {
  if (gameState* gs = gameState::Instance.get()) return gs->gamemode;
  return qe::PlayerPrefs::GetInt("gamemode");
}

// The table in 64 bits, clamped back to int: a long match never wraps into negative numbers.
int ClampInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

}  // namespace

// The upper bound is exclusive: at row 5 mode 0 gives 10 and 20, so numbers 10 to 19, and mode 1
// gives 10 to 21. Where both bounds are equal the number is fixed, as at row 30 in mode 0, which
// gives 80. Any mode other than 1 uses the first table.
void LevelCreate::HealthRange(int L, int mode, int* lo, int* hi) {
  long long l = L, a, b;
  if (mode != 1) {
    if (l <= 2) a = 2, b = 5;
    else if (l <= 9) a = l + 5, b = 2 * l + 10;
    else if (l <= 19) a = 2 * l + 10, b = 2 * l + 20;
    else if (l <= 49) a = b = 2 * l + 20;
    else if (l <= 79) a = 2 * l + 30, b = 3 * l + 30;
    else if (l <= 119) a = 3 * l + 40, b = 4 * l + 40;
    else if (l <= 149) a = b = 4 * l + 50;
    else a = 4 * l + 80, b = 5 * l + 90;
  } else {
    if (l <= 2) a = 2, b = 5;
    else if (l <= 9) a = l + 5, b = 2 * l + 12;
    else if (l <= 19) a = 2 * l + 10, b = 3 * l + 10;
    else if (l <= 49) a = 3 * l + 20, b = 4 * l + 20;
    else if (l <= 79) a = 7 * l + 30, b = 8 * l + 30;
    else if (l <= 119) a = 10 * l + 40, b = 11 * l + 40;
    else if (l <= 149) a = 13 * l + 50, b = 14 * l + 50;
    else a = 15 * l + 80, b = 16 * l + 90;
  }
  *lo = ClampInt(a);
  *hi = ClampInt(b);
}

// Defined here because the header only declares MadeAhead, and the unique_ptr members need the
// complete type to destroy it.
LevelCreate::LevelCreate() = default;
LevelCreate::~LevelCreate() = default;

void LevelCreate::Start() {
  qe::PlayerPrefs::SetInt("fenshu", 0);
  qe::PlayerPrefs::SetFloat("audioTime", 0.0f);
  qe::PlayerPrefs::SetFloat("audioFlagTime", 0.1f);
  MakeAhead();
}

void LevelCreate::MakeAhead() {
  // Only mode 0 puts items in its rows. About one row in two brings one, and every pickup adds
  // a ball: this lasts a long match (past it, they are made when needed).
  if (MatchMode() == 1 || Items.empty()) return;
  constexpr int kItemsAhead = 32, kBallsAhead = 48;
  qe::GameObject* holder = nullptr;
  {
    qe::GameObject::IdsAside ids;
    holder = qe::GameObject::Create("aside");
    holder->SetActive(false);
  }
  for (const std::string& path : Items) {
    // A template that already has its copies is passed over, so no second batch is made for it.
    if (MadeAhead::Of(path)) continue;
    ahead_.push_back(std::make_unique<MadeAhead>(path));
    ahead_.back()->Make(kItemsAhead, holder);
  }
  if (!ball.empty() && !MadeAhead::Of(ball)) {
    ahead_.push_back(std::make_unique<MadeAhead>(ball));
    ahead_.back()->Make(kBallsAhead, holder);
  }
}

void LevelCreate::Update() {
  int s = qe::PlayerPrefs::GetInt("fenshu");
  if (score && s != shownScore_) {
    shownScore_ = s;
    score->SetText(std::to_string(s));
  }
  float t = qe::PlayerPrefs::GetFloat("audioTime");
  // Counts down in game time and stops once below zero, so the stored value does not keep falling
  // between sounds.
  if (t >= 0) qe::PlayerPrefs::SetFloat("audioTime", t - qe::Time::deltaTime);
}

qe::GameObject* LevelCreate::CreateEnemy() {
  EnemyPool* pool = EnemyPool::Instance.get();
  if (!pool) {
    qe::Log::Error("LevelCreate: no EnemyPool in this scene; no enemy made");
    return nullptr;
  }
  int shape = qe::Random::Range(0, 4);
  qe::GameObject* e = pool->GetEnemy(shape);
  if (!e) return nullptr;
  // The name is the way back: EnemyPool::PoolOfName reads it to choose the pool, and any name but
  // "0", "1" or "2" goes to pool 3.
  e->SetName(std::to_string(shape));
  if (auto* body = e->Find("body")) body->SetLocalRotation(static_cast<float>(qe::Random::Range(0, 90)));
  int lo, hi;
  HealthRange(lvlCount, MatchMode(), &lo, &hi);
  int h = qe::Random::Range(lo, hi);
  if (auto* hp = e->Find("health"))
    if (auto* label = hp->GetComponent<qe::Label>()) label->SetText(std::to_string(h));
  return e;
}

qe::GameObject* LevelCreate::PaneFactory() {
  // Draws 0 to 3 and fills the slot on 2 or 3. Together with PaneManage, a mode 0 slot gets an
  // enemy 40% of the time, an item 10% and nothing 50%.
  int r = qe::Random::Range(0, 4);
  if (r > 1) return PaneManage();
  return nullptr;
}

qe::GameObject* LevelCreate::PaneManage() {
  int r = qe::Random::Range(0, 10);
  if (r < 8 || qe::PlayerPrefs::GetInt("gamemode") == 1) return CreateEnemy();
  return CreateItem();
}

qe::GameObject* LevelCreate::CreateItem() {
  // With no templates the slot simply stays empty, since CreateLevel skips a null piece.
  if (Items.empty()) return nullptr;
  const std::string& path = Items[qe::Random::Range(0, static_cast<int>(Items.size()))];
  return MadeAhead::Instantiate(path, nullptr);
}

void LevelCreate::jiasu() {
  // An absolute value, not a factor on the normal 1.2; LevelMove::LevelGetUp sets the normal speed
  // again at the next row advance.
  qe::Time::timeScale = 3.0f;
  // Longer because the countdown runs on the faster clock: 0.35 s of game time at triple speed
  // lasts about 0.12 real seconds.
  qe::PlayerPrefs::SetFloat("audioFlagTime", 0.35f);
}

void LevelCreate::addBall() {
  if (ball.empty()) return;
  // A ball outside the container would never be launched: it joins the volley.
  qe::GameObject* container = qe::World::Get().FindWithTag("balls");
  qe::Vec2 at = spawnPos ? spawnPos->position() : gameObject()->position();
  qe::Resources::Instantiate(ball, at, container);
}
