// Enemy shapes (white, for a runtime tint) and effect sprites.
#include "AssetGen.h"
#include "Pictos.h"

namespace ag {

namespace {

// A regular polygon pulled in by r, so that rounding its corners by r keeps its edges in place.
std::vector<V2> insetRegular(std::vector<V2> v, float r) {
  V2 c{0, 0};
  for (V2 p : v) c = c + p;
  c = c / float(v.size());
  V2 mid = (v[0] + v[1]) * 0.5f;
  float inr = len(mid - c);
  float k = (inr - r) / inr;
  for (V2& p : v) p = c + (p - c) * k;
  return v;
}

/// White face with a bevel lit from the top left; the shading stays light so a tint reads true.
template <class S>
void bevelled(Canvas& c, S sdf) {
  const V2 light = norm(V2{-0.55f, 0.83f});
  const float e = 0.004f;
  c.fill(sdf, [&](V2 p) {
    float d = sdf(p);
    V2 g{sdf(p + V2{e, 0}) - sdf(p - V2{e, 0}), sdf(p + V2{0, e}) - sdf(p - V2{0, e})};
    V2 n = norm(g);
    float depth = -d;
    float rim = 1.f - smoothstep(0.f, 0.14f, depth);
    float facing = dot(n, light);
    float face = 0.9f + 0.06f * clamp01(0.5f + 0.5f * dot(p, light));
    float v = face + rim * (facing > 0 ? facing * 0.1f : facing * 0.24f);
    // A soft gloss on the upper left of the face.
    float glossD = sdEllipse(p, {-0.28f, 0.34f}, {0.42f, 0.22f}, 0.55f);
    v += 0.06f * (1.f - smoothstep(-0.1f, 0.12f, glossD)) * (1.f - rim);
    // A thin darker lip right at the edge gives the shape a clean outline on any background.
    v *= 1.f - 0.14f * (1.f - smoothstep(0.f, 0.035f, depth));
    v = clamp01(v);
    return Color{v, v, v, 1};
  });
}

constexpr float kHalf = 0.92f;  // half extent of every enemy shape in its 128x128 sprite
constexpr float kRound = 0.06f;

std::vector<V2> triangleOutline() {
  const float hw = kHalf, hh = kHalf * std::sqrt(3.f) / 2.f;
  return {{-hw, -hh}, {hw, -hh}, {0, hh}};
}
std::vector<V2> pentagonOutline() {
  const float rp = kHalf / std::sin(2 * kPi / 5);  // width = 2 * rp * sin 72
  const float bottom = -rp * std::cos(kPi / 5);
  const float shift = -(rp + bottom) / 2;  // centre the bounding box
  return ngon({0, shift}, rp, 5, kPi / 2);
}

}  // namespace

const std::vector<std::pair<std::string, std::vector<V2>>>& enemyOutlines() {
  static const std::vector<std::pair<std::string, std::vector<V2>>> v{
      {"triangle", triangleOutline()},
      {"square", {{-kHalf, -kHalf}, {kHalf, -kHalf}, {kHalf, kHalf}, {-kHalf, kHalf}}},
      {"pentagon", pentagonOutline()},
  };
  return v;
}

void addShapes(std::vector<ImageAsset>& out) {
  out.push_back({"sprites", "Sprites/triangle", 128, 128, [](Canvas& c) {
                   auto v = insetRegular(triangleOutline(), kRound);
                   bevelled(c, [v](V2 p) { return sdPolygon(p, v) - kRound; });
                 }});
  out.push_back({"sprites", "Sprites/circle", 128, 128,
                 [](Canvas& c) { bevelled(c, [](V2 p) { return sdCircle(p, {0, 0}, kHalf); }); }});
  out.push_back({"sprites", "Sprites/square", 128, 128, [](Canvas& c) {
                   bevelled(c, [](V2 p) { return sdBox(p, {0, 0}, {kHalf, kHalf}, kRound * 1.5f); });
                 }});
  out.push_back({"sprites", "Sprites/pentagon", 128, 128, [](Canvas& c) {
                   auto v = insetRegular(pentagonOutline(), kRound);
                   bevelled(c, [v](V2 p) { return sdPolygon(p, v) - kRound; });
                 }});
}

void addEffects(std::vector<ImageAsset>& out) {
  auto fx = [&](const char* name, int w, int h, std::function<void(Canvas&)> f) {
    out.push_back({"fx", std::string("Sprites/") + name, w, h, std::move(f)});
  };

  // Soft round particle: a gaussian dot that reaches zero before the border.
  fx("particle", 64, 64, [](Canvas& c) {
    c.wash([](V2 p) {
      float r = len(p);
      float a = std::exp(-r * r * 3.2f) * smoothstep(1.f, 0.75f, r);
      return Color{1, 1, 1, a};
    });
  });

  // Four-pointed spark with a hot centre.
  fx("spark", 64, 64, [](Canvas& c) {
    c.wash([](V2 p) {
      float ax = std::fabs(p.x), ay = std::fabs(p.y);
      float streak = std::max(std::exp(-ay * 26.f) * (1 - ax), std::exp(-ax * 26.f) * (1 - ay));
      V2 d = rot(p, kPi / 4);
      float diag = std::max(std::exp(-std::fabs(d.y) * 40.f) * (1 - std::fabs(d.x) * 1.6f),
                            std::exp(-std::fabs(d.x) * 40.f) * (1 - std::fabs(d.y) * 1.6f));
      float core = std::exp(-len(p) * len(p) * 30.f);
      float a = clamp01(std::max(streak, 0.f) + std::max(diag, 0.f) * 0.45f + core);
      a *= smoothstep(1.f, 0.85f, std::max(ax, ay));
      return Color{1, 1, 1, a};
    });
  });

  // Thin ring with a soft halo (shockwaves, the portal rim, aim feedback).
  fx("ring", 128, 128, [](Canvas& c) {
    c.wash([](V2 p) {
      float d = len(p) - 0.8f;
      float a = 0.45f * std::exp(-d * d / (0.11f * 0.11f)) * smoothstep(1.f, 0.92f, len(p));
      return Color{1, 1, 1, a};
    });
    c.fill([](V2 p) { return std::fabs(len(p) - 0.8f) - 0.05f; }, kWhite);
  });

  // Smoke puff: a few overlapping soft blobs with a little noise, shaded from the top left.
  fx("smoke", 128, 128, [](Canvas& c) {
    const V2 blobs[] = {{-0.3f, -0.1f}, {0.25f, -0.15f}, {0.0f, 0.25f}, {-0.05f, -0.35f}, {0.35f, 0.2f}, {-0.4f, 0.25f}};
    const float radii[] = {0.5f, 0.5f, 0.52f, 0.45f, 0.36f, 0.34f};
    c.wash([&](V2 p) {
      float dens = 0;
      for (int i = 0; i < 6; ++i) {
        float t = 1.f - len(p - blobs[i]) / radii[i];
        if (t > 0) dens = std::max(dens, std::pow(t, 0.6f));
      }
      float n = fbm(p * 3.f + V2{5, 9}, 77u, 4);
      float a = clamp01(dens * 1.6f) * (0.55f + 0.45f * n) * 0.9f;
      a *= smoothstep(1.f, 0.85f, std::max(std::fabs(p.x), std::fabs(p.y)));
      float v = 0.8f + 0.2f * clamp01(0.5f + 0.6f * dot(p, norm(V2{-0.6f, 0.8f})));
      return Color{v, v, v, a};
    });
  });

  fx("coin", 96, 96, [](Canvas& c) { drawCoin(c, {{0, 0}, 1.02f}); });

  // Lightning segment: left to right across a 4:1 strip, to be stretched between two points.
  fx("lightning", 256, 64, [](Canvas& c) {
    std::vector<V2> pts;
    const int n = 14;
    const float hw = c.halfWidth() - 0.1f;
    for (int i = 0; i <= n; ++i) {
      float x = -hw + 2 * hw * i / n;
      float y = (i == 0 || i == n) ? 0.f : ((hash32(9001u + i) >> 8) / 16777216.f - 0.5f) * 0.9f;
      pts.push_back({x, y});
    }
    std::vector<V2> branch{pts[5], pts[5] + V2{0.5f, 0.32f}, pts[5] + V2{0.9f, 0.5f}};
    std::vector<V2> branch2{pts[10], pts[10] + V2{0.4f, -0.34f}, pts[10] + V2{0.75f, -0.42f}};
    c.wash([&](V2 p) {
      float d = std::min(sdPolyline(p, pts, 0), sdPolyline(p, branch, 0) + 0.04f);
      d = std::min(d, sdPolyline(p, branch2, 0) + 0.04f);
      float a = 0.55f * std::exp(-d * d / (0.2f * 0.2f)) * smoothstep(1.f, 0.85f, std::fabs(p.y));
      return Color{0.85f, 0.93f, 1.f, a};
    });
    c.fill([&](V2 p) { return sdPolyline(p, branch, 0.035f); }, kWhite);
    c.fill([&](V2 p) { return sdPolyline(p, branch2, 0.035f); }, kWhite);
    c.fill([&](V2 p) { return sdPolyline(p, pts, 0.08f); }, kWhite);
  });

  fx("aim_marker", 64, 64, [](Canvas& c) {
    c.fill([](V2 p) { return std::fabs(len(p) - 0.58f) - 0.085f; }, kWhite);
    for (int k = 0; k < 4; ++k) {
      V2 d = dir(k * kPi / 2);
      c.fill([d](V2 p) { return sdSegment(p, d * 0.74f, d * 0.92f, 0.07f); }, kWhite);
    }
    c.fill([](V2 p) { return sdCircle(p, {0, 0}, 0.14f); }, kWhite);
  });

  fx("portal", 128, 128, [](Canvas& c) { drawSwirl(c, {{0, 0}, 1.f}, hex(0xF3E6FF), hex(0x7A3CFF)); });

  // Slash arc: a crescent, thick in the middle and sharp at both tips, with a soft glow.
  fx("slash", 128, 128, [](Canvas& c) {
    auto arc = [](V2 p) { return subtract(sdCircle(p, {0, -0.35f}, 0.98f), sdCircle(p, {0, -0.62f}, 0.98f)); };
    c.fill(arc, alpha(kWhite, 0.35f), 0.14f);
    c.fill(arc, [](V2 p) { return Color{1, 1, 1, clamp01(0.55f + 0.6f * p.y)}; });
  });

  fx("hammer", 128, 128, [](Canvas& c) { drawHammer(c, {{0, 0}, 1.f}); });
  fx("bomb", 128, 128, [](Canvas& c) { drawBomb(c, {{-0.02f, -0.02f}, 1.08f}); });
  fx("scythe", 128, 128, [](Canvas& c) { drawScythe(c, {{0.0f, -0.02f}, 1.0f}); });

  // Laser tool icon: an emitter firing a hot red beam.
  fx("laser", 128, 128, [](Canvas& c) {
    c.wash([](V2 p) {
      if (p.x < -0.4f) return Color{};
      float fade = smoothstep(0.98f, 0.72f, p.x);
      float a = 0.8f * std::exp(-p.y * p.y / (0.24f * 0.24f)) * fade;
      return Color{1.f, 0.22f, 0.4f, a};
    });
    c.fill([](V2 p) { return intersect(sdBox(p, {0.3f, 0}, {0.7f, 0.11f}, 0.11f), p.x - 0.94f); },
           [](V2 p) { return Color{1, 1, 1, smoothstep(0.98f, 0.55f, p.x)}; });
    auto body = [](V2 p) { return unite(sdBox(p, {-0.6f, 0}, {0.3f, 0.38f}, 0.12f), sdBox(p, {-0.26f, 0}, {0.12f, 0.2f}, 0.05f)); };
    inked(c, body, Color{}, 0.25f);
    c.fill([&](V2 p) { return body(p) - 0.06f; }, hex(0x1E2236));
    c.fill(body, [](V2 p) { return mix(hex(0x5A6382), hex(0xC9D1E6), clamp01(0.5f + p.y * 1.4f)); });
    c.fill([](V2 p) { return sdCircle(p, {-0.62f, 0}, 0.16f); }, hex(0xFF3B6B));
    c.fill([](V2 p) { return sdCircle(p, {-0.62f, 0}, 0.08f); }, kWhite);
    c.fill([](V2 p) { return sdCircle(p, {-0.14f, 0}, 0.1f); }, kWhite);
  });

  // The laser's band across the board: white core and halo, stretched along x.
  fx("laser_beam", 256, 64, [](Canvas& c) {
    c.wash([](V2 p) {
      float a = 0.6f * std::exp(-p.y * p.y / (0.3f * 0.3f)) * smoothstep(1.f, 0.8f, std::fabs(p.y));
      return Color{1, 1, 1, a};
    });
    c.fill([](V2 p) { return std::fabs(p.y) - 0.14f; }, kWhite, 0.06f);
  });

  fx("flame", 128, 128, [](Canvas& c) { drawFlame(c, {{0, -0.02f}, 1.0f}); });
  fx("snowflake", 128, 128, [](Canvas& c) { drawSnow(c, {{0, 0}, 1.1f}, kWhite); });
  fx("droplet", 128, 128, [](Canvas& c) {
    Xf x{{0, 0.02f}, 1.0f};
    c.fill(x.sdf(sdDrop), [](V2 p) {
      float v = 0.84f + 0.16f * clamp01(0.5f + 0.8f * dot(p, norm(V2{-0.6f, 0.8f})));
      return Color{v, v, v, 1};
    });
    c.fill(x.sdf([](V2 q) { return sdEllipse(q, {-0.2f, -0.14f}, {0.09f, 0.26f}, -0.25f); }), kWhite, 0.04f);
  });
  fx("burst", 128, 128, [](Canvas& c) {
    c.fill([](V2 p) { return sdBurst(p, 12, 0.95f, 0.5f); }, alpha(kWhite, 0.35f), 0.12f);
    c.fill([](V2 p) { return sdBurst(p, 12, 0.82f, 0.46f); }, kWhite);
  });
  fx("star", 64, 64, [](Canvas& c) {
    c.fill([](V2 p) { return sdStar5(p, 0.95f, 0.45f); }, alpha(kWhite, 0.35f), 0.1f);
    c.fill([](V2 p) { return sdStar5(p + V2{0, 0.03f}, 0.84f, 0.45f); }, kWhite);
  });
  fx("lock", 96, 96, [](Canvas& c) { drawLock(c, {{0, 0.04f}, 1.0f}); });
  // Selection frame for the skin list: rounded square outline with a soft glow.
  fx("select", 128, 128, [](Canvas& c) {
    auto frame = [](V2 p) { return std::fabs(sdBox(p, {0, 0}, {0.86f, 0.86f}, 0.24f)) - 0.045f; };
    c.fill(frame, alpha(hex(0xFFE066), 0.45f), 0.12f);
    c.fill(frame, hex(0xFFE066));
  });
  fx("cat", 128, 128, [](Canvas& c) { drawCat(c, {{0, 0.02f}, 0.98f}); });
}

}  // namespace ag
