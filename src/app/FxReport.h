#pragma once
// The run report's "fx" and "tools": per effect pool the objects made in the whole run and after
// the tenth turn (a warm match should make none), and how often each tool was used.
#include <array>
#include <cstdint>

#include "app/Report.h"
#include "elements/FXManager.h"

namespace app {

class MatchWatch;

class FxReport : public ReportSource {
 public:
  explicit FxReport(const MatchWatch* watch) : watch_(watch) {}
  void Frame() override;
  void Fill(nlohmann::ordered_json& report) override;

 private:
  using Counts = std::array<int64_t, FXManager::kKindCount>;
  const MatchWatch* watch_;
  const FXManager* current_ = nullptr;
  Counts base_{}, seen_{}, atTurn10_{};
  bool turn10_ = false;
};

}  // namespace app
