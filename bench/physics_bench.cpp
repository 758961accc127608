// Our physics layer against bare Box2D stepping the same bodies: N dynamic balls that leave each
// other out, falling under gravity through 70 static polygons inside a walled board, 240 steps of
// 1/120 s (two seconds of play) from a fresh board per iteration (building it is not timed).
// Compare BM_Ours with BM_Bare at the same N (items/s = steps/s); BM_OursFrame runs the same steps
// through the engine's whole frame; BM_OursBox2DPairSearch with Box2D's own pair search.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/Object.h"
#include "engine/Physics.h"
#include "engine/Time.h"
#include "engine/World.h"

namespace {

constexpr float kDt = 1.0f / 120.0f;
constexpr int kSteps = 240;
constexpr float kBallRadius = 0.15f;
constexpr float kBounce = 0.5f;
constexpr int kBallLayer = 7;

struct Wall {
  float x, y, w, h;
};
constexpr Wall kWalls[] = {{-5.75f, 0, 0.5f, 24}, {5.75f, 0, 0.5f, 24}, {0, -10.25f, 12, 0.5f}};

struct Poly {
  float x, y, angle;
  int sides;  // 3, 4 or 5
};
struct Ball {
  float x, y, vx, vy;
};

// The same board for both sides: 10 rows of 7 enemies, balls in a jittered block at the top.
struct Board {
  std::vector<Poly> polys;
  std::vector<Ball> balls;
};

Board MakeBoard(int ballCount) {
  Board b;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 7; ++c)
      b.polys.push_back({-4.5f + 1.5f * c + (r % 2) * 0.4f, -6 + 1.3f * r, 0.3f * (r + c), 3 + (r + c) % 3});
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / float(1 << 24);
  };
  for (int i = 0; i < ballCount; ++i)
    b.balls.push_back({-5 + 10 * next(), 7 + 2.5f * next(), -3 + 6 * next(), -5 * next()});
  return b;
}

std::vector<b2Vec2> PolyPoints(const Poly& p) {
  std::vector<b2Vec2> v;
  for (int k = 0; k < p.sides; ++k) {
    float a = p.angle + 6.2831853f * k / p.sides;
    v.push_back({0.45f * std::cos(a), 0.45f * std::sin(a)});
  }
  return v;
}

// Bare Box2D ------------------------------------------------------------------------------------

std::unique_ptr<b2World> BuildBare(const Board& board) {
  auto world = std::make_unique<b2World>(b2Vec2(0, -9.81f));
  b2BodyDef sd;
  b2FixtureDef fd;
  fd.friction = 0.4f;
  fd.density = 1;
  for (const Wall& w : kWalls) {
    sd.position.Set(w.x, w.y);
    b2PolygonShape box;
    box.SetAsBox(w.w / 2, w.h / 2);
    fd.shape = &box;
    world->CreateBody(&sd)->CreateFixture(&fd);
  }
  for (const Poly& p : board.polys) {
    sd.position.Set(p.x, p.y);
    b2PolygonShape shape;
    auto v = PolyPoints(p);
    shape.Set(v.data(), int32(v.size()));
    fd.shape = &shape;
    world->CreateBody(&sd)->CreateFixture(&fd);
  }
  b2BodyDef bd;
  bd.type = b2_dynamicBody;
  bd.angularDamping = 0.05f;
  b2CircleShape circle;
  circle.m_radius = kBallRadius;
  b2FixtureDef bf;
  bf.shape = &circle;
  bf.friction = 0.4f;
  bf.restitution = kBounce;
  bf.density = 1;
  bf.filter.categoryBits = 0x2;  // balls
  bf.filter.maskBits = 0x1;      // touch the board, not each other
  for (const Ball& b : board.balls) {
    bd.position.Set(b.x, b.y);
    bd.linearVelocity.Set(b.vx, b.vy);
    world->CreateBody(&bd)->CreateFixture(&bf);
  }
  return world;
}

