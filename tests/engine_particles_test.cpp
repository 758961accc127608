// Particle effects: bursts that stop and report once, looping systems that never do, pooled
// reuse, the simulation, seeded repeats, and what one draw puts on screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/Camera.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Object.h"
#include "engine/Particles.h"
#include "engine/Random.h"
#include "engine/Texture.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "support/TestSupport.h"

namespace {

using qe::GameObject;
using qe::ParticleSystem;

constexpr float kDt = 0.0625f;

class ParticlesTest : public test::EngineTest {
 protected:
  void Seconds(float s) { Frames(static_cast<int>(s / kDt + 0.5f), kDt); }
  // An enemy explosion as the effect pool uses it: one burst, no looping.
  ParticleSystem* Explosion(GameObject* obj, int* stops) {
    auto* ps = obj->AddComponent<ParticleSystem>();
    ps->looping = false;
    ps->duration = 0.25f;
    ps->bursts = {{0, 12}};
    ps->startLifetime = {0.5f};
    ps->onStopped = [stops] { ++*stops; };
    return ps;
  }
};

TEST_F(ParticlesTest, ABurstStopsWhenItsLastParticleDiesAndReportsOnce) {
  int stops = 0;
  auto* ps = Explosion(GameObject::Create("fx"), &stops);
  EXPECT_TRUE(ps->isPlaying());  // playOnAwake
  Seconds(kDt);
  EXPECT_EQ(ps->particleCount(), 12);
  Seconds(0.25f);
  EXPECT_FALSE(ps->isEmitting());
  EXPECT_TRUE(ps->isPlaying());  // particles still alive
  EXPECT_EQ(stops, 0);
  Seconds(0.5f);
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_FALSE(ps->isPlaying());
  EXPECT_EQ(stops, 1);
  Seconds(2);
  EXPECT_EQ(stops, 1);
}

TEST_F(ParticlesTest, AShortCycleInSmallStepsEndsWhereFloatRoundingLeavesARemainder) {
  // 0.05 s in steps of 1/120 s of game time at scale 1.2: the clock lands a hair short of the
  // cycle's end with a remainder too small to move it (this once spun for ever).
  int stops = 0;
  auto* ps = Explosion(GameObject::Create("fx"), &stops);
  ps->duration = 0.05f;
  ps->startLifetime = {0.1f};
  qe::Time::timeScale = 1.2f;
  Frames(60, 1.0f / 120.0f);
  EXPECT_FALSE(ps->isEmitting());
  EXPECT_EQ(stops, 1);
  // A stream in the same steps keeps its pace through such remainders: half way through its
  // one-second cycle it is still emitting and has let out about half of its particles.
  auto* stream = GameObject::Create("stream")->AddComponent<ParticleSystem>();
  stream->looping = false;
  stream->duration = 1;
  stream->rateOverTime = 100;
  stream->startLifetime = {5};
  stream->maxParticles = 200;
  Frames(50, 1.0f / 120.0f);  // 0.5 s of game time
  qe::Time::timeScale = 1;
  EXPECT_TRUE(stream->isEmitting());
  EXPECT_NEAR(stream->particleCount(), 50, 2);
}

TEST_F(ParticlesTest, ALoopingSystemNeverReportsUntilStopped) {
  auto* ps = GameObject::Create("trail")->AddComponent<ParticleSystem>();
  int stops = 0;
  ps->onStopped = [&] { ++stops; };
  ps->duration = 0.5f;
  ps->rateOverTime = 32;
  ps->bursts = {{0, 4}};
  ps->startLifetime = {0.25f};
  Seconds(5);
  EXPECT_EQ(stops, 0);
  EXPECT_TRUE(ps->isPlaying());
  EXPECT_GT(ps->particleCount(), 0);
  EXPECT_LE(ps->particleCount(), 16);  // the stream is steady: what is born dies

  ps->Stop();  // ends emission; stops once the living have died
  EXPECT_TRUE(ps->isPlaying());
  Seconds(0.5f);
  EXPECT_EQ(stops, 1);

  ps->Play();
  Seconds(0.25f);
  ps->Stop(true);  // cleared: stops at once
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_EQ(stops, 2);
}

TEST_F(ParticlesTest, APooledEffectReturnedFromItsCallbackPlaysAfreshWhenTakenAgain) {
  GameObject* pool = GameObject::Create("pool");
  GameObject* fx = GameObject::Create("fx");
  int stops = 0;
  auto* ps = Explosion(fx, &stops);
  // What the effect pool does: deactivate and detach inside the stop callback.
  ps->onStopped = [&stops, fx, pool] {
    ++stops;
    fx->SetActive(false);
    fx->SetParent(pool);
  };
  Seconds(1);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(fx->activeSelf());

  fx->SetParent(nullptr);
  fx->SetPosition({3, 4});
  fx->SetActive(true);
  EXPECT_TRUE(ps->isPlaying());
  Seconds(kDt);
  ASSERT_EQ(ps->particleCount(), 12);
  for (auto& p : ps->particles()) EXPECT_LT(qe::Vec2::Distance(p.position, {3, 4}), 0.5f);
  Seconds(1);
  EXPECT_EQ(stops, 2);

  // Taken back while playing: deactivation clears it without a report.
  fx->SetActive(true);
  Seconds(kDt);
  fx->SetActive(false);
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_EQ(stops, 2);
}

TEST_F(ParticlesTest, StopActionsAndCapacity) {
  GameObject* a = GameObject::Create("a");
  auto* pa = a->AddComponent<ParticleSystem>();
  pa->looping = false;
  pa->duration = 0.1f;
  pa->maxParticles = 16;
  pa->bursts = {{0, 100}};
  pa->startLifetime = {0.2f};
  pa->stopAction = ParticleSystem::StopAction::Disable;
  GameObject* b = GameObject::Create("b");
  auto* pb = b->AddComponent<ParticleSystem>();
  pb->looping = false;
  pb->duration = 0.1f;
  pb->stopAction = ParticleSystem::StopAction::Destroy;
  qe::ObjectRef bref(b);
  Seconds(kDt);
  EXPECT_EQ(pa->particleCount(), 16);  // full: the rest of the burst is dropped
  Seconds(1);
  EXPECT_FALSE(a->activeSelf());
  EXPECT_FALSE(bref);
}

TEST_F(ParticlesTest, ParticlesFallUnderGravityAndStandStillWithTheGame) {
  auto* ps = GameObject::Create("drop")->AddComponent<ParticleSystem>();
  ps->looping = false;
  ps->bursts = {{0, 1}};
  ps->startSpeed = {0};
  ps->startLifetime = {10};
  ps->gravity = {0, -10};
  Seconds(kDt);  // born
  Seconds(1);
  ASSERT_EQ(ps->particleCount(), 1);
  float y = ps->particles()[0].position.y;
  EXPECT_NEAR(y, -5.0f, 0.4f);  // y = g t² / 2
  qe::Time::timeScale = 0;
  Seconds(1);
  EXPECT_EQ(ps->particles()[0].position.y, y);
}

TEST_F(ParticlesTest, TheSameSeedGivesTheSameParticles) {
  auto run = [this] {
    qe::World::Get().Clear();
    qe::Random::InitState(42);
    auto* ps = GameObject::Create("fx")->AddComponent<ParticleSystem>();
    ps->bursts = {{0, 20}};
    ps->startSpeed = {1, 6};
    ps->startSize = {0.1f, 0.4f};
    ps->startLifetime = {0.5f, 2};
    ps->arc = 120;
    ps->radius = 0.5f;
    Seconds(0.5f);
    std::vector<float> out;
    for (auto& p : ps->particles()) out.insert(out.end(), {p.position.x, p.position.y, p.size, p.lifetime});
    return out;
  };
  auto first = run();
  auto second = run();
  EXPECT_EQ(first.size(), 80u);
  EXPECT_EQ(first, second);
}

TEST_F(ParticlesTest, OneDrawPutsTintedParticlesWhereTheCameraSeesThemAndLeavesTheTextureAsItWas) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  qe::DisplayOptions options;
  options.headless = true;
  std::string error;
  ASSERT_TRUE(qe::Display::Open(options, &error)) << error;
  SDL_Renderer* r = qe::Display::renderer();

