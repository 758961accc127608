// The elemental side's art and sounds: the elemental and clone ball faces, the burst shard and
// poison bubble particles, and the short sounds of bursts, blasts, discharges and tools.
#include <cmath>

#include "AssetGen.h"
#include "Pictos.h"

namespace ag {

namespace {

constexpr float kSr = float(kSampleRate);

// A ball face: a lit disc in the kind's colours with a small emblem, readable at 20 px.
void ballFace(Canvas& c, Color base, Color rim, float glow) {
  c.wash([&](V2 p) {
    float r = len(p);
    float a = glow * std::exp(-r * r * 2.2f) * smoothstep(1.f, 0.7f, r);
    return Color{base.r, base.g, base.b, a};
  });
  c.fill([](V2 q) { return sdCircle(q, {0, 0}, 0.78f); }, rim);
  c.fill([](V2 q) { return sdCircle(q, {0, 0}, 0.68f); },
         [base](V2 q) { return mix(tint(base, 0.55f), shade(base, 0.9f), clamp01(len(q - V2{-0.25f, 0.3f}) / 1.1f)); });
  c.fill([](V2 q) { return sdEllipse(q, {-0.24f, 0.3f}, {0.22f, 0.12f}, 0.6f); }, Color{1, 1, 1, 0.55f});
}

void addElementImages(std::vector<ImageAsset>& out) {
  auto fx = [&](const char* name, int w, int h, std::function<void(Canvas&)> f) {
    out.push_back({"fx", std::string("Sprites/") + name, w, h, std::move(f)});
  };
  fx("ball_fire", 64, 64, [](Canvas& c) {
    ballFace(c, hex(0xFF6A1F), hex(0xFFD36B), 0.7f);
    Xf x{{0.02f, -0.06f}, 0.42f};
    c.fill(x.sdf(sdFlame), hex(0xFFF2B0));
  });
  fx("ball_du", 64, 64, [](Canvas& c) {
    ballFace(c, hex(0x4BD13A), hex(0xC6FF7A), 0.6f);
    Xf x{{0, -0.04f}, 0.38f};
    c.fill(x.sdf(sdDrop), hex(0x1E5E17));
  });
  fx("ball_lighting", 64, 64, [](Canvas& c) {
    ballFace(c, hex(0x3A8DFF), hex(0xFFF06A), 0.7f);
    Xf x{{0, 0}, 0.44f};
    c.fill(x.sdf(sdBolt), hex(0xFFF38A));
  });
  fx("ball_ice", 64, 64, [](Canvas& c) {
    ballFace(c, hex(0xA9ECFF), hex(0xFFFFFF), 0.5f);
    Xf x{{0, 0}, 0.42f};
    c.fill(x.sdf(sdSnowflake), hex(0x2F86B8));
  });
  fx("ball_water", 64, 64, [](Canvas& c) {
    ballFace(c, hex(0x2A62E8), hex(0x8CC4FF), 0.6f);
    Xf x{{0, -0.04f}, 0.38f};
    c.fill(x.sdf(sdDrop), hex(0xD6ECFF));
  });
  fx("ball_clone", 64, 64, [](Canvas& c) {
    // A ghost of a ball: a bright rim around a see-through face.
    c.fill([](V2 q) { return std::fabs(sdCircle(q, {0, 0}, 0.7f)) - 0.09f; }, hex(0xBFF3FF));
    c.fill([](V2 q) { return sdCircle(q, {0, 0}, 0.62f); }, Color{0.6f, 0.92f, 1, 0.45f});
  });
  // A burst shard: a sharp sliver, hot at its heart.
  fx("shard", 64, 64, [](Canvas& c) {
    std::vector<V2> v{{0, 0.9f}, {0.42f, -0.1f}, {0.05f, -0.85f}, {-0.38f, 0.05f}};
    c.fill([v](V2 q) { return sdPolygon(q, v); }, [](V2 q) { return mix(kWhite, Color{1, 1, 1, 0.7f}, clamp01(len(q))); });
  });
  // A poison bubble: a thin bright ring with a highlight.
  fx("bubble", 64, 64, [](Canvas& c) {
    c.fill([](V2 q) { return sdCircle(q, {0, 0}, 0.8f); }, Color{1, 1, 1, 0.18f});
    c.fill([](V2 q) { return std::fabs(sdCircle(q, {0, 0}, 0.74f)) - 0.07f; }, kWhite);
    c.fill([](V2 q) { return sdEllipse(q, {-0.3f, 0.32f}, {0.2f, 0.1f}, 0.7f); }, kWhite);
  });
}

// Sounds ------------------------------------------------------------------------------------

struct Rng {
  uint32_t s;
  float next() {
    s = hash32(s + 0x9E3779B9u);
    return (s >> 8) / 8388608.f - 1.f;
  }
};

std::vector<float> buffer(float seconds) { return std::vector<float>(size_t(seconds * kSr), 0.f); }

// Noise through a one-pole low-pass whose cut-off glides, under an exponential decay: the body of
// every blast. `bright` is the cut-off at the start (0..1 of the spectrum), `dark` at the end.
void noiseBurst(std::vector<float>& v, float start, float dur, float bright, float dark, float decay, float gain,
                uint32_t seed) {
  Rng n{seed};
  float y = 0;
  size_t a = size_t(start * kSr), b = std::min(v.size(), size_t((start + dur) * kSr));
  for (size_t i = a; i < b; ++i) {
    float t = float(i - a) / kSr;
    float k = lerp(bright, dark, clamp01(t / dur));
    y += k * (n.next() - y);
    float env = std::exp(-t / decay) * clamp01(t * 400.f);
    v[i] += y * env * gain;
  }
}

// A sine whose pitch falls from f0 to f1: the thump under a blast.
void thump(std::vector<float>& v, float start, float dur, float f0, float f1, float gain) {
  float ph = 0;
  size_t a = size_t(start * kSr), b = std::min(v.size(), size_t((start + dur) * kSr));
  for (size_t i = a; i < b; ++i) {
    float t = float(i - a) / kSr;
    float f = f1 + (f0 - f1) * std::exp(-t * 18.f);
    ph += f / kSr;
    v[i] += std::sin(2 * kPi * ph) * std::exp(-t / (dur * 0.35f)) * clamp01(t * 600.f) * gain;
  }
}

void finish(std::vector<float>& v, float peak) {
  float m = 0;
  for (float x : v) m = std::max(m, std::fabs(x));
  if (m > 0)
    for (float& x : v) x *= peak / m;
  size_t fade = std::min(v.size(), size_t(0.01f * kSr));
  for (size_t i = 0; i < fade; ++i) v[v.size() - 1 - i] *= float(i) / float(fade);
}

std::vector<float> enemyDeath() {  // a short crunchy pop
  auto v = buffer(0.16f);
  noiseBurst(v, 0, 0.16f, 0.7f, 0.15f, 0.04f, 0.8f, 11);
  thump(v, 0, 0.14f, 420, 140, 0.9f);
  finish(v, 0.6f);
  return v;
}

std::vector<float> fireBoom() {  // a soft roaring burst
  auto v = buffer(0.4f);
  noiseBurst(v, 0, 0.4f, 0.5f, 0.05f, 0.12f, 1.0f, 23);
  thump(v, 0, 0.3f, 160, 55, 0.8f);
  finish(v, 0.7f);
  return v;
}

std::vector<float> poisonHiss() {  // a bubbling hiss
  auto v = buffer(0.45f);
  noiseBurst(v, 0, 0.45f, 0.9f, 0.6f, 0.18f, 0.35f, 37);
  float ph = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kSr;
    float f = 300 + 180 * std::sin(2 * kPi * 9 * t);  // the bubbles
    ph += f / kSr;
    v[i] += 0.3f * std::sin(2 * kPi * ph) * std::exp(-t / 0.2f) * (0.5f + 0.5f * std::sin(2 * kPi * 14 * t));
  }
  finish(v, 0.45f);
  return v;
}

std::vector<float> zap() {  // an electric crackle
  auto v = buffer(0.22f);
  Rng n{51};
  float ph = 0, f = 900;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kSr;
    if (i % 441 == 0) f = 500 + 900 * (0.5f + 0.5f * n.next());  // jumps every 10 ms
    ph += f / kSr;
    float saw = 2 * fract(ph) - 1;
    v[i] = (saw * 0.6f + n.next() * 0.4f) * std::exp(-t / 0.07f);
  }
  finish(v, 0.5f);
  return v;
}

