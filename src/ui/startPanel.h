#pragma once
// The start overlay of a board scene: it holds the match (aiming blocked, `levelState` at
// `pause`) until its start button; it also opens the skin panel.
#include "engine/Object.h"
#include "ui/MatchLink.h"

namespace qe {
class Animator;
class AudioSource;
}  // namespace qe

class startPanel : public qe::Component {
 public:
  // Set by the scene; startpanel, startAudio and the share buttons are not used by code.
  qe::ObjectRef startpanel;
  qe::ObjectRef changePanel;
  qe::Animator* changeAni = nullptr;  ///< the skin panel: bool "pause" slides it in
  qe::AudioSource* startAudio = nullptr;
  qe::AudioSource* gameAudio = nullptr;  ///< the game music
  qe::ObjectRef shareBtn1;
  qe::ObjectRef shareBtn2;
  ui::MatchLinkPtr link;

  /// Blocks aiming.
  void Awake() override;
  /// Keeps aiming blocked while the overlay is up: the board's start sequence clears the
  /// launcher's block when it advances the rows, under the overlay.
  void LateUpdate() override;

  /// Holds time and slides the skin panel in.
  void openChangePanel();
  /// Slides the skin panel out; time stays held.
  void closeChangePanel();
  /// The start button: hides the overlay, plays the music, time 1.2, aiming on, asks for a
  /// rewarded video and sets `levelState` = `life`.
  void closeThis();
  /// Hides the overlay and plays the music; nothing else.
  void closeStartPanel();

 private:
  void Hide();
};
