// The boss: a horned, grinning blob in deep violet, drawn in layers so the game can animate them
// (body, eyes, eyelids that blink, a red rage aura), plus the badge of the reward banner.
#include "AssetGen.h"

namespace ag {

namespace {

constexpr int kW = 320, kH = 224;  // every boss layer shares this canvas, so the layers line up

// The body's outline: a wide belly with two swept horns and a crest of spikes.
float bodySdf(V2 p) {
  float belly = sdEllipse(p, {0, -0.14f}, {1.18f, 0.74f});
  float head = sdEllipse(p, {0, 0.18f}, {0.86f, 0.6f});
  float d = smoothUnite(belly, head, 0.18f);
  for (float side : {-1.f, 1.f}) {
    std::vector<V2> horn{{side * 0.52f, 0.5f}, {side * 0.86f, 0.36f}, {side * 1.22f, 0.95f}};
    d = smoothUnite(d, sdPolygon(p, horn) - 0.03f, 0.08f);
  }
  for (int k = -2; k <= 2; ++k) {
    float x = k * 0.2f;
    std::vector<V2> spike{{x - 0.09f, 0.7f}, {x + 0.09f, 0.7f}, {x, 0.9f - std::fabs(float(k)) * 0.05f}};
    d = unite(d, sdPolygon(p, spike) - 0.015f);
  }
  // Stubby feet.
  for (float side : {-1.f, 1.f}) d = smoothUnite(d, sdEllipse(p, {side * 0.62f, -0.82f}, {0.24f, 0.14f}), 0.06f);
  return d;
}

void drawBody(Canvas& c) {
  const Color top = hex(0x7B2FBF), bottom = hex(0x2B0C52), rim = hex(0xE3B8FF), edge = hex(0x140626);
  const V2 light = norm(V2{-0.5f, 0.86f});
  // A dark outline first, a little larger than the body.
  c.fill([](V2 p) { return bodySdf(p) - 0.035f; }, edge);
  c.fill(bodySdf, [&](V2 p) {
    const float e = 0.004f;
    V2 g{bodySdf(p + V2{e, 0}) - bodySdf(p - V2{e, 0}), bodySdf(p + V2{0, e}) - bodySdf(p - V2{0, e})};
    float depth = -bodySdf(p);
    float rimLight = (1.f - smoothstep(0.f, 0.12f, depth)) * clamp01(dot(norm(g), light));
    Color col = mix(bottom, top, clamp01((p.y + 0.9f) / 1.8f));
    // Mottled hide.
    col = shade(col, 0.9f + 0.2f * fbm(p * 3.f, 77));
    return mix(col, rim, rimLight * 0.7f);
  });
  // The belly plate.
  c.fill([](V2 p) { return sdEllipse(p, {0, -0.34f}, {0.62f, 0.36f}); },
         [](V2 p) { return alpha(mix(hex(0xC879F2), hex(0x9B4BD6), clamp01(-p.y * 1.2f)), 0.55f); });
  // Horns: bone coloured, darker at the root.
  for (float side : {-1.f, 1.f}) {
    std::vector<V2> horn{{side * 0.6f, 0.52f}, {side * 0.86f, 0.42f}, {side * 1.2f, 0.92f}};
    c.fill([horn](V2 p) { return sdPolygon(p, horn); },
           [side](V2 p) { return mix(hex(0x8C7A6B), hex(0xF4E9D8), clamp01((side * p.x - 0.6f) / 0.6f)); });
  }
  // The grin: a dark mouth with a row of teeth.
  auto mouth = [](V2 p) {
    float d = sdEllipse(p, {0, -0.16f}, {0.5f, 0.2f});
    return intersect(d, -(p.y + 0.12f - 0.18f * (p.x * p.x)));  // flat-ish top edge, curved bottom
  };
  c.fill(mouth, hex(0x1A0410));
  for (int k = -3; k <= 3; ++k) {
    float x = k * 0.13f;
    float yTop = -0.12f + 0.18f * x * x;
    std::vector<V2> tooth{{x - 0.055f, yTop + 0.01f}, {x + 0.055f, yTop + 0.01f}, {x, yTop - 0.1f}};
    c.fill([tooth](V2 p) { return sdPolygon(p, tooth); }, hex(0xFFF6E8));
  }
}

// Eye sockets and glowing eyes; the pupils look a little down toward the launcher.
void drawEyes(Canvas& c) {
  for (float side : {-1.f, 1.f}) {
    V2 at{side * 0.36f, 0.22f};
    c.fill([at](V2 p) { return sdEllipse(p, at, {0.2f, 0.15f}, 0); }, hex(0x12041F));
    c.fill([at](V2 p) { return sdEllipse(p, at + V2{0, -0.01f}, {0.16f, 0.11f}); },
           [at](V2 p) { return mix(hex(0xFFF27A), hex(0xFF9F1A), clamp01(len(p - at) / 0.16f)); });
    c.fill([at](V2 p) { return sdEllipse(p, at + V2{0, -0.035f}, {0.045f, 0.07f}); }, hex(0x1A0410));
    c.fill([at](V2 p) { return sdCircle(p, at + V2{-0.05f, 0.04f}, 0.025f); }, alpha(kWhite, 0.9f));
    // An angry brow.
    c.fill([side](V2 p) { return sdSegment(p, {side * 0.18f, 0.36f}, {side * 0.56f, 0.44f}, 0.035f); }, hex(0x12041F));
  }
}

// Closed lids over the eyes: the blink.
void drawLids(Canvas& c) {
  for (float side : {-1.f, 1.f}) {
    V2 at{side * 0.36f, 0.22f};
    c.fill([at](V2 p) { return sdEllipse(p, at, {0.19f, 0.14f}); }, hex(0x5A2290));
    c.fill([at](V2 p) { return sdSegment(p, at + V2{-0.15f, -0.01f}, at + V2{0.15f, -0.01f}, 0.018f); }, hex(0x12041F));
  }
}

// A soft red glow around the body, seen while the boss rages below half health.
void drawRage(Canvas& c) {
  c.wash([](V2 p) {
    float d = bodySdf(p);
    float a = d < 0 ? 0.55f : 0.85f * std::exp(-d * d / (0.09f * 0.09f));
    return Color{1.f, 0.16f, 0.12f, a};
  });
}

}  // namespace

void addBoss(std::vector<ImageAsset>& out) {
  out.push_back({"sprites", "Sprites/boss_body", kW, kH, drawBody});
  out.push_back({"sprites", "Sprites/boss_eyes", kW, kH, drawEyes});
  out.push_back({"sprites", "Sprites/boss_lids", kW, kH, drawLids});
  out.push_back({"fx", "Sprites/boss_rage", kW, kH, drawRage});
}

}  // namespace ag
