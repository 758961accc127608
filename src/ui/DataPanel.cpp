#include "ui/DataPanel.h"

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Input.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "ui/UiKit.h"

namespace {

constexpr qe::Vec2 kHidden{-900, 0};  // off the left edge

}  // namespace

void DataPanel::Awake() {
  if (!ani) ani = gameObject()->GetComponent<qe::Animator>();
}

void DataPanel::Update() {
  if (!qe::Input::GetKeyDown(qe::Key::Tab)) return;
  if (shown()) close();
  else Open();
}

void DataPanel::OnDisable() {
  // An animator that goes inactive forgets "pause"; the block must not outlive the panel.
  open_ = false;
  if (blocker_.get() == this) blocker_ = qe::Ref<DataPanel>();
}

void DataPanel::OnDestroy() { OnDisable(); }

bool DataPanel::shown() const { return ani ? ani->GetBool("pause") : open_; }

void DataPanel::Open() {
  if (qe::Time::timeScale == 0) return;  // another panel holds the game
  if (ani) ani->SetBool("pause", true);
  open_ = true;
  blocker_ = this;
}

void DataPanel::close() {
  if (ani) ani->SetBool("pause", false);
  open_ = false;
  if (blocker_.get() == this) blocker_ = qe::Ref<DataPanel>();
}

bool DataPanel::isOpen() {
  DataPanel* p = blocker_.get();
  return p && p->open_;
}

qe::GameObject* MakeDataPanel(qe::GameObject* parent) {
  // Real time: it must slide away even when Tab closes it while the game is held.
  const uikit::ListPanel ui = uikit::MakeListPanel(parent, "DataPanel", {460, 680}, kHidden, "当前属性", 8);
  auto* p = ui.panel->AddComponent<DataPanel>();
  p->ani = ui.animator;
  p->content = ui.content;
  qe::Ref<DataPanel> self(p);
  ui.close->onClick.AddSceneListener([self] {
    if (auto* d = self.get()) d->close();
  });
  return ui.panel;
}
