#include "engine/Particles.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/Camera.h"
#include "engine/Diagnostics.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Random.h"
#include "engine/Time.h"

namespace qe {
namespace {

constexpr int kFanSegments = 8;  // plain discs when there is no texture
constexpr int kMaxCyclesPerFrame = 256;
// In software every colour a particle shows is a texture tinted for it. Start colours in a few
// levels a channel and the fade over life in a few steps keep each system to a handful of
// colours per size, which the tinted copies then serve without re-tinting every frame; moving
// sparks and slow puffs hide the steps.
constexpr float kStartLevels = 7;  // eight levels a channel
constexpr float kLifeSteps = 10;
constexpr float kMinPixels = 4;
constexpr Uint8 kMinAlpha = 10;

// The size a particle's look is made at: whole pixels up to 8, two-pixel steps up to 24, then
// steps of 8 %. Each size of each picture is a shape resampled once and kept: few sizes keep
// every shape the effects use in the store, where finer steps made a growing ring or a
// shrinking flame resample new shapes in play, the slowest thing a particle can cost.
int LookSize(float px) {
  if (px <= 8) return static_cast<int>(std::lround(px));
  if (px <= 24) return 2 * static_cast<int>(std::lround(px * 0.5f));
  static const std::array<int, 40> ladder = [] {
    std::array<int, 40> v{};
    double s = 24;
    for (int& k : v) {
      k = static_cast<int>(std::lround(s));
      s *= 1.08;
    }
    return v;
  }();
  auto it = std::lower_bound(ladder.begin(), ladder.end(), static_cast<int>(std::lround(px)));
  if (it == ladder.end()) return ladder.back();
  if (it != ladder.begin() && *it - px > px - *(it - 1)) --it;
  return *it;
}

// Every pixel of a particle is blended in software, and a frame crowded with blasts blends
// several times a quiet one's. After a frame whose particles would cover more than kCrowdedOn
// pixels, systems that hold many particles draw every second one; past twice that every third,
// past three times every fourth. Each step is left only under kCrowdedOff pixels a step (apart,
// so a crowd near a mark does not flicker). In such a crowd the overlap hides the gaps, and one
// crowded frame does not make the next ones as slow. A system of a few (a flash, a ring) is
// always drawn whole.
constexpr double kCrowdedOn = 200000, kCrowdedOff = 150000;
constexpr int kThinnedFrom = 8;  // maxParticles
constexpr int kMostThinning = 4;

struct Crowd {
  int64_t frame = -1;
  double covered = 0;  // by every particle this frame would show, drawn or not
  int thinning = 1;    // one particle in this many is drawn
};
Crowd& TheCrowd() {
  static Crowd c;
  return c;
}
// One particle in how many big systems draw this frame; the frame's count starts with its
// first draw.
int Thinning() {
  Crowd& c = TheCrowd();
  if (c.frame != Time::frameCount) {
    const double last = c.frame == Time::frameCount - 1 ? c.covered : 0;
    while (c.thinning < kMostThinning && last > c.thinning * kCrowdedOn) ++c.thinning;
    while (c.thinning > 1 && last < (c.thinning - 1) * kCrowdedOff) --c.thinning;
    c.covered = 0;
    c.frame = Time::frameCount;
  }
  return c.thinning;
}

Color Lerp(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Color Mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
Uint8 Byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

void RegisterDescriber() {
  static bool done = false;
  if (done) return;
  done = true;
  Diagnostics::AddObjectDescriber([](const GameObject& obj, nlohmann::json& j) {
    auto* ps = obj.GetComponent<ParticleSystem>();
    if (!ps) return;
    j["particles"] = {{"playing", ps->isPlaying()}, {"count", ps->particleCount()}};
  });
}

}  // namespace

float FloatRange::Pick() const { return min == max ? min : Random::Range(min, max); }

Color ColorRange::Pick() const { return a == b ? a : Lerp(a, b, Random::value()); }

ParticleSystem::ParticleSystem() { RegisterDescriber(); }
ParticleSystem::~ParticleSystem() = default;

void ParticleSystem::Reserve() {
  maxParticles = std::max(0, maxParticles);
  size_t cap = static_cast<size_t>(maxParticles);
  if (particles_.size() > cap) particles_.resize(cap);
  if (particles_.capacity() < cap) particles_.reserve(cap);
  if (vertices_.capacity() < cap * (kFanSegments + 1)) vertices_.reserve(cap * (kFanSegments + 1));
  if (indices_.capacity() < cap * kFanSegments * 3) indices_.reserve(cap * kFanSegments * 3);
}

void ParticleSystem::Play() {
  if (!isActiveAndEnabled()) return;  // an inactive effect plays when it becomes active
  if (playing_ && emitting_) return;
  Reserve();
  playing_ = true;
  emitting_ = true;
  time_ = 0;
  delayLeft_ = std::max(0.0f, startDelay);
  rateCarry_ = 0;
}

void ParticleSystem::Stop(bool clear) {
  emitting_ = false;
  if (clear) particles_.clear();
  if (playing_ && particles_.empty()) Finish();
}

void ParticleSystem::Clear() { particles_.clear(); }

void ParticleSystem::Emit(int n) {
  Reserve();
  for (int i = 0; i < n; ++i) EmitOne();
}

void ParticleSystem::EmitOne() {
  if (particles_.size() >= static_cast<size_t>(maxParticles)) return;  // full: the burst is cut short
  GameObject* o = gameObject();
  bool world = simulationSpace == Space::World;
  float turn = (world && o) ? o->rotation() : 0.0f;  // local particles turn with the object when drawn
  float angle = (direction + Random::Range(-arc * 0.5f, arc * 0.5f) + turn) * kDegToRad;
  Vec2 dir{std::cos(angle), std::sin(angle)};
  float r = radius > 0 ? radius * std::sqrt(Random::value()) : 0.0f;
  Particle p;
  p.position = (world && o ? o->position() : Vec2{}) + dir * r;
  p.velocity = dir * startSpeed.Pick();
  p.age = 0;
  p.lifetime = std::max(1e-3f, startLifetime.Pick());
  p.size = startSize.Pick();
  p.color = startColor.Pick();
  p.serial = emitted_++;
  particles_.push_back(p);
}

void ParticleSystem::Finish() {
  playing_ = false;
  emitting_ = false;
  // The callback may hand this effect back to its pool (deactivate, re-parent) or even replace
  // the callback; keep the running one alive while it runs.
  if (onStopped) {
    auto cb = std::move(onStopped);
    onStopped = nullptr;
    cb();
    if (!onStopped) onStopped = std::move(cb);
  }
  if (playing_ || !gameObject()) return;  // played again from the callback
  if (stopAction == StopAction::Disable) gameObject()->SetActive(false);
  else if (stopAction == StopAction::Destroy) gameObject()->Destroy();
}

void ParticleSystem::OnEnable() {
  if (playOnAwake) Play();
}

void ParticleSystem::OnDisable() {
  // A pooled effect comes back without its old particles, and its return is not a stop.
  particles_.clear();
  playing_ = emitting_ = false;
}

void ParticleSystem::Update() {
  float dt = useUnscaledTime ? Time::unscaledDeltaTime : Time::deltaTime;
  if (dt <= 0) return;

  // Age and move the living; swap-remove the dead (order does not matter for additive sparks).
  float keep = std::max(0.0f, 1.0f - drag * dt);
  for (size_t i = 0; i < particles_.size();) {
    Particle& p = particles_[i];
    p.age += dt;
    if (p.age >= p.lifetime) {
      p = particles_.back();
      particles_.pop_back();
      continue;
    }
    p.velocity = p.velocity * keep + gravity * dt;
    p.position += p.velocity * dt;
    ++i;
  }

  if (emitting_) {
    float step = dt;
    if (delayLeft_ > 0) {
      float used = std::min(delayLeft_, step);
      delayLeft_ -= used;
      step -= used;
    }
    if (delayLeft_ <= 0 && duration <= 0) {
      // A cycle of no length: its bursts, once.
      for (auto& b : bursts)
        if (b.time <= 0) Emit(b.count);
      emitting_ = false;
    }
    for (int cycles = 0; emitting_ && delayLeft_ <= 0 && step > 0 && cycles < kMaxCyclesPerFrame;) {
      float end = std::min(duration, time_ + step);
      // What float rounding leaves of a step can be too small to move the clock at all: it is
      // dropped, not spun on.
      if (end <= time_ && end < duration) break;
      bool closes = end >= duration;
      // Each burst fires once per cycle: its time falls in exactly one [time_, end) slice, or
      // in the last slice when it sits at the very end.
      for (auto& b : bursts)
        if (b.time >= time_ && (b.time < end || (closes && b.time <= duration))) Emit(b.count);
      rateCarry_ += rateOverTime * (end - time_);
      if (rateCarry_ >= 1) {
        int n = static_cast<int>(rateCarry_);
        rateCarry_ -= static_cast<float>(n);
        Emit(n);
      }
      step -= end - time_;
      time_ = end;
      if (closes) {
        ++cycles;
        if (looping) time_ = 0;
        else emitting_ = false;
      }
    }
  }

  if (playing_ && !emitting_ && particles_.empty()) Finish();
}

// Where particle i is on screen, its colour and its size in pixels. With `stepped`, the colour
// comes from a few levels only (see DrawBaked).
void ParticleSystem::Place(size_t i, const Affine& toWorld, float halfPixels, bool stepped, Vec2* at,
                          SDL_Color* color, float* half) const {
  const Particle& p = particles_[i];
  float life = p.age / p.lifetime;
  Color start = p.color;
  float fade = life;
  if (stepped) {
    auto level = [](float v, float n) { return std::round(v * n) / n; };
    start = {level(start.r, kStartLevels), level(start.g, kStartLevels), level(start.b, kStartLevels),
             level(start.a, kStartLevels)};
    fade = level(life, kLifeSteps);
  }
  Color c = Mul(Mul(start, Lerp(colorAtBirth, colorAtDeath, fade)), this->color);
  *color = {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)};
  *half = p.size * (sizeAtBirth + (sizeAtDeath - sizeAtBirth) * life) * halfPixels;
  *at = Camera::WorldToScreen(simulationSpace == Space::Local ? toWorld.Apply(p.position) : p.position);
}

void ParticleSystem::DrawBaked(SDL_Renderer* r, const Texture& tex, SDL_BlendMode mode) {
  GameObject* o = gameObject();
  const Affine toWorld = simulationSpace == Space::Local ? o->LocalToWorld() : Affine{};
  const float halfPixels = Camera::PixelsPerUnit() * 0.5f * std::fabs(o->lossyScale().x);
  const uint32_t every = static_cast<uint32_t>(std::max(1, drawEvery));
  const int crowd = Thinning();  // first: a new frame starts its count here
  const uint32_t thin = maxParticles >= kThinnedFrom ? static_cast<uint32_t>(crowd) : 1;
  double& covered = TheCrowd().covered;
  for (size_t i = 0; i < particles_.size(); ++i) {
    if (particles_[i].serial % every != 0) continue;
    Vec2 at;
    SDL_Color c;
    float half;
    Place(i, toWorld, halfPixels, true, &at, &c, &half);
    // A speck of a few pixels, or one nearly clear, costs a copy and shows next to nothing.
    float px = 2 * half;
    if (px < kMinPixels || c.a < kMinAlpha) continue;
    int size = Textures::SnapSize(static_cast<float>(LookSize(px)));
    if (size <= 0) continue;
    float x = std::round(at.x - size * 0.5f), y = std::round(at.y - size * 0.5f);
    if (x >= Camera::viewWidth || y >= Camera::viewHeight || x + size <= 0 || y + size <= 0) continue;
    covered += double(size) * size;
    if (particles_[i].serial / every % thin != 0) continue;
    const Texture* look = Textures::Tinted(&tex, size, c, mode);
    if (!look) {
      // Its copies are all queued: draw those, then the store may reuse one.
      Draw::FlushBatches(r);
      look = Textures::Tinted(&tex, size, c, mode);
    }
    if (!look) continue;
    Draw::BatchQuad(r, *look, {x, y, float(size), float(size)}, {255, 255, 255, 255});
  }
}

void ParticleSystem::WarmLooks(const Texture* source, float minPixels, float maxPixels, Blend blend) {
  if (!source || !Display::software()) return;
  const SDL_BlendMode mode = blend == Blend::Additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
  int last = 0;
  for (float px = std::max(minPixels, kMinPixels); px <= maxPixels + 1; px += 1) {
    int size = Textures::SnapSize(static_cast<float>(LookSize(px)));
    if (size <= 0 || size == last) continue;
    last = size;
    Textures::Tinted(source, size, {255, 255, 255, 255}, mode);
  }
}

bool ParticleSystem::batched() const { return Display::software(); }

void ParticleSystem::Draw(SDL_Renderer* renderer) {
  const size_t n = particles_.size();
  if (n == 0 || !renderer) return;
  const Texture* tex = texturePath.empty() ? Textures::Shape(shape) : Textures::Get(texturePath);
  const bool quads = tex != nullptr;
  const size_t perVertex = quads ? 4 : kFanSegments + 1;
  const size_t perIndex = quads ? 6 : kFanSegments * 3;

  const SDL_BlendMode mode = blend == Blend::Additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
  if (quads && Display::software()) {
    DrawBaked(renderer, *tex, mode);
    return;
  }
  Draw::FlushBatches(renderer);  // what the batches hold was drawn before this

  // The index pattern only depends on the count: build it when the count outgrows it.
  if (indexedAsQuads_ != quads || static_cast<size_t>(indexedFor_) < n) {
    size_t cover = std::max(n, static_cast<size_t>(maxParticles));
    indices_.resize(cover * perIndex);
    for (size_t i = 0; i < cover; ++i) {
      int b = static_cast<int>(i * perVertex);
      int* out = &indices_[i * perIndex];
      if (quads) {
        int q[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        std::copy(q, q + 6, out);
      } else {
        for (int k = 0; k < kFanSegments; ++k) {
          out[k * 3] = b;
          out[k * 3 + 1] = b + 1 + k;
          out[k * 3 + 2] = b + 1 + (k + 1) % kFanSegments;
        }
      }
    }
    indexedFor_ = static_cast<int>(cover);
    indexedAsQuads_ = quads;
  }
  vertices_.resize(n * perVertex);

  static const struct Rim {
    float c[kFanSegments], s[kFanSegments];
    Rim() {
      for (int k = 0; k < kFanSegments; ++k) {
        c[k] = std::cos(k * 2 * 3.14159265f / kFanSegments);
        s[k] = std::sin(k * 2 * 3.14159265f / kFanSegments);
      }
    }
  } rim;

  GameObject* o = gameObject();
  const Affine toWorld = simulationSpace == Space::Local ? o->LocalToWorld() : Affine{};
  const float halfPixels = Camera::PixelsPerUnit() * 0.5f * std::fabs(o->lossyScale().x);
  for (size_t i = 0; i < n; ++i) {
    Vec2 s;
    SDL_Color sc;
    float h;
    Place(i, toWorld, halfPixels, false, &s, &sc, &h);
    SDL_Vertex* v = &vertices_[i * perVertex];
    if (quads) {
      v[0] = {{s.x - h, s.y - h}, sc, {0, 0}};
      v[1] = {{s.x + h, s.y - h}, sc, {1, 0}};
      v[2] = {{s.x + h, s.y + h}, sc, {1, 1}};
      v[3] = {{s.x - h, s.y + h}, sc, {0, 1}};
    } else {
      v[0] = {{s.x, s.y}, sc, {0, 0}};
      for (int k = 0; k < kFanSegments; ++k) v[1 + k] = {{s.x + h * rim.c[k], s.y + h * rim.s[k]}, sc, {0, 0}};
    }
  }

  const int nv = static_cast<int>(n * perVertex), ni = static_cast<int>(n * perIndex);
  // Textures and the draw state are shared with every other renderer: put them back.
  if (quads) {
    // Sprites tint shared textures through their colour mod; some backends apply it to
    // geometry too, and the colours here are already in the vertices.
    SDL_BlendMode old = SDL_BLENDMODE_BLEND;
    Uint8 mr = 255, mg = 255, mb = 255, ma = 255;
    SDL_GetTextureBlendMode(tex->texture, &old);
    SDL_GetTextureColorMod(tex->texture, &mr, &mg, &mb);
    SDL_GetTextureAlphaMod(tex->texture, &ma);
    SDL_SetTextureBlendMode(tex->texture, mode);
    SDL_SetTextureColorMod(tex->texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(tex->texture, 255);
    SDL_RenderGeometry(renderer, tex->texture, vertices_.data(), nv, indices_.data(), ni);
    SDL_SetTextureBlendMode(tex->texture, old);
    SDL_SetTextureColorMod(tex->texture, mr, mg, mb);
    SDL_SetTextureAlphaMod(tex->texture, ma);
  } else {
    SDL_BlendMode old = SDL_BLENDMODE_BLEND;
    SDL_GetRenderDrawBlendMode(renderer, &old);
    SDL_SetRenderDrawBlendMode(renderer, mode);
    SDL_RenderGeometry(renderer, nullptr, vertices_.data(), nv, indices_.data(), ni);
    SDL_SetRenderDrawBlendMode(renderer, old);
  }
  ++Display::drawCalls;
}

}  // namespace qe
