#include "app/Bot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/MatchWatch.h"
#include "app/Replay.h"
#include "engine/Camera.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "match/EnemyController.h"
#include "match/LevelCreate.h"
#include "match/LevelMove.h"
#include "match/MatchServices.h"
#include "platform/AdsDesktop.h"
#include "shooter/Aim.h"
#include "shooter/TurnSkip.h"
#include "ui/startPanel.h"
#include "upgrades/lvlupPanel.h"
#include "engine/Prefs.h"

namespace app {
namespace {

// Half the shots go at the lowest enemies, the rest at a random angle: the mix reaches every
// corner of the board, walls and zones included, while still clearing rows like a player.
constexpr double kAimAtEnemyShare = 0.5;
// While a boss lives, this share of the shots goes at it (a little to either side of its middle).
constexpr double kAimAtBossShare = 0.4;
// Random shots leave between these angles above the horizontal, in degrees.
constexpr double kMinAngle = 8, kMaxAngle = 172;
// Frames the bot waits on the failure panel for a rewarded video before it accepts the loss.
constexpr int kReviveWaitFrames = 1200;

}  // namespace

Bot::Bot(int turns, uint64_t seed, const MatchWatch* watch, ReplayRecorder* recorder)
    : target_(turns), watch_(watch), recorder_(recorder), rng_(seed ^ 0x9e3779b97f4a7c15ull) {}

int Bot::turnsPlayed() const { return firstTurn_ < 0 ? 0 : watch_->turns() - firstTurn_; }

bool Bot::Stop(const char* why) {
  stop_ = why;
  return false;
}

bool Bot::Tap(qe::GameObject* control) {
  return control && control->activeInHierarchy() && qe::Diagnostics::Tap(*control);
}

bool Bot::BeforeFrame() {
  LevelMove* board = watch_->board();
  if (!board) {
    if (++noMatch_ > kNoMatchFrames) {
      qe::Log::Error("bot: no match in scene " + std::to_string(qe::World::Get().activeScene()));
      return Stop("no match");
    }
    return true;
  }
  noMatch_ = 0;
  if (firstTurn_ < 0) firstTurn_ = watch_->turns();

  // A rewarded video holds the game (time scale 0); its close control shows after a while.
  if (qe::Time::timeScale == 0 && platform::DesktopAds::TapVideoClose() && recorder_) recorder_->AdClose();

  if (watch_->lost()) return TryRevive() || Stop("lost");
  if (!watch_->turnOpen() && turnsPlayed() >= target_) return Stop("turns");
  if (watch_->openTurnSeconds() > kGiveUpSeconds) {
    nlohmann::json balls = qe::Diagnostics::Dump()["balls"];
    qe::Log::Error("bot: turn " + std::to_string(watch_->turns() + 1) + " still running after " +
                   std::to_string(static_cast<int>(kGiveUpSeconds)) + " s of game time; balls: " +
                   balls.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return Stop("stuck");
  }

  // Mode 1's card draw and the rare draw: the panel holds the match until a card is taken.
  if (PickCard()) return true;
  // Tools (hammer, bomb, laser): now and then between volleys, while the launcher is ready.
  if (tools_.busy() || (!watch_->turnOpen() && phase_ == Phase::Ready && Aim::Instance && Aim::Instance->Homing()))
    if (tools_.Step(rng_, board, watch_->turns())) return true;

  if (watch_->turnOpen()) {
    // The speed-up, once per turn, as soon as it is shown.
    if (spedUpTurn_ != watch_->turns() && board->levelCreate && Tap(board->levelCreate->jiasuObj.get()))
      spedUpTurn_ = watch_->turns();
    if (skips_ && TurnSkip::Instance && !TurnSkip::Skipping()) Tap(TurnSkip::Instance->button.get());
    return true;
  }

  // Aim and fire: press on the aim point this frame, release the next; the launcher aims while
  // the pointer is held and fires on release.
  Aim* aim = Aim::Instance.get();
  if (aim && aim->stopAim && phase_ == Phase::Ready) PressStart();
  if (phase_ == Phase::Pressed) {
    qe::Input::PointerUp(qe::Camera::WorldToScreen(aim_));
    phase_ = Phase::Ready;
    return true;
  }
  if (aim && !board->flag && qe::Time::timeScale != 0 && aim->Homing()) {
    aim_ = ChooseAim();
    qe::Input::PointerDown(qe::Camera::WorldToScreen(aim_));
    phase_ = Phase::Pressed;
    blocked_ = 0;
  }
  return true;
}

void Bot::PressStart() {
  // The start overlay holds a new match (aiming blocked) until its start button. Looking for it
  // walks every component, so only now and then while aiming stays blocked.
  if (blocked_++ % 30 != 0) return;
  startPanel* overlay = qe::World::Get().FindObjectOfType<startPanel>();
  if (!overlay) return;
  // Mode 1 offers the rare draw on the overlay: a player takes it.
  if (Tap(overlay->gameObject()->Find("rareOBJ"))) return;
  if (!Tap(overlay->gameObject()->Find("Card/Start"))) overlay->closeThis();
}

namespace {

// How much the bot likes a card: balls first, then damage, then the rest, so runs grow.
int Liking(int id, bool rare) {
  if (rare) {
    switch (id) {
      case 7: return 8;          // 持续加入
      case 2: return 7;          // 元素觉醒
      case 1: case 8: return 5;  // 极速抽卡, 持续暴走
      default: return 3;
    }
  }
  switch (id) {
    case 19: return 9;                            // 小球伤害: every ball hits harder
    case 5: return 7;                             // 新球入队
    case 22: return 6;                            // 死亡轰炸
    case 6: case 7: case 8: case 9: case 10:
    case 11: case 12: case 13: case 14: case 23: return 5;  // elemental balls, critical hits
    case 2: case 20: return 4;                    // meteors, wall assist
    case 1: case 4: return 1;                     // sorting packs the board low; a redraw
    default: return 3;
  }
}

}  // namespace

bool Bot::PickCard() {
  lvlupPanel* panel = lvlupPanel::Instance.get();
  if (!panel || panel->shown() == lvlupPanel::Shown::hidden) {
    cardWait_ = 0;
    refreshedDraw_ = -1;
    return false;
  }
  qe::Button* first = panel->button[0];
  if (!first || first->onClick.listenerCount() == 0) return true;  // the cards are not dealt yet
  if (++cardWait_ < 20) return true;  // a moment to read them, as a player would
  cardWait_ = 0;
  const bool rare = panel->shown() == lvlupPanel::Shown::rare;
  int best = 0, total = 0;
  int weight[3] = {};
  for (int k = 0; k < 3; ++k) {
    weight[k] = panel->offered[k] ? Liking(panel->offered[k], rare) : 0;
    best = std::max(best, weight[k]);
    total += weight[k];
  }
  // Nothing it likes on a regular draw: one refresh per draw, free or while it is cheap.
  if (!rare && best < 4 && refreshedDraw_ < 0 &&
      (panel->freeShuaxin > 0 || qe::PlayerPrefs::GetInt("coinCount") >= panel->needCoin) && panel->needCoin <= 80) {
    refreshedDraw_ = 1;
    if (Tap(panel->shuaxinBtn.get())) return true;
  }
  int r = total > 0 ? std::uniform_int_distribution<int>(0, total - 1)(rng_) : 0;
  int pick = 0;
  for (int k = 0; k < 3; ++k) {
    if (r < weight[k]) {
      pick = k;
      break;
    }
    r -= weight[k];
  }
  if (!Tap(panel->button[pick]->gameObject())) panel->Pick(pick);
  return true;
}

bool Bot::TryRevive() {
  // The revive offer: taken once per match, when a video is loaded (they load after a delay).
  if (revived_) return false;
  if (match::RewardVideoReady()) {
    qe::GameObject* button = watch_->board()->fuhuoBtn.get();
    if (Tap(button)) {
      revived_ = true;
      return true;
    }
    return false;
  }
  return ++reviveWait_ < kReviveWaitFrames;
}

qe::Vec2 Bot::ChooseAim() {
  const qe::Vec2 launcher = Aim::Instance ? Aim::Instance->gameObject()->position() : qe::Vec2{};
  std::uniform_real_distribution<double> unit(0, 1);
  qe::Vec2 at;
  LevelMove* board = watch_->board();
  if (board && board->bossLiveFlag && unit(rng_) < kAimAtBossShare) {
    if (qe::GameObject* boss = qe::World::Get().FindWithTag("boss")) {
      std::uniform_real_distribution<float> side(-3.5f, 3.5f);
      const qe::Vec2 to = boss->position() + qe::Vec2{side(rng_), 0};
      // The launcher takes aim points up to y = 10: the point on the same line at that height.
      const float k = (Aim::kMaxY - launcher.y) / std::max(to.y - launcher.y, 1.0f);
      return launcher + (to - launcher) * std::min(k, 1.0f);
    }
  }
  if (unit(rng_) < kAimAtEnemyShare && LowestEnemy(&at)) {
    // A little spread, so a shot at the same enemy does not repeat the same path every turn.
    std::uniform_real_distribution<float> jitter(-0.6f, 0.6f);
    return at + qe::Vec2{jitter(rng_), jitter(rng_)};
  }
  double a = (kMinAngle + unit(rng_) * (kMaxAngle - kMinAngle)) * 3.14159265358979 / 180;
  // 20 units out: far enough for a steady direction, below the launcher's upper aim limit.
  return launcher + qe::Vec2{static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))} * 20.0f;
}

bool Bot::LowestEnemy(qe::Vec2* at) {
  LevelMove* board = watch_->board();
  if (!board) return false;
  // Rows bottom first; the first row with an enemy gives the candidates.
  for (qe::GameObject* row : board->lineList) {
    int seen = 0;
    qe::GameObject* pick = nullptr;
    for (size_t s = 0; s < row->childCount(); ++s) {
      qe::GameObject* slot = row->GetChild(s);
      for (size_t c = 0; c < slot->childCount(); ++c) {
        qe::GameObject* piece = slot->GetChild(c);
        if (!piece->activeInHierarchy() || !piece->GetComponent<EnemyController>()) continue;
        // Reservoir pick: each enemy of the row equally likely, without a list.
        if (std::uniform_int_distribution<int>(0, seen++)(rng_) == 0) pick = piece;
      }
    }
    if (pick) {
      *at = pick->position();
      return true;
    }
  }
  return false;
}

}  // namespace app
