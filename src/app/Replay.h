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
//   T NAME/J/K                 (a run's own recording) tap under the surviving root NAME
//   a adclose                  the advert stand-in's close control
//   o                          (a run's own recording) the press that follows went to an overlay
//                              that outlives scenes (an advert from the start screen), not the board
//   y TEXT                     text typed into the focused text field
//   c VERB ARGS                a command the advert stand-in, the permissions stand-in or the
//                              language runs (ads fill rewarded off, permissions refuse all, ...)
//   f DT SCORE BOARD BALLS     a frame of DT real seconds ('=': as the one before) ended with
//                              these checks (score, hashes of the board and balls sections)
//   f DT SCORE                 the same with the score alone (a run's own recording checks the
//                              board and balls every kCheckEvery frames, to stay cheap in play)
//   end HASH                   the final dump's hash (missing when the run crashed)
//
// A run's own recording (match::RunSave::ReplayFile) starts at its match's first frame instead of
// at process start, so its header also has
//   match                      the file begins at the first frame of a board scene (the scene line)
//   clock F T R A S            frame count, game time, real time, fixed-step remainder, time scale
//   random A B C D             the random stream there (a day's run starts it from its date instead)
//   lang jt|yy                 the display language then (simplified Chinese, English): labels,
//                              and the upgrade lines of the match's hash, follow it
// and after a frame there can be
//   h HASH                     the match's hash (MatchHash) after this frame: written at game over
//   b TURN                     a turn boundary: the run was saved at the end of this frame
//   resume TURN clock F T R A S random A B C D [lang jt|yy] keys JSON
//                              the run was continued in a new process from its save at that
//                              turn's boundary: the frames after that boundary (played before the
//                              kill) are dropped; what follows are the continued process's frames,
//                              from the first frame of its board, which replays from the save the
//                              replay itself wrote at that boundary
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Input.h"
#include "engine/Random.h"

namespace qe {
class GameObject;
}

namespace app {

/// The build's version as replays record it.
const char* BuildVersion();

/// The engine's clocks at a match's first frame, so a replay that starts there counts on as the
/// run did (timers, the fixed-step remainder).
struct MatchClock {
  int64_t frame = 0;
  double time = 0, realtime = 0, fixedRemainder = 0;
  float timeScale = 1;
  static MatchClock Now();
  void Apply() const;
};

struct ReplayHeader {
  std::string version;
  bool fromMatch = false;  // a run's own recording (see above)
  MatchClock clock;
  std::optional<qe::Random::State> random;
  std::string lang;  // "jt" or "yy": the display language at the match's start; empty: not recorded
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
/// The same, without object ids (a run's own recording replays in a fresh process, where the
/// objects made before the match are not there to count) and without building the dump.
FrameCheck TakeMatchCheck();
/// Hash of the whole `dump` as it stands.
uint64_t DumpHash();
/// Hash of what the match is (score, coins, board, balls, launcher, upgrades, tools, boss), ids left
/// out: the ending a run's own recording is checked against.
uint64_t MatchHash();
/// Frames between full checks in a run's own recording.
constexpr int kCheckEvery = 60;

struct ReplayEvent {
  enum Kind { Input, Tap, AdClose, Typed, Command, Overlay } kind = Input;
  qe::InputEvent input{qe::InputEvent::Move};
  std::vector<uint32_t> path;  // Tap: root index, then child indices
  std::string root;            // Tap (`T`): the surviving root's name; path[0] is then unused
  std::string text, args;      // Typed: the text; Command: the verb and its words
};

/// Text typed into the focused field, and module commands (app/Script.h), go into every open
/// recording before the frame they fall on.
void RecordTyped(const std::string& text);
void RecordCommand(const std::string& verb, const std::string& args);

struct ReplayFrame {
  float dt = 0;
  FrameCheck check;
  bool full = true;  // false: only the score was recorded
  std::optional<uint64_t> matchHash;  // an `h` line after the frame
  uint32_t firstEvent = 0, eventCount = 0;  // into ReplayFile::events
};

/// Where a run was continued in another process (a `resume` line).
struct ReplayResume {
  uint32_t firstFrame = 0;  // index of the continued process's first frame
  int turn = 0;             // the boundary whose save it continued from
  MatchClock clock;
  qe::Random::State random{};
  std::string lang;
  nlohmann::json keys = nlohmann::json::object();
};

struct ReplayFile {
  ReplayHeader header;
  std::vector<ReplayFrame> frames;
  std::vector<ReplayEvent> events;
  std::vector<ReplayResume> resumes;
  std::optional<uint64_t> endHash;
};

/// The display language as a recording names it: "jt" (simplified Chinese) or "yy" (English);
/// empty before the language table was read.
std::string DisplayLanguage();
/// The `resume` line for a run continued now from its save at turn's boundary.
std::string ResumeLine(int turn);

/// Parses a replay file's text; on a bad line fills *error ("replay line 12: ...").
std::optional<ReplayFile> ParseReplay(const std::string& text, std::string* error);

/// Root index and child indices of obj, the way taps are recorded. With sceneRoots the root
/// index counts only the scene's own roots (a run's recording: objects that outlive scene loads
/// are made at other times in a replay that starts at the match).
std::vector<uint32_t> ObjectIndexPath(const qe::GameObject& obj, bool sceneRoots = false);
/// The object at an index path, or null when the tree has no such object.
qe::GameObject* FindByIndexPath(const std::vector<uint32_t>& path, bool sceneRoots = false);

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
  /// Continues a run's own recording (header.fromMatch) after a resume: drops a half-written
  /// last line, then writes `line` (ResumeLine).
  bool Append(const std::string& path, const std::string& line, std::string* error);
  bool isOpen() const { return file_ != nullptr; }
  /// An event line of this recording only, before the next frame.
  void Line(const std::string& line) {
    if (file_) std::fprintf(file_, "%s\n", line.c_str());
  }
  /// The advert stand-in's close control was used before this frame.
  void AdClose();
  /// After a frame of dt real seconds has run.
  void Frame(float dt);
  /// The run was saved at this turn's boundary in the frame now running (written after it).
  void Boundary(int turn) { boundary_ = turn; }
  /// While set, a boundary's line waits in the buffer until FlushBoundary: the save it marks is
  /// still being written, and the line must not reach the file before the save does.
  bool holdBoundary = false;
  void FlushBoundary();
  /// After the frame now running, the match's hash goes in (game over), and the file is flushed.
  void Checkpoint() { checkpoint_ = true; }
  /// The frame now running is not recorded (the match began at its end).
  void SkipFrame() { skipFrame_ = true; }
  /// The match's hash now, after the last recorded frame (the game closing mid-run).
  void CheckpointNow();
  /// Writes the final hash and closes the file.
  void Finish(uint64_t hash);
  /// Flushes and closes the file without an ending (a run that may be continued).
  void Close();

