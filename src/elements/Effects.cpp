#include "elements/Effects.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "elements/FXManager.h"
#include "engine/Camera.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Particles.h"
#include "engine/Texture.h"
#include "engine/Time.h"

// fx ---------------------------------------------------------------------------------------------

void fx::Awake() {
  auto* ps = gameObject()->GetComponent<qe::ParticleSystem>();
  if (!ps) return;
  ps->looping = false;
  ps->onStopped = [this] { OnParticleSystemStopped(); };
}

void fx::OnParticleSystemStopped() {
  FXManager* m = FXManager::Instance.get();
  if (!m) return;
  qe::GameObject* self = gameObject();
  const std::string& tag = self->tag();
  if (tag == "enemyExFX") m->RecycleEnemyEcFX(self);
  else if (tag == "fireFX") m->RecycleFireBallEcFX(self);
  else if (tag == "elecFX") m->RecycleElecBallEcFX(self);
  else if (tag == "guhuoFX") m->RecycleGuiHuoEcFX(self);
  else if (tag == "cloneballFX") m->RecycleCloneBallEcFX(self);
}

// lightning --------------------------------------------------------------------------------------

void lightning::Awake() {
  // Bolts are made ahead; their routine must not allocate when one is taken in play.
  ReserveRoutines(1);
  qe::ReserveRoutineFrames(1, [this] { return ReturnLater(); });
}

void lightning::OnEnable() { StartCoroutine(ReturnLater()); }

qe::Routine lightning::ReturnLater() {
  co_await qe::WaitSeconds(kLifeTime);
  if (FXManager* m = FXManager::Instance.get()) m->RecycleLightning(gameObject());
}

void lightning::OnDisable() {
  qe::GameObject* self = gameObject();
  for (size_t i = 0; i < self->childCount(); ++i) self->GetChild(i)->SetLocalPosition({0, 0});
}

// LightningBolt ----------------------------------------------------------------------------------

namespace {
// A small generator of its own: the bolt's flicker must not draw from the game's seeded random,
// or drawing a frame would change what a headless run does.
float Next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return static_cast<float>(s & 0xFFFFFF) / static_cast<float>(0x1000000);
}
}  // namespace

void LightningBolt::Awake() {
  for (int i = 0; i < lightning::kPoints; ++i)
    points_[i] = gameObject()->Find("Lightning" + std::to_string(i + 1));
  // The glow's and the core's discs are shaped before play, so a bolt's first flash makes none.
  const qe::Texture* disc = qe::Display::software() ? qe::Textures::Shape(qe::ShapeKind::Disc) : nullptr;
  for (float diameter : {glowWidth * 0.8f, width * 1.3f})
    if (int size = qe::Textures::SnapSize(diameter * qe::Camera::PixelsPerUnit()); disc && size > 0)
      qe::Textures::Tinted(disc, size, {255, 255, 255, 255}, SDL_BLENDMODE_ADD);
  // Elsewhere the bolt is triangles: room for a long chain's bands (two a kink) up front.
  if (!disc) {
    vertices_.reserve(2048);
    indices_.reserve(4096);
  }
}

bool LightningBolt::batched() const { return qe::Display::software(); }

// The software renderer fills triangles pixel by pixel with interpolated colours, several times
// slower than it copies: there the bolt is a string of soft discs, one tinted look for the glow
// and one for the core, copied along each kink in the shared batches. Discs overlap enough that
// the string reads as one stroke.
void LightningBolt::Beads(SDL_Renderer* r, qe::Vec2 a, qe::Vec2 b, float diameter, float spacing, qe::Color c,
                          bool last) {
  const qe::Texture* disc = qe::Textures::Shape(qe::ShapeKind::Disc);
  if (!disc) return;
  int size = qe::Textures::SnapSize(diameter * qe::Camera::PixelsPerUnit());
  SDL_Color tint = qe::Draw::ToSDL(c);
  if (size <= 0 || tint.a < qe::Textures::kTintMinAlpha) return;
  const qe::Texture* look = qe::Textures::Tinted(disc, size, tint, SDL_BLENDMODE_ADD);
  if (!look) {
    qe::Draw::FlushBatches(r);  // its copies are all queued: draw those, then ask again
    look = qe::Textures::Tinted(disc, size, tint, SDL_BLENDMODE_ADD);
  }
  if (!look) return;
  qe::Vec2 sa = qe::Camera::WorldToScreen(a), sb = qe::Camera::WorldToScreen(b);
  float length = (sb - sa).Length();
  int n = std::max(1, static_cast<int>(std::ceil(length / std::max(1.0f, spacing * qe::Camera::PixelsPerUnit()))));
  float half = size * 0.5f;
  for (int k = 0; k < n + (last ? 1 : 0); ++k) {
    qe::Vec2 at = sa + (sb - sa) * (static_cast<float>(k) / static_cast<float>(n));
    qe::Draw::BatchQuad(r, *look, {std::round(at.x - half), std::round(at.y - half), float(size), float(size)},
                        {255, 255, 255, 255});
  }
}