  GameObject* obj = GameObject::Create("spark");
  obj->SetPosition({2, 0});
  auto* ps = obj->AddComponent<ParticleSystem>();
  ps->looping = false;
  ps->bursts = {{0, 1}};
  ps->startSpeed = {0};
  ps->startSize = {1};
  ps->startColor = qe::Color{1, 0, 0, 1};
  ps->colorAtDeath = qe::Color::White();
  ps->blend = ParticleSystem::Blend::Alpha;
  ps->shape = qe::ShapeKind::Square;
  Seconds(kDt);
  ASSERT_EQ(ps->particleCount(), 1);

  // A sprite drawn before may have left its tint on the shared texture.
  SDL_Texture* square = qe::Textures::Shape(qe::ShapeKind::Square)->texture;
  SDL_SetTextureColorMod(square, 0, 0, 255);
  SDL_SetTextureAlphaMod(square, 40);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  int calls = qe::Display::drawCalls;
  ps->Draw(r);
  qe::Draw::FlushBatches(r);  // a software renderer queues them with the world's sprites
  EXPECT_EQ(qe::Display::drawCalls, calls + 1);
  auto pixel = [r](qe::Vec2 at) {
    SDL_Rect one{static_cast<int>(at.x), static_cast<int>(at.y), 1, 1};
    Uint32 argb = 0;
    SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &argb, 4);
    return argb;
  };
  EXPECT_EQ(pixel(qe::Camera::WorldToScreen({2, 0})) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixel(qe::Camera::WorldToScreen({-2, 0})) & 0xFFFFFF, 0u);
  SDL_BlendMode mode;
  SDL_GetTextureBlendMode(square, &mode);
  EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
  qe::Display::Close();
}

