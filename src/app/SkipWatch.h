#pragma once
// How fast skipped turns resolve: the report's "skip" member counts the stretches run behind
// 跳过, the game time they covered, the CPU time their frames took (no drawing in them) and the
// wall and CPU time from pass to pass of the loop, which also hold what the loop does around a
// frame (the recording's per-frame check).
#include <chrono>

#include "app/Report.h"

namespace app {

class SkipWatch : public ReportSource {
 public:
  /// At the end of every pass of the loop: whether its frame was skipped, and its CPU milliseconds.
  void Skipped(bool skipped, double cpuMs);
  void Fill(nlohmann::ordered_json& report) override;

 private:
  struct Stretch {
    double gameSeconds = 0, cpuMs = 0, wallMs = 0, loopCpuMs = 0;
    long long frames = 0;
  };
  std::chrono::steady_clock::time_point last_{};
  double lastCpu_ = 0;
  bool in_ = false;
  double startTime_ = 0;
  Stretch now_, longest_, total_;
  int count_ = 0;
};

}  // namespace app
