// The world pass's pixel work on a headless 540 x 960 screen: N balls (opaque discs with soft
// rims) and five fading trail discs behind each, like a volley in flight, drawn with the hand
// copies on (arg 1) and through the software renderer (arg 0). One iteration draws one frame;
// the backdrop is a plain clear. Compare the same N across builds, and 1 against 0 for what
// the hand path saves.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Camera.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Object.h"
#include "engine/Sprite.h"
#include "engine/World.h"

namespace {

constexpr int kW = 540, kH = 960;

bool OpenScreen() {
  static bool open = false;
  if (open) return true;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  qe::DisplayOptions o;
  o.headless = true;
  o.width = kW;
  o.height = kH;
  std::string err;
  if (!qe::Display::Open(o, &err)) return false;
  qe::Draw::Init();
  qe::Camera::position = {0, 0};
  qe::Camera::size = 9.6f;  // 50 pixels per world unit
  open = true;
  return true;
}

void Volley(int balls) {
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / float(1 << 24);
  };
  auto disc = [](qe::Vec2 at, float size, qe::Color c, int order) {
    auto* o = qe::GameObject::Create("disc");
    o->SetLocalPosition(at);
    auto* s = o->AddComponent<qe::SpriteRenderer>();
    s->SetShape(qe::ShapeKind::Disc);
    s->size = {size, size};
    s->color = c;
    s->sortingOrder = order;
  };
  for (int i = 0; i < balls; ++i) {
    qe::Vec2 at{-5.2f + 10.4f * next(), -9.2f + 18.4f * next()}, v{-0.3f + 0.6f * next(), -0.3f + 0.6f * next()};
    for (int age = 5; age >= 1; --age) {
      float k = 1.0f - age / 6.0f;
      disc(at - v * float(age), 0.9f * (0.45f + 0.5f * k), {1.0f, 0.93f, 0.72f, 0.35f * k}, 19);
    }
    disc(at, 0.9f, {1, 1, 1, 1}, 20);
  }
}

void BM_WorldPass(benchmark::State& state) {
  if (!OpenScreen()) {
    state.SkipWithError("no headless display");
    return;
  }
  qe::World::Get().Clear();
  Volley(static_cast<int>(state.range(0)));
  qe::Draw::SetDirectCopies(state.range(1) != 0);
  for (int i = 0; i < 3; ++i) qe::Display::Present();  // looks baked before timing
  for (auto _ : state) qe::Display::Present();
  qe::Draw::SetDirectCopies(true);
  qe::World::Get().Clear();
}
BENCHMARK(BM_WorldPass)->ArgsProduct({{100, 400}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
