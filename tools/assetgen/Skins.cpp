// Ball skins: small bright discs, one design per skin number, with a shared finish (shade, rim,
// gloss) so they read as one family. Designs are resolution independent: the same function draws
// the 96x96 ball image and the 128x128 list icon.
#include "AssetGen.h"
#include "Pictos.h"

namespace ag {

namespace {

constexpr float R = 0.94f;
float disc(V2 p) { return len(p) - R; }
template <class F>
auto clip(F f) {
  return [f](V2 p) { return std::max(f(p), disc(p)); };
}
/// Light from the top left: `light` at the highlight, `dark` at the far rim.
auto sphere(Color light, Color dark) {
  return [=](V2 p) { return mix(light, dark, clamp01(len(p - V2{-0.35f, 0.4f}) / 1.45f)); };
}
void base(Canvas& c, Color light, Color dark) { c.fill(disc, sphere(light, dark)); }
template <class F>
void layer(Canvas& c, F f, Color col) {
  c.fill(clip(f), col);
}
template <class F, class P>
void layerP(Canvas& c, F f, P paint) {
  c.fill(clip(f), paint);
}
/// Stripes of width period*duty centred on the multiples of period along v.
inline float stripe(float v, float period, float duty) {
  return std::fabs(fract(v / period + 0.5f) - 0.5f) * period - period * duty * 0.5f;
}
/// Convex wedge between the angles t0 and t1 (t1 - t0 < pi).
inline float sdWedge(V2 p, float t0, float t1) {
  return std::max(dot(p, dir(t0 - kPi / 2)), dot(p, dir(t1 + kPi / 2)));
}
/// Distance to the nearest dot of a hexagonal lattice.
inline float hexDots(V2 p, float cell, float r) {
  V2 q = p / cell;
  V2 a{q.x - std::round(q.x), q.y - std::round(q.y)};
  V2 s{q.x - 0.5f, q.y - 0.5f};
  V2 b{s.x - std::round(s.x), s.y - std::round(s.y)};
  return std::min(len(a), len(b)) * cell - r;
}
inline float rand01(uint32_t seed, uint32_t i) { return (hash32(seed * 7919u + i) >> 8) / 16777216.f; }
Color hsv(float h, float s, float v) {
  h = fract(h) * 6.f;
  int i = int(h);
  float f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: return {v, t, p, 1};
    case 1: return {q, v, p, 1};
    case 2: return {p, v, t, 1};
    case 3: return {p, q, v, 1};
    case 4: return {t, p, v, 1};
    default: return {v, p, q, 1};
  }
}

/// The shared finish: shade toward the bottom right, a darker rim, a gloss and a sparkle.
void finish(Canvas& c, Color rim, float shadeAmount = 0.28f) {
  c.fill(disc, [shadeAmount](V2 p) {
    float t = smoothstep(-0.1f, 1.0f, dot(p, norm(V2{0.6f, -0.8f})));
    return Color{0.05f, 0.02f, 0.15f, shadeAmount * t};
  });
  c.fill([](V2 p) { return std::fabs(len(p) - (R - 0.035f)) - 0.035f; }, alpha(rim, 0.9f));
  c.fill([](V2 p) { return sdEllipse(p, {-0.3f, 0.42f}, {0.36f, 0.2f}, 0.62f); }, alpha(kWhite, 0.4f), 0.14f);
  c.fill([](V2 p) { return sdCircle(p, {-0.44f, 0.5f}, 0.07f); }, alpha(kWhite, 0.85f), 0.02f);
}

// ---- face parts ----
void eyes(Canvas& c, float dx, float y, V2 r, Color col, bool glint = true) {
  for (float s : {-1.f, 1.f}) {
    layer(c, [=](V2 p) { return sdEllipse(p, {s * dx, y}, r); }, col);
    if (glint) layer(c, [=](V2 p) { return sdCircle(p, {s * dx - r.x * 0.3f, y + r.y * 0.35f}, r.x * 0.38f); }, kWhite);
  }
}
void arcLine(Canvas& c, V2 at, float r, float a0, float a1, float w, Color col) {
  layer(c, [=](V2 p) { return sdArc(p, at, r, a0 * kPi, a1 * kPi, w); }, col);
}
void cheeks(Canvas& c, float dx, float y, float r, Color col) {
  for (float s : {-1.f, 1.f}) c.fill(clip([=](V2 p) { return sdCircle(p, {s * dx, y}, r); }), alpha(col, 0.55f), 0.06f);
}

using Design = void (*)(Canvas&);

// ---- designs ----
void plainBlue(Canvas& c) { base(c, hex(0xFFFFFF), hex(0x7CC4FF)); finish(c, hex(0x3A78D6)); }
void plainMint(Canvas& c) { base(c, hex(0xFFFFFF), hex(0x6EF0C8)); finish(c, hex(0x17A37B)); }

void target(Canvas& c) {
  base(c, hex(0xFF6A6A), hex(0xD9283A));
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.7f); }, hex(0xFFF6F0));
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.47f); }, hex(0xFF4A55));
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.24f); }, hex(0xFFF6F0));
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.08f); }, hex(0xFF4A55));
  finish(c, hex(0x9E1426));
}

