#pragma once
// Screen-space layout of the UI canvas. A Canvas object's subtree is laid out by RectTransforms
// in reference pixels (540 x 960 unless set), scaled to fit the window; offsets grow up and
// right (anchor 0,0 is the bottom left of the parent). Screen rects are pixels, y down.
#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {

class Canvas : public Component {
 public:
  Canvas() { drawRoles |= kCanvas; }
  /// The canvas on obj itself (no search of its parents, no dynamic_cast).
  static Canvas* On(const GameObject& obj);
  /// Layout size in reference pixels; the canvas scales it uniformly to fit the screen.
  Vec2 referenceResolution{540, 960};
  /// Canvases draw in this order (higher on top), all above the world.
  int sortingOrder = 0;
  /// Screen pixels per reference pixel.
  float ScaleFactor() const;
};

struct ScreenRect {
  float x = 0, y = 0, w = 0, h = 0;  // top-left corner and size, screen pixels
  bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
  Vec2 Center() const { return {x + w * 0.5f, y + h * 0.5f}; }
};

class RectTransform : public Component {
 public:
  RectTransform() { drawRoles |= kLaysOut; }
  /// The rect on obj itself (no search of its parents, no dynamic_cast).
  static RectTransform* On(const GameObject& obj);

  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  /// Offset of the pivot from the anchors' reference point, reference pixels, y up.
  Vec2 anchoredPosition;
  /// Size beyond the anchors' span, reference pixels (the whole size when the anchors meet).
  Vec2 sizeDelta{100, 100};

  /// The object's rect (added when missing), anchored at one point of its parent.
  static RectTransform* Place(GameObject* obj, Vec2 anchor, Vec2 pivot, Vec2 pos, Vec2 size);
  /// A new child of parent whose rect covers the whole parent.
  static GameObject* CreateStretched(std::string name, GameObject* parent);
  /// Like CreateStretched, but reaching far past the parent on every side: the dim of a panel
  /// laid out in the phone-shaped column still covers a wide or tall window edge to edge.
  static GameObject* CreateWindowCover(std::string name, GameObject* parent);
  /// Stretches over the whole parent.
  void Stretch() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    sizeDelta = {0, 0};
    anchoredPosition = {0, 0};
  }
  /// The rect on screen, including the objects' scale (about the pivot) up to the canvas.
  ScreenRect GetScreenRect() const;
  /// Rect before scale: what children lay themselves out in.
  ScreenRect GetLayoutRect() const;
  Canvas* canvas() const;
  /// The rect's centre in world units (effects that fly to a UI counter).
  Vec2 WorldCenter() const;

  /// Nothing lays out while the UI draws: between these two, each rect is worked out once
  /// instead of once for every descendant that asks (each asks its whole chain of parents).
  static void BeginDrawPass() {
    ++drawPass_;
    caching_ = true;
  }
  static void EndDrawPass() { caching_ = false; }

 private:
  // What the rect lays out in, found once: the parent's rect, or (parentRt_ null) the screen,
  // with the canvas and where the chain of scales ends. Kept while the object has the same
  // parent and neither it nor the parent gains a component; a parent that is neither a rect
  // nor a canvas is not kept (each query searches, as the tree may change above it).
  struct Links {
    const GameObject* parent = nullptr;
    size_t ownComponents = 0, parentComponents = 0;
    const RectTransform* parentRt = nullptr;
    Canvas* canvas = nullptr;      // on this object, or on the parent when that has no rect
    bool scaleStopsHere = false;   // this object holds a canvas: no scale above it counts
    bool scaleStopsAtParent = false;
    bool valid = false;
  };
  const Links& Linked() const;
  Vec2 ChainScale() const;
  static inline uint64_t drawPass_ = 0;
  static inline bool caching_ = false;
  mutable Links links_;
  mutable uint64_t cachedIn_ = 0;  // the draw pass cached_ belongs to
  mutable ScreenRect cached_{};
  mutable uint64_t screenIn_ = 0;  // the draw pass screen_ belongs to
  mutable ScreenRect screen_{};
};

/// A panel that hides by sliding to a park place off the layout. While its rect rests there,
/// nothing of its subtree is drawn or takes a press: a window wider (or taller) than the layout
/// shows more of the canvas than the layout's size, so a park offset that is off a phone's
/// screen can be on a wide one. Sliding in and out looks and works as before.
class ParkedPanel : public Component {
 public:
  ParkedPanel() { drawRoles |= kParks; }
  /// The panel on obj itself (no search of its parents, no dynamic_cast), or null.
  static ParkedPanel* On(const GameObject& obj);
  /// Adds the panel to obj (whose rect slides) with its park place.
  static ParkedPanel* Add(GameObject* obj, Vec2 parked);
  /// The anchoredPosition the panel hides at.
  Vec2 parked;
  /// Whether the rect rests at the park place (within half a reference pixel).
  bool resting() const;
};

}  // namespace qe
