#pragma once
// The statistics panel: Tab shows or hides it; it does not open while the game is held (time
// scale 0) but always closes. While it is open, aiming is blocked: the launcher asks
// DataPanel::isOpen() next to its own stopAim flag. A flag of our own rather than writing
// stopAim keeps closing the panel from unblocking aim during a volley.
#include "engine/Object.h"

namespace qe {
class Animator;
}

class DataPanel : public qe::Component {
 public:
  /// The panel's animator; its bool "pause" means shown. Found on this object when unset.
  qe::Animator* ani = nullptr;
  /// The container the statistics lines go into (a vertical list inside the panel).
  qe::ObjectRef content;

  void Awake() override;
  void Update() override;
  void OnDisable() override;
  void OnDestroy() override;

  void Open();
  void close();
  /// Whether this panel is shown.
  bool shown() const;

  /// Whether a statistics panel is open, so aiming must wait.
  static bool isOpen();

 private:
  bool open_ = false;
  static inline qe::Ref<DataPanel> blocker_;
};

/// Builds the statistics panel under parent (a canvas): a card that slides in from the left with
/// a title and an empty scrolling list (DataPanel::content) for the statistics lines. Hidden
/// until opened. The object stays active so that Tab is heard while the panel is away.
qe::GameObject* MakeDataPanel(qe::GameObject* parent);