void beach(Canvas& c) {
  base(c, hex(0xFFFFFF), hex(0xE8EEF8));
  const Color cols[3] = {hex(0xFF4F5E), hex(0x3FA9FF), hex(0xFFD23F)};
  for (int k = 0; k < 6; k += 2) {
    float t0 = kPi / 2 + k * kPi / 3, t1 = t0 + kPi / 3;
    layer(c, [=](V2 p) { return sdWedge(p, t0, t1); }, cols[k / 2]);
  }
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.16f); }, hex(0xFFFFFF));
  layer(c, [](V2 p) { return std::fabs(sdCircle(p, {0, 0}, 0.16f)) - 0.02f; }, hex(0xC9D3E3));
  finish(c, hex(0x5B6B8F));
}

void candy(Canvas& c) {
  base(c, hex(0xFFFFFF), hex(0xFFE6F1));
  layer(c, [](V2 p) { return stripe(dot(p, norm(V2{1, 1})), 0.46f, 0.45f); }, hex(0xFF4F9A));
  finish(c, hex(0xC2185B));
}

void smiley(Canvas& c) {
  base(c, hex(0xFFEA6B), hex(0xFFB81F));
  eyes(c, 0.3f, 0.22f, {0.1f, 0.16f}, hex(0x4A2A00));
  arcLine(c, {0, 0.06f}, 0.5f, 1.18f, 1.82f, 0.065f, hex(0x4A2A00));
  cheeks(c, 0.56f, -0.12f, 0.14f, hex(0xFF6F61));
  finish(c, hex(0xC27A00));
}

void starBall(Canvas& c) {
  base(c, hex(0x7CC8FF), hex(0x2F6FE0));
  Xf x{{0, -0.02f}, 0.72f};
  layer(c, x.sdf([](V2 q) { return sdStar5(q) - 0.07f; }), hex(0xB36B00));
  layer(c, x.sdf([](V2 q) { return sdStar5(q); }), hex(0xFFE14D));
  finish(c, hex(0x1B4AA8));
}

void heartBall(Canvas& c) {
  base(c, hex(0xFFA6D0), hex(0xFF4F96));
  layer(c, [](V2 p) { return sdHeart(p, {0, 0.0f}, 0.66f) - 0.05f; }, hex(0xD81B60));
  layer(c, [](V2 p) { return sdHeart(p, {0, 0.0f}, 0.66f); }, hex(0xFFFFFF));
  finish(c, hex(0xB0124E));
}

void polka(Canvas& c) {
  base(c, hex(0xFFB45A), hex(0xFF7A1A));
  layer(c, [](V2 p) { return hexDots(p + V2{0.1f, 0.05f}, 0.48f, 0.11f); }, hex(0xFFFFFF));
  finish(c, hex(0xC24E00));
}

void checker(Canvas& c) {
  base(c, hex(0xCDF76A), hex(0x86D32E));
  layer(c,
        [](V2 p) {
          const float s = 0.38f;
          float u = fract(p.x / s) - 0.5f, v = fract(p.y / s) - 0.5f;
          float sgn = (u * v > 0) ? -1.f : 1.f;
          return sgn * std::min(std::fabs(u), std::fabs(v)) * s;
        },
        hex(0x3FAE3A));
  finish(c, hex(0x2A7A1F));
}

void yinyang(Canvas& c) {
  const Color a = hex(0xFF6B6B), b = hex(0xFFF3D6);
  auto r = [](V2 p) { return rot(p, -kPi / 6); };
  base(c, hex(0xFF8A8A), hex(0xF04E5A));
  layer(c, [r](V2 p) { return -r(p).x; }, b);
  layer(c, [r](V2 p) { return sdCircle(r(p), {0, R / 2}, R / 2); }, a);
  layer(c, [r](V2 p) { return sdCircle(r(p), {0, -R / 2}, R / 2); }, b);
  layer(c, [r](V2 p) { return sdCircle(r(p), {0, R / 2}, 0.13f); }, b);
  layer(c, [r](V2 p) { return sdCircle(r(p), {0, -R / 2}, 0.13f); }, a);
  finish(c, hex(0xB8323C));
}

void spiral(Canvas& c) {
  base(c, hex(0x8FF4FF), hex(0x1FB8E0));
  layer(c,
        [](V2 p) {
          const float g = 0.44f;
          float th = std::atan2(p.y, p.x);
          float v = 2.f * th / (2 * kPi) - len(p) / g;
          return (std::fabs(fract(v + 0.5f) - 0.5f) - 0.22f) * g;
        },
        alpha(hex(0xFFFFFF), 0.95f));
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.09f); }, hex(0xFFFFFF));
  finish(c, hex(0x0B7FA8));
}

void planet(Canvas& c) {
  base(c, hex(0xD2A6FF), hex(0x7B3FE0));
  layer(c, [](V2 p) { return sdCircle(p, {0.35f, 0.45f}, 0.12f); }, alpha(hex(0x6A2FCB), 0.5f));
  layer(c, [](V2 p) { return sdCircle(p, {-0.45f, -0.5f}, 0.15f); }, alpha(hex(0x6A2FCB), 0.5f));
  layer(c, [](V2 p) { return sdCircle(p, {0.5f, -0.35f}, 0.08f); }, alpha(hex(0x6A2FCB), 0.5f));
  layer(c, [](V2 p) { return std::fabs(sdEllipse(p, {0, 0}, {1.25f, 0.3f}, 0.35f)) - 0.08f; }, hex(0xFFC94D));
  layer(c, [](V2 p) { return std::fabs(sdEllipse(p, {0, 0}, {1.25f, 0.3f}, 0.35f)) - 0.025f; }, hex(0xFFF1B8));
  finish(c, hex(0x4B1FA0));
}

