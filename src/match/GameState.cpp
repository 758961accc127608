/*
 * Runs the coin effect, the stored counters, the reward buttons and the score pulse of a match.
 * These parts meet mostly in PlayerPrefs: the score is read from "fenshu", each 1000 points become
 * a coin added to "coinCount", and shauxindata copies the counters to their labels.
 * gameState::Awake hands the ad service two callbacks that look up the running match, and one of
 * them leads through addcoinAni to CoinBurst::Play. CoinBurst::Awake has to run before Play, which
 * switches on the icons made there.
 */
#include "match/GameState.h"

#include <cmath>

#include "ads/ADManager.h"
#include "engine/Animator.h"
#include "engine/Display.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Texture.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "match/MatchServices.h"

// CoinBurst --------------------------------------------------------------------------------------

namespace {
constexpr float kBurstOut = 0.25f;   // icons spread out
constexpr float kBurstFly = 0.65f;   // then fly to the counter
constexpr float kCoinSize = 1.4f;    // world units
}  // namespace

// Makes the icons once and leaves them inactive; Play and Update only switch and move them, so a
// burst creates no objects.
void CoinBurst::Awake() {
  for (int i = 0; i < kIcons; ++i) {
    auto* icon = qe::GameObject::Create("coin" + std::to_string(i), gameObject());
    auto* sr = icon->AddComponent<qe::SpriteRenderer>();
    sr->SetSprite("Sprites/coin");
    sr->size = {kCoinSize, kCoinSize};
    sr->sortingOrder = 100;
    icon->SetActive(false);
    icons_[i] = sr;
    // Fixed directions: the effect does not draw from the game's random stream.
    float a = (i * 36.0f + 18.0f) * qe::kDegToRad;
    // The radius cycles through 2, 3.2 and 4.4 units, so neighbouring icons do not form a plain
    // ring. Icon 4, for example, goes out at 162 degrees to a distance of 3.2.
    float r = 2.0f + 1.2f * static_cast<float>(i % 3);
    spread_[i] = {std::cos(a) * r, std::sin(a) * r};
  }
  // The icons turn as they fly: their picture is sampled now, not in the first burst's frame.
  if (qe::Display::renderer()) qe::Textures::PrepareLooks(icons_[0]->texture());
}

void CoinBurst::Play(int amount, qe::Vec2 worldPosition) {
  if (playing_) return;
  // Clamped to the icons that exist: 25 shows 10, while zero or a negative amount starts nothing
  // and leaves playing_ false.
  count_ = amount < 0 ? 0 : (amount > kIcons ? kIcons : amount);
  if (count_ == 0) return;
  playing_ = true;
  t_ = 0;
  from_ = worldPosition;
  for (int i = 0; i < count_; ++i) {
    icons_[i]->gameObject()->SetActive(true);
    icons_[i]->gameObject()->SetPosition(worldPosition);
  }
}

// Places each icon from the elapsed time alone, so a slow frame skips ahead without changing the
// path. With ten icons the last starts at 0.27 s and lands 0.9 s later, which ends the burst at
// about 1.17 s.
void CoinBurst::Update() {
  if (!playing_) return;
  // Real time: the burst plays just as a video closes, whatever the game clock does.
  t_ += qe::Time::unscaledDeltaTime;
  // Read again every frame, so the icons follow a counter that moves. Without a target they fly
  // back to where they started.
  qe::Vec2 to = target ? target->WorldCenter() : from_;
  bool done = true;
  for (int i = 0; i < count_; ++i) {
    float start = i * 0.03f;  // a short stagger so they arrive one after another
    float t = t_ - start;
    qe::Vec2 out = from_ + spread_[i];
    qe::Vec2 p;
    if (t < kBurstOut) {
      float k = t <= 0 ? 0 : t / kBurstOut;
      // Fast at first, then slowing: halfway through the spread k is 0.75. It reaches 1 at the
      // end, exactly the point where the flight begins, so there is no jump between the phases.
      k = 1 - (1 - k) * (1 - k);
      p = from_ + spread_[i] * k;
    } else if (t < kBurstOut + kBurstFly) {
      float k = (t - kBurstOut) / kBurstFly;
      // The flight speeds up instead: at half its time an icon has covered a quarter of the way.
      k = k * k;
      p = out + (to - out) * k;
    } else {
      icons_[i]->gameObject()->SetActive(false);
      continue;
    }
    // Reached only by an icon still under way, so playing_ clears in the first frame in which all
    // of them have landed.
    done = false;
    icons_[i]->gameObject()->SetPosition(p);
  }
  if (done) playing_ = false;
}

// gameState --------------------------------------------------------------------------------------

void gameState::Awake() {
  Instance = this;
  // The ad service asks the running match whether a coin video has just closed.
  ads::ADManager::coinReward.addCoinFlag = []() -> bool* {
    gameState* gs = gameState::Instance.get();
    return gs ? &gs->addCoinFlag : nullptr;
  };
  ads::ADManager::coinReward.addcoinAni = [] {
    if (gameState* gs = gameState::Instance.get()) gs->addcoinAni();
  };
}

void gameState::OnDestroy() {
  // Only the current instance unhooks itself; if another match has already taken over Instance,
  // its callbacks stay in place.
  if (Instance.get() != this) return;
  Instance = nullptr;
  ads::ADManager::coinReward = {};
}

