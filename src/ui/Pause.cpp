/*
 * Holds and releases the game through two things it shares with the panel: the time scale and the
 * animator's bool "pause". The bool also decides which way Escape goes. Opening by key or tap
 * needs running time, while going to the background depends on the match state instead.
 */
#include "ui/Pause.h"

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace {
constexpr float kPlayScale = 1.2f;
}

void Pause::Start() {
  if (!pauseAni)
    if (auto* p = PausePanel.get()) pauseAni = p->GetComponent<qe::Animator>();
  if (!pauseAni) qe::Log::Warn("Pause: \"" + gameObject()->name() + "\" has no pause panel animator; the panel cannot show");
  if (stopBtn) {
    qe::Ref<Pause> self(this);
    stopBtn->onClick.AddListener([self] {
      // The listener keeps a Ref, so a press after this component is gone does nothing.
      if (auto* p = self.get()) p->ClosePangHang();
    });
  }
}

bool Pause::PanelShown() const { return pauseAni && pauseAni->GetBool("pause"); }

void Pause::Update() {
  if (!qe::Input::GetKeyDown(qe::Key::Escape)) return;
  if (PanelShown())
    ClosePangHang();
  else
    openPangHang();
}

void Pause::OnApplicationPause(bool paused) {
  // Coming back does nothing: the player resumes with the resume button or the back key.
  if (paused) pause_();
}

void Pause::openPangHang() {
  if (qe::Time::timeScale == 0) return;
  qe::Time::timeScale = 0;
  if (pauseAni) pauseAni->SetBool("pause", true);
}

void Pause::ClosePangHang() {
  // Sets 1.2 whatever the scale was before the pause; no earlier value is kept.
  qe::Time::timeScale = kPlayScale;
  if (pauseAni) pauseAni->SetBool("pause", false);
}

void Pause::OnMouseDown() {
  if (qe::Time::timeScale == 0) return;
  if (pauseAni) pauseAni->SetBool("pause", true);
}

void Pause::pause_() {
  // Without a link the state reads as pause, so nothing is held; life and die both go on to hold
  // time.
  int state = link ? link->LevelState() : ui::kLevelPause;
  if (state == ui::kLevelPause) return;
  if (pauseAni) {
    pauseAni->SetTrigger("pause_");
    pauseAni->SetBool("pause", true);
  }
  qe::Time::timeScale = 0;
}