void eyeball(Canvas& c) {
  base(c, hex(0xFFFFFF), hex(0xDDE6F8));
  layer(c, [](V2 p) { return sdCircle(p, {0.08f, 0.04f}, 0.47f); }, hex(0x123C8A));
  layerP(c, [](V2 p) { return sdCircle(p, {0.08f, 0.04f}, 0.43f); },
         [](V2 p) { return mix(hex(0x6CD0FF), hex(0x1E5FD9), clamp01(len(p - V2{0.08f, 0.04f}) / 0.43f)); });
  layer(c, [](V2 p) { return sdCircle(p, {0.08f, 0.04f}, 0.2f); }, hex(0x0B1530));
  layer(c, [](V2 p) { return sdCircle(p, {-0.02f, 0.16f}, 0.08f); }, hex(0xFFFFFF));
  finish(c, hex(0x8FA0C4), 0.2f);
}

void basketball(Canvas& c) {
  base(c, hex(0xFFA54F), hex(0xE85F12));
  const Color line = hex(0x5A2A0A);
  layer(c, [](V2 p) { return std::fabs(p.x) - 0.035f; }, line);
  layer(c, [](V2 p) { return std::fabs(p.y) - 0.035f; }, line);
  layer(c, [](V2 p) { return std::fabs(sdCircle(p, {-1.32f, 0}, 1.0f)) - 0.035f; }, line);
  layer(c, [](V2 p) { return std::fabs(sdCircle(p, {1.32f, 0}, 1.0f)) - 0.035f; }, line);
  finish(c, hex(0x8F3A08));
}

void tennis(Canvas& c) {
  base(c, hex(0xEAFA6A), hex(0xAED622));
  layer(c, [](V2 p) { return std::fabs(sdCircle(p, {-1.12f, 0}, 0.78f)) - 0.06f; }, hex(0xFFFFFF));
  layer(c, [](V2 p) { return std::fabs(sdCircle(p, {1.12f, 0}, 0.78f)) - 0.06f; }, hex(0xFFFFFF));
  finish(c, hex(0x6F9410));
}

void soccer(Canvas& c) {
  base(c, hex(0xFFFFFF), hex(0xD8DFEC));
  const Color patch = hex(0x2B3355), seam = hex(0x9AA3B8);
  auto centre = ngon({0, 0}, 0.33f, 5, kPi / 2);
  for (int k = 0; k < 5; ++k) {
    float a = kPi / 2 + k * 2 * kPi / 5;
    layer(c, [=](V2 p) { return sdSegment(p, dir(a) * 0.33f, dir(a) * 0.66f, 0.018f); }, seam);
    auto outer = ngon(dir(a) * 1.0f, 0.36f, 5, a + kPi);
    layer(c, [outer](V2 p) { return sdPolygon(p, outer) - 0.02f; }, patch);
  }
  layer(c, [centre](V2 p) { return sdPolygon(p, centre) - 0.02f; }, patch);
  finish(c, hex(0x5A6687), 0.22f);
}

void sun(Canvas& c) {
  base(c, hex(0xFFE75A), hex(0xFFB020));
  for (int k = 0; k < 12; k += 2) {
    float t0 = k * kPi / 6 + 0.1f, t1 = t0 + kPi / 6;
    layer(c, [=](V2 p) { return sdWedge(p, t0, t1); }, alpha(hex(0xFF9A1A), 0.55f));
  }
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.5f); }, hex(0xFF9F1C));
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.45f); }, hex(0xFFF27A));
  finish(c, hex(0xD17A00));
}

void flower(Canvas& c) {
  base(c, hex(0xA8F08A), hex(0x4CC24A));
  for (int k = 0; k < 6; ++k) {
    float a = kPi / 6 + k * kPi / 3;
    layer(c, [=](V2 p) { return sdEllipse(p, dir(a) * 0.47f, {0.36f, 0.22f}, a) - 0.03f; }, hex(0xE0489A));
  }
  for (int k = 0; k < 6; ++k) {
    float a = kPi / 6 + k * kPi / 3;
    layer(c, [=](V2 p) { return sdEllipse(p, dir(a) * 0.47f, {0.36f, 0.22f}, a); }, hex(0xFF9AD0));
  }
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.27f); }, hex(0xE0A000));
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.23f); }, hex(0xFFE04D));
  finish(c, hex(0x2E8A2E));
}

void watermelon(Canvas& c) {
  base(c, hex(0x55D866), hex(0x239636));
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.8f); }, hex(0xD2F7A0));
  layerP(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.72f); }, sphere(hex(0xFF7A8A), hex(0xE8264A)));
  for (int k = 0; k < 7; ++k) {
    float a = kPi / 2 + k * 2 * kPi / 7;
    layer(c, [=](V2 p) { return sdEllipse(p, dir(a) * 0.44f, {0.09f, 0.05f}, a); }, hex(0x2B1A1A));
  }
  layer(c, [](V2 p) { return sdEllipse(p, {0, 0}, {0.05f, 0.08f}); }, hex(0x2B1A1A));
  finish(c, hex(0x13662A));
}

void citrus(Canvas& c) {
  base(c, hex(0xFFB83D), hex(0xFF8400));
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.8f); }, hex(0xFFF3CF));
  for (int k = 0; k < 8; ++k) {
    float t0 = k * kPi / 4, t1 = t0 + kPi / 4;
    layer(c, [=](V2 p) { return intersect(sdWedge(p, t0, t1) + 0.035f, sdCircle(p, {0, 0}, 0.72f)); },
          hex(0xFFAA1F));
  }
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.09f); }, hex(0xFFF3CF));
  finish(c, hex(0xC25E00));
}

