#include "match/EnemyController.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "boss/bossController.h"
#include "elements/enemyExplosion.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/World.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "match/EnemyPool.h"
#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"

namespace match {

bool ParseNumber(std::string_view text, double* out) {
  *out = 0;
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  if (*first == '+') ++first;  // from_chars takes a minus but not a plus
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

double ReadNumber(const qe::Label* label, bool report) {
  if (!label) return 0;
  double n = 0;
  if (!ParseNumber(label->text(), &n) && report)
    qe::Log::Warn("enemy: health label \"" + label->text() + "\" is not a number; it counts as 0");
  return n;
}

void WriteNumber(qe::Label* label, double n) {
  if (!label) return;
  if (std::fabs(n) < 1e15 && n == std::floor(n)) {
    label->SetText(std::to_string(static_cast<long long>(n)));
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", n);
    label->SetText(buf);
  }
}

bool HitEnemy(qe::GameObject* enemy, double damage) {
  if (!enemy) return false;
  auto* ec = enemy->GetComponent<EnemyController>();
  if (!ec || !ec->v) return false;
  WriteNumber(ec->v, ReadNumber(ec->v) - damage);
  ec->colorChange();
  return true;
}

}  // namespace match

// EnemyController --------------------------------------------------------------------------------

void EnemyController::Awake() {
  if (auto* body = gameObject()->Find("body")) sp = body->GetComponent<qe::SpriteRenderer>();
  health = gameObject()->Find("health");
  if (health) v = health->GetComponent<qe::Label>();
  if (!sp || !v) qe::Log::Warn("enemy \"" + gameObject()->name() + "\" lacks its body sprite or health label");
  colorChange();
}

void EnemyController::OnEnable() {
  // The row generator writes the new number in the frame the enemy comes out of its pool.
  StartCoroutine(RefreshNextFrame());
}

qe::Routine EnemyController::RefreshNextFrame() {
  co_await qe::NextFrame();
  colorChange();
}

void EnemyController::OnDestroy() { EnemyDeath(); }

qe::Color EnemyController::TintFor(float h, float* varying) {
  float r, g, b, vary;
  if (h <= 20) {
    r = vary = (20 - h) / 20 * 0.6f + 0.4f, g = 1, b = 0.4f;
  } else if (h <= 40) {
    r = 0.4f, g = 1, b = vary = (h - 20) / 20 * 0.6f + 0.4f;
  } else if (h <= 60) {
    r = 0.4f, g = vary = (60 - h) / 20 * 0.6f + 0.4f, b = 1;
  } else if (h <= 80) {
    r = vary = (h - 60) / 20 * 0.6f + 0.4f, g = 0.4f, b = 1;
  } else if (h <= 100) {
    r = 1, g = 0.4f, b = vary = (100 - h) / 20 * 0.6f + 0.4f;
  } else if (h <= 120) {
    r = 1, g = b = vary = (120 - h) / 20 * 0.4f;
  } else {
    r = 1, g = b = vary = (h - 120) / 2000 * 0.4f;
  }
  if (varying) *varying = vary;
  // Numbers below 0 or far above 2120 leave the table's range; the sprite shows the nearest colour.
  auto c = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
  return {c(r), c(g), c(b), 1};
}

void EnemyController::colorChange() {
  if (!v) return;
  nowHealth = static_cast<float>(match::ReadNumber(v));
  v->fontSize = 8;
  if (nowHealth <= 999) v->fontSize = 10;
  if (nowHealth <= 0) EnemyDeath();  // a dead enemy leaves with nowHealth = 1
  qe::Color tint = TintFor(nowHealth, &value);
  if (sp) sp->color = tint;
}

void EnemyController::Behit(float damage) {
  if (!v) return;
  double n = match::ReadNumber(v) - damage;
  match::WriteNumber(v, n);
  if (n < 1) {
    EnemyDeath();
  } else {
    colorChange();
  }
}

void EnemyController::EnemyDeath() {
  qe::GameObject* self = gameObject();
  if (!self || !v || !self->activeInHierarchy() || match::ReadNumber(v, false) > 0) return;
  if (Lvlup* up = Lvlup::Instance.get(); up && qe::PlayerPrefs::GetInt("gamemode") == 1) {
    // An enemy that turns into a ball leaves a permanent extra ball where it stood.
    const qe::Vec2 at = self->position();
    qe::GameObject* balls = qe::World::Get().FindWithTag("balls");
    if (up->EnemyGetBall()) qe::Resources::Instantiate("Item/ball", at, balls);
    if (up->PaixvGetBall()) qe::Resources::Instantiate("Item/ball", at, balls);
  }
  // The burst, its sound and (mode 1) the kill effects of the upgrades, where the enemy stood.
  elements::EnemyDied(self);
  if (EnemyPool* pool = EnemyPool::Instance.get()) {
    pool->RecycleEnemy(EnemyPool::PoolOfName(self->name()), self);
  } else {
    self->SetActive(false);  // no pool (a bare test board): the enemy still leaves the board
  }
  // The pooled enemy counts as alive, so a second death call does nothing.
  nowHealth = 1;
  static const std::string kAlive = "1";  // not a literal: g++ 12 -O3 warns falsely on short literal copies
  v->SetText(kAlive);
}

// Enemy_ZhongDu ----------------------------------------------------------------------------------

void Enemy_ZhongDu::Getzhongdu(float a, float lifeTime, float continueTime, float value) {
  if (!(value > 0)) {
    // With no interval the poison would tick every frame without ever running out.
    qe::Log::Warn("poison: interval " + std::to_string(value) + " is not positive; poisoning ignored");
    return;
  }
  damage = static_cast<int>(std::lround(a));
  startFlagTime = lifeTime;
  time = continueTime;
  flagTime = value;
}

void Enemy_ZhongDu::EndZhongdu() { time = -1; }

void Enemy_ZhongDu::Update() {
  float dt = qe::Time::deltaTime;
  if (startFlagTime > 0) {
    startFlagTime -= dt;
    return;
  }
  if (!(time > 0)) return;
  timecontinue += dt;
  if (!(timecontinue > flagTime)) return;
  qe::PlayerPrefs::SetInt("fenshu", qe::PlayerPrefs::GetInt("fenshu") + damage);
  timecontinue = 0;
  time -= flagTime;
  if (auto* stats = LvlDataManager::Instance.get()) stats->AddDamageData(LvlDataManager::毒球伤害, damage);
  qe::GameObject* body = gameObject()->Find("body");
  if (body && body->CompareTag("boss")) {
    if (auto* boss = gameObject()->GetComponent<bossController>()) boss->beHit(static_cast<float>(damage));
    return;
  }
  match::HitEnemy(gameObject(), damage);
}

void Enemy_ZhongDu::OnDisable() { time = -1; }
