#pragma once
// A tiny float canvas that paints antialiased shapes given by signed distance functions.
//
// Coordinates: y in [-1, 1] from bottom to top, x in [-w/h, w/h] from left to right, so a square
// canvas spans [-1, 1] both ways whatever its pixel size and one design renders at any size.
// A shape is a function V2 -> distance (negative inside, in these units); its coverage of a pixel
// comes from the distance at the pixel centre (a one-pixel linear ramp), which is exact enough for
// clean edges and costs one evaluation per pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ag {

constexpr float kPi = 3.14159265358979f;

struct V2 {
  float x = 0, y = 0;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator-(V2 a) { return {-a.x, -a.y}; }
inline V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
inline V2 operator*(float s, V2 a) { return {a.x * s, a.y * s}; }
inline V2 operator/(V2 a, float s) { return {a.x / s, a.y / s}; }
inline float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline float cross(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
inline float len(V2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline V2 norm(V2 a) {
  float l = len(a);
  return l > 0 ? a / l : V2{0, 0};
}
/// Rotates a vector counter-clockwise by `ang` radians.
inline V2 rot(V2 a, float ang) {
  float c = std::cos(ang), s = std::sin(ang);
  return {a.x * c - a.y * s, a.x * s + a.y * c};
}
/// Unit vector at angle `ang` radians.
inline V2 dir(float ang) { return {std::cos(ang), std::sin(ang)}; }

inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
inline float smoothstep(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
inline float fract(float v) { return v - std::floor(v); }

/// Straight (not premultiplied) colour, components 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};
/// 0xRRGGBB.
inline Color hex(uint32_t rgb, float a = 1.f) {
  return {((rgb >> 16) & 255) / 255.f, ((rgb >> 8) & 255) / 255.f, (rgb & 255) / 255.f, a};
}
inline Color mix(Color a, Color b, float t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}
/// Multiplies the colour (k < 1 darker); keeps alpha.
inline Color shade(Color c, float k) {
  return {std::min(1.f, c.r * k), std::min(1.f, c.g * k), std::min(1.f, c.b * k), c.a};
}
/// Moves the colour toward white by t.
inline Color tint(Color c, float t) { return mix(c, Color{1, 1, 1, c.a}, t); }
inline Color alpha(Color c, float a) { return {c.r, c.g, c.b, c.a * a}; }
inline const Color kWhite{1, 1, 1, 1};
inline const Color kBlack{0, 0, 0, 1};

// ---- signed distances (negative inside) ----

inline float sdCircle(V2 p, V2 c, float r) { return len(p - c) - r; }
/// Box centred at c with half extents b and corner radius r.
inline float sdBox(V2 p, V2 c, V2 b, float r = 0) {
  V2 d = p - c;
  V2 q{std::fabs(d.x) - b.x + r, std::fabs(d.y) - b.y + r};
  V2 m{std::max(q.x, 0.f), std::max(q.y, 0.f)};
  return len(m) + std::min(std::max(q.x, q.y), 0.f) - r;
}
/// Capsule from a to b with radius r.
inline float sdSegment(V2 p, V2 a, V2 b, float r) {
  V2 pa = p - a, ba = b - a;
  float h = clamp01(dot(pa, ba) / dot(ba, ba));
  return len(pa - ba * h) - r;
}
/// Any simple polygon (either winding).
float sdPolygon(V2 p, const std::vector<V2>& v);
/// Stroke of radius r along a polyline.
float sdPolyline(V2 p, const std::vector<V2>& v, float r);
/// Stroke of half width w along the circle arc of radius r from angle a0 counter-clockwise to a1.
float sdArc(V2 p, V2 c, float r, float a0, float a1, float w);
/// Ellipse (approximate distance, exact on the axes), radii ab, rotated by ang.
float sdEllipse(V2 p, V2 c, V2 ab, float ang = 0);
/// Heart of height about 1.1*s centred at c.
float sdHeart(V2 p, V2 c, float s);

/// Vertices of a regular n-gon of circumradius r; first vertex at angle rot (radians).
std::vector<V2> ngon(V2 c, float r, int n, float rot);
/// Vertices of an n-pointed star with outer radius r1 and inner radius r2.
std::vector<V2> starPoints(V2 c, float r1, float r2, int n, float rot);
/// Applies offset, scale and rotation to a list of points.
std::vector<V2> place(const std::vector<V2>& pts, V2 offset, float scale, float ang = 0);

inline float unite(float a, float b) { return std::min(a, b); }
inline float intersect(float a, float b) { return std::max(a, b); }
inline float subtract(float a, float b) { return std::max(a, -b); }
inline float smoothUnite(float a, float b, float k) {
  float h = clamp01(0.5f + 0.5f * (b - a) / k);
  return lerp(b, a, h) - k * h * (1 - h);
}

// ---- deterministic noise ----

uint32_t hash32(uint32_t x);
/// Value noise in [0, 1] with smooth interpolation; period-free.
float valueNoise(V2 p, uint32_t seed);
/// Sum of octaves of value noise, in [0, 1].
float fbm(V2 p, uint32_t seed, int octaves = 4);

class Canvas {
 public:
  Canvas(int w, int h);
  int w() const { return w_; }
  int h() const { return h_; }
  /// Size of one pixel in canvas units.
  float px() const { return 2.f / h_; }
  /// Half the width in canvas units (1 for square canvases).
  float halfWidth() const { return float(w_) / h_; }
  /// Centre of pixel (i, j), j = 0 being the top row.
  V2 at(int i, int j) const {
    return {((i + 0.5f) * 2.f - w_) / h_, 1.f - (j + 0.5f) * 2.f / h_};
  }

  /// Paints the shape `sdf` with the colour `paint(p)` over what is there. `soft` widens the edge
  /// ramp by that many canvas units (0 = crisp antialiased edge).
  template <class Sdf, class Paint>
  void fill(Sdf&& sdf, Paint&& paint, float soft = 0.f) {
    const float ramp = px() + soft;
    for (int j = 0; j < h_; ++j) {
      for (int i = 0; i < w_; ++i) {
        V2 p = at(i, j);
        float d = sdf(p);
        float cov = clamp01(0.5f - d / ramp);
        if (cov <= 0.f) continue;
        blend(j * w_ + i, paint(p), cov);
      }
    }
  }
  template <class Sdf>
  void fill(Sdf&& sdf, Color c, float soft = 0.f) {
    fill(sdf, [c](V2) { return c; }, soft);
  }
  /// Removes what lies inside the shape (destination-out).
  template <class Sdf>
  void erase(Sdf&& sdf, float soft = 0.f) {
    const float ramp = px() + soft;
    for (int j = 0; j < h_; ++j) {
      for (int i = 0; i < w_; ++i) {
        float cov = clamp01(0.5f - sdf(at(i, j)) / ramp);
        if (cov <= 0.f) continue;
        float* q = &px_[(j * w_ + i) * 4];
        for (int k = 0; k < 4; ++k) q[k] *= 1.f - cov;
      }
    }
  }
  /// Paints every pixel with `paint(p)` (used for glows whose alpha falls off by itself).
  template <class Paint>
  void wash(Paint&& paint) {
    for (int j = 0; j < h_; ++j)
      for (int i = 0; i < w_; ++i) blend(j * w_ + i, paint(at(i, j)), 1.f);
  }

  /// Source-over of a straight colour with extra coverage `cov`.
  void blend(int index, Color c, float cov) {
    float a = clamp01(c.a * cov);
    float* q = &px_[index * 4];
    q[0] = c.r * a + q[0] * (1 - a);
    q[1] = c.g * a + q[1] * (1 - a);
    q[2] = c.b * a + q[2] * (1 - a);
    q[3] = a + q[3] * (1 - a);
  }

  /// Draws `src` scaled into the rectangle (x, y, w, h) in pixels, by area averaging.
  void drawScaled(const Canvas& src, int x, int y, int w, int h);
  /// Multiplies every pixel by a colour, as a runtime tint does.
  void multiply(Color c) {
    for (size_t i = 0; i < px_.size(); i += 4) {
      px_[i] *= c.r;
      px_[i + 1] *= c.g;
      px_[i + 2] *= c.b;
    }
  }
  /// Premultiplied RGBA floats, row major from the top.
  const std::vector<float>& data() const { return px_; }

  /// 8-bit straight RGBA, rows from the top. Fully transparent pixels take the colour of their
  /// visible neighbours, so that filtered scaling shows no dark fringe.
  std::vector<uint8_t> toRGBA8() const;

 private:
  int w_, h_;
  std::vector<float> px_;
};

/// Writes the canvas as a PNG (through SDL2_image). Returns false and prints why on failure.
bool savePng(const Canvas& c, const std::string& path);

}  // namespace ag
