/*
 * Holds the match behind the start overlay: aiming is blocked again on each LateUpdate until
 * closeThis hides the overlay and starts play.
 */
#include "ui/startPanel.h"

#include "ads/ADManager.h"
#include "engine/Animator.h"
#include "engine/Audio.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace {
constexpr float kPlayScale = 1.2f;
}

void startPanel::Awake() {
  if (!link) qe::Log::Warn("startPanel: no match linked; aiming and the match state are left alone");
  if (link) link->SetStopAim(true);
}

void startPanel::LateUpdate() {
  if (link) link->SetStopAim(true);
}

void startPanel::openChangePanel() {
  qe::Time::timeScale = 0;
  if (changeAni) changeAni->SetBool("pause", true);
}

void startPanel::closeChangePanel() {
  if (changeAni) changeAni->SetBool("pause", false);
}

void startPanel::Hide() {
  if (gameAudio) gameAudio->Play();
  gameObject()->SetActive(false);
}

void startPanel::closeThis() {
  // Hiding comes first: it deactivates the object, so LateUpdate does not bring back the aiming
  // block lifted below.
  Hide();
  // Also ends the hold at 0 that openChangePanel sets and closeChangePanel leaves.
  qe::Time::timeScale = kPlayScale;
  if (link) link->SetStopAim(false);
  ads::ADManager::Instance()->LoadRewardAd();
  if (link) link->SetLevelState(ui::kLevelLife);
}

void startPanel::closeStartPanel() { Hide(); }
