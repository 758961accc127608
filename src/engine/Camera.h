#pragma once
// The world camera: orthographic, `size` world units from the centre to the top edge, looking
// at `position`, over a view of width x height pixels. Screen y grows downwards, world y up.
#include "engine/Math.h"

namespace qe {

struct Camera {
  static inline Vec2 position{0, 0};
  static inline float size = 9.6f;
  static inline int viewWidth = 540;
  static inline int viewHeight = 960;

  static float PixelsPerUnit() { return viewHeight / (2.0f * size); }
  static Vec2 WorldToScreen(Vec2 w) {
    float ppu = PixelsPerUnit();
    return {viewWidth * 0.5f + (w.x - position.x) * ppu, viewHeight * 0.5f - (w.y - position.y) * ppu};
  }
  static Vec2 ScreenToWorld(Vec2 s) {
    float ppu = PixelsPerUnit();
    return {position.x + (s.x - viewWidth * 0.5f) / ppu, position.y + (viewHeight * 0.5f - s.y) / ppu};
  }
  /// Half the visible width in world units.
  static float HalfWidth() { return size * viewWidth / static_cast<float>(viewHeight); }
};

}  // namespace qe
