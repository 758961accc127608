#include "shooter/TurnSkip.h"

#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/Time.h"
#include "engine/Sprite.h"
#include "engine/UI.h"
#include "engine/Text.h"
#include "match/LevelMove.h"
#include "shooter/Aim.h"
#include "ui/UiKit.h"

bool TurnSkip::Skipping() { return Instance && Instance->skipping_; }

void TurnSkip::Awake() { Instance = qe::Ref<TurnSkip>(this); }

void TurnSkip::OnDestroy() {
  if (Instance.get() == this) Instance = {};
}

bool TurnSkip::Offered() const {
  const LevelMove* b = board.get();
  const Aim* a = aim.get();
  if (!b || !a || !b->flag || a->launching || qe::Time::timeScale == 0) return false;
  return !(b->failedAni && b->failedAni->GetBool("pause"));
}

void TurnSkip::Skip() {
  if (Offered()) skipping_ = true;
}

void TurnSkip::Update() {
  bool show = Offered() && !skipping_;
  if (button && button->activeSelf() != show) button->SetActive(show);
}

void TurnSkip::LateUpdate() {
  // Ends on the frame the turn ends, so that frame is drawn; a held game (a panel, an advert)
  // or a lost run is shown at once too.
  if (skipping_ && !Offered()) skipping_ = false;
}

namespace shooter {

TurnSkip* BuildTurnSkip(qe::GameObject* ui, qe::Vec2 at, LevelMove* board, Aim* aim) {
  auto* obj = qe::GameObject::Create("skip", ui);
  uikit::Rect(obj, {0, 0}, {0.5f, 0.5f}, at, {112, 52});
  qe::Image::AddPanel(obj, uikit::kButton, 26, true);
  auto* button = obj->AddComponent<qe::Button>();
  auto* labelObj = qe::GameObject::Create("Label", obj);
  uikit::Rect(labelObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {104, 44});
  uikit::Label(labelObj, "跳过", 20, true)->wrap = false;
  obj->SetActive(false);

  // The component sits on the column, which stays active while the control hides.
  auto* skip = ui->AddComponent<TurnSkip>();
  skip->button = obj;
  skip->board = qe::Ref<LevelMove>(board);
  skip->aim = qe::Ref<Aim>(aim);
  button->onClick.AddSceneListener([skip] { skip->Skip(); });
  qe::Diagnostics::AddDumpSection("turnSkip", [] {
    TurnSkip* s = TurnSkip::Instance.get();
    if (!s) return nlohmann::json();
    return nlohmann::json{{"offered", s->button && s->button->activeSelf()}, {"skipping", TurnSkip::Skipping()}};
  });
  return skip;
}

}  // namespace shooter
