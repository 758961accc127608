#pragma once
// The end-of-run report (--report FILE): one JSON object with the run's identity, the match's
// counters and the CPU time of every frame, split into update, physics and render. The timers
// cost a few clock reads a frame, so they stay on in every run.
//
// The app knows nothing of the match: what only the game knows (turns, score, kills, ...) comes
// from report sources, which watch every frame and fill their members at the end.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace app {

/// CPU time used so far by the calling thread, in milliseconds.
double ThreadCpuMs();
/// Peak resident set size of the process, in MB.
double PeakRssMb();

struct Percentiles {
  double median = 0, p99 = 0, max = 0;
};
/// Median, 99th percentile (nearest rank) and maximum of samples; zeros when there are none.
Percentiles Summarise(std::vector<float> samples);
nlohmann::ordered_json ToJson(const Percentiles& p);

/// Per-frame CPU time of the main thread. Physics is the time spent in the world's physics-step
/// hooks (Box2D and the contact callbacks it delivers); update is the rest of World::Frame.
class FrameClock {
 public:
  /// Wraps the world's physics-step hooks (once; later calls wrap hooks added since).
  static void InstallPhysicsTimer();
  /// CPU milliseconds spent in physics hooks since start-up.
  static double PhysicsMs();

  void Reserve(size_t frames);
  void BeginFrame();   // before World::Frame
  void EndUpdate();    // after World::Frame, before drawing
  void EndRender();    // after drawing: the frame's samples are kept
  /// Drops the samples taken so far (a benchmark that measures only part of a run).
  void Clear();

  const std::vector<float>& update() const { return update_; }
  const std::vector<float>& physics() const { return physics_; }
  const std::vector<float>& render() const { return render_; }
  const std::vector<float>& total() const { return total_; }
  /// The last frame's samples.
  float lastTotal() const { return total_.empty() ? 0 : total_.back(); }
  float lastPhysics() const { return physics_.empty() ? 0 : physics_.back(); }

 private:
  double start_ = 0, physicsStart_ = 0, updateEnd_ = 0, physicsEnd_ = 0;
  std::vector<float> update_, physics_, render_, total_;
};

/// Adds members to the report. Frame() runs after every frame; Fill() once at the end, after
/// the defaults and the app's own members are in place, so a source may overwrite them.
class ReportSource {
 public:
  virtual ~ReportSource() = default;
  virtual void Frame() {}
  virtual void Fill(nlohmann::ordered_json& report) = 0;
};

/// The run's own facts, known to the app.
struct RunFacts {
  uint64_t seed = 0;
  int mode = 0;
  long long frames = 0;
  double gameSeconds = 0;
};

class RunReport {
 public:
  void Add(std::unique_ptr<ReportSource> source);
  /// Calls every source's Frame().
  void Frame();
  /// Every member, with the match's counters at zero unless a source fills them.
  nlohmann::ordered_json Build(const RunFacts& facts, const FrameClock& clock) const;

  /// Whether a report can be written at path (its folder exists and the path is not a folder);
  /// checked before the run so that a long run does not fail at its very end.
  static bool CheckPath(const std::string& path, std::string* error);
  static bool Write(const std::string& path, const nlohmann::ordered_json& report, std::string* error);

 private:
  std::vector<std::unique_ptr<ReportSource>> sources_;
};

}  // namespace app
