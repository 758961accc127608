#pragma once
// The vibration switch of the settings: stored int "ZD" (1 = vibration on, anything else off),
// mirrored into `zhenDong` of the shared ball record "BallData/ballData" that the balls read.
// Vibration is off until the player turns it on.
#include "engine/Math.h"
#include "engine/Object.h"

struct ballBasicInfo;
class SpriteSwitcher;

class ZhenDong : public qe::Component {
 public:
  /// The shared ball record; loaded from "BallData/ballData" at set-up when not set.
  ballBasicInfo* ballinfo = nullptr;

  /// Reads "ZD" into the record and the switch's look.
  void Awake() override;
  void Start() override;
  /// Turns vibration on, with one pulse as feedback.
  void OpenZD();
  void CloseZD();
  /// The switch's click: off when on, on when off.
  void ZD();
  /// Vibration on, as this switch knows it (the record when there is one).
  bool on() const;

 private:
  void Show(bool report);
  SpriteSwitcher* Switcher(bool report);
  bool on_ = false;  // without a record the switch still keeps the setting
  bool reportedNoRecord_ = false;
};

/// Builds the vibration switch under parent: a round button holding "Container/Background" with
/// the on and off looks, the ZhenDong component, and its click wired.
qe::GameObject* MakeVibrationSwitch(qe::GameObject* parent, qe::Vec2 anchor = {0.5f, 0.5f}, qe::Vec2 position = {});
