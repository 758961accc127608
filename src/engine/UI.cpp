#include "engine/UI.h"

#include <algorithm>

#include "engine/Camera.h"

namespace qe {

float Canvas::ScaleFactor() const {
  float sx = Camera::viewWidth / referenceResolution.x, sy = Camera::viewHeight / referenceResolution.y;
  return std::min(sx, sy);
}

Canvas* RectTransform::canvas() const {
  for (GameObject* o = gameObject(); o; o = o->parent())
    if (auto* c = o->GetComponent<Canvas>()) return c;
  return nullptr;
}

namespace {
// The rect children of obj lay out in: the parent's rect, or the canvas area centred on screen.
ScreenRect ParentRect(const GameObject* obj, float scale) {
  for (GameObject* p = obj->parent(); p; p = p->parent()) {
    if (auto* rt = p->GetComponent<RectTransform>()) return rt->GetLayoutRect();
    if (auto* c = p->GetComponent<Canvas>()) {
      // Full screen: the canvas stretches to the window; layouts anchor to its edges.
      (void)c;
      (void)scale;
      return {0, 0, static_cast<float>(Camera::viewWidth), static_cast<float>(Camera::viewHeight)};
    }
  }
  return {0, 0, static_cast<float>(Camera::viewWidth), static_cast<float>(Camera::viewHeight)};
}
}  // namespace

ScreenRect RectTransform::GetLayoutRect() const {
  if (caching_ && cachedIn_ == drawPass_) return cached_;
  Canvas* c = canvas();
  float s = c ? c->ScaleFactor() : 1.0f;
  ScreenRect p = ParentRect(gameObject(), s);
  // Anchors in screen space (y down): anchor y = 0 is the parent's bottom edge.
  float left = p.x + anchorMin.x * p.w, right = p.x + anchorMax.x * p.w;
  float bottom = p.y + p.h - anchorMin.y * p.h, top = p.y + p.h - anchorMax.y * p.h;
  float w = (right - left) + sizeDelta.x * s, h = (bottom - top) + sizeDelta.y * s;
  float refX = left + (right - left) * pivot.x, refY = bottom - (bottom - top) * pivot.y;
  float pivotX = refX + anchoredPosition.x * s, pivotY = refY - anchoredPosition.y * s;
  ScreenRect out{pivotX - pivot.x * w, pivotY - (1 - pivot.y) * h, w, h};
  if (caching_) {
    cachedIn_ = drawPass_;
    cached_ = out;
  }
  return out;
}

ScreenRect RectTransform::GetScreenRect() const {
  ScreenRect r = GetLayoutRect();
  // Scale of this object and its UI ancestors, about this rect's pivot (pop and pulse effects).
  float sx = 1, sy = 1;
  for (GameObject* o = gameObject(); o; o = o->parent()) {
    sx *= o->localScale().x;
    sy *= o->localScale().y;
    if (o->GetComponent<Canvas>()) break;
  }
  if (sx == 1 && sy == 1) return r;
  float px = r.x + pivot.x * r.w, py = r.y + (1 - pivot.y) * r.h;
  float w = r.w * sx, h = r.h * sy;
  return {px - pivot.x * w, py - (1 - pivot.y) * h, w, h};
}

RectTransform* RectTransform::Place(GameObject* obj, Vec2 anchor, Vec2 pivot, Vec2 pos, Vec2 size) {
  auto* rt = obj->GetComponent<RectTransform>();
  if (!rt) rt = obj->AddComponent<RectTransform>();
  rt->anchorMin = rt->anchorMax = anchor;
  rt->pivot = pivot;
  rt->anchoredPosition = pos;
  rt->sizeDelta = size;
  return rt;
}

GameObject* RectTransform::CreateStretched(std::string name, GameObject* parent) {
  auto* obj = GameObject::Create(std::move(name), parent);
  obj->AddComponent<RectTransform>()->Stretch();
  return obj;
}

Vec2 RectTransform::WorldCenter() const { return Camera::ScreenToWorld(GetScreenRect().Center()); }

}  // namespace qe
