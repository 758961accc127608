#pragma once
#include "engine/Object.h"

namespace scenes {

/// Counts game time in the stored key "demoTicks" (one tick per half second) and spins its
/// object; Space holds and releases time.
class DemoTicker : public qe::Component {
 public:
  void Start() override;
  void Update() override;

 private:
  qe::Routine Tick();
};

void BuildDemoScene();

}  // namespace scenes
