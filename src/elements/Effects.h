#pragma once
// The two components that give pooled effects back on their own, and the bolt renderer.
//
// `fx` sits on every particle effect template: its particle system plays once and, when it has
// stopped, the effect goes back to the pool its tag names ("enemyExFX", "fireFX", "elecFX",
// "guhuoFX" — the death bomb's tag, spelled so — and "cloneballFX"). Any other tag: it stays
// where it finished.
//
// `lightning` sits on the bolt "Item/lightning": 0.2 s after it is taken it goes back to its
// pool, and its six points "Lightning1".."Lightning6" fall back onto its origin.
#include <SDL.h>

#include <vector>

#include "engine/Renderer.h"

class fx : public qe::Component {
 public:
  void Awake() override;
  /// The particle system has stopped: back to the pool of this object's tag.
  void OnParticleSystemStopped();
};

class lightning : public qe::Component {
 public:
  static constexpr float kLifeTime = 0.2f;
  static constexpr int kPoints = 6;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  qe::Routine ReturnLater();
};

/// Draws a jagged, flickering bolt through the children named "Lightning1".."Lightning6" of its
/// object, in order; a point on top of the one before draws nothing, so a short chain shows
/// only its jumps. Buffers are kept between frames.
class LightningBolt : public qe::Renderer {
 public:
  float width = 0.45f;         ///< core width, world units
  float glowWidth = 1.6f;      ///< soft halo width
  float jag = 0.55f;           ///< how far the kinks stray from the straight line
  qe::Color core{1, 1, 1, 1};
  qe::Color glow{0.45f, 0.75f, 1.0f, 0.55f};

  void Awake() override;
  void Draw(SDL_Renderer* renderer) override;
  bool batched() const override;

 private:
  void Beads(SDL_Renderer* r, qe::Vec2 a, qe::Vec2 b, float diameter, float spacing, qe::Color c, bool last);
  qe::GameObject* points_[lightning::kPoints] = {};
  std::vector<SDL_Vertex> vertices_;
  std::vector<int> indices_;
  uint32_t seed_ = 1;
};

/// A one-shot band (the laser): it flares, thins and fades over `life` seconds of game time,
/// then removes its object.
class BeamFade : public qe::Component {
 public:
  float life = 0.6f;
  void Awake() override;
  void Update() override;

 private:
  float age_ = 0;
  qe::Vec2 scale0_{1, 1};
};
