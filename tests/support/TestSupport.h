#pragma once
// Shared test helpers: a clean engine per test, frames at a fixed step, captured log lines,
// temporary folders, test sound files, and running the game binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/Log.h"

namespace test {

/// Heap allocations the test binary has made so far: every form of new, and Box2D's allocator.
long long Allocations();

/// A fresh folder under the system temp dir, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  const std::vector<std::string>& lines() const { return lines_; }
  /// True when some line contains the text.
  bool Contains(const std::string& text) const;
  size_t Count(qe::LogLevel level) const;

 private:
  std::vector<std::string> lines_;
  std::vector<qe::LogLevel> levels_;
};

/// Every engine test starts from an empty world, time zero, no input, empty stored keys in a
/// temp folder, seed 1, and a device set to simplified Chinese with no texts read yet.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Runs n frames of dt real seconds each.
  void Frames(int n, float dt = 1.0f / 60.0f);
  /// Clicks the UI control at an object path, as the script command `tap` does.
  void Tap(const char* path);
  /// Presses a key for one frame and releases it the next, at 120 frames a second.
  void PressKey(qe::Key key);
  TempDir dataDir_;
};

/// An engine test with sound: the dummy driver unless another is set, and an assets folder of
/// its own (assets_) for the clips a test writes; the test opens the device once they are there.
/// Afterwards the listener is unpaused at full volume, the world goes before the device, and the
/// assets folder is put back.
class SoundTestBase : public EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Runs frames until done() or the seconds of real time pass (the device plays on its own
  /// thread); done() at the end.
  bool Within(double seconds, const std::function<bool()>& done);
  TempDir assets_;
  std::filesystem::path saved_;
};

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};
/// Runs the game binary with arguments (headless drivers set) and collects its output.
RunResult RunGame(const std::vector<std::string>& args);
/// A recorded run's text with every pointer event moved elsewhere: the same run, other inputs.
std::string ReplayWithPointerMoved(const std::string& text);
/// The score the last frame line of a recorded run checks.
int ReplayLastScore(const std::string& text);
/// A recorded run's text with a header line inserted after the format line.
std::string ReplayWithHeaderLine(const std::string& text, const std::string& line);
/// The JSON lines (`dump` output) of a run's standard output, in order.
std::vector<nlohmann::json> DumpLines(const std::string& out);
/// Opens the headless display (software renderer, pixel-exact) at w x h and sets up drawing;
/// a display already open is closed first. Fails the test when it cannot open.
void OpenHeadlessDisplay(int w, int h);
/// Every panel of the scene that slides in on its "pause" flag, one at a time: opens it, runs
/// `openFrames` drawn frames, calls `whileOpen` with its name, closes it, runs `closeFrames`, and
/// puts play time back to 1.2 (a panel that holds the game sets it to 0).
void WalkSlidingPanels(int openFrames, int closeFrames, const std::function<void(int frames)>& step,
                       const std::function<void(const std::string& name)>& whileOpen);
/// Puts the verified-run views at their longest texts for a screen walk: a refusal on the
/// leaderboard's state pill and a full day's board with a place far down.
void FillVerifiedViews();
/// Writes text to a file (parents made).
void WriteFile(const std::filesystem::path& file, const std::string& text);
std::string ReadFile(const std::filesystem::path& file);
/// Writes a mono 16-bit 44.1 kHz PCM WAV file (parents made): a sine of the given amplitude
/// (in sample units) and frequency lasting the given seconds.
void WriteWav(const std::filesystem::path& file, float seconds, double amplitude, double hz);

}  // namespace test
