/*
 * Watches the failure panel's "pause" flag every frame and fills the card when it turns from false
 * to true. Fill reads the score from the stored preferences, so "fenshu" must be written before
 * the panel shows.
 */
#include "ui/GameOverCard.h"

#include <algorithm>
#include <charconv>

#include "engine/Animator.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "match/LevelCreate.h"
#include "match/MatchServices.h"

namespace {

void SetNumber(qe::Text* label, long long n) {
  if (!label) return;
  // Enough for any 64-bit value, which needs at most 20 characters with its sign.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  label->SetText(std::string_view(buf, static_cast<size_t>(end - buf)));
}

}  // namespace

std::string GameOverCard::BestKey(int mode) { return "bestScore" + std::to_string(mode); }

void GameOverCard::Fill() {
  int now = qe::PlayerPrefs::GetInt("fenshu");
  std::string key = BestKey(mode);
  int kept = qe::PlayerPrefs::GetInt(key);
  if (now > kept) {
    qe::PlayerPrefs::SetInt(key, now);
    kept = now;
  }
  int board = qe::PlayerPrefs::GetInt("MaxFenshu" + std::to_string(mode));
  SetNumber(score, now);
  // With a score of 1000, a kept best of 900 and a leaderboard best of 1200, 1000 is stored and
  // 1200 is shown.
  SetNumber(best, std::max(kept, board));
  SetNumber(turn, rows ? rows->lvlCount : 0);
}

void GameOverCard::Update() {
  bool shows = panel && panel->GetBool("pause");
  if (shows && !shown_) Fill();  // each game over (a revive hides the card and a new one fills it again)
  shown_ = shows;
}

void GameOverCard::playAgain() {
  match::StopMusic();
  qe::World::Get().LoadScene(boardScene);
}