std::vector<float> guihuoBoom() {  // the death bomb: a hollow whump with a ghostly tail
  auto v = buffer(0.5f);
  thump(v, 0, 0.45f, 220, 70, 1.0f);
  noiseBurst(v, 0, 0.5f, 0.35f, 0.05f, 0.15f, 0.6f, 67);
  float ph = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kSr;
    ph += (660 - 300 * t) / kSr;
    v[i] += 0.15f * std::sin(2 * kPi * ph) * std::exp(-t / 0.2f) * clamp01(t * 20);
  }
  finish(v, 0.7f);
  return v;
}

std::vector<float> bombBoom() {  // the bomb: a big low blast
  auto v = buffer(0.7f);
  noiseBurst(v, 0, 0.7f, 0.6f, 0.03f, 0.2f, 1.0f, 79);
  thump(v, 0, 0.6f, 120, 40, 1.0f);
  finish(v, 0.8f);
  return v;
}

std::vector<float> laserBeam() {  // a bright downward sweep
  auto v = buffer(0.45f);
  float ph = 0, ph2 = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kSr;
    float f = 1800 * std::exp(-t * 5.f) + 300;
    ph += f / kSr;
    ph2 += f * 1.01f / kSr;
    float sq = (fract(ph) < 0.5f ? 1.f : -1.f) * 0.5f + std::sin(2 * kPi * ph2) * 0.5f;
    v[i] = sq * std::exp(-t / 0.18f) * clamp01(t * 300);
  }
  finish(v, 0.45f);
  return v;
}

