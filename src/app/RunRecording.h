#pragma once
// The run's own recording: every match, in normal play, records itself to
// match::RunSave::ReplayFile(mode) from its first frame, so the leaderboard's verification can
// replay it in a fresh process (app/Replay.h, "match" recordings). A continued run goes on in the
// same file after a `resume` line. The file stays after game over until the next new match of
// that mode starts.
#include <string>
#include <utility>
#include <vector>

#include "app/Replay.h"
#include "engine/Object.h"

class LevelMove;

namespace match {
struct MatchBegin;
}

namespace app {

struct Options;

class RunRecording {
 public:
  explicit RunRecording(const Options& o);
  ~RunRecording();
  RunRecording(const RunRecording&) = delete;
  RunRecording& operator=(const RunRecording&) = delete;

  /// After every frame.
  void Frame(float dt);
  /// After the frame is drawn: a boundary's line goes out once the save it marks has landed
  /// (the save is written while the frame draws).
  void AfterDraw();

 private:
  void Begin(const match::MatchBegin& b);
  bool Continue(int mode);
  ReplayRecorder rec_;
  int mode_ = -1;
  qe::Ref<LevelMove> board_;
  bool lost_ = false;
  int grow_ = 0, width_ = 0, height_ = 0;
  std::vector<std::pair<std::string, std::string>> overrides_;
};

}  // namespace app
