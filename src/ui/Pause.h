#pragma once
// The pause control of a board scene: the back key (Escape) toggles the pause panel, the pause
// object's tap opens it, and going to the background pauses a started match.
#include "engine/Object.h"
#include "ui/MatchLink.h"

namespace qe {
class Animator;
class Button;
}  // namespace qe

class Pause : public qe::Component {
 public:
  qe::ObjectRef PausePanel;
  /// Of PausePanel: bool "pause" shows the panel, trigger "pause_" plays its entrance.
  qe::Animator* pauseAni = nullptr;
  qe::Animator* ani = nullptr;   ///< set by the scene, not used by code
  qe::Button* stopBtn = nullptr;  ///< the resume button
  qe::ObjectRef getcoin;          ///< set by the scene, not used by code
  ui::MatchLinkPtr link;

  /// Reads the panel's animator and makes the resume button resume.
  void Start() override;
  /// The back key: closes the panel when it is shown, otherwise opens it.
  void Update() override;
  void OnApplicationPause(bool paused) override;

  /// Only while time runs: holds time and shows the panel (so it never opens over a panel that
  /// already holds the game).
  void openPangHang();
  /// Always: time 1.2 and the panel hidden.
  void ClosePangHang();
  /// The tap on the pause object: shows the panel while time runs. The panel's entrance holds
  /// time when it has slid in.
  void OnMouseDown();
  /// Only once the match has started: the entrance trigger, the panel shown, time held.
  void pause_();

 private:
  bool PanelShown() const;
};
