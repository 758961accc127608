#pragma once
// A run survives closing the game: at every turn boundary (rows advanced, aiming about to be
// allowed) the match is written to one file per mode in the data folder, atomically (a
// temporary file, fsync, rename), once the match is at rest (no volley out, no summoned enemy in
// flight, no sorting under way; a boss's summon still to come is saved and comes out after a
// continue). Continuing from the start screen rebuilds the board from it in the new board's
// first frame, and play goes straight on. The run's end (the
// failure panel) removes the file before the panel is drawn, so closing the game there cannot
// bring the run back. A file of another version or a damaged one is set aside with one log line.
//
// Saved: seed and random state, score, coins, rows (order, places, slots: enemy shape, tilt, number and
// poison, or item), balls and their kinds, the row counter, the coins already paid for score, what
// a match allows once (revive, ball reward, rare draw), and in mode 1 the upgrades with the card
// panel's draw, the statistics, the ball records, the tool counters and the boss. A continued board
// never runs the new match's start sequence: no rows advance, no counters reset, nothing is paid.
#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/Object.h"

class LevelMove;
class Aim;
class startPanel;

namespace match {

struct RunSave {
  // 2: the mode-1 state (upgrades, card panel, statistics, ball records and kinds, tools,
  // poison, boss) and what a match allows once.
  static constexpr int kVersion = 2;
  static std::filesystem::path File(int mode);
  /// The recording of the current or last run of a mode, from its first frame and continued
  /// across resumes (what the leaderboard's verification replays).
  static std::filesystem::path ReplayFile(int mode);
  static bool Exists(int mode);
  static void Remove(int mode);
  /// Atomic write; false (and a log line) when the file could not be written.
  static bool Write(int mode, const nlohmann::json& state);
  /// The same write of a captured text (CaptureText) on the save thread, off the frame;
  /// onWritten is told at once. A kill before it lands leaves the previous save whole. A
  /// failure is logged by the next Flush. Takes text: the caller gets a spare buffer back.
  static void WriteLater(int mode, const std::string& file, std::string& text, int turn);
  /// Waits for the queued writes; false when one failed (logged). Reading, removing and
  /// writing directly wait for them too.
  static bool Flush();
  static bool Writing();
  /// The save thread, started before play.
  static void StartWriter();
  /// The saved run, or nullopt: none, or one set aside (damaged, other version, other mode).
  static std::optional<nlohmann::json> Read(int mode);
  /// The state of the running match, as Write keeps it.
  static nlohmann::json Capture(LevelMove& board, int mode);
  /// The same state as the compact text of that document, into a reused buffer.
  static void CaptureText(LevelMove& board, int mode, std::string& out);
  /// Whether state can be applied to this board (checked in full before anything changes).
  static bool Fits(const nlohmann::json& state, LevelMove& board, std::string* why);
  static void Apply(const nlohmann::json& state, LevelMove& board);

  /// Told of every save made, written or queued (the run's recording marks the turn boundary).
  static inline std::function<void(int mode, int turn)> onWritten;
  /// Set by "继续": the next board of that mode continues the saved run.
  static inline int pendingResume = -1;
};

/// Saves at every turn boundary, removes the save when the run is lost, and continues a saved
/// run when the start screen asked for it.
class RunKeeper : public qe::Component {
 public:
  qe::Ref<LevelMove> board;
  int mode = 0;
  void LateUpdate() override;
  /// Gives the save's text buffer its room before play.
  void Prepare();

 private:
  bool AtRest(LevelMove& b);
  void Resume(LevelMove& b);
  qe::Ref<startPanel> overlay_;
  bool overlayLooked_ = false;
  bool resumed_ = false;
  bool dirty_ = true;  // a boundary not saved yet (the match's start is the first)
  bool flying_ = false;
  bool lostSeen_ = false;
  // What was paid for between volleys since the last save: a redrawn offer (coins, a free
  // refresh or a video) or the ball reward. Saved again, so a continued run asks for neither twice.
  std::array<int, 3> savedOffer_{};
  bool savedBallReward_ = false;
  // Cards taken and tools used: a kill after one must not bring the offer or the tool back, so
  // the match is saved again once it has had a frame to settle (a tool's hits land in it).
  int savedActs_ = 0, seenActs_ = 0;
  int Acts() const;
  bool Paid() const;
  void Saved();
  std::string file_, text_;  // the save's path and text, kept between boundaries
};

/// One line in the board builder.
void BuildRunKeeper(qe::GameObject* host, LevelMove* board, int mode);
/// "继续" on each mode card of the start screen that has a saved run; pressed, it sets
/// pendingResume and starts the mode as its card would.
void BuildContinueButtons(qe::GameObject* canvas, const std::function<void(int mode)>& start);

}  // namespace match
