#pragma once
// What the player sees of verified runs: the state of their newest run on the leaderboard panel
// ("待验证", "已验证", "未通过"), today's board on the start screen (their place and the top of
// the day's run of a mode), and the day's run going up to its board when it ends.
#include <string>

#include "engine/Coroutine.h"
#include "engine/Object.h"
#include "online/VerifiedRuns.h"

class LevelMove;

namespace qe {
class Animator;
class Image;
class Text;
}  // namespace qe

namespace online {

/// On the leaderboard panel: a small pill beside the upload button with the state of this
/// install's newest run; hidden while there is none. A refusal tips its reason once.
class RunStateLine : public qe::Component {
 public:
  qe::Ref<qe::Text> label;
  qe::Ref<qe::Image> pill;
  int board = 2;
  std::string state = "none";
  std::string reason;
  int polls = 0;  ///< state requests sent by the current watch

  void Awake() override;
  /// One request for the state (the panel was opened).
  void Refresh();
  /// Asks again and again after a submit until the run leaves pending, for about a minute at
  /// most (online.verifyPollSeconds apart, growing).
  void Watch();
  void Show(const RunState& s);

  static inline qe::Ref<RunStateLine> Instance;

 private:
  qe::Routine Poll(bool untilDecided);
  qe::RoutineHandle running_;
  bool watching_ = false;
};

/// The day's board of a mode: a strip on the start screen with the player's place, and the
/// panel it opens with the top entries.
class DailyBoardPanel : public qe::Component {
 public:
  qe::Ref<qe::Animator> ani;  ///< bool "pause" shows the panel
  qe::ObjectRef content;      ///< rows "1", "2", ... made from "item/排行"
  qe::Ref<qe::Text> summary;  ///< on the strip: "#3 · 1234", "未上榜", "待验证"
  qe::Ref<qe::Text> mine;     ///< in the panel: the player's place and score
  qe::Ref<qe::Text> status;   ///< in the panel: "还没有人完成今天的挑战" while the list is empty
  qe::ObjectRef tabs[2];      ///< the mode buttons
  std::string day;
  int mode = 0;
  int fetches = 0, answers = 0;
  DailyBoard last;

  void Awake() override;
  void Start() override;
  void Open();
  void Close();
  void SetMode(int m);
  void Refresh();
  void Draw(const DailyBoard& b);
  nlohmann::json Describe() const;

  static inline qe::Ref<DailyBoardPanel> Instance;

 private:
  qe::Routine Load();
  qe::RoutineHandle running_;
};

/// At the end of a run (the failure panel shows) a day's run goes up to that day's board. The
/// ending is remembered ("dailyRunPending") until the server has answered, so a run whose game
/// was closed at once, or that found no network, goes up at the next start.
class DailyRunSubmit : public qe::Component {
 public:
  qe::Ref<LevelMove> board;
  int mode = 0;
  void LateUpdate() override;

 private:
  bool sent_ = false;
};

/// Sends the remembered ending of a day's run, if there is one; forgets it once the server has
/// answered (or when the run was not a day's run).
void SendPendingDayRun();

/// One line in the leaderboard panel's builder.
void BuildRunStateLine(qe::GameObject* panel);
/// One line in the start screen's builder (after the leaderboard, whose row template it uses).
void BuildDailyBoard(qe::GameObject* canvas);
/// One line in the board builder.
void BuildDailyRunSubmit(qe::GameObject* host, LevelMove* board, int mode);

}  // namespace online
