/*
 * Carries the chosen day from the start screen into the next match. A button stores it through
 * PendingDailyRun; BeginMatch then takes it, seeds the random source from it unless a saved run is
 * resumed, and tells the listener last. The pending day is kept apart from the current run's day,
 * so picking one does not change what IsDailyRun reports until a match begins.
 */
#include "match/RunRecord.h"

#include <utility>

#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Settings.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "match/DailySeed.h"
#include "match/RunSave.h"
#include "ui/UiKit.h"

namespace match {
namespace {

std::string pendingDay;
std::string runDay;

}  // namespace

void BeginMatch(int mode) {
  MatchBegin b;
  b.mode = mode;
  b.resume = RunSave::pendingResume == mode;
  // Taking the day also clears it, so a later match is a normal run unless a day is picked again.
  b.day = std::exchange(pendingDay, {});
  // A continued run goes on from its saved random state; a new day's run starts from its date.
  if (!b.day.empty() && !b.resume) qe::Random::InitState(*DailySeed(b.day));
  runDay = b.day;
  qe::Diagnostics::AddDumpSection("run", [] { return nlohmann::json{{"daily", runDay}}; });
  if (onMatchBegin) onMatchBegin(b);
}

void PendingDailyRun(const std::string& day) {
  // BeginMatch dereferences the seed of this day without a test, so only text that passed IsDay is
  // stored.
  if (!IsDay(day)) {
    qe::Log::Warn("day's run: \"" + day + "\" is not a date; a normal run starts");
    pendingDay.clear();
    return;
  }
  pendingDay = day;
}

bool IsDailyRun() { return !runDay.empty(); }
const std::string& RunDay() { return runDay; }
void SetRunDay(const std::string& day) { runDay = IsDay(day) ? day : std::string(); }

const std::string& GameDay() {
  // Fixed once: a run that goes on past midnight stays the day's run it was started as.
  static const std::string day = [] {
    std::string set = qe::Settings::GetString("daily.day");
    if (!set.empty() && !IsDay(set)) qe::Log::Warn("setting daily.day \"" + set + "\" is not a date; using today");
    return IsDay(set) ? set : TodayUtc();
  }();
  return day;
}

void BuildDailyButtons(qe::GameObject* canvas, const std::function<void(int mode)>& start) {
  for (int mode : {0, 1}) {
    qe::GameObject* card = canvas->Find(mode == 0 ? "Mode0" : "Mode1");
    if (!card) continue;
    auto* obj = qe::GameObject::Create("Daily", card);
    uikit::Rect(obj, {1, 1}, {1, 1}, {-14, -6}, {132, 34});
    qe::Image::AddPanel(obj, uikit::kButton, 17, false);
    auto* labelObj = qe::GameObject::Create("Label", obj);
    uikit::Rect(labelObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {124, 32});
    uikit::Label(labelObj, "今日挑战", 20, true)->wrap = false;
    obj->AddComponent<qe::Button>()->onClick.AddSceneListener([mode, start] {
      // Stored before start is called, so that a board begun by it finds the day pending.
      PendingDailyRun(GameDay());
      start(mode);
    });
  }
}

}  // namespace match
