/*
 * Measures runs of consecutive skipped frames. Skipped opens a stretch at the first skipped pass,
 * adds each further one, and folds the stretch into the total and the longest at the first pass
 * that is not skipped. Fill writes the sums into the report.
 */
#include "app/SkipWatch.h"

#include <cmath>

#include "engine/Time.h"

namespace app {

void SkipWatch::Skipped(bool skipped, double cpuMs) {
  auto now = std::chrono::steady_clock::now();
  double sinceLast = std::chrono::duration<double, std::milli>(now - last_).count();
  // Both clocks move on at unskipped passes too; otherwise a stretch's first pass would include
  // the play before it.
  last_ = now;
  double cpu = ThreadCpuMs();
  double cpuSinceLast = cpu - lastCpu_;
  lastCpu_ = cpu;
  if (skipped) {
    if (!in_) {
      in_ = true;
      now_ = {};
      // The stretch begins where the frame before it ended.
      startTime_ = qe::Time::time - qe::Time::deltaTime;
    }
    now_.cpuMs += cpuMs;
    // The first skipped pass began where the drawn one before it ended.
    now_.wallMs += sinceLast;
    now_.loopCpuMs += cpuSinceLast;
    ++now_.frames;
    now_.gameSeconds = qe::Time::time - startTime_;
    return;
  }
  if (!in_) return;
  in_ = false;
  ++count_;
  total_.gameSeconds += now_.gameSeconds;
  total_.cpuMs += now_.cpuMs;
  total_.wallMs += now_.wallMs;
  total_.loopCpuMs += now_.loopCpuMs;
  total_.frames += now_.frames;
  if (now_.gameSeconds > longest_.gameSeconds) longest_ = now_;
}

void SkipWatch::Fill(nlohmann::ordered_json& r) {
  // Totals hold closed stretches only, so one still open is closed first.
  if (in_) Skipped(false, 0);
  auto round3 = [](double v) { return std::round(v * 1000.0) / 1000.0; };
  auto stretch = [&](const Stretch& s) {
    return nlohmann::ordered_json{{"gameSeconds", round3(s.gameSeconds)}, {"cpuMs", round3(s.cpuMs)}, {"wallMs", round3(s.wallMs)},
                                  {"loopCpuMs", round3(s.loopCpuMs)},
                                  {"frames", s.frames}};
  };
  r["skip"] = {{"turns", count_}, {"total", stretch(total_)}, {"longest", stretch(longest_)}};
}

}  // namespace app