void catFace(Canvas& c) {
  base(c, hex(0xFFBB66), hex(0xFF8A2B));
  for (float s : {-1.f, 1.f}) {
    std::vector<V2> ear{{s * 0.88f, 0.1f}, {s * 0.16f, 0.8f}, {s * 0.74f, 0.74f}};
    std::vector<V2> inner{{s * 0.72f, 0.3f}, {s * 0.36f, 0.66f}, {s * 0.64f, 0.64f}};
    layer(c, [ear](V2 p) { return sdPolygon(p, ear) - 0.04f; }, hex(0xB24E00));
    layer(c, [ear](V2 p) { return sdPolygon(p, ear); }, hex(0xFF9A3D));
    layer(c, [inner](V2 p) { return sdPolygon(p, inner); }, hex(0xFF9EB0));
  }
  for (float s : {-1.f, 1.f}) {
    layer(c, [s](V2 p) { return sdEllipse(p, {s * 0.3f, 0.12f}, {0.15f, 0.12f}); }, hex(0x4CD964));
    layer(c, [s](V2 p) { return sdEllipse(p, {s * 0.3f, 0.12f}, {0.04f, 0.11f}); }, hex(0x1A1A1A));
  }
  layer(c, [](V2 p) {
    static const std::vector<V2> nose{{-0.08f, -0.1f}, {0.08f, -0.1f}, {0, -0.2f}};
    return sdPolygon(p, nose) - 0.02f;
  }, hex(0xFF6F8F));
  arcLine(c, {-0.08f, -0.24f}, 0.08f, 1.0f, 2.0f, 0.025f, hex(0x6B2E00));
  arcLine(c, {0.08f, -0.24f}, 0.08f, 1.0f, 2.0f, 0.025f, hex(0x6B2E00));
  for (float s : {-1.f, 1.f})
    for (float dy : {0.0f, -0.1f})
      layer(c, [=](V2 p) { return sdSegment(p, {s * 0.3f, -0.16f + dy * 0.5f}, {s * 0.78f, -0.1f + dy * 1.4f}, 0.014f); },
            hex(0xFFFFFF));
  finish(c, hex(0xB24E00));
}

void rainbow(Canvas& c) {
  c.fill(disc, [](V2 p) { return hsv(std::atan2(p.y, p.x) / (2 * kPi), 0.62f, 1.f); });
  c.fill(disc, [](V2 p) { return Color{1, 1, 1, 0.85f * smoothstep(0.55f, 0.0f, len(p))}; });
  finish(c, hex(0x6A4BC4));
}

void wink(Canvas& c) {
  base(c, hex(0xFFCB85), hex(0xFF9A3D));
  const Color ink = hex(0x4A2200);
  arcLine(c, {-0.3f, 0.12f}, 0.13f, 0.12f, 0.88f, 0.05f, ink);
  layer(c, [](V2 p) { return sdEllipse(p, {0.3f, 0.2f}, {0.1f, 0.15f}); }, ink);
  layer(c, [](V2 p) { return sdCircle(p, {0.27f, 0.25f}, 0.04f); }, kWhite);
  layer(c, [](V2 p) { return intersect(sdCircle(p, {0, -0.05f}, 0.45f), p.y + 0.2f); }, hex(0x8A1F2B));
  layer(c, [](V2 p) { return intersect(sdCircle(p, {0.1f, -0.5f}, 0.16f), sdCircle(p, {0, -0.05f}, 0.45f)); }, hex(0xFF6F7F));
  cheeks(c, 0.58f, -0.1f, 0.13f, hex(0xFF5A5A));
  finish(c, hex(0xC26A10));
}

void surprised(Canvas& c) {
  base(c, hex(0xB3E8FF), hex(0x4FB6F2));
  const Color ink = hex(0x0E2F5A);
  for (float s : {-1.f, 1.f}) {
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.3f, 0.18f}, 0.17f); }, kWhite);
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.3f, 0.16f}, 0.085f); }, ink);
    arcLine(c, {s * 0.3f, 0.3f}, 0.2f, 0.3f, 0.7f, 0.03f, ink);
  }
  layer(c, [](V2 p) { return sdEllipse(p, {0, -0.38f}, {0.13f, 0.17f}); }, hex(0x8A1F2B));
  finish(c, hex(0x1F73B8));
}

void cool(Canvas& c) {
  base(c, hex(0xFFEA6B), hex(0xFFC21F));
  const Color ink = hex(0x1B1F33);
  for (float s : {-1.f, 1.f}) {
    layer(c, [s](V2 p) { return sdBox(p, {s * 0.32f, 0.16f}, {0.26f, 0.15f}, 0.1f); }, ink);
    layer(c, [s](V2 p) { return sdSegment(p, {s * 0.32f - 0.14f, 0.22f}, {s * 0.32f - 0.02f, 0.22f}, 0.025f); },
          alpha(kWhite, 0.7f));
  }
  layer(c, [](V2 p) { return sdSegment(p, {-0.1f, 0.22f}, {0.1f, 0.22f}, 0.035f); }, ink);
  arcLine(c, {0.08f, -0.12f}, 0.34f, 1.25f, 1.75f, 0.055f, hex(0x4A2A00));
  finish(c, hex(0xC28A00));
}