std::vector<float> hammerHit() {  // a heavy thud with a metal ring
  auto v = buffer(0.35f);
  thump(v, 0, 0.25f, 200, 60, 1.0f);
  noiseBurst(v, 0, 0.08f, 0.8f, 0.3f, 0.02f, 0.6f, 83);
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kSr;
    v[i] += 0.18f * std::sin(2 * kPi * 1250 * t) * std::exp(-t / 0.09f);
  }
  finish(v, 0.7f);
  return v;
}

std::vector<float> toolPick() {  // a quick rising blip
  auto v = buffer(0.1f);
  float ph = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kSr;
    ph += (600 + 5000 * t) / kSr;
    v[i] = std::sin(2 * kPi * ph) * std::exp(-t / 0.04f) * clamp01(t * 800);
  }
  finish(v, 0.4f);
  return v;
}

std::vector<float> iceCrack() {  // a glassy tinkle
  auto v = buffer(0.3f);
  noiseBurst(v, 0, 0.05f, 0.95f, 0.8f, 0.015f, 0.5f, 97);
  const float partials[] = {2400, 3150, 4020};
  for (size_t i = 0; i < v.size(); ++i) {
    float t = float(i) / kSr;
    for (float p : partials) v[i] += 0.12f * std::sin(2 * kPi * p * t) * std::exp(-t / 0.08f);
  }
  finish(v, 0.45f);
  return v;
}

std::vector<float> splash() {  // water: a wet burst
  auto v = buffer(0.35f);
  noiseBurst(v, 0, 0.35f, 0.6f, 0.2f, 0.09f, 0.8f, 101);
  thump(v, 0, 0.15f, 300, 150, 0.3f);
  finish(v, 0.5f);
  return v;
}

}  // namespace

void addElements(std::vector<ImageAsset>& images, std::vector<SoundAsset>& sounds) {
  addElementImages(images);
  sounds.push_back({"sounds", "enemyDeath", "", enemyDeath});
  sounds.push_back({"sounds", "fireBoom", "", fireBoom});
  sounds.push_back({"sounds", "poisonHiss", "", poisonHiss});
  sounds.push_back({"sounds", "zap", "", zap});
  sounds.push_back({"sounds", "guihuoBoom", "", guihuoBoom});
  sounds.push_back({"sounds", "bombBoom", "", bombBoom});
  sounds.push_back({"sounds", "laserBeam", "", laserBeam});
  sounds.push_back({"sounds", "hammerHit", "", hammerHit});
  sounds.push_back({"sounds", "toolPick", "", toolPick});
  sounds.push_back({"sounds", "iceCrack", "", iceCrack});
  sounds.push_back({"sounds", "splash", "", splash});
}

}  // namespace ag
