#pragma once
// Particle effects: a world renderer that emits bursts and streams of small sprites, moves them
// under gravity and drag, and tints and sizes them over their life.
//
//   auto* ps = fx->AddComponent<qe::ParticleSystem>();
//   ps->looping = false;
//   ps->duration = 0.5f;
//   ps->bursts = {{0.0f, 24}};
//   ps->onStopped = [fx] { pool.Return(fx); };   // pooled effects go home when they are done
//
// Life of a system: Play() starts a cycle of `duration` seconds that emits (after startDelay);
// a looping system starts the next cycle, otherwise emission ends. The system has stopped once
// emission has ended and its last particle has died (or at once after Stop(true)); then
// onStopped runs once and the stop action applies. isPlaying() is true from Play until then.
// Becoming active plays it when playOnAwake; becoming inactive clears it silently (no
// onStopped), so a pooled effect starts afresh each time it is taken.
//
// Particles are simulated in game time (or real time with useUnscaledTime), from qe::Random,
// so a seeded run repeats. Storage has a fixed capacity (maxParticles, taken at Play) and the
// vertex buffer is reused: nothing is allocated per frame. One SDL_RenderGeometry per system.
#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Renderer.h"
#include "engine/Texture.h"

namespace qe {

/// A value picked uniformly in [min, max] for each particle.
struct FloatRange {
  float min = 0, max = 0;
  constexpr FloatRange() = default;
  constexpr FloatRange(float v) : min(v), max(v) {}  // NOLINT: a constant is a range of one
  constexpr FloatRange(float lo, float hi) : min(lo), max(hi) {}
  float Pick() const;
};

/// A colour picked between two (one random mix of both) for each particle.
struct ColorRange {
  Color a = Color::White(), b = Color::White();
  constexpr ColorRange() = default;
  constexpr ColorRange(Color c) : a(c), b(c) {}  // NOLINT
  constexpr ColorRange(Color lo, Color hi) : a(lo), b(hi) {}
  Color Pick() const;
};

class ParticleSystem : public Renderer {
 public:
  enum class Space : uint8_t { World, Local };  // World: particles stay where they were born
  enum class Blend : uint8_t { Additive, Alpha };
  enum class StopAction : uint8_t { None, Disable, Destroy };
  struct Burst {
    float time = 0;  // seconds into the cycle
    int count = 10;
  };

  ParticleSystem();
  ~ParticleSystem() override;

  // Main ---------------------------------------------------------------------------------------
  float duration = 1;  // seconds of one emission cycle
  bool looping = true;
  bool playOnAwake = true;
  bool useUnscaledTime = false;
  float startDelay = 0;
  FloatRange startLifetime{1};        // seconds
  FloatRange startSpeed{2, 4};        // world units per second
  FloatRange startSize{0.15f, 0.3f};  // world units across
  ColorRange startColor;
  Vec2 gravity{0, 0};  // world units per second squared
  float drag = 0;      // share of speed lost per second
  int maxParticles = 128;
  Space simulationSpace = Space::World;

  // Emission -----------------------------------------------------------------------------------
  float rateOverTime = 0;  // particles per second while emitting
  std::vector<Burst> bursts;

  // Shape: born within `radius` of the object, flying out inside `arc` degrees about
  // `direction` (degrees counter-clockwise from +x, turned with the object).
  float radius = 0;
  float arc = 360;
  float direction = 90;

  // Over lifetime (linear from birth to death; multiplied with the start values) ------------
  Color colorAtBirth = Color::White();
  Color colorAtDeath{1, 1, 1, 0};
  float sizeAtBirth = 1, sizeAtDeath = 1;

  // Looks --------------------------------------------------------------------------------------
  Blend blend = Blend::Additive;
  /// In software, one particle in this many is drawn (every one lives and moves all the same):
  /// for big soft puffs, whose blended pixels cost most there.
  /// A system of eight or more also draws only every second (third, fourth) one in frames that
  /// follow a frame crowded with particles (the crowd's overlap hides it; no life changes).
  int drawEvery = 1;
  ShapeKind shape = ShapeKind::Disc;
  std::string texturePath;  // when set, a texture by resource path instead of the shape

  // Stop ---------------------------------------------------------------------------------------
  StopAction stopAction = StopAction::None;
  /// Runs once each time the system stops after playing (not when it is deactivated).
  std::function<void()> onStopped;

  // Control ------------------------------------------------------------------------------------
  /// Starts a fresh cycle; a system already emitting goes on as it is.
  void Play();
  /// Ends emission; the system stops when its particles have died, at once with clear.
  void Stop(bool clear = false);
  /// Removes every particle now.
  void Clear();
  /// Emits n particles now (whether or not the system is playing).
  void Emit(int n);
  bool isPlaying() const { return playing_; }
  bool isEmitting() const { return emitting_; }
  int particleCount() const { return static_cast<int>(particles_.size()); }
  /// Seconds into the current cycle.
  float time() const { return time_; }

  /// Makes, before play, the software looks of `source` at every size a particle can take
  /// between the two (pixels across), so the first burst of an effect resamples nothing.
  static void WarmLooks(const Texture* source, float minPixels, float maxPixels, Blend blend);

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void Draw(SDL_Renderer* renderer) override;
  /// In software, particles are copies of baked looks in the shared batches (see Textures::Tinted).
  bool batched() const override;

 /// One living particle (world units; local to the object in Local space).
  struct Particle {
    Vec2 position, velocity;
    float age, lifetime, size;
    Color color;
    uint32_t serial;  // the system's count of particles emitted before this one
  };
  const std::vector<Particle>& particles() const { return particles_; }

  /// Room for maxParticles, made now: Play makes it otherwise, and an effect that first plays
  /// in the middle of a match (or one made ahead, never woken) must not allocate then.
  void Reserve();

 private:
  void EmitOne();
  void Finish();
  void Place(size_t i, const Affine& toWorld, float halfPixels, bool stepped, Vec2* at, SDL_Color* color,
             float* half) const;
  void DrawBaked(SDL_Renderer* r, const Texture& tex, SDL_BlendMode mode);

  std::vector<Particle> particles_;
  std::vector<SDL_Vertex> vertices_;
  std::vector<int> indices_;
  int indexedFor_ = 0;         // particles the index buffer covers
  bool indexedAsQuads_ = true;  // quads (textured) or fans (plain discs)
  bool playing_ = false, emitting_ = false;
  uint32_t emitted_ = 0;
  float time_ = 0, delayLeft_ = 0, rateCarry_ = 0;
};

}  // namespace qe