void bands(Canvas& c) {
  base(c, hex(0xFF8CC4), hex(0xFF4F9A));
  layer(c, [](V2 p) { return std::fabs(p.y) - 0.3f; }, hex(0xFFE45C));
  layer(c, [](V2 p) { return 0.3f - p.y; }, hex(0x4FE0CF));
  layer(c, [](V2 p) { return std::fabs(std::fabs(p.y) - 0.3f) - 0.03f; }, hex(0xFFFFFF));
  finish(c, hex(0xB0306E));
}

void cookie(Canvas& c) {
  base(c, hex(0xF6CC8A), hex(0xD9974C));
  const V2 chips[] = {{-0.4f, 0.35f}, {0.25f, 0.5f}, {0.5f, 0.0f}, {-0.05f, 0.05f},
                      {-0.5f, -0.25f}, {0.15f, -0.45f}, {-0.15f, -0.65f}, {0.62f, -0.42f}};
  for (int i = 0; i < 8; ++i) {
    std::vector<V2> v;
    for (int k = 0; k < 6; ++k)
      v.push_back(chips[i] + dir(k * kPi / 3 + rand01(5, i)) * (0.08f + 0.05f * rand01(6, i * 8 + k)));
    layer(c, [v](V2 p) { return sdPolygon(p, v) - 0.01f; }, hex(0x5A3318));
  }
  for (int i = 0; i < 14; ++i) {
    V2 at{rand01(7, i) * 1.4f - 0.7f, rand01(8, i) * 1.4f - 0.7f};
    layer(c, [at](V2 p) { return sdCircle(p, at, 0.025f); }, hex(0xFFE6B8));
  }
  finish(c, hex(0x9A5A22));
}

void strawberry(Canvas& c) {
  base(c, hex(0xFF6F80), hex(0xE8203F));
  layer(c,
        [](V2 p) {
          const float cell = 0.3f;
          V2 q = p / cell;
          V2 a{q.x - std::round(q.x), q.y - std::round(q.y)};
          V2 s{q.x - 0.5f, q.y - 0.5f};
          V2 b{s.x - std::round(s.x), s.y - std::round(s.y)};
          V2 n = len(a) < len(b) ? a : b;
          return sdEllipse(n * cell, {0, 0}, {0.03f, 0.05f});
        },
        hex(0xFFE27A));
  auto leaves = starPoints({0, 0.98f}, 0.5f, 0.2f, 6, kPi / 2);
  layer(c, [leaves](V2 p) { return sdPolygon(p, leaves) - 0.03f; }, hex(0x2E9E46));
  layer(c, [leaves](V2 p) { return sdPolygon(p, leaves); }, hex(0x5BE06F));
  finish(c, hex(0xA0102A));
}

void ladybug(Canvas& c) {
  base(c, hex(0xFF5A48), hex(0xD8231C));
  const Color ink = hex(0x1E1E2A);
  layer(c, [](V2 p) { return sdCircle(p, {0, 0.98f}, 0.5f); }, ink);
  layer(c, [](V2 p) { return sdSegment(p, {0, 0.5f}, {0, -1.0f}, 0.03f); }, ink);
  const V2 spots[] = {{0.42f, 0.12f}, {0.36f, -0.44f}, {0.72f, -0.12f}};
  const float r[] = {0.16f, 0.14f, 0.1f};
  for (int i = 0; i < 3; ++i)
    for (float s : {-1.f, 1.f}) {
      V2 at{spots[i].x * s, spots[i].y};
      float rr = r[i];
      layer(c, [at, rr](V2 p) { return sdCircle(p, at, rr); }, ink);
    }
  for (float s : {-1.f, 1.f}) layer(c, [s](V2 p) { return sdCircle(p, {s * 0.19f, 0.68f}, 0.07f); }, kWhite);
  finish(c, hex(0x8A0E0E));
}

void panda(Canvas& c) {
  base(c, hex(0xFFFFFF), hex(0xDDE3EE));
  const Color ink = hex(0x22242E);
  for (float s : {-1.f, 1.f}) {
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.7f, 0.7f}, 0.3f); }, ink);
    layer(c, [s](V2 p) { return sdEllipse(p, {s * 0.32f, 0.08f}, {0.2f, 0.14f}, -s * 0.55f); }, ink);
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.3f, 0.1f}, 0.07f); }, kWhite);
  }
  layer(c, [](V2 p) { return sdEllipse(p, {0, -0.2f}, {0.11f, 0.07f}); }, ink);
  arcLine(c, {-0.07f, -0.3f}, 0.07f, 1.0f, 2.0f, 0.022f, ink);
  arcLine(c, {0.07f, -0.3f}, 0.07f, 1.0f, 2.0f, 0.022f, ink);
  cheeks(c, 0.55f, -0.3f, 0.12f, hex(0xFF8FA8));
  finish(c, hex(0x6B7287), 0.22f);
}

void frog(Canvas& c) {
  base(c, hex(0x7CEB6E), hex(0x2FB24A));
  for (float s : {-1.f, 1.f}) {
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.38f, 0.48f}, 0.27f); }, hex(0x1F8A35));
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.38f, 0.48f}, 0.23f); }, kWhite);
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.36f, 0.45f}, 0.11f); }, hex(0x12202A));
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.33f, 0.5f}, 0.04f); }, kWhite);
  }
  arcLine(c, {0, 0.12f}, 0.6f, 1.22f, 1.78f, 0.045f, hex(0x145E25));
  cheeks(c, 0.6f, -0.2f, 0.13f, hex(0xFF7F9F));
  finish(c, hex(0x157A2E));
}

