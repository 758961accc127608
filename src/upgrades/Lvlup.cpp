/*
 * Counts turns toward a card draw, keeps the match level and answers the chance-based effect
 * queries. Addlvl drives the progress part: it raises lvl and num, starts a PipSequence that
 * lights this turn's share of pips, and sets the panel's "walk" once num reaches needFlag;
 * deleteLvl then empties the count. killBoss prepares the state that the following Addlvl
 * consumes. Each Start method sets a flag and raises a level, which the matching query later
 * reads. Start has to fill c before pips can be shown.
 */
#include "upgrades/Lvlup.h"

#include <algorithm>
#include <cmath>

#include "engine/Animator.h"
#include "engine/Audio.h"
#include "engine/Particles.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "shooter/Aim.h"
#include "upgrades/EffectLinks.h"
#include "upgrades/LvlDataManager.h"

std::string Lvlup::LevelText(int lvl) {
  std::string s = std::to_string(lvl);
  if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
  return s;
}

int Lvlup::BombDamage(int level, int matchLvl) {
  // matchLvl / 2 is an integer division, so match levels 10 and 11 both add 5: level 1 gives 9 + 5
  // = 14. The sum is cut, not rounded.
  const float v = std::pow(static_cast<float>(level), 1.7f) * 9.0f + static_cast<float>(matchLvl / 2);
  return static_cast<int>(v);
}

std::vector<qe::Vec2> Lvlup::RainPositions(int rainRate) {
  std::vector<qe::Vec2> out;
  RainPositions(rainRate, out);
  return out;
}

void Lvlup::RainPositions(int rainRate, std::vector<qe::Vec2>& out) {
  // The count is odd at any rain level, so the balls pair up around the centre and the last pair
  // lands on the edges. Level 1 gives 13 balls at spacing 9 / 6 = 1.5, reaching -9 and 9.
  const int count = 2 * rainRate + 11;
  const float spacing = 9.0f / (static_cast<float>(count - 1) * 0.5f);
  out.clear();
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    // k = 0, -1, 1, -2, 2, ...
    const int k = i == 0 ? 0 : (i % 2 == 1 ? -(i + 1) / 2 : i / 2);
    out.push_back({spacing * static_cast<float>(k), 9.0f});
  }
}

void Lvlup::Awake() {
  Instance = this;
  // Room made before play: the pips' handles (at most nine kept) and their routines.
  pipRuns_.reserve(9);
  ReserveRoutines(12);
  qe::ReserveRoutineFrames(9, [this] { return PipSequence(0); });
  rainAt_.reserve(64);  // a shower of rain level 26; the cards stop far below that
  sound_ = gameObject()->GetComponent<qe::AudioSource>();
}

void Lvlup::Start() {
  c.clear();
  if (qe::GameObject* box = content.get())
    for (size_t i = 0; i < box->childCount(); ++i) c.emplace_back(box->GetChild(i));
}

void Lvlup::OnDestroy() {
  // Cleared only while it still points here, so a newer instance that has registered itself keeps
  // its place.
  if (Instance.get() == this) Instance = nullptr;
}

void Lvlup::Update() {
  // Stops at the first value at or below zero, so a slightly negative rest can remain; WallGetBall
  // counts that as ready.
  if (wallGetBallWaitTime > 0) wallGetBallWaitTime -= qe::Time::deltaTime;
}

Aim* Lvlup::launcher() const { return aim ? aim->GetComponent<Aim>() : nullptr; }

void Lvlup::HideAllPips() {
  // A sequence still lighting this turn's pips would light them again after the reset.
  for (qe::RoutineHandle h : pipRuns_) StopCoroutine(h);
  pipRuns_.clear();
  for (auto& pip : c)
    if (pip) pip->SetActive(false);
}

void Lvlup::ShowProgress() {
  HideAllPips();
  if (lvlCount) lvlCount->SetText(LevelText(lvl));
  // As killBoss leaves them: all but the last; otherwise as many as the counted turns lit.
  const size_t lit = bossLvlFlag ? (c.empty() ? 0 : c.size() - 1)
                                 : std::min(c.size(), static_cast<size_t>(num * PipsPerTurn(needFlag)));
  // With num 2 and needFlag 5 this lights 2 * 12 = 24 pips, at once and without the running light.
  for (size_t i = 0; i < lit; ++i)
    if (c[i]) c[i]->SetActive(true);
}

void Lvlup::Addlvl() {
  if (qe::PlayerPrefs::GetInt("gamemode") == 0) return;
  if (Aim* a = launcher()) {
    a->stopAim = false;
    if (a->jiasu) a->jiasu->SetActive(false);
    if (a->jiasuImage) a->jiasuImage->SetActive(false);
  }
  paixvGetBallFlag = false;
  if (!bossLvlFlag) {
    ++lvl;
    // The death-bomb line includes the match level, so its text goes stale whenever lvl changes.
    if (auto* stats = LvlDataManager::Instance.get()) stats->ItemShuaXin(LvlDataManager::死亡轰炸);
  }
  bossLvlFlag = false;
  if (lvlCount) lvlCount->SetText(LevelText(lvl));
  if (fastFlag) needFlag = 3;
  if (num < needFlag) {
    if (sound_) sound_->Play();
    if (pipRuns_.size() > 8) pipRuns_.erase(pipRuns_.begin());  // long finished
    pipRuns_.push_back(StartCoroutine(PipSequence(PipsPerTurn(needFlag))));
    ++num;
    // With needFlag 5, the turn that raises num from 4 to 5 gets here. The "walk" test keeps a
    // panel that is already in from being opened twice.
    if (num == needFlag && lvl_ani && !lvl_ani->GetBool("walk")) {
      if (Aim* a = launcher()) a->stopAim = true;
      if (qe::GameObject* par = lvlupPar.get()) {
        par->SetActive(true);
        if (auto* ps = par->GetComponent<qe::ParticleSystem>()) ps->Play();
      }
      lvl_ani->SetBool("walk", true);
    }
  } else {
    // A full counter that no pick has emptied: this turn starts the count again.
    num = 0;
    HideAllPips();
  }
}

