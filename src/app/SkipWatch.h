#pragma once
// How fast skipped turns resolve: the report's "skip" member counts the stretches run behind
// 跳过, the game time they covered and the CPU time their frames took (no drawing in them).
#include "app/Report.h"

namespace app {

class SkipWatch : public ReportSource {
 public:
  /// After every frame: whether it was skipped, and its CPU milliseconds.
  void Skipped(bool skipped, double cpuMs);
  void Fill(nlohmann::ordered_json& report) override;

 private:
  struct Stretch {
    double gameSeconds = 0, cpuMs = 0;
    long long frames = 0;
  };
  bool in_ = false;
  double startTime_ = 0;
  Stretch now_, longest_, total_;
  int count_ = 0;
};

}  // namespace app