void pig(Canvas& c) {
  base(c, hex(0xFFC2D8), hex(0xFF86B0));
  for (float s : {-1.f, 1.f}) {
    std::vector<V2> ear{{s * 0.88f, 0.32f}, {s * 0.42f, 0.78f}, {s * 0.95f, 0.95f}};
    layer(c, [ear](V2 p) { return sdPolygon(p, ear); }, hex(0xFF6F9F));
  }
  layer(c, [](V2 p) { return sdEllipse(p, {0, -0.2f}, {0.34f, 0.24f}); }, hex(0xE0578A));
  layer(c, [](V2 p) { return sdEllipse(p, {0, -0.2f}, {0.3f, 0.2f}); }, hex(0xFF9EC2));
  for (float s : {-1.f, 1.f}) {
    layer(c, [s](V2 p) { return sdEllipse(p, {s * 0.11f, -0.2f}, {0.05f, 0.09f}); }, hex(0xB8336A));
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.32f, 0.24f}, 0.08f); }, hex(0x3A1A2A));
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.32f - 0.025f, 0.27f}, 0.03f); }, kWhite);
  }
  finish(c, hex(0xC2457A));
}

void galaxy(Canvas& c) {
  c.fill(disc, [](V2 p) {
    float n = fbm(p * 1.8f, 31u);
    return mix(hex(0x9B6BFF), hex(0x36B3FF), smoothstep(0.3f, 0.7f, n + p.y * 0.2f));
  });
  c.fill(disc, [](V2 p) {
    float n = fbm(rot(p, 0.7f) * 2.6f + V2{3, 1}, 41u);
    return Color{1.f, 0.55f, 0.85f, 0.7f * smoothstep(0.5f, 0.75f, n)};
  });
  for (int i = 0; i < 26; ++i) {
    V2 at{rand01(11, i) * 1.7f - 0.85f, rand01(12, i) * 1.7f - 0.85f};
    float r = 0.015f + 0.03f * rand01(13, i);
    layer(c, [at, r](V2 p) { return sdCircle(p, at, r); }, kWhite);
  }
  for (V2 at : {V2{0.35f, 0.3f}, V2{-0.4f, -0.35f}}) {
    Xf x{at, 0.16f};
    layer(c, x.sdf([](V2 q) { return sdBurst(q, 4, 1.0f, 0.25f); }), kWhite);
  }
  finish(c, hex(0x4A2AB0));
}

void gem(Canvas& c) {
  base(c, hex(0x6FF3FF), hex(0x1AA8E0));
  auto oct = ngon({0, 0}, 0.5f, 8, kPi / 8);
  for (int k = 0; k < 8; ++k) {
    V2 a = oct[k], b = oct[(k + 1) % 8];
    std::vector<V2> facet{a, b, b * 2.2f, a * 2.2f};
    Color col = (k % 2 == 0) ? tint(hex(0x3EE6FF), 0.35f) : shade(hex(0x1AA8E0), 0.85f);
    layer(c, [facet](V2 p) { return sdPolygon(p, facet); }, alpha(col, 0.85f));
  }
  layer(c, [oct](V2 p) { return sdPolygon(p, oct); }, tint(hex(0x6FF3FF), 0.45f));
  for (int k = 0; k < 8; ++k) {
    V2 a = oct[k];
    layer(c, [a](V2 p) { return sdSegment(p, a, a * 2.2f, 0.012f); }, alpha(kWhite, 0.7f));
  }
  layer(c, [oct](V2 p) { return std::fabs(sdPolygon(p, oct)) - 0.012f; }, alpha(kWhite, 0.8f));
  Xf x{{0.22f, 0.2f}, 0.2f};
  layer(c, x.sdf([](V2 q) { return sdBurst(q, 4, 1.0f, 0.22f); }), kWhite);
  finish(c, hex(0x0B6F9E));
}

void boltBall(Canvas& c) {
  base(c, hex(0xC195FF), hex(0x7B3FE8));
  Xf x{{0, 0}, 0.68f};
  layer(c, x.sdf([](V2 q) { return sdBolt(q) - 0.08f; }), hex(0x4A1A9E));
  layerP(c, x.sdf(sdBolt), x.paint([](V2 q) { return mix(hex(0xFFC21A), hex(0xFFF27A), clamp01(q.y * 0.5f + 0.5f)); }));
  finish(c, hex(0x4A1FA0));
}

void snowBall(Canvas& c) {
  base(c, hex(0xC2F0FF), hex(0x4FB8F0));
  Xf x{{0, 0}, 0.82f};
  c.fill(clip(x.sdf([](V2 q) { return sdSnowflake(rot(q, kPi / 2)) - 0.05f; })), alpha(hex(0x1F7FC2), 0.5f));
  layer(c, x.sdf([](V2 q) { return sdSnowflake(rot(q, kPi / 2)); }), kWhite);
  finish(c, hex(0x1F73B8));
}

void paw(Canvas& c) {
  base(c, hex(0xFFDCC4), hex(0xFFA878));
  const Color ink = hex(0x8A4B2F);
  layer(c, [](V2 p) { return sdEllipse(p, {0, -0.24f}, {0.34f, 0.27f}); }, ink);
  const V2 toes[] = {{-0.44f, 0.18f}, {-0.16f, 0.42f}, {0.16f, 0.42f}, {0.44f, 0.18f}};
  for (V2 t : toes) layer(c, [t](V2 p) { return sdEllipse(p, t, {0.13f, 0.16f}, -t.x * 0.8f); }, ink);
  finish(c, hex(0xB86A40));
}

