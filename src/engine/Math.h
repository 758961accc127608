/*
 * Value types for points, colours and transforms, with the arithmetic behind the object tree's
 * world poses. An Affine is built from a pose by TRS, chained with the product, undone with
 * Inverse, and read back through its translation, RotationDegrees and Scale.
 */
#pragma once
// 2D vectors, colours and the affine transform of the object tree.
#include <cmath>

namespace qe {

struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
  Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
  Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
  constexpr bool operator==(const Vec2&) const = default;
  float Length() const { return std::sqrt(x * x + y * y); }
  constexpr float SqrLength() const { return x * x + y * y; }
  /// Unit vector, or zero for a vector too short to have a direction.
  Vec2 Normalized() const {
    float l = Length();
    // The threshold also keeps a zero length out of the division.
    return l > 1e-5f ? Vec2{x / l, y / l} : Vec2{};
  }
  static float Distance(Vec2 a, Vec2 b) { return (a - b).Length(); }
  static constexpr float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
};
constexpr Vec2 operator*(float s, Vec2 v) { return v * s; }

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr bool operator==(const Color&) const = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color RGB(int r, int g, int b, int a = 255) { return {r / 255.f, g / 255.f, b / 255.f, a / 255.f}; }
};

constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979f;

/// Affine 2D transform: p' = M p + t.
struct Affine {
  float a = 1, b = 0, c = 0, d = 1;  // [a c; b d]
  Vec2 t;
  static Affine TRS(Vec2 pos, float degrees, Vec2 scale) {
    float r = degrees * kDegToRad, cs = std::cos(r), sn = std::sin(r);
    // The first column is where the x axis lands, the second the y axis: scale first, then
    // rotation, then pos. With 90 degrees and scale (2, 1), the point (1, 0) lands at about (0, 2)
    // plus pos.
    return {cs * scale.x, sn * scale.x, -sn * scale.y, cs * scale.y, pos};
  }
  Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + t.x, b * p.x + d * p.y + t.y}; }
  Vec2 ApplyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  // Applies o first, then this, so a parent's matrix goes on the left of its child's.
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d, Apply(o.t)};
  }
  Affine Inverse() const {
    float det = a * d - b * c;
    // A transform flattened by a zero scale has no inverse; the identity comes back instead.
    if (std::fabs(det) < 1e-12f) return {};
    float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, {-(ia * t.x + ic * t.y), -(ib * t.x + id * t.y)}};
  }
  // Read from where the x axis lands, so full turns are lost: 450 degrees comes back as about 90.
  float RotationDegrees() const { return std::atan2(b, a) * kRadToDeg; }
  Vec2 Scale() const { return {std::sqrt(a * a + b * b), std::sqrt(c * c + d * d)}; }
};

}  // namespace qe
