#pragma once
// Pictograms shared by the effect sprites and the card icons. Each draws itself in a local frame
// (unit size around the origin, y up) placed on the canvas by an Xf.
#include "Raster.h"

namespace ag {

/// Places a local frame on the canvas: local = rotate(-ang) of (p - at) / s.
struct Xf {
  V2 at{0, 0};
  float s = 1;
  float ang = 0;
  V2 in(V2 p) const { return rot((p - at) / s, -ang); }
  /// A canvas-space distance function from a local one.
  template <class F>
  auto sdf(F f) const {
    Xf x = *this;
    return [x, f](V2 p) { return f(x.in(p)) * x.s; };
  }
  /// A canvas-space paint from a local one.
  template <class F>
  auto paint(F f) const {
    Xf x = *this;
    return [x, f](V2 p) { return f(x.in(p)); };
  }
  Xf then(V2 at2, float s2, float ang2 = 0) const {
    return {at + rot(at2 * s, ang), s * s2, ang + ang2};
  }
};

/// Draws `sdf` in `col` over a soft dark drop shadow (offset down-right).
template <class S>
void inked(Canvas& c, S sdf, Color col, float shadow = 0.22f) {
  if (shadow > 0)
    c.fill([&](V2 p) { return sdf(p + V2{-0.02f, 0.035f}); }, Color{0.02f, 0.02f, 0.12f, shadow}, 0.04f);
  c.fill(sdf, col);
}
/// Draws `sdf` filled with `col` inside an outline of width w in `line`.
template <class S>
void outlined(Canvas& c, S sdf, Color col, Color line, float w) {
  c.fill([&](V2 p) { return sdf(p) - w; }, line);
  c.fill(sdf, col);
}

// Local shapes (distance in local units), about one unit tall.
float sdFlame(V2 q);
float sdDrop(V2 q);
float sdBolt(V2 q);
float sdSnowflake(V2 q);
float sdStar5(V2 q, float r = 0.9f, float inner = 0.42f);
float sdArrowUp(V2 q);
/// Circular arrow: arc of radius 0.6 with a head, turning counter-clockwise.
float sdCycleArrow(V2 q, float a0 = 0.5f, float a1 = 5.2f, float w = 0.11f);
float sdPlus(V2 q, float arm = 0.6f, float w = 0.16f);
float sdBurst(V2 q, int points = 10, float r1 = 0.95f, float r2 = 0.6f);
float sdCrescentBlade(V2 q);

// Coloured pictograms.
void drawBall(Canvas& c, Xf x, Color col);
void drawFlame(Canvas& c, Xf x, bool shadow = true);
void drawPoison(Canvas& c, Xf x, bool shadow = true);
void drawBolt(Canvas& c, Xf x, bool shadow = true);
void drawHammer(Canvas& c, Xf x);
void drawBomb(Canvas& c, Xf x);
void drawScythe(Canvas& c, Xf x);
void drawCoin(Canvas& c, Xf x);
void drawSwirl(Canvas& c, Xf x, Color inner, Color outer);
void drawLock(Canvas& c, Xf x);
void drawCat(Canvas& c, Xf x);
void drawSnow(Canvas& c, Xf x, Color col);

}  // namespace ag