void BM_Bare(benchmark::State& state) {
  const Board board = MakeBoard(int(state.range(0)));
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = BuildBare(board);
    state.ResumeTiming();
    for (int i = 0; i < kSteps; ++i) world->Step(kDt, 8, 3);
    steps += kSteps;
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(steps);  // items/s = steps per second
}

// Ours ------------------------------------------------------------------------------------------

// Stands in for a ball's own rules: every ball listens to its contacts, as in the game.
struct Listener : qe::Component {
  int enters = 0, stays = 0;
  void OnCollisionEnter2D(const qe::Collision2D&) override { ++enters; }
  void OnCollisionStay2D(const qe::Collision2D&) override { ++stays; }
};

void BuildOurs(const Board& board) {
  qe::World::Get().Clear();
  qe::Physics::ResetToDefaults();
  qe::Physics::SetLayerCollision(kBallLayer, kBallLayer, false);
  qe::BuildScope scope;
  auto* walls = qe::GameObject::Create("walls");
  for (const Wall& w : kWalls) {
    auto* o = qe::GameObject::Create("wall", walls);
    o->SetPosition({w.x, w.y});
    o->AddComponent<qe::BoxCollider2D>()->SetSize({w.w, w.h});
  }
  // Enemies sit in rows, as on the board: row / enemy / body.
  qe::GameObject* row = nullptr;
  for (size_t i = 0; i < board.polys.size(); ++i) {
    const Poly& p = board.polys[i];
    if (i % 7 == 0) row = qe::GameObject::Create("row");
    auto* enemy = qe::GameObject::Create("enemy", row);
    auto* body = qe::GameObject::Create("body", enemy);
    body->SetPosition({p.x, p.y});
    std::vector<qe::Vec2> pts;
    for (b2Vec2 v : PolyPoints(p)) pts.push_back({v.x, v.y});
    body->AddComponent<qe::PolygonCollider2D>()->SetPoints(std::move(pts));
  }
  auto* balls = qe::GameObject::Create("balls");
  for (const Ball& b : board.balls) {
    auto* o = qe::GameObject::Create("ball", balls);
    o->SetLayer(kBallLayer);
    o->SetPosition({b.x, b.y});
    auto* rb = o->AddComponent<qe::Rigidbody2D>();
    rb->SetVelocity({b.vx, b.vy});
    auto* c = o->AddComponent<qe::CircleCollider2D>();
    c->SetRadius(kBallRadius);
    c->SetBounciness(kBounce);
    o->AddComponent<Listener>();
  }
}

void Ours(benchmark::State& state, bool wholeFrame, bool layerPairSearch = true) {
  const Board board = MakeBoard(int(state.range(0)));
  qe::Time::fixedDeltaTime = kDt;
  qe::Time::timeScale = 1;
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BuildOurs(board);
    qe::Physics::layerPairSearch = layerPairSearch;
    if (wholeFrame) qe::World::Get().Frame(0);  // Start runs outside the timed part
    state.ResumeTiming();
    for (int i = 0; i < kSteps; ++i) {
      if (wholeFrame) qe::World::Get().Frame(kDt);
      else qe::Physics::Step(kDt);
    }
    steps += kSteps;
  }
  state.counters["touching"] = qe::Physics::GetStats().touchingContacts;  // at the end of the last run
  qe::World::Get().Clear();
  qe::Physics::layerPairSearch = true;
  state.SetItemsProcessed(steps);  // items/s = steps per second
}

void BM_Ours(benchmark::State& state) { Ours(state, false); }
// The same steps with Box2D's own pair search in place of ours: what leaving the balls' layers
// out of the search saves.
void BM_OursBox2DPairSearch(benchmark::State& state) { Ours(state, false, false); }
void BM_OursFrame(benchmark::State& state) { Ours(state, true); }

BENCHMARK(BM_Bare)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursBox2DPairSearch)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursFrame)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