// In software a frame after one crowded with particles draws one particle in two (three, four
// for bigger crowds) of the systems that hold many, and a flash of one is always drawn; a step
// is left only once a frame is well under its mark, and with few again the next frame draws all.
TEST_F(ParticlesTest, AfterACrowdedFrameBigSystemsDrawFewerParticlesAndFlashesStayWhole) {
  test::OpenHeadlessDisplay(540, 960);
  qe::Camera::position = {0, 0};
  qe::Camera::size = 4.8f;  // 100 pixels per world unit
  auto still = [](const char* name, int capacity, float size) {
    auto* ps = GameObject::Create(name)->AddComponent<ParticleSystem>();
    ps->playOnAwake = false;
    ps->blend = ParticleSystem::Blend::Alpha;
    ps->startSpeed = {0};
    ps->startSize = {size};
    ps->startLifetime = {100};
    ps->startColor = qe::Color{0.5f, 1, 0.3f, 0.9f};
    ps->radius = 2;
    ps->maxParticles = capacity;
    return ps;
  };
  ParticleSystem* cloud = still("cloud", 200, 0.6f);  // puffs of 60 px: 3,600 pixels each
  ParticleSystem* flash = still("flash", 2, 0.8f);
  flash->Emit(1);
  flash->Clear();
  flash->Emit(1);  // its second particle, as a pooled flash played again has
  const struct {
    int puffs;   // alive from this frame on (serials go on from the ones before)
    int drawn;   // puffs drawn in this frame, after the frame before
  } frames[] = {
      {80, 80},   // 288,000 pixels
      {80, 40},   // one in two after a crowded frame
      {80, 40},
      {150, 75},  // 540,000 pixels: still one in two after 288,000
      {150, 50},  // one in three after 540,000
      {130, 43},  // 468,000 is not well under two steps: still one in three
      {10, 4},    // one in three still after 468,000
      {10, 10},   // few: every puff
  };
  int alive = 0;
  for (const auto& f : frames) {
    if (f.puffs != alive) {
      cloud->Clear();
      cloud->Emit(f.puffs);
      alive = f.puffs;
    }
    Frames(1, kDt);
    const int64_t before = qe::Draw::PlainCopies();
    qe::Display::Present();
    EXPECT_EQ(qe::Draw::PlainCopies() - before, f.drawn + 1) << f.puffs << " puffs";
  }
  qe::Display::Close();
}

}  // namespace
