/*
 * Holds the current haptics object in a function-local static, built on first use.
 */
#include "platform/Haptics.h"

#include "engine/Log.h"

namespace platform {

namespace {
std::unique_ptr<IHaptics>& Slot() {
  static std::unique_ptr<IHaptics> haptics = std::make_unique<DesktopHaptics>();
  return haptics;
}
}  // namespace

void DesktopHaptics::RigidImpact() {
  ++pulses_;
  qe::Log::Info("Haptics: rigid impact pulse");
}

IHaptics& Haptics() { return *Slot(); }

// Assigning to the slot destroys the previous object, so references obtained earlier from
// Haptics() must not be used afterwards.
void SetHaptics(std::unique_ptr<IHaptics> haptics) {
  Slot() = haptics ? std::move(haptics) : std::make_unique<DesktopHaptics>();
}

}  // namespace platform
