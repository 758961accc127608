#include "elements/Effects.h"

#include <cmath>
#include <string>

#include "elements/FXManager.h"
#include "engine/Camera.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Particles.h"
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
}

void LightningBolt::Draw(SDL_Renderer* r) {
  vertices_.clear();
  indices_.clear();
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
        band(a, b, glowWidth, {glow.r * color.r, glow.g * color.g, glow.b * color.b, glow.a * color.a});
        band(a, b, width, {core.r * color.r, core.g * color.g, core.b * color.b, core.a * color.a});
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