 private:
  void Observe();
  void FlushFile();
  std::FILE* file_ = nullptr;
  float lastDt_ = -1;
  long long frames_ = 0;
  bool match_ = false;  // a run's own recording: scene-relative taps, cheap checks
  bool skipFrame_ = false, checkpoint_ = false, boundaryHeld_ = false;
  int boundary_ = -1;
  friend struct RecorderFanOut;
};

/// Plays a parsed replay's inputs back, frame by frame, and compares the checks.
class ReplayPlayer {
 public:
  explicit ReplayPlayer(ReplayFile file) : file_(std::move(file)) {}
  bool Done() const { return next_ >= file_.frames.size(); }
  /// Sets the clocks and the random stream a run's own recording began with; call right before
  /// the first scene loads.
  void PrepareStart() const;
  /// Feeds the next frame's inputs (continuing the run first where it was resumed); returns its length.
  float BeforeFrame();
  /// Compares the frame that just ran; logs the first mismatch.
  void AfterFrame();
  /// Compares the final dump with the recorded hash; logs and returns false on a difference.
  bool CheckEnd();
  /// The hash the ending is held to: MatchHash for a run's own recording, DumpHash otherwise.
  uint64_t FinalHash() const;
  bool mismatched() const { return firstMismatch_ >= 0; }
  /// The first frame (1-based) whose checks differed, or -1.
  long long firstMismatch() const { return firstMismatch_; }
  const ReplayFile& file() const { return file_; }

 private:
  void Mismatch(long long frame, const std::string& what);
  void Resume(const ReplayResume& r);
  ReplayFile file_;
  size_t next_ = 0;
  size_t nextResume_ = 0;
  long long firstMismatch_ = -1;
};

/// Sets the stored keys to exactly these (a replay's start, a resumed run).
void ApplyKeys(const nlohmann::json& keys);
/// The stored keys as a JSON object.
nlohmann::json StoredKeys();
/// The stored keys a replay continues with at a `resume` line: the line's, with the match's own
/// counters (score, balls, tools, coins) taken from what the replay itself reached (own).
nlohmann::json ResumedKeys(const nlohmann::json& resumed, const nlohmann::json& own);

}  // namespace app
