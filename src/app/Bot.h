#pragma once
// The self-playing bot (--bot TURNS). Before every frame it looks at the match and feeds the
// input a player would: it aims (from its own seeded generator, a mix of random angles and shots
// at the lowest enemies), fires, presses the speed-up when shown, and revives once when a
// rewarded video is loaded. It stops after TURNS turns, when the run is lost, or when a turn is
// stuck far past the watch's limit (so a soak run ends and says why).
//
// A new match waits behind its start overlay: the bot presses its start button, or in mode 1 takes
// the rare draw offered there. In mode 1 it takes one of the three cards of every draw (a seeded
// choice that favours balls and damage, so runs grow) and refreshes a draw it does not like when it
// is free or cheap. Now and then between volleys it uses a tool (BotTools.h).
#include <cstdint>
#include <random>

#include "app/BotTools.h"
#include "engine/Math.h"

namespace qe {
class GameObject;
}

namespace app {

class MatchWatch;
class ReplayRecorder;

class Bot {
 public:
  /// A turn still running after this much game time ends the bot's run.
  static constexpr double kGiveUpSeconds = 90;
  /// Frames without a match before the bot gives up (the scene has no board).
  static constexpr int kNoMatchFrames = 600;

  /// recorder (may be null) learns of what the bot does outside the input (the advert's close).
  Bot(int turns, uint64_t seed, const MatchWatch* watch, ReplayRecorder* recorder = nullptr);
  /// Presses 跳过 whenever it is offered (--skip).
  void SkipTurns() { skips_ = true; }
  /// Feeds this frame's input; false once the bot is done.
  bool BeforeFrame();
  /// Turns ended since the bot started.
  int turnsPlayed() const;
  /// Why the bot stopped ("turns", "lost", "stuck", "no match"); empty while it plays.
  const char* stopReason() const { return stop_; }

 private:
  enum class Phase { Ready, Pressed };
  bool Stop(const char* why);
  void PressStart();
  bool TryRevive();
  /// Takes a card when the card panel is up; true while the panel holds the match.
  bool PickCard();
  qe::Vec2 ChooseAim();
  bool LowestEnemy(qe::Vec2* at);
  bool Tap(qe::GameObject* control);

  int target_;
  const MatchWatch* watch_;
  ReplayRecorder* recorder_;
  std::mt19937_64 rng_;
  BotTools tools_;
  Phase phase_ = Phase::Ready;
  qe::Vec2 aim_{};
  int firstTurn_ = -1;
  int noMatch_ = 0;
  int spedUpTurn_ = -1;
  bool skips_ = false;
  bool revived_ = false;
  int reviveWait_ = 0;
  int cardWait_ = 0;
  int refreshedDraw_ = -1;
  int blocked_ = 0;  // frames aiming has been blocked between turns
  const char* stop_ = "";
};

}  // namespace app