void gameState::Start() {
  match::LoadRewardVideo();
  match::LoadBanner();
  StartCoroutine(startBannerADShow());
  qe::PlayerPrefs::SetInt("ballCount", 3);
  // Kept for the whole match: LevelCreate asks this copy first and reads the stored key only when
  // there is no gameState.
  gamemode = qe::PlayerPrefs::GetInt("gamemode");
  if (gamemode != 0 && gamemode != 1)
    qe::Log::Warn("gameState: stored gamemode " + std::to_string(gamemode) + " is neither 0 nor 1; mode-0 rules apply");
}

void gameState::shauxindata() {
  int balls = qe::PlayerPrefs::GetInt("ballCount"), coins = qe::PlayerPrefs::GetInt("coinCount");
  // Labels re-rasterise only when their text changes; skipping equal writes also skips the copy.
  if (ball && balls != shownBalls_) {
    shownBalls_ = balls;
    ball->SetText(std::to_string(balls));
  }
  if (coin && coins != shownCoins_) {
    shownCoins_ = coins;
    coin->SetText(std::to_string(coins));
  }
}

void gameState::Update() {
  shauxindata();
  int score = qe::PlayerPrefs::GetInt("fenshu");
  // Pays at most one coin a frame and catches up over the next ones: with a score of 3200 and
  // getACoin at 1, two frames pay one coin each. getACoin advances even when the stored count is
  // full, so a thousand is never counted twice.
  if (getACoin < score / 1000) {
    ++getACoin;
    int coins = qe::PlayerPrefs::GetInt("coinCount");
    if (coins < INT_MAX) qe::PlayerPrefs::SetInt("coinCount", coins + 1);
    // Called again so that the new coin shows in this frame, not the next.
    shauxindata();
  }
}

qe::Routine gameState::startBannerADShow() {
  // Looks 5 s after the start and then every 10 s (game time) until the banner has shown once.
  while (true) {
    co_await qe::WaitSeconds(5);
    if (match::BannerLoaded()) {
      match::ShowBanner();
      co_return;
    }
    co_await qe::WaitSeconds(5);
  }
}

void gameState::addCoin() {
  if (!match::RewardVideoReady()) {
    match::ShowTip(match::kAdNotReady);
    return;
  }
  // Raised before the video is requested, so the ad service finds it set however soon the video
  // closes.
  addCoinFlag = true;
  match::ShowRewardVideo();
  int coins = qe::PlayerPrefs::GetInt("coinCount");
  // The limit is tested before adding, because the sum itself could overflow; close to the top the
  // count stays at INT_MAX.
  qe::PlayerPrefs::SetInt("coinCount", coins > INT_MAX - 1000 ? INT_MAX : coins + 1000);
  StartCoroutine(addAD());
}

// Without a loaded video this only shows the message, so the reward and its controls stay
// available for another try.
void gameState::addBall() {
  if (!match::RewardVideoReady()) {
    if (tipText) tipText->SetText(match::kAdNotReady);
    if (tip) tip->SetTrigger("tip");
    qe::Log::Info(match::kAdNotReady);
    return;
  }
  match::ShowRewardVideo();
  qe::Vec2 at = addBallPos ? addBallPos->position() : gameObject()->position();
  for (int i = 0; i < 5; ++i) qe::Resources::Instantiate(aBall, at, allBall.get());
  StartCoroutine(addAD());
  ballRewardUsed = true;
  HideBallReward();
}

void gameState::HideBallReward() {
  // The button is found by its object name, so renaming it in the scene means changing this string
  // too.
  if (auto* button = gameObject()->Find("看视频")) button->SetActive(false);
  if (s) s->SetActive(false);
}

void gameState::RewardAD() { StartCoroutine(addAD()); }

qe::Routine gameState::addAD() {
  co_await qe::WaitSeconds(2);
  match::LoadRewardVideo();
}

void gameState::addcoinAni() {
  qe::GameObject* level = qe::World::Get().FindWithTag("level");
  // Starts at the object tagged "level", or at a default position if there is none. The sound
  // plays even when Play ignores the request because a burst is still flying.
  if (coinBurst) coinBurst->Play(10, level ? level->position() : qe::Vec2{});
  match::PlaySound("获取金币后提示音");
}

void gameState::btnAudio() { match::PlaySound("按钮点击音效"); }

// score_controller -------------------------------------------------------------------------------

void score_controller::Start() { score_ani = gameObject()->GetComponent<qe::Animator>(); }

// The label follows the score every frame, but the pulse is decided only when the countdown has
// dropped below zero. With frames of 0.016 s, 0.01 becomes -0.006 in one frame and the next one
// checks, so every second frame compares scores.
void score_controller::Update() {
  int s = qe::PlayerPrefs::GetInt("fenshu");
  if (fenshu && s != shown_) {
    shown_ = s;
    fenshu->SetText(std::to_string(s));
  }
  if (bigWaitTime >= 0) {
    bigWaitTime -= qe::Time::deltaTime;
    return;
  }
  bigWaitTime = bigWaitFlagTime;
  scoreNew = static_cast<float>(s);
  if (score_ani) {
    // Compared with the score at the previous check, not the previous frame. "big2" stays on while
    // the score keeps rising and goes off at the first check that finds it level or lower.
    if (scoreNew > scoreOld) {
      score_ani->SetTrigger("big");
      score_ani->SetBool("big2", true);
    } else {
      score_ani->SetBool("big2", false);
    }
  }
  scoreOld = scoreNew;
}