void clover(Canvas& c) {
  base(c, hex(0x72EB8E), hex(0x22AE4E));
  for (int k = 0; k < 4; ++k) {
    float a = kPi / 4 + k * kPi / 2;
    V2 at = dir(a) * 0.3f;
    layer(c, [=](V2 p) { return sdHeart(rot(p - at, -(a - kPi / 2)) , {0, 0}, 0.44f); }, alpha(kWhite, 0.95f));
  }
  layer(c, [](V2 p) { return sdArc(p, {0.35f, -0.05f}, 0.4f, kPi * 1.05f, kPi * 1.45f, 0.035f); }, kWhite);
  finish(c, hex(0x137A36));
}

void marble(Canvas& c) {
  c.fill(disc, [](V2 p) {
    V2 w{fbm(p * 2.f, 5u), fbm(p * 2.f + V2{3.1f, 1.7f}, 6u)};
    float t = fbm(p * 1.6f + w * 2.2f, 7u);
    Color a = hex(0xFF9AD5), b = hex(0x9AD8FF), d = hex(0xFFF09A);
    float u = fract(t * 2.4f);
    Color col = u < 0.33f ? mix(a, b, u / 0.33f) : (u < 0.66f ? mix(b, d, (u - 0.33f) / 0.33f) : mix(d, a, (u - 0.66f) / 0.34f));
    return col;
  });
  finish(c, hex(0x8A6AC4));
}

void lava(Canvas& c) {
  c.fill(disc, [](V2 p) {
    float n = fbm(p * 2.2f, 11u);
    Color col = mix(hex(0xD8300F), hex(0xFF8A1F), smoothstep(0.3f, 0.65f, n));
    float crack = 1.f - smoothstep(0.0f, 0.045f, std::fabs(fbm(p * 2.8f + V2{7, 2}, 12u) - 0.5f));
    return mix(col, hex(0xFFF07A), crack);
  });
  finish(c, hex(0x7A1405));
}

void bubble(Canvas& c) {
  c.fill(disc, [](V2 p) {
    Color col = mix(hex(0x7FE8FF), hex(0xFF9AE8), clamp01((p.x - p.y) * 0.4f + 0.5f));
    return alpha(col, 0.62f + 0.36f * smoothstep(0.2f, R, len(p)));
  });
  c.fill([](V2 p) { return std::fabs(len(p) - (R - 0.03f)) - 0.03f; }, alpha(kWhite, 0.95f));
  c.fill([](V2 p) { return sdEllipse(p, {-0.32f, 0.4f}, {0.34f, 0.18f}, 0.7f); }, alpha(kWhite, 0.8f), 0.08f);
  c.fill([](V2 p) { return sdCircle(p, {0.45f, -0.45f}, 0.1f); }, alpha(kWhite, 0.6f), 0.05f);
}

void moon(Canvas& c) {
  base(c, hex(0x7AA6FF), hex(0x2F5FE0));
  layer(c, [](V2 p) { return subtract(sdCircle(p, {-0.08f, 0}, 0.58f), sdCircle(p, {0.2f, 0.16f}, 0.5f)); }, hex(0xFFE27A));
  const V2 stars[] = {{0.42f, 0.42f}, {0.55f, -0.28f}, {0.18f, -0.6f}};
  const float sz[] = {0.12f, 0.08f, 0.06f};
  for (int i = 0; i < 3; ++i) {
    Xf x{stars[i], sz[i]};
    layer(c, x.sdf([](V2 q) { return sdStar5(q); }), kWhite);
  }
  finish(c, hex(0x1A3FA8));
}

void crossBall(Canvas& c) {
  base(c, hex(0xFF7A88), hex(0xE8334A));
  layer(c, [](V2 p) { return sdPlus(p, 0.56f, 0.2f) - 0.04f; }, hex(0xB81E34));
  layer(c, [](V2 p) { return sdPlus(p, 0.56f, 0.2f); }, kWhite);
  finish(c, hex(0x9E1426));
}

void chick(Canvas& c) {
  base(c, hex(0xFFEE7A), hex(0xFFC928));
  for (int k = -1; k <= 1; ++k)
    layer(c, [k](V2 p) { return sdEllipse(p, {k * 0.14f, 0.86f}, {0.08f, 0.2f}, -k * 0.4f); }, hex(0xF2B100));
  for (float s : {-1.f, 1.f}) {
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.3f, 0.2f}, 0.085f); }, hex(0x2A1A00));
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.3f - 0.03f, 0.235f}, 0.03f); }, kWhite);
  }
  layer(c, [](V2 p) {
    static const std::vector<V2> top{{-0.2f, -0.02f}, {0.2f, -0.02f}, {0, -0.22f}};
    return sdPolygon(p, top) - 0.03f;
  }, hex(0xFF8A1F));
  layer(c, [](V2 p) {
    static const std::vector<V2> bot{{-0.14f, -0.2f}, {0.14f, -0.2f}, {0, -0.34f}};
    return sdPolygon(p, bot) - 0.02f;
  }, hex(0xE0650A));
  cheeks(c, 0.55f, -0.08f, 0.13f, hex(0xFF7F7F));
  finish(c, hex(0xC28A00));
}

