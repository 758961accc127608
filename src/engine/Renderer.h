#pragma once
// What the draw passes draw. World renderers (sprites, lines, particles) draw in sortingOrder,
// then creation order, through the world camera. UI graphics (images, text) draw per canvas in
// tree order, later siblings on top, in the rect of their RectTransform.
#include <SDL.h>

#include <cstdint>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/UI.h"

namespace qe {

class Renderer : public Component {
 public:
  // Every renderer joins the world pass's list while it exists (defined in Draw.cpp).
  Renderer();
  ~Renderer() override;
  int sortingOrder = 0;
  Color color = Color::White();
  /// Draws this renderer; called only while it is active and enabled.
  virtual void Draw(SDL_Renderer* renderer) = 0;
  /// True when Draw only hands quads to Draw::BatchQuad / BatchGeometry (or flushes the
  /// batches before drawing anything itself), so the pass need not flush before it.
  virtual bool batched() const { return false; }
};

class Graphic : public Component {
 public:
  // Every graphic is known to the UI pass and the pointer routing (defined in Draw.cpp).
  Graphic();
  ~Graphic() override;
  Color color = Color::White();
  /// Whether a press on this graphic belongs to the UI (and never reaches aiming).
  bool raycastTarget = true;
  /// Draws into rect (screen pixels); called only while active and enabled.
  virtual void Draw(SDL_Renderer* renderer, const ScreenRect& rect) = 0;
  /// The UI pass that last drew it (Draw::DrawnLastFrame asks).
  uint64_t drawnInPass = 0;
};

}  // namespace qe
