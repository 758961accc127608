#pragma once
// A match's first moment, where the run's own recording starts (app/RunRecording.h listens) and
// where the day's run takes its random stream from its date: every player who starts the day's
// run of a mode on the same date gets the same board and draws.
#include <functional>
#include <string>

namespace qe {
class GameObject;
}

namespace match {

struct MatchBegin {
  int mode = 0;
  bool resume = false;  // continues the saved run (RunSave::pendingResume)
  std::string day;      // the day's run of this date, or empty
};

/// First thing a board does, before anything draws from the random source.
void BeginMatch(int mode);
/// The next board is the day's run of `day` ("YYYY-MM-DD").
void PendingDailyRun(const std::string& day);
/// Whether the current (or last) match is a day's run, and of which date.
bool IsDailyRun();
const std::string& RunDay();
/// A continued run keeps the day it was started on (its recording knows it).
void SetRunDay(const std::string& day);
/// The day the game started on (UTC); the setting "daily.day" stands in for it when it is a date.
const std::string& GameDay();

/// Told at every BeginMatch (after a day's run has seeded).
inline std::function<void(const MatchBegin&)> onMatchBegin;

/// "今日挑战" on each mode card of the start screen: starts the day's run of that mode.
void BuildDailyButtons(qe::GameObject* canvas, const std::function<void(int mode)>& start);

}  // namespace match
