/*
 * Measures the CPU time of each frame and turns the samples, together with run facts and engine
 * counters, into a JSON report. Wrapped physics hooks add their time to one running total, and the
 * frame clock reads that total at the start and end of the update to get a frame's physics share.
 * Its calls must run in the order BeginFrame, EndUpdate, EndRender, since the last one computes
 * the samples from marks the others left. At the end Build summarises the samples, lets the
 * sources add or replace members, and Write saves the result.
 */
#include "app/Report.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/World.h"

namespace app {
namespace {

double g_physicsMs = 0;
size_t g_wrappedHooks = 0;  // the world's hooks [0, g_wrappedHooks) are already timed

}  // namespace

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// Takes its samples by value because it sorts them; the caller's vector stays in frame order. With
// an even count the median is the upper of the two middle samples: index 2 of 4.
Percentiles Summarise(std::vector<float> v) {
  Percentiles p;
  if (v.empty()) return p;
  std::sort(v.begin(), v.end());
  p.median = v[v.size() / 2];
  // Nearest rank: the smallest sample with at least 99 % of the samples at or below it.
  size_t rank = (v.size() * 99 + 99) / 100;
  // With 150 samples the rank is 14949 / 100 = 149, so index 148 is read; with 10 it is 10, the
  // maximum.
  p.p99 = v[std::clamp<size_t>(rank, 1, v.size()) - 1];
  p.max = v.back();
  return p;
}

nlohmann::ordered_json ToJson(const Percentiles& p) {
  auto r = [](double ms) { return std::round(ms * 1000.0) / 1000.0; };  // microseconds are plenty
  return {{"median", r(p.median)}, {"p99", r(p.p99)}, {"max", r(p.max)}};
}

// FrameClock --------------------------------------------------------------------------------

void FrameClock::InstallPhysicsTimer() {
  auto& hooks = qe::World::Get().onPhysicsStep;
  // Starts after the hooks already wrapped: wrapping one again would nest two timers and count its
  // time twice. This relies on new hooks being appended at the end.
  for (size_t i = g_wrappedHooks; i < hooks.size(); ++i) {
    hooks[i] = [inner = std::move(hooks[i])](float dt) {
      double t0 = ThreadCpuMs();
      inner(dt);
      g_physicsMs += ThreadCpuMs() - t0;
    };
  }
  g_wrappedHooks = hooks.size();
}

double FrameClock::PhysicsMs() { return g_physicsMs; }

void FrameClock::Reserve(size_t frames) {
  for (auto* v : {&update_, &physics_, &render_, &total_}) v->reserve(frames);
}

void FrameClock::BeginFrame() {
  start_ = ThreadCpuMs();
  // The total never resets, so a frame's physics time is the difference between two readings.
  physicsStart_ = g_physicsMs;
}

void FrameClock::EndUpdate() {
  updateEnd_ = ThreadCpuMs();
  physicsEnd_ = g_physicsMs;
}

void FrameClock::EndRender() {
  double end = ThreadCpuMs();
  double physics = physicsEnd_ - physicsStart_;
  physics_.push_back(static_cast<float>(physics));
  // Start 10, update end 16 and 4 ms of physics give an update of 2. The floor at zero absorbs
  // rounding when physics takes nearly the whole update.
  update_.push_back(static_cast<float>(std::max(0.0, updateEnd_ - start_ - physics)));
  render_.push_back(static_cast<float>(end - updateEnd_));
  total_.push_back(static_cast<float>(end - start_));
}

void FrameClock::Clear() {
  for (auto* v : {&update_, &physics_, &render_, &total_}) v->clear();
}

// RunReport ---------------------------------------------------------------------------------

void RunReport::Add(std::unique_ptr<ReportSource> source) { sources_.push_back(std::move(source)); }

void RunReport::Frame() {
  for (auto& s : sources_) s->Frame();
}

nlohmann::ordered_json RunReport::Build(const RunFacts& facts, const FrameClock& clock) const {
  nlohmann::ordered_json r;
  r["seed"] = facts.seed;
  r["mode"] = facts.mode;
  // The match counters are set here first so that they exist without any source; a source that
  // overwrites one keeps its place in the ordered object.
  r["turns"] = 0;
  r["frames"] = facts.frames;
  r["gameSeconds"] = std::round(facts.gameSeconds * 1000.0) / 1000.0;
  r["score"] = 0;
  r["coins"] = 0;
  r["balls"] = 0;
  r["maxBalls"] = 0;
  r["kills"] = 0;
  r["longestTurnSeconds"] = 0.0;
  r["turnsNotEnded"] = 0;
  r["lost"] = false;
  r["frameCpuMs"] = {{"update", ToJson(Summarise(clock.update()))},
                     {"physics", ToJson(Summarise(clock.physics()))},
                     {"render", ToJson(Summarise(clock.render()))},
                     {"total", ToJson(Summarise(clock.total()))}};
  double physics = 0, total = 0;
  for (float v : clock.physics()) physics += v;
  for (float v : clock.total()) total += v;
  // A share of the summed times, not a mean of per-frame shares: 30 ms of 120 gives 0.25. The test
  // avoids dividing by zero when no frame was kept.
  r["physicsShare"] = total > 0 ? std::round(physics / total * 1000.0) / 1000.0 : 0.0;
  const qe::Physics::Stats world = qe::Physics::GetStats();
  r["physicsSteps"] = world.steps;
  // The contact log's load: most pairs touching at once, distinct pairs met, pairs it holds.
  r["contacts"] = {{"peakTouching", world.peakTouchingContacts}, {"pairsSeen", world.pairsSeen},
                   {"logged", world.loggedPairs}};
  r["peakRssMb"] = std::round(PeakRssMb() * 10.0) / 10.0;
  r["errors"] = qe::Log::ErrorCount();
  for (auto& s : sources_) s->Fill(r);
  return r;
}

bool RunReport::CheckPath(const std::string& path, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(path);
  if (fs::is_directory(p, ec)) {
    *error = "cannot write report " + path + ": it is a folder";
    return false;
  }
  // A bare file name has an empty parent path, which means the current folder.
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  if (!fs::is_directory(dir, ec)) {
    *error = "cannot write report " + path + ": no folder " + dir.string();
    return false;
  }
  if (access(dir.c_str(), W_OK) != 0 || (fs::exists(p, ec) && access(p.c_str(), W_OK) != 0)) {
    *error = "cannot write report " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool RunReport::Write(const std::string& path, const nlohmann::ordered_json& report, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << report.dump(2) << "\n";
  // Flushed before the test, so that a failure to write buffered text, such as a full disk, is
  // seen here.
  out.flush();
  if (!out) {
    *error = "cannot write report " + path;
    return false;
  }
  return true;
}

}  // namespace app
