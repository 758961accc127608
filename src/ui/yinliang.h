#pragma once
// The sound settings: the sound switch (mute, stored as "YL" = 1) and the volume slider (stored
// as "volume"). Muting pauses the global listener, so it silences the audio service's channels
// and every other source in the scene (game music, boss music) alike.
//
// Scenes build the switch with MakeSoundSwitch and the slider with MakeVolumeSlider; the switch's
// click and the slider's changes are wired there as scene listeners.
#include <vector>

#include "engine/Object.h"

namespace qe {
class AudioSource;
class Button;
}

/// The two-state look of a settings switch: `onGraphic` shows while on, `offGraphic` while off.
/// "On" is the state that differs from a fresh install (sound muted; vibration on).
class SpriteSwitcher : public qe::Component {
 public:
  qe::ObjectRef onGraphic;
  qe::ObjectRef offGraphic;
  bool isOn() const { return on_; }
  /// Sets the state and shows its graphic.
  void SetOn(bool on);
  void Start() override { Show(); }

 private:
  void Show();
  bool on_ = false;
};

/// Size of a settings switch, reference pixels.
constexpr qe::Vec2 kSettingsSwitchSize{112, 56};

/// The frame every settings switch shares: root takes the whole press (a Button) and holds the
/// switcher at "Container/Background", where the caller hangs its on and off looks.
struct SwitchFrame {
  qe::Button* button = nullptr;
  qe::GameObject* background = nullptr;
  SpriteSwitcher* switcher = nullptr;
};
SwitchFrame MakeSwitchFrame(qe::GameObject* root, qe::Vec2 anchor, qe::Vec2 position);
/// The switcher of a switch built on that frame, or null.
SpriteSwitcher* FindSwitcher(qe::GameObject* root);

class yinliang : public qe::Component {
 public:
  /// Set by the scene; not used by the switch itself.
  qe::AudioSource* audio = nullptr;
  std::vector<qe::AudioSource*> audios;

  /// Applies the stored "YL" to the listener and to the switch's look.
  void Awake() override;
  void Start() override;

  /// The switch's click: flips muting and stores it.
  void YL();
  /// The slider's value-changed callback: listener volume 0..1, stored as "volume".
  void volume(float value);
  void OpenYL() {}
  void CloseYL() {}

  /// Whether "YL" says muted (1); any other value, or none, means sound on.
  bool StoredMuted();

 private:
  bool reportedBadKey_ = false;
  SpriteSwitcher* Switcher(bool report);
  void Show(bool muted, bool report);
};

/// Builds the sound switch under parent: a round button holding "Container/Background" with the
/// on and off looks, the yinliang component, and its click wired. anchor/position in reference
/// pixels of parent.
qe::GameObject* MakeSoundSwitch(qe::GameObject* parent, qe::Vec2 anchor = {0.5f, 0.5f}, qe::Vec2 position = {});
/// Builds the volume slider under parent, wired to `target`'s volume (null: not wired). It starts
/// at the listener's volume.
qe::GameObject* MakeVolumeSlider(qe::GameObject* parent, yinliang* target, qe::Vec2 anchor = {0.5f, 0.5f},
                                 qe::Vec2 position = {});
