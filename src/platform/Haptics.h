#pragma once
// Haptics: one rigid-impact pulse (the vibration switch's feedback, enemy hits when vibration is
// on). Phones give it to the vibrator; the desktop stand-in logs the pulse and counts it.
//
//   if (info->zhenDong) platform::Haptics().RigidImpact();
#include <memory>

namespace platform {

class IHaptics {
 public:
  virtual ~IHaptics() = default;
  /// One short, hard pulse. No fallback to a plain long vibration.
  virtual void RigidImpact() = 0;
};

/// Logs "Haptics: rigid impact pulse" for every pulse.
class DesktopHaptics final : public IHaptics {
 public:
  void RigidImpact() override;
  int pulses() const { return pulses_; }

 private:
  int pulses_ = 0;
};

/// The process's haptics (the desktop stand-in until something else is installed).
IHaptics& Haptics();
/// Replaces the haptics; null puts a fresh desktop stand-in back.
void SetHaptics(std::unique_ptr<IHaptics> haptics);

}  // namespace platform
