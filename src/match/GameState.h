#pragma once
// The bookkeeping of a match: the ball and coin counters (stored keys, shown on labels), the coin
// per 1000 points, the banner poll and the two reward buttons (1000 coins, or five more balls,
// each for watching a rewarded video). score_controller shows the score and pulses it.
#include <climits>
#include <string>

#include "engine/Object.h"

namespace qe {
class Label;
class Animator;
class RectTransform;
class SpriteRenderer;
}  // namespace qe

enum class LevelState { life = 0, pause = 1, die = 2 };

/// Bursts coin icons at a world point and flies them to the coin counter. A request made while
/// a burst is still flying is ignored.
class CoinBurst : public qe::Component {
 public:
  static constexpr int kIcons = 10;
  /// The coin counter the icons fly to.
  qe::RectTransform* target = nullptr;
  void Play(int amount, qe::Vec2 worldPosition);
  bool playing() const { return playing_; }
  void Awake() override;
  void Update() override;

 private:
  qe::SpriteRenderer* icons_[kIcons] = {};
  qe::Vec2 from_, spread_[kIcons];
  int count_ = 0;
  float t_ = 0;
  bool playing_ = false;
};

class gameState : public qe::Component {
 public:
  static inline qe::Ref<gameState> Instance;

  qe::Label* ball = nullptr;   ///< shows stored "ballCount"
  qe::Label* coin = nullptr;   ///< shows stored "coinCount"
  int getACoin = 0;            ///< coins already paid for score in this match
  qe::ObjectRef allBall;       ///< container rewarded balls join
  std::string aBall;           ///< ball template for rewarded balls
  qe::ObjectRef addBallPos;    ///< where rewarded balls appear
  qe::ObjectRef s;             ///< second reward control, hidden after the ball reward (may be absent)
  qe::Animator* tip = nullptr; ///< local message banner; trigger "tip" plays it
  qe::Label* tipText = nullptr;
  int gamemode = 0;            ///< stored "gamemode" as the match started
  LevelState levelState = LevelState::pause;
  bool addCoinFlag = false;    ///< from showing a coin video until it closes
  bool ballRewardUsed = false; ///< the five-ball reward is once per match
  CoinBurst* coinBurst = nullptr;  ///< the coin-burst effect of the match screen

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  /// Writes the stored counters into the two labels.
  void shauxindata();
  /// Coin reward button: 1000 coins for a video.
  void addCoin();
  /// Ball reward button: five balls for a video, once per match.
  void addBall();
  /// Hides the ball reward's controls once it is used (also for a continued run that used it).
  void HideBallReward();
  /// Reloads the rewarded video 2 s from now (the card draw calls it after its own video).
  void RewardAD();
  /// The coin burst and its sound, when a coin video has closed.
  void addcoinAni();
  /// The button click sound.
  void btnAudio();

 private:
  qe::Routine addAD();
  qe::Routine startBannerADShow();
  int shownBalls_ = INT_MIN, shownCoins_ = INT_MIN;
};

class score_controller : public qe::Component {
 public:
  qe::Animator* score_ani = nullptr;  ///< on this object: trigger "big", flag "big2"
  float scoreOld = 0, scoreNew = 0;
  float bigWaitTime = 0.01f;          ///< countdown to the next check
  float bigWaitFlagTime = 0.01f;      ///< interval between checks
  qe::Label* fenshu = nullptr;        ///< shows the score

  void Start() override;
  void Update() override;

 private:
  int shown_ = INT_MIN;
};