qe::Routine Lvlup::PipSequence(int n) {
  int j = 0;
  // Pips already lit are passed over, so each turn continues where the last one ended. c[i] is
  // read anew after every wait, as the pip may be gone by then.
  for (size_t i = 0; i < c.size(); ++i) {
    qe::GameObject* pip = c[i].get();
    if (!pip || pip->activeSelf()) continue;
    pip->SetActive(true);
    ++j;
    co_await qe::WaitSeconds(0.02);
    if (j >= n) co_return;
  }
}

void Lvlup::deleteLvl() {
  // A pick made while the count is still partial leaves the progress untouched.
  if (num < needFlag) return;
  num = 0;
  HideAllPips();
}

void Lvlup::killBoss() {
  if (num > needFlag) return;
  // One short of full: with needFlag at 5, num becomes 4 and the next counted turn makes it 5. The
  // last pip stays dark for that turn to light.
  num = needFlag - 1;
  bossLvlFlag = true;
  for (auto& pip : c)
    if (pip) pip->SetActive(true);
  if (!c.empty() && c.back()) c.back()->SetActive(false);
}

void Lvlup::lvlupParStop() {
  if (qe::GameObject* par = lvlupPar.get()) par->SetActive(false);
}

// Starters -------------------------------------------------------------------------------------

void Lvlup::StartBallRain() {
  ballRainFlag = true;
  // Raised before rain(), so the first shower already uses level 1.
  ++RainRate;
  rain();
}
void Lvlup::StartPortalBigger() { portalBigFlag = true, ++PortalLvl; }
void Lvlup::StartWallGetBall() { wallGetBallFlag = true, ++wallGetBallLvl; }
// This level starts at 1, not 0, so the first pick gives 2 chances in 100.
void Lvlup::StartEnemyGetBall() { EnemyGetBallFlag = true, ++EnemyGetBallLvl; }
void Lvlup::StartEnemyExplosion() { EnemyExplosionFlag = true, ++EnemyExplosionLvl; }
void Lvlup::StartBallDoubleDamage() { ballDoubleDamageFlag = true, ++ballDoubleDamageLvl; }
void Lvlup::StartPaixvGetBall() { paixvGetBallFlag = true, ++paixvGetBallLvl; }

// Queries --------------------------------------------------------------------------------------

void Lvlup::BallRain() {
  if (!ballRainFlag) return;
  if (qe::Random::Range(0, 10) <= RainRate) rain();
}

void Lvlup::PortalBigger() {
  if (!portalBigFlag) return;
  if (portalAni) portalAni->SetBool("big", true);
  // One timer at most: a launch while the portal is open starts its time again.
  if (portalTimer_) StopCoroutine(portalTimer_);
  portalTimer_ = StartCoroutine(PortalTimer(static_cast<float>(PortalLvl * 2 + 10)));
}

qe::Routine Lvlup::PortalTimer(float seconds) {
  co_await qe::WaitSeconds(seconds);
  // The handle is dropped before the routine ends, so PortalBigger does not try to stop a finished
  // timer.
  portalTimer_ = {};
  if (portalAni) portalAni->SetBool("big", false);
}

void Lvlup::PortalStopBigger() {
  if (portalAni) portalAni->SetBool("big", false);
}

bool Lvlup::WallGetBall() {
  if (!wallGetBallFlag) return false;
  // Level 1 passes on 0 and 1, 2 chances in 10. The number is drawn before the cool-down test, so
  // a contact during the cool-down uses up a draw too.
  if (qe::Random::Range(0, 10) > wallGetBallLvl) return false;
  if (wallGetBallWaitTime > 0) return false;
  wallGetBallWaitTime = 0.8f;
  return true;
}

bool Lvlup::EnemyGetBall() { return EnemyGetBallFlag && qe::Random::Range(0, 100) < EnemyGetBallLvl; }

int Lvlup::EnemyExplosion() { return EnemyExplosionFlag ? BombDamage(EnemyExplosionLvl, lvl) : 0; }

bool Lvlup::BallDoubleDamage() { return ballDoubleDamageFlag && qe::Random::Range(0, 10) < ballDoubleDamageLvl; }

bool Lvlup::PaixvGetBall() { return paixvGetBallFlag && qe::Random::Range(0, 10) < paixvGetBallLvl + 2; }

void Lvlup::rain() {
  lastRainCount = 0;
  RainPositions(RainRate, rainAt_);
  for (qe::Vec2 at : rainAt_)
    if (upgrades::TakeMeteorBall(at)) ++lastRainCount;
}
