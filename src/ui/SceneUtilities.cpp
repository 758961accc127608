#include "ui/SceneUtilities.h"

#include <cmath>

#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/UI.h"

namespace {
constexpr float kDesignWidth = 1920.0f;
constexpr float kMaxZoomIn = 30.0f;   // W works up to here (so 31 is the widest)
constexpr float kMinZoomOut = 23.0f;  // S works down to here (so 22 is the narrowest)
}  // namespace

void Canvas_Control::Start() {
  auto* canvas = gameObject()->GetComponent<qe::Canvas>();
  if (!canvas) {
    qe::Log::Warn("Canvas_Control: \"" + gameObject()->name() + "\" has no canvas; nothing to scale");
    return;
  }
  if (qe::Camera::viewWidth <= 0 || qe::Camera::viewHeight <= 0) {
    qe::Log::Warn("Canvas_Control: the screen has no size yet; the canvas keeps its scale");
    return;
  }
  // The canvas fits its reference size to the screen; a reference of 1920 pixels across with
  // the screen's own proportions gives exactly width / 1920.
  float factor = qe::Camera::viewWidth / kDesignWidth;
  canvas->referenceResolution = {kDesignWidth, qe::Camera::viewHeight / factor};
}

void Camera_contro::Update() {
  if (qe::Input::GetKeyDown(qe::Key::W)) {
    if (qe::Camera::size <= kMaxZoomIn) qe::Camera::size += 1;
  } else if (qe::Input::GetKeyDown(qe::Key::S)) {
    if (qe::Camera::size >= kMinZoomOut) qe::Camera::size -= 1;
  }
}

void Rotate::Start() {
  angle[0] = 0;
  angle[1] = 0;
  angle[2] = gameObject()->localRotation();
  restScale_ = gameObject()->localScale();
}

void Rotate::Update() {
  angle[1] = std::fmod(angle[1] + kDegreesPerSecond * qe::Time::deltaTime, 360.0f);
  auto* obj = gameObject();
  obj->SetLocalRotation(angle[2]);
  obj->SetLocalScale({restScale_.x * std::cos(angle[1] * qe::kDegToRad),
                      restScale_.y * std::cos(angle[0] * qe::kDegToRad)});
}

void DestroyByTime::Update() {
  flagTime += qe::Time::deltaTime;
  if (aliveTime <= flagTime && !gameObject()->destroyPending()) gameObject()->Destroy();
}
