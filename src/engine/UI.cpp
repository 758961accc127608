/*
 * Turns anchors, pivots and offsets into pixel rects on screen. GetLayoutRect climbs from a rect
 * to its parents and places it unscaled; GetScreenRect then applies the product of scales that
 * ChainScale gathers. Both climb through Linked, which remembers the parent's rect and the canvas
 * until the parent or a component count changes. Between BeginDrawPass and EndDrawPass the
 * finished rects are also kept, so a rect moved during a pass shows its old place until the next
 * one.
 */
#include "engine/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/Camera.h"

namespace qe {

// The smaller ratio wins, so the whole reference layout fits. A 1080 x 1200 view with 540 x 960
// gives min(2, 1.25) = 1.25, which leaves spare width at the sides.
float Canvas::ScaleFactor() const {
  float sx = Camera::viewWidth / referenceResolution.x, sy = Camera::viewHeight / referenceResolution.y;
  return std::min(sx, sy);
}

// The cast is unchecked: a component that sets kCanvas in drawRoles must derive from Canvas.
Canvas* Canvas::On(const GameObject& obj) {
  for (auto& c : obj.components())
    if ((c->drawRoles & kCanvas) && !c->destroyed()) return static_cast<Canvas*>(c.get());
  return nullptr;
}

// Unlike the canvas and rect lookups, this one passes over a disabled or inactive component, not
// just a destroyed one.
ParkedPanel* ParkedPanel::On(const GameObject& obj) {
  for (auto& c : obj.components())
    if ((c->drawRoles & kParks) && c->isActiveAndEnabled()) return static_cast<ParkedPanel*>(c.get());
  return nullptr;
}

ParkedPanel* ParkedPanel::Add(GameObject* obj, Vec2 parkedAt) {
  auto* p = obj->AddComponent<ParkedPanel>();
  p->parked = parkedAt;
  return p;
}

bool ParkedPanel::resting() const {
  const RectTransform* rt = RectTransform::On(*gameObject());
  if (!rt) return false;
  return std::fabs(rt->anchoredPosition.x - parked.x) < 0.5f && std::fabs(rt->anchoredPosition.y - parked.y) < 0.5f;
}

RectTransform* RectTransform::On(const GameObject& obj) {
  for (auto& c : obj.components())
    if ((c->drawRoles & kLaysOut) && !c->destroyed()) return static_cast<RectTransform*>(c.get());
  return nullptr;
}

namespace {
ScreenRect WholeScreen() {
  return {0, 0, static_cast<float>(Camera::viewWidth), static_cast<float>(Camera::viewHeight)};
}
}  // namespace

const RectTransform::Links& RectTransform::Linked() const {
  const GameObject* self = gameObject();
  const GameObject* parent = self->parent();
  Links& l = links_;
  // Component counts stand in for a search: a new canvas or rect here or on the parent changes a
  // count and forces a fresh look.
  if (l.valid && l.parent == parent && l.ownComponents == self->components().size() &&
      l.parentComponents == (parent ? parent->components().size() : 0))
    return l;
  l = {};
  l.parent = parent;
  l.ownComponents = self->components().size();
  l.parentComponents = parent ? parent->components().size() : 0;
  l.canvas = Canvas::On(*self);
  l.scaleStopsHere = l.canvas != nullptr;
  if (!parent) {
    l.valid = true;
  } else if (const RectTransform* rt = RectTransform::On(*parent)) {
    l.parentRt = rt;
    l.valid = true;
  } else if (Canvas* c = Canvas::On(*parent)) {
    // The object's own canvas is nearer and wins over the parent's.
    if (!l.canvas) l.canvas = c;
    l.scaleStopsAtParent = true;
    l.valid = true;
  }
  // May return with valid still false, when the parent has neither rect nor canvas. Callers must
  // test valid and otherwise walk the parents themselves.
  return l;
}

Canvas* RectTransform::canvas() const {
  const Links& l = Linked();
  if (l.valid) return l.canvas ? l.canvas : l.parentRt ? l.parentRt->canvas() : nullptr;
  for (const GameObject* o = gameObject(); o; o = o->parent())
    if (Canvas* c = Canvas::On(*o)) return c;
  return nullptr;
}

// The product of the scales of this object and its UI ancestors, up to the canvas's object.
Vec2 RectTransform::ChainScale() const {
  const Links& l = Linked();
  Vec2 s = gameObject()->localScale();
  if (l.valid) {
    // The canvas object's own scale still counts; what lies above it does not.
    if (l.scaleStopsHere) return s;
    if (l.parentRt) {
      Vec2 up = l.parentRt->ChainScale();
      return {s.x * up.x, s.y * up.y};
    }
    if (l.scaleStopsAtParent) {
      Vec2 up = l.parent->localScale();
      return {s.x * up.x, s.y * up.y};
    }
    return s;  // a root
  }
  for (const GameObject* o = gameObject(); o; o = o->parent()) {
    if (o != gameObject()) {
      s.x *= o->localScale().x;
      s.y *= o->localScale().y;
    }
    if (Canvas::On(*o)) break;
  }
  return s;
}

ScreenRect RectTransform::GetLayoutRect() const {
  if (caching_ && cachedIn_ == drawPass_) return cached_;
  Canvas* c = canvas();
  float s = c ? c->ScaleFactor() : 1.0f;
  // The rect children of the parent lay out in: its own layout rect, or the screen (a canvas
  // stretches over the window; layouts anchor to its edges).
  ScreenRect p = WholeScreen();
  const Links& l = Linked();
  if (l.valid) {
    if (l.parentRt) p = l.parentRt->GetLayoutRect();
  } else {
    for (const GameObject* o = gameObject()->parent(); o; o = o->parent()) {
      if (const RectTransform* rt = RectTransform::On(*o)) {
        p = rt->GetLayoutRect();
        break;
      }
      if (Canvas::On(*o)) break;
    }
  }
  // Anchors in screen space (y down): anchor y = 0 is the parent's bottom edge.
  float left = p.x + anchorMin.x * p.w, right = p.x + anchorMax.x * p.w;
  float bottom = p.y + p.h - anchorMin.y * p.h, top = p.y + p.h - anchorMax.y * p.h;
  float w = (right - left) + sizeDelta.x * s, h = (bottom - top) + sizeDelta.y * s;
  float refX = left + (right - left) * pivot.x, refY = bottom - (bottom - top) * pivot.y;
  float pivotX = refX + anchoredPosition.x * s, pivotY = refY - anchoredPosition.y * s;
  // Example: a 540 x 960 parent at 0,0, s = 1, anchors and pivot at 0.5, position (0, 100), size
  // 100 x 100. The anchors meet at (270, 480), the pivot rises to y = 380, and the rect is {220,
  // 330, 100, 100}.
  ScreenRect out{pivotX - pivot.x * w, pivotY - (1 - pivot.y) * h, w, h};
  if (caching_) {
    cachedIn_ = drawPass_;
    cached_ = out;
  }
  return out;
}

ScreenRect RectTransform::GetScreenRect() const {
  if (caching_ && screenIn_ == drawPass_) return screen_;
  ScreenRect r = GetLayoutRect();
  // Scale of this object and its UI ancestors, about this rect's pivot (pop and pulse effects).
  Vec2 k = ChainScale();
  // An ancestor's scale changes this rect's size but not where its pivot lies. A rect at x = 220,
  // 100 wide, with k.x = 1.5 and pivot 0.5 keeps its pivot at 270 and becomes 150 wide from x =
  // 195.
  if (k.x != 1 || k.y != 1) {
    float px = r.x + pivot.x * r.w, py = r.y + (1 - pivot.y) * r.h;
    float w = r.w * k.x, h = r.h * k.y;
    r = {px - pivot.x * w, py - (1 - pivot.y) * h, w, h};
  }
  if (caching_) {
    screenIn_ = drawPass_;
    screen_ = r;
  }
  return r;
}

RectTransform* RectTransform::Place(GameObject* obj, Vec2 anchor, Vec2 pivot, Vec2 pos, Vec2 size) {
  auto* rt = obj->GetComponent<RectTransform>();
  if (!rt) rt = obj->AddComponent<RectTransform>();
  // With both anchors at one point the span is zero, so sizeDelta is the whole size.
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

// The anchors stay stretched, so the size is added to the parent's: with the centred pivot, 4000
// units past it on either side.
GameObject* RectTransform::CreateWindowCover(std::string name, GameObject* parent) {
  auto* obj = CreateStretched(std::move(name), parent);
  // Reference units; the widest window the canvas meets is a few thousand units across.
  On(*obj)->sizeDelta = {8000, 8000};
  return obj;
}

Vec2 RectTransform::WorldCenter() const { return Camera::ScreenToWorld(GetScreenRect().Center()); }

}  // namespace qe