void penguin(Canvas& c) {
  base(c, hex(0x6A8CFF), hex(0x2D46C9));
  layer(c, [](V2 p) {
    float d = unite(sdCircle(p, {-0.24f, 0.05f}, 0.4f), sdCircle(p, {0.24f, 0.05f}, 0.4f));
    return unite(d, sdEllipse(p, {0, -0.45f}, {0.55f, 0.5f}));
  }, kWhite);
  for (float s : {-1.f, 1.f}) {
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.22f, 0.14f}, 0.08f); }, hex(0x12183A));
    layer(c, [s](V2 p) { return sdCircle(p, {s * 0.22f - 0.025f, 0.17f}, 0.028f); }, kWhite);
  }
  layer(c, [](V2 p) {
    static const std::vector<V2> beak{{-0.13f, -0.04f}, {0.13f, -0.04f}, {0, -0.22f}};
    return sdPolygon(p, beak) - 0.02f;
  }, hex(0xFF9A1F));
  cheeks(c, 0.45f, -0.12f, 0.1f, hex(0xFF8FA8));
  finish(c, hex(0x1A2A8A), 0.2f);
}

void donut(Canvas& c) {
  base(c, hex(0xF6C888), hex(0xD6914A));
  auto icing = [](V2 p) {
    float th = std::atan2(p.y, p.x);
    return len(p) - (0.74f + 0.05f * std::sin(7 * th) + 0.025f * std::sin(13 * th + 1.f));
  };
  layerP(c, [icing](V2 p) { return subtract(icing(p), sdCircle(p, {0, 0}, 0.26f)); }, sphere(hex(0xFFA6D2), hex(0xFF5FA8)));
  const Color sprinkles[] = {hex(0xFFFFFF), hex(0x5CE1FF), hex(0xFFE45C), hex(0x7CF07C), hex(0xB98CFF)};
  for (int i = 0; i < 18; ++i) {
    float a = i * 2 * kPi / 18 + rand01(21, i) * 0.3f;
    float r = 0.38f + 0.26f * rand01(22, i);
    V2 at = dir(a) * r;
    V2 d = dir(rand01(23, i) * kPi) * 0.055f;
    layer(c, [=](V2 p) { return sdSegment(p, at - d, at + d, 0.025f); }, sprinkles[i % 5]);
  }
  layer(c, [](V2 p) { return sdCircle(p, {0, 0}, 0.21f); }, hex(0xB8733A));
  layer(c, [](V2 p) { return sdCircle(p, {0.03f, -0.03f}, 0.16f); }, hex(0x8E5226));
  finish(c, hex(0x9A5A22));
}

void tiger(Canvas& c) {
  base(c, hex(0xFFB04D), hex(0xFF7A0D));
  layer(c,
        [](V2 p) {
          const float period = 0.34f;
          float v = (p.y + 0.1f * std::sin(p.x * 5.f)) / period;
          float w = 0.36f * smoothstep(0.12f, 0.95f, std::fabs(p.x)) - 0.04f;
          return (std::fabs(fract(v + 0.5f) - 0.5f) - w) * period;
        },
        hex(0x2A1A12));
  layer(c, [](V2 p) { return sdEllipse(p, {0, -0.3f}, {0.3f, 0.36f}); }, alpha(hex(0xFFF3E0), 0.95f));
  finish(c, hex(0x8A3A00));
}

struct Skin {
  std::string number;
  Design draw;
};

const std::vector<Skin>& mode0Skins() {
  static const std::vector<Skin> v{
      {"0", plainBlue}, {"1", target},   {"2", beach},       {"3", candy},       {"4", smiley},    {"5", starBall},
      {"6", heartBall}, {"7", polka},    {"8", checker},     {"9", yinyang},     {"10", spiral},   {"11", planet},
      {"12", eyeball},  {"13", basketball}, {"14", tennis},  {"15", soccer},     {"16", sun},      {"17", flower},
      {"18", watermelon}, {"19", citrus}, {"20", catFace},   {"21", rainbow},
  };
  return v;
}

const std::vector<Skin>& mode1Skins() {
  static const std::vector<Skin> v{
      {"0", plainMint},   {"34", wink},      {"35", surprised}, {"36", cool},     {"37", bands},    {"38", cookie},
      {"39", strawberry}, {"40", ladybug},   {"41", panda},     {"42", frog},     {"43", pig},      {"44", galaxy},
      {"45", gem},        {"46", boltBall},  {"47", snowBall},  {"48", paw},      {"49", clover},   {"50", marble},
      {"51", lava},       {"52", bubble},    {"53", moon},      {"54", crossBall}, {"55", chick},   {"56", penguin},
      {"57", donut},      {"58", tiger},
  };
  return v;
}

}  // namespace

void addSkins(std::vector<ImageAsset>& out) {
  // Mode 0: ball image "Skins/{0}@3x", list icon "Skins/{0}" (as ChangeBall loads them).
  for (const Skin& s : mode0Skins())
    out.push_back({"skins", "Skins/" + s.number + "@3x", 96, 96, s.draw});
  for (const Skin& s : mode0Skins())
    out.push_back({"skinIcons", "Skins/" + s.number, 128, 128, s.draw});
  // Mode 1: the ball image "Skins/图像 {0}@3x" is also the list icon; 0 is only a ball image
  // (the default selection), the list shows 34 to 58.
  for (const Skin& s : mode1Skins())
    out.push_back({"skins", "Skins/图像 " + s.number + "@3x", 96, 96, s.draw});
  for (const Skin& s : mode1Skins())
    if (s.number != "0") out.push_back({"skinIcons", "Skins/图像 " + s.number + "@3x", 96, 96, nullptr, true});
}

}  // namespace ag
