#pragma once
// Recorded runs (--record FILE, --replay FILE). A run repeats when it gets the same build, seed,
// stored keys, settings overrides, inputs on the same frames and frame lengths; the file keeps
// exactly those, plus after every frame a check of score, board and balls and at the end a hash
// of the final `dump`, so a replay that drifts names the first frame where it went apart.
//
// The file is text, one item a line:
//   quillo-replay 1            format
//   version TEXT | seed N | mode N | scene N | grow N | size WxH | keys JSON | set PATH=VALUE |
//   daily YYYY-MM-DD           the run is that day's run (its seed comes from the date)
//   language LOCALE            the device's language (labels, and so the final dump, follow it)
//   save MODE JSON             a saved run in the data folder (match/RunSave.h)
//   begin
//   d X Y | m X Y | u X Y      pointer down / move / up at screen pixels
//   k NAME | K NAME            key down / key up
//   t I/J/K                    tap on a control: root index, then child indices
//   a adclose                  the advert stand-in's close control
//   f DT SCORE BOARD BALLS     a frame of DT real seconds ('=': as the one before) ended with
//                              these checks (score, hashes of the board and balls sections)
//   end HASH                   the final dump's hash (missing when the run crashed)
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Input.h"

namespace qe {
class GameObject;
}

namespace app {

/// The build's version as replays record it.
const char* BuildVersion();

struct ReplayHeader {
  std::string version;
  uint64_t seed = 0;
  int mode = 0;
  int scene = -1;
  int grow = 0;
  std::string daily;  // "YYYY-MM-DD" for the day's run, empty otherwise
  std::string language;  // the device's locale while recording; empty: not recorded
  int width = 540, height = 960;  // the window: pointer events are in its pixels
  nlohmann::json keys = nlohmann::json::object();  // stored keys at the start: {"key": value}
  std::vector<std::pair<std::string, std::string>> overrides;
  /// Saved runs in the data folder at the start (mode, the file's JSON), so a continued run replays.
  std::vector<std::pair<int, nlohmann::json>> saves;
};

/// What is compared after every frame.
struct FrameCheck {
  int score = 0;
  uint32_t board = 0, balls = 0;
  bool operator==(const FrameCheck&) const = default;
};
FrameCheck TakeFrameCheck();
/// Hash of the whole `dump` as it stands.
uint64_t DumpHash();

struct ReplayEvent {
  enum Kind { Input, Tap, AdClose } kind = Input;
  qe::InputEvent input{qe::InputEvent::Move};
  std::vector<uint32_t> path;  // Tap: root index, then child indices
};

struct ReplayFrame {
  float dt = 0;
  FrameCheck check;
  uint32_t firstEvent = 0, eventCount = 0;  // into ReplayFile::events
};

struct ReplayFile {
  ReplayHeader header;
  std::vector<ReplayFrame> frames;
  std::vector<ReplayEvent> events;
  std::optional<uint64_t> endHash;
};

/// Parses a replay file's text; on a bad line fills *error ("replay line 12: ...").
std::optional<ReplayFile> ParseReplay(const std::string& text, std::string* error);

/// Root index and child indices of obj, the way taps are recorded.
std::vector<uint32_t> ObjectIndexPath(const qe::GameObject& obj);
/// The object at an index path, or null when the tree has no such object.
qe::GameObject* FindByIndexPath(const std::vector<uint32_t>& path);

/// How a replay played out, for the verifier.
struct ReplayOutcome {
  bool ok = false;           ///< every recorded check and the ending matched
  int score = 0;             ///< the score when the last frame had run
  long long frames = 0;      ///< frames played
  uint64_t hash = 0;         ///< the final dump's hash
  long long firstDiff = -1;  ///< first differing frame; the last frame when only the ending differs
};

/// Writes a replay while the run goes. Observes input and taps from Open() until it closes; the
/// file is flushed every few frames, so a run that crashes still leaves every frame but the last few.
class ReplayRecorder {
 public:
  ReplayRecorder() = default;
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;
  ~ReplayRecorder();

  bool Open(const std::string& path, const ReplayHeader& header, std::string* error);
  /// The advert stand-in's close control was used before this frame.
  void AdClose();
  /// After a frame of dt real seconds has run.
  void Frame(float dt);
  /// Writes the final hash and closes the file.
  void Finish(uint64_t hash);

 private:
  void Close();
  std::FILE* file_ = nullptr;
  float lastDt_ = -1;
  long long frames_ = 0;
};

/// Plays a parsed replay's inputs back, frame by frame, and compares the checks.
class ReplayPlayer {
 public:
  explicit ReplayPlayer(ReplayFile file) : file_(std::move(file)) {}
  bool Done() const { return next_ >= file_.frames.size(); }
  /// Feeds the next frame's inputs; returns its length.
  float BeforeFrame();
  /// Compares the frame that just ran; logs the first mismatch.
  void AfterFrame();
  /// Compares the final dump with the recorded hash; logs and returns false on a difference.
  bool CheckEnd();
  bool mismatched() const { return firstMismatch_ >= 0; }
  /// The first frame (1-based) whose checks differed, or -1.
  long long firstMismatch() const { return firstMismatch_; }
  const ReplayFile& file() const { return file_; }

 private:
  ReplayFile file_;
  size_t next_ = 0;
  long long firstMismatch_ = -1;
};

}  // namespace app
