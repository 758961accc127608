#include "boss/bossController.h"

#include <algorithm>
#include <climits>
#include <string>

#include "boss/bossSkill.h"
#include "elements/FXManager.h"
#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "match/EnemyController.h"
#include "match/GameState.h"
#include "match/LevelMove.h"
#include "match/MatchServices.h"
#include "upgrades/Lvlup.h"

namespace {

constexpr float kPlayScale = 1.2f;
constexpr float kTopBarRef = 90;  // reference pixels the board's top bar takes

// Adds to an int stored key without wrapping past its largest value: the score bonus doubles
// with every boss, and a long run must not turn the score negative.
void AddSaturating(const char* key, long long amount) {
  long long v = static_cast<long long>(qe::PlayerPrefs::GetInt(key)) + amount;
  qe::PlayerPrefs::SetInt(key, static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)));
}

qe::Label* LabelAt(qe::GameObject* obj) { return obj ? obj->GetComponent<qe::Label>() : nullptr; }
qe::GameObject* FirstChild(qe::GameObject* obj) { return obj && obj->childCount() > 0 ? obj->GetChild(0) : nullptr; }

}  // namespace

// BossHealthBar ----------------------------------------------------------------------------------

void BossHealthBar::SetValue(float v) {
  value_ = std::clamp(v, 0.0f, 1.0f);
  if (!fill) return;
  fill->size.x = width * value_;
  // The fill keeps its left end where the full bar starts.
  fill->gameObject()->SetLocalPosition({-width * (1 - value_) / 2, fill->gameObject()->localPosition().y});
}

// bossController ---------------------------------------------------------------------------------

void bossController::Awake() { ani_ = gameObject()->GetComponent<qe::Animator>(); }

int bossController::RewardCoins(int L) { return L * 100; }

long long bossController::RewardScore(int L) {
  if (L < 1) return 0;
  // Past 2^40 the bonus no longer fits any score key; it is capped where it is written.
  return (1LL << std::min(L - 1, 40)) * 10000;
}

void bossController::setHealth(float h) {
  nowhealth = maxhealth = h;
  match::WriteNumber(health, h);
  if (slider) slider->SetValue(1);
}

void bossController::beHit(float damage) {
  // Several balls can land in the same physics step as the killing hit; the boss pays once.
  if (dead_) return;
  nowhealth -= damage;
  if (slider) slider->SetValue(maxhealth > 0 ? nowhealth / maxhealth : 0);
  match::WriteNumber(health, nowhealth);
  if (nowhealth <= 0) {
    Death();
    return;
  }
  if (nowhealth < maxhealth / 2) {
    if (ani_) ani_->SetTrigger("move");
    if (qe::GameObject* level = qe::World::Get().FindWithTag("level"))
      if (auto* lm = level->GetComponent<LevelMove>()) lm->strongBoss = true;
  }
}

void bossController::bossMUsic() {
  if (auto* s = bossSkill::Instance.get()) s->PlayBossMusic();
}

void bossController::Death() {
  dead_ = true;
  const qe::Vec2 at = gameObject()->position();
  elements::SpawnEffect("FX/StormExplosion", at);

  int L = 0;
  if (qe::GameObject* level = qe::World::Get().FindWithTag("level")) {
    if (auto* lm = level->GetComponent<LevelMove>()) {
      lm->bossLiveFlag = false;
      lm->strongBoss = false;
      ++lm->bossKills;
      L = lm->bossLvl;
    }
  }
  if (L < 1) qe::Log::Warn("boss: died with no board to count it; no reward");

  if (qe::Time::timeScale > 2) qe::Time::timeScale = kPlayScale;  // the speed-up ends with the boss
  elements::SpawnEffect("FX/ConfettiExplosion", at);

  // The reward banner, on the canvas where the boss stood.
  if (qe::GameObject* canvas = qe::World::Get().FindWithTag("canvas")) {
    if (qe::GameObject* banner = qe::Resources::Instantiate("FX/getcoin", canvas)) {
      auto* rt = banner->GetComponent<qe::RectTransform>();
      auto* c = canvas->GetComponent<qe::Canvas>();
      if (rt) {
        const float k = c ? c->ScaleFactor() : 1.0f;
        const qe::Vec2 screen = qe::Camera::WorldToScreen(at);
        rt->anchorMin = rt->anchorMax = {0, 0};
        const qe::Vec2 ref{screen.x / k, (qe::Camera::viewHeight - screen.y) / k};
        const qe::Vec2 size = rt->sizeDelta;
        // Where the boss stood, but wholly on screen and clear of the top bar.
        const float w = qe::Camera::viewWidth / k, h = qe::Camera::viewHeight / k;
        rt->anchoredPosition = {std::clamp(ref.x, size.x / 2, std::max(size.x / 2, w - size.x / 2)),
                                std::clamp(ref.y, size.y / 2, std::max(size.y / 2, h - kTopBarRef - size.y))};
      }
      qe::GameObject* coins = FirstChild(FirstChild(banner));
      qe::GameObject* score = FirstChild(FirstChild(coins));
      if (auto* t = LabelAt(coins)) t->SetText(std::to_string(RewardCoins(L)));
      if (auto* t = LabelAt(score)) t->SetText(std::to_string(RewardScore(L)));
    }
  }

  if (L >= 1) {
    AddSaturating("coinCount", RewardCoins(L));
    AddSaturating("fenshu", RewardScore(L));
  }

  if (gameState* gs = gameState::Instance.get(); gs && gs->coinBurst) gs->coinBurst->Play(10, at);
  match::PlaySound("获取金币后提示音");

  if (auto* s = bossSkill::Instance.get()) s->EndBossMusic();
  if (Lvlup* up = Lvlup::Instance.get()) up->killBoss();  // the next turn end opens a card draw
  gameObject()->Destroy();
}

// bossStart --------------------------------------------------------------------------------------

void bossStart::OnTriggerEnter2D(qe::Collider2D* other) {
  if (!other || !other->gameObject()->CompareTag("Enemy")) return;
  qe::GameObject* enemy = other->gameObject()->parent();
  auto* ec = enemy ? enemy->GetComponent<EnemyController>() : nullptr;
  if (!ec || !ec->v) return;
  static const std::string kZero = "0";  // not a literal: g++ 12 -O3 warns falsely on short literal copies
  ec->v->SetText(kZero);
  ec->colorChange();
}

// bosstip ----------------------------------------------------------------------------------------

void bosstip::yincang() { gameObject()->SetActive(false); }
