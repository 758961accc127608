#include "shooter/Aim.h"

#include <algorithm>
#include <cmath>

#include "engine/Camera.h"
#include "engine/Controls.h"
#include "engine/Input.h"
#include "engine/Line.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Time.h"
#include "match/LevelMove.h"
#include "shooter/BallController.h"
#include "ui/DataPanel.h"
#include "upgrades/Lvlup.h"

void Aim::Awake() {
  Instance = this;
  scratch_.reserve(512);  // refilled while aiming: room for a big volley up front
  allBall.reserve(512);
  volley_.reserve(512);
}

void Aim::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
}

LevelMove* Aim::levelMove() const { return levelup ? levelup->GetComponent<LevelMove>() : nullptr; }

qe::Vec2 Aim::ClampAim(qe::Vec2 p) { return {std::clamp(p.x, -kMaxX, kMaxX), std::min(p.y, kMaxY)}; }

bool Aim::MarkerScale(float d, float* scale) {
  if (!(d > 3)) return false;
  *scale = d < 25 ? d / 25 * 0.32f : 0.32f;
  return true;
}

bool Aim::Homing() const {
  if (stopAim || toolHeld || DataPanel::isOpen() || qe::EventSystem::PressBelongsToUI()) return false;
  for (auto& b : allBall)
    if (b && b->state != BallState::wait) return false;
  return true;
}

void Aim::Update() {
  if (!Homing()) return;
  qe::PlayerPrefs::SetFloat("audioFlagTime", 0.1f);
  AimLaunch();
}

void Aim::AimLaunch() {
  if (qe::Time::timeScale == 0) return;
  const qe::Vec2 launcher = gameObject()->position();
  if (qe::Input::GetMouseButton(0)) {
    scratch_.clear();
    if (balls) balls->GetComponentsInChildren<BallController>(scratch_);
    allBall.assign(scratch_.begin(), scratch_.end());
    qe::PlayerPrefs::SetInt("ballCount", static_cast<int>(allBall.size()));
    qe::Vec2 p = ClampAim(qe::Camera::ScreenToWorld(qe::Input::mousePosition()));
    if (aimLine) aimLine->SetPosition(1, p);
    if (paoguan) paoguan->SetRotation(std::atan2(p.y - launcher.y, p.x - launcher.x) * qe::kRadToDeg + 90);
    if (aimLineObj) {
      aimLineObj->SetActive(true);
      float c;
      if (MarkerScale(qe::Vec2::Distance(launcher, p), &c)) aimLineObj->SetLocalScale({c, c});
    }
  } else if (qe::Input::GetMouseButtonUp(0)) {
    if (qe::PlayerPrefs::GetInt("gamemode") == 1) {
      if (Lvlup* up = Lvlup::Instance.get()) up->BallRain(), up->PortalBigger();
    }
    StartCoroutine(LineLaunch(launcher));
    if (aimLineObj) aimLineObj->SetActive(false);
    if (LevelMove* lm = levelMove()) lm->flag = true;
    stopAim = true;
    StartCoroutine(Jiasu());
  }
}

qe::Routine Aim::LineLaunch(qe::Vec2 muzzle) {
  const qe::Vec2 launcher = gameObject()->position();
  if (!aimLine) co_return;
  qe::Vec2 p0 = aimLine->GetPosition(0), p1 = aimLine->GetPosition(1);
  qe::Vec2 d = p1 - muzzle;
  qe::Vec2 dir = d.Length() <= 0.00001f ? qe::Vec2{} : d / d.Length();
  if ((p0 - p1).SqrLength() < 1e-10f) {
    // Released without aiming: nothing leaves, and the turn that already started ends at once.
    aimLine->SetPosition(1, launcher);
    co_return;
  }
  // The volley as it stood when the pointer went up; a ball that goes away meanwhile is skipped.
  // The kept list, unless another volley is still leaving from it.
  std::vector<qe::Ref<BallController>> own;
  std::vector<qe::Ref<BallController>>& volley = launching ? own : volley_;
  volley.assign(allBall.begin(), allBall.end());
  launching = true;
  for (auto& ref : volley) {
    BallController* ball = ref.get();
    if (!ball) continue;
    ball->gameObject()->SetLayer(shooter::kLayerLaunched);
    if (ball->rg2d) ball->rg2d->SetGravityScale(0);
    ball->gameObject()->SetPosition(paokou ? paokou->position() : launcher);
    if (ball->rg2d) {
      ball->rg2d->SetVelocity({0, -1});
      ball->rg2d->AddForce(dir * shootSpeed * 100.0f, qe::ForceMode2D::Force);
    }
    ball->state = BallState::move;
    co_await qe::WaitSeconds(0.2);
  }
  launching = false;
  aimLine->SetPosition(1, gameObject()->position());
}

qe::Routine Aim::Jiasu() {
  co_await qe::WaitSeconds(0.3);
  // A turn over within 0.3 s (nothing fired, or every ball straight home) has already had its
  // row advance, which hides the button: it must not come back for the next aim.
  if (LevelMove* lm = levelMove(); lm && !lm->flag) co_return;
  if (jiasu) jiasu->SetActive(true);
  if (jiasuImage) jiasuImage->SetActive(true);
}