void LightningBolt::Draw(SDL_Renderer* r) {
  vertices_.clear();
  indices_.clear();
  const bool beads = qe::Display::software();
  // A new jag every frame: the bolt crackles while it lives.
  seed_ = 0x9E3779B9u ^ static_cast<uint32_t>(qe::Time::frameCount * 2654435761u);
  auto band = [&](qe::Vec2 a, qe::Vec2 b, float w, qe::Color c) {
    qe::Vec2 d = b - a;
    float length = d.Length();
    if (length < 1e-4f) return;
    qe::Vec2 across = qe::Vec2{-d.y, d.x} / length * (w * 0.5f);
    SDL_Color mid = qe::Draw::ToSDL(c), edge = qe::Draw::ToSDL({c.r, c.g, c.b, 0});
    int base = static_cast<int>(vertices_.size());
    qe::Vec2 pts[6] = {a + across, a, a - across, b + across, b, b - across};
    SDL_Color cols[6] = {edge, mid, edge, edge, mid, edge};
    for (int i = 0; i < 6; ++i) {
      qe::Vec2 s = qe::Camera::WorldToScreen(pts[i]);
      vertices_.push_back({{s.x, s.y}, cols[i], {0, 0}});
    }
    for (int i : {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}) indices_.push_back(base + i);
  };
  const qe::Color glowColor{glow.r * color.r, glow.g * color.g, glow.b * color.b, glow.a * color.a};
  const qe::Color coreColor{core.r * color.r, core.g * color.g, core.b * color.b, core.a * color.a};
  // Overlapping discs add up: each gives part of the band's brightness. They are spaced as
  // far apart as the stroke stays unbroken, since every disc is a copy of its own.
  const qe::Color glowBead{glowColor.r, glowColor.g, glowColor.b, glowColor.a * 0.85f};
  const qe::Color coreBead{coreColor.r, coreColor.g, coreColor.b, coreColor.a};
  qe::Vec2 prev{};
  bool havePrev = false;
  for (qe::GameObject* p : points_) {
    if (!p) continue;
    qe::Vec2 at = p->position();
    if (havePrev && (at - prev).SqrLength() > 1e-4f) {
      // Kinks along the jump, fewer on short jumps.
      qe::Vec2 d = at - prev;
      float length = d.Length();
      qe::Vec2 across{-d.y / length, d.x / length};
      int kinks = 2 + static_cast<int>(length / 1.6f);
      qe::Vec2 a = prev;
      for (int k = 1; k <= kinks; ++k) {
        float t = static_cast<float>(k) / static_cast<float>(kinks);
        qe::Vec2 b = prev + d * t;
        if (k < kinks) b += across * ((Next(seed_) - 0.5f) * 2 * jag);
        if (beads) {
          Beads(r, a, b, glowWidth * 0.8f, glowWidth * 0.55f, glowBead, k == kinks);
          Beads(r, a, b, width * 1.3f, width * 0.75f, coreBead, k == kinks);
        } else {
          band(a, b, glowWidth, glowColor);
          band(a, b, width, coreColor);
        }
        a = b;
      }
    }
    prev = at;
    havePrev = true;
  }
  if (indices_.empty()) return;
  SDL_BlendMode old = SDL_BLENDMODE_BLEND;
  SDL_GetRenderDrawBlendMode(r, &old);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_ADD);
  SDL_RenderGeometry(r, nullptr, vertices_.data(), static_cast<int>(vertices_.size()), indices_.data(),
                     static_cast<int>(indices_.size()));
  SDL_SetRenderDrawBlendMode(r, old);
  ++qe::Display::drawCalls;
}

// BeamFade ---------------------------------------------------------------------------------------

void BeamFade::Awake() { scale0_ = gameObject()->localScale(); }

void BeamFade::Update() {
  age_ += qe::Time::deltaTime;
  float t = life > 0 ? age_ / life : 1;
  if (t >= 1) {
    gameObject()->Destroy();
    return;
  }
  // A quick flare to 1.3 times its height, then down to nothing.
  float h = t < 0.15f ? 1 + 2 * t : 1.3f * (1 - (t - 0.15f) / 0.85f);
  gameObject()->SetLocalScale({scale0_.x, scale0_.y * h});
}
