// Templates of the elemental side: the pooled effects and clone balls, the elemental balls,
// the lightning bolt, and the plain one-shot effects of the fire ring, the ice and water balls
// and the tools. Sizes follow the blasts they show: a ring grows to the blast's circle.
#include <algorithm>
#include <string>

#include "elements/Effects.h"
#include "elements/ElementBalls.h"
#include "engine/Camera.h"
#include "engine/Display.h"
#include "engine/Particles.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "scenes/BoardLook.h"
#include "scenes/BoardScene.h"
#include "shooter/BallController.h"
#include "ui/TimedSelfDestruct.h"

namespace scenes {

qe::GameObject* MakeBoardBall(qe::GameObject* parent);
void RegisterToolTemplates();

namespace {

using qe::Color;
using qe::ParticleSystem;

// Effects draw over the enemies and balls, under the UI.
constexpr int kFxOrder = 40;

struct Emit {
  int count = 0;                       // burst at the start
  float rate = 0;                      // per second over `duration`
  float duration = 0.05f;
  qe::FloatRange life{0.5f};
  qe::FloatRange speed{0};
  qe::FloatRange size{1};
  qe::ColorRange color;
  float sizeAtDeath = 1;
  Color colorAtDeath{1, 1, 1, 0};
  Color colorAtBirth{1, 1, 1, 1};
  qe::Vec2 gravity{};
  float drag = 0;
  float radius = 0;
  float arc = 360, direction = 90;
  const char* texture = "Sprites/particle";
  bool alpha = false;                  // alpha blending (smoke) instead of additive light
  int drawEvery = 1;                   // in software, one particle in this many is drawn
  float delay = 0;
  int order = kFxOrder;
};

ParticleSystem* AddEmitter(qe::GameObject* o, const Emit& e) {
  auto* ps = o->AddComponent<ParticleSystem>();
  ps->looping = false;
  ps->duration = e.duration;
  ps->startDelay = e.delay;
  if (e.count > 0) ps->bursts = {{0.0f, e.count}};
  ps->rateOverTime = e.rate;
  ps->startLifetime = e.life;
  ps->startSpeed = e.speed;
  ps->startSize = e.size;
  ps->startColor = e.color;
  ps->sizeAtBirth = 1;
  ps->sizeAtDeath = e.sizeAtDeath;
  ps->colorAtBirth = e.colorAtBirth;
  ps->colorAtDeath = e.colorAtDeath;
  ps->gravity = e.gravity;
  ps->drag = e.drag;
  ps->radius = e.radius;
  ps->arc = e.arc;
  ps->direction = e.direction;
  ps->texturePath = e.texture;
  ps->blend = e.alpha ? ParticleSystem::Blend::Alpha : ParticleSystem::Blend::Additive;
  ps->drawEvery = e.drawEvery;
  ps->maxParticles = e.count + static_cast<int>(e.rate * e.duration) + 4;
  ps->sortingOrder = e.order;
  return ps;
}

qe::GameObject* Child(const char* name, qe::GameObject* parent, const Emit& e) {
  auto* o = qe::GameObject::Create(name, parent);
  AddEmitter(o, e);
  return o;
}

// Rings blend rather than add: the software renderer adds every pixel of a copy, the clear
// inside of a ring too, at about three times the cost of blending, which passes over clear
// pixels; a thin ring looks the same either way. (A flash stays added: it must burn white.)

// A shockwave: one ring that grows to `diameter` and fades.
Emit Ring(float diameter, Color c, float life = 0.3f) {
  Emit e;
  e.alpha = true;
  e.count = 1;
  e.life = life;
  e.size = diameter * 0.25f;
  e.sizeAtDeath = 4;
  e.color = c;
  e.texture = "Sprites/ring";
  return e;
}

// A bright flash at the centre, gone in a blink.
Emit Flash(float diameter, Color c) {
  Emit e;
  e.count = 1;
  e.life = 0.12f;
  e.size = diameter * 0.75f;
  e.sizeAtDeath = 0.4f;
  e.color = c;
  e.order = kFxOrder + 1;
  return e;
}

// A pooled particle effect: its root emitter lives longest, so the children are done when `fx`
// sends it home.
qe::GameObject* PooledEffect(const char* name, const char* tag, qe::GameObject* parent, const Emit& root) {
  auto* o = qe::GameObject::Create(name, parent);
  o->SetTag(tag);
  AddEmitter(o, root);
  o->AddComponent<fx>();
  return o;
}

// A plain effect copy: it removes itself when its particles are done.
qe::GameObject* OneShot(const char* name, qe::GameObject* parent, const Emit& root) {
  auto* o = qe::GameObject::Create(name, parent);
  AddEmitter(o, root)->stopAction = ParticleSystem::StopAction::Destroy;
  return o;
}

// Effects -----------------------------------------------------------------------------------

qe::GameObject* MakeEnemyExplosion(qe::GameObject* parent) {
  // Shards in the dead enemy's colour (the pool tints the root emitter), a ring and a flash.
  Emit shards;
  shards.count = 14;
  shards.life = {0.35f, 0.6f};
  shards.speed = {5, 13};
  shards.size = {0.4f, 0.9f};
  shards.sizeAtDeath = 0.2f;
  shards.drag = 3.5f;
  shards.gravity = {0, -6};
  shards.radius = 0.6f;
  shards.texture = "Sprites/shard";
  auto* o = PooledEffect("SymbolExplosionYellow 1", "enemyExFX", parent, shards);
  Child("ring", o, Ring(4.8f, {1, 1, 1, 0.8f}));
  Child("flash", o, Flash(4.2f, {1, 1, 0.9f, 0.85f}));
  return o;
}

qe::GameObject* MakeFireExplosion(qe::GameObject* parent) {
  Emit flames;
  flames.count = 16;
  flames.life = {0.4f, 0.8f};
  flames.speed = {3, 9};
  flames.size = {0.75f, 1.4f};  // added light costs every pixel of its square in software
  flames.sizeAtDeath = 0.3f;
  flames.drag = 3;
  flames.gravity = {0, 3};
  flames.color = {{1, 0.85f, 0.35f, 1}, {1, 0.45f, 0.1f, 1}};
  flames.colorAtDeath = {0.9f, 0.15f, 0.05f, 0};
  auto* o = PooledEffect("fireballExplosion", "fireFX", parent, flames);
  Child("ring", o, Ring(7.0f, {1, 0.6f, 0.2f, 0.9f}));
  Child("flash", o, Flash(4.5f, {1, 0.9f, 0.6f, 0.9f}));
  Emit smoke;
  smoke.count = 3;
  smoke.life = {0.5f, 0.75f};
  smoke.speed = {1, 2.5f};
  smoke.size = {1.2f, 2.0f};
  smoke.sizeAtDeath = 1.5f;
  smoke.color = Color{0.25f, 0.18f, 0.2f, 0.55f};
  smoke.gravity = {0, 2};
  smoke.texture = "Sprites/smoke";
  smoke.alpha = true;
  smoke.order = kFxOrder - 1;
  Child("smoke", o, smoke);
  return o;
}

qe::GameObject* MakePoisonCloud(qe::GameObject* parent) {
  // A green cloud that drifts down with its damage circle, bubbling while it lasts.
  Emit cloud;
  cloud.count = 5;
  cloud.rate = 7;
  cloud.duration = 1.0f;  // the last puff fades 2.2 s later: the cloud outlives its last tick
  cloud.life = 2.2f;
  cloud.speed = {0.3f, 1.2f};
  // In software one puff in two is drawn: every pixel of a soft puff is blended there, and half
  // as many puffs, each a little wider and denser, read as the same cloud.
  cloud.drawEvery = 2;
  cloud.size = {1.4f, 1.9f};
  cloud.sizeAtDeath = 1.5f;
  cloud.radius = 1.3f;
  cloud.gravity = {0, -1.2f};
  cloud.drag = 0.6f;
  cloud.color = {{0.55f, 1, 0.3f, 0.85f}, {0.2f, 0.8f, 0.25f, 0.8f}};
  cloud.colorAtDeath = {0.3f, 0.7f, 0.2f, 0};
  cloud.texture = "Sprites/smoke";
  cloud.alpha = true;
  cloud.order = kFxOrder - 1;
  auto* o = qe::GameObject::Create("duballExplosion", parent);
  AddEmitter(o, cloud);
  Emit bubbles;
  bubbles.rate = 6;
  bubbles.duration = 1.2f;
  bubbles.life = {0.5f, 0.9f};
  bubbles.speed = {0.6f, 1.6f};
  bubbles.size = {0.35f, 0.7f};
  bubbles.radius = 1.8f;
  bubbles.arc = 120;
  bubbles.color = {{0.75f, 1, 0.4f, 0.9f}, {0.4f, 1, 0.5f, 0.8f}};
  bubbles.texture = "Sprites/bubble";
  Child("bubbles", o, bubbles);
  o->AddComponent<Duqi>();
  return o;
}

qe::GameObject* MakeElecExplosion(qe::GameObject* parent) {
  Emit sparks;
  sparks.count = 12;
  sparks.life = {0.2f, 0.45f};
  sparks.speed = {6, 14};
  sparks.size = {0.6f, 1.2f};
  sparks.sizeAtDeath = 0.3f;
  sparks.drag = 4;
  sparks.color = {{0.7f, 0.9f, 1, 1}, {1, 1, 0.6f, 1}};
  sparks.texture = "Sprites/spark";
  auto* o = PooledEffect("elecballExplosion", "elecFX", parent, sparks);
  Child("flash", o, Flash(3.6f, {0.6f, 0.85f, 1, 0.9f}));
  return o;
}

qe::GameObject* MakeDeathBombExplosion(qe::GameObject* parent) {
  // Ghost fire: violet flames rising, a ring as wide as the blast.
  Emit flames;
  flames.count = 16;
  flames.life = {0.5f, 0.9f};
  flames.speed = {2, 7};
  flames.size = {0.75f, 1.5f};
  flames.sizeAtDeath = 0.3f;
  flames.drag = 2.5f;
  flames.gravity = {0, 4};
  flames.radius = 0.8f;
  flames.color = {{0.8f, 0.4f, 1, 1}, {0.35f, 0.9f, 1, 1}};
  flames.colorAtDeath = {0.5f, 0.2f, 1, 0};
  auto* o = PooledEffect("guihuoExplosion", "guhuoFX", parent, flames);
  Child("ring", o, Ring(6.0f, {0.8f, 0.5f, 1, 0.9f}, 0.35f));
  Child("flash", o, Flash(4.0f, {0.9f, 0.75f, 1, 0.85f}));
  return o;
}

qe::GameObject* MakeCloneExplosion(qe::GameObject* parent) {
  Emit puff;
  puff.count = 10;
  puff.life = {0.2f, 0.4f};
  puff.speed = {2, 5};
  puff.size = {0.3f, 0.6f};
  puff.drag = 3;
  puff.color = Color{0.6f, 0.95f, 1, 0.9f};
  return PooledEffect("cloneballExplosion", "cloneballFX", parent, puff);
}

qe::GameObject* MakeFireRing(qe::GameObject* parent) {
  Emit flames;
  flames.count = 26;
  flames.life = {0.3f, 0.5f};
  flames.speed = {9, 11};
  flames.size = {0.9f, 1.4f};
  flames.sizeAtDeath = 0.4f;
  flames.drag = 4;
  flames.color = {{1, 0.8f, 0.3f, 1}, {1, 0.4f, 0.1f, 1}};
  auto* o = OneShot("firaballBuff", parent, flames);
  Child("ring", o, Ring(7.0f, {1, 0.55f, 0.15f, 0.9f}, 0.28f));
  return o;
}

qe::GameObject* MakeIceExplosion(qe::GameObject* parent) {
  Emit shards;
  shards.count = 14;
  shards.life = {0.35f, 0.55f};
  shards.speed = {4, 9};
  shards.size = {0.7f, 1.2f};
  shards.sizeAtDeath = 0.3f;
  shards.drag = 3;
  shards.color = {{0.85f, 0.97f, 1, 1}, {0.5f, 0.85f, 1, 1}};
  shards.texture = "Sprites/snowflake";
  auto* o = OneShot("iceballExplosion", parent, shards);
  Child("ring", o, Ring(8.0f, {0.7f, 0.92f, 1, 0.85f}));
  return o;
}

qe::GameObject* MakeWaterExplosion(qe::GameObject* parent) {
  Emit drops;
  drops.count = 20;
  drops.life = {0.4f, 0.6f};
  drops.speed = {5, 10};
  drops.size = {0.4f, 0.8f};
  drops.gravity = {0, -18};
  drops.arc = 160;
  drops.color = {{0.4f, 0.7f, 1, 1}, {0.2f, 0.5f, 1, 1}};
  auto* o = OneShot("waterballExplosion", parent, drops);
  Child("ring", o, Ring(6.0f, {0.35f, 0.65f, 1, 0.85f}));
  return o;
}

qe::GameObject* MakeLightning(qe::GameObject* parent) {
  auto* o = qe::GameObject::Create("lightning", parent);
  for (int i = 1; i <= 6; ++i) qe::GameObject::Create("Lightning" + std::to_string(i), o);
  auto* bolt = o->AddComponent<LightningBolt>();
  bolt->sortingOrder = kFxOrder + 2;
  o->AddComponent<lightning>();
  return o;
}

// Balls ---------------------------------------------------------------------------------------

// A ball of the volley in its own colours: its sprite, a soft halo and its trail.
qe::GameObject* LookedBall(qe::GameObject* parent, const char* name, const char* sprite, Color halo) {
  qe::GameObject* ball = MakeBoardBall(parent);
  ball->SetName(name);
  if (auto* s = ball->GetComponent<qe::SpriteRenderer>()) {
    s->SetSprite(sprite);
    s->color = Color::White();
    s->size = {board::kBallRadius * 2.3f, board::kBallRadius * 2.3f};
  }
  if (auto* t = ball->GetComponent<BallTrail>()) t->color = {halo.r, halo.g, halo.b, 1};
  auto* glow = qe::GameObject::Create("glow", ball);
  auto* g = glow->AddComponent<qe::SpriteRenderer>();
  g->SetSprite("Sprites/particle");
  g->size = {board::kBallRadius * 5, board::kBallRadius * 5};
  g->color = halo;
  g->sortingOrder = 18;
  return ball;
}

template <class C>
qe::GameObject* ElementBall(qe::GameObject* parent, const char* name, const char* sprite, Color halo) {
  qe::GameObject* ball = LookedBall(parent, name, sprite, halo);
  ball->AddComponent<C>();
  return ball;
}

qe::GameObject* MakeCloneBall(qe::GameObject* parent) {
  qe::GameObject* ball = LookedBall(parent, "ballClone", "Sprites/ball_clone", {0.55f, 0.9f, 1, 0.35f});
  ball->SetTag("ballClone");
  ball->AddComponent<ballClone>();
  return ball;
}

// Tools ---------------------------------------------------------------------------------------

qe::GameObject* MakeBombEffect(qe::GameObject* parent) {
  // The bomb sits where it was dropped with its fuse fizzing for the second before the blast.
  Emit blast;
  blast.delay = 1.0f;
  blast.count = 34;
  blast.life = {0.4f, 0.8f};
  blast.speed = {4, 12};
  blast.size = {1.0f, 2.2f};
  blast.sizeAtDeath = 0.3f;
  blast.drag = 3;
  blast.color = {{1, 0.85f, 0.4f, 1}, {1, 0.4f, 0.15f, 1}};
  blast.colorAtDeath = {0.8f, 0.15f, 0.05f, 0};
  auto* o = OneShot("zhadan", parent, blast);
  Emit ring = Ring(6.5f, {1, 0.7f, 0.3f, 0.9f}, 0.35f);
  ring.delay = 1.0f;
  Child("ring", o, ring);
  auto* bomb = qe::GameObject::Create("bomb", o);
  auto* s = bomb->AddComponent<qe::SpriteRenderer>();
  s->SetSprite("Sprites/bomb");
  s->size = {3.0f, 3.0f};
  s->sortingOrder = kFxOrder;
  bomb->AddComponent<TimedSelfDestruct>()->LifeTime = 1.0f;
  Emit fuse;
  fuse.rate = 40;
  fuse.duration = 1.0f;
  fuse.life = {0.15f, 0.3f};
  fuse.speed = {2, 4};
  fuse.size = {0.3f, 0.6f};
  fuse.direction = 60;
  fuse.arc = 90;
  fuse.color = {{1, 0.95f, 0.6f, 1}, {1, 0.6f, 0.2f, 1}};
  fuse.texture = "Sprites/spark";
  auto* spark = Child("fuse", bomb, fuse);
  spark->SetLocalPosition({0.75f, 1.1f});
  return o;
}

qe::GameObject* MakeLaserEffect(qe::GameObject* parent) {
  // A band across the whole board as high as the laser's reach, with a white-hot core.
  auto* o = qe::GameObject::Create("jiguang", parent);
  auto band = [&](const char* name, qe::Vec2 size, Color c, int order) {
    auto* b = qe::GameObject::Create(name, o);
    auto* s = b->AddComponent<qe::SpriteRenderer>();
    s->SetSprite("Sprites/laser_beam");
    s->size = size;
    s->color = c;
    s->sortingOrder = order;
  };
  band("glow", {40, 4.5f}, {1, 0.3f, 0.4f, 0.8f}, kFxOrder);
  band("core", {40, 1.6f}, {1, 0.95f, 0.95f, 1}, kFxOrder + 1);
  o->AddComponent<BeamFade>()->life = 0.6f;
  return o;
}

// Every picture the templates of this file draw with.
constexpr const char* kPictures[] = {
    "Sprites/ball_clone", "Sprites/bomb",     "Sprites/laser_beam", "Sprites/ball_fire",
    "Sprites/ball_du",    "Sprites/ball_lighting", "Sprites/ball_ice", "Sprites/ball_water",
};
// And the particles' pictures with the sizes (pixels across on a phone-sized board, with room)
// their particles take.
struct ParticleLook {
  const char* path;
  float minPx, maxPx;
  bool alpha;
};
constexpr ParticleLook kParticleLooks[] = {
    {"Sprites/particle", 3, 72, false}, {"Sprites/ring", 16, 160, true}, {"Sprites/shard", 3, 24, false},
    {"Sprites/smoke", 3, 64, true},     {"Sprites/bubble", 3, 20, false}, {"Sprites/spark", 3, 28, false},
    {"Sprites/snowflake", 3, 28, false},
};

}  // namespace

void WarmEffectLooks() {
  if (!qe::Display::renderer()) return;  // nothing is drawn: nothing to load
  for (const char* path : kPictures) qe::Textures::Get(path);
  // Scaled for the window: the board fills its height.
  const float k = std::max(1.0f, static_cast<float>(qe::Camera::viewHeight) / 960.0f);
  for (const ParticleLook& l : kParticleLooks)
    ParticleSystem::WarmLooks(qe::Textures::Get(l.path), l.minPx * k, l.maxPx * k,
                              l.alpha ? ParticleSystem::Blend::Alpha : ParticleSystem::Blend::Additive);
  // The bolt's beads.
  ParticleSystem::WarmLooks(qe::Textures::Shape(qe::ShapeKind::Disc), 3, 32 * k, ParticleSystem::Blend::Additive);
}

void RegisterToolTemplates() {
  qe::Resources::RegisterTemplate("Item/zhadan", MakeBombEffect);
  qe::Resources::RegisterTemplate("Item/jiguang", MakeLaserEffect);
}

void RegisterElementTemplates() {
  using R = qe::Resources;
  R::RegisterTemplate("FX/SymbolExplosionYellow 1", MakeEnemyExplosion);
  R::RegisterTemplate("FX/fireballExplosion", MakeFireExplosion);
  R::RegisterTemplate("FX/duballExplosion", MakePoisonCloud);
  R::RegisterTemplate("FX/elecballExplosion", MakeElecExplosion);
  R::RegisterTemplate("FX/guihuoExplosion", MakeDeathBombExplosion);
  R::RegisterTemplate("FX/cloneballExplosion", MakeCloneExplosion);
  R::RegisterTemplate("Item/ballClone2", MakeCloneBall);
  R::RegisterTemplate("Item/ballClone21", MakeCloneBall);
  R::RegisterTemplate("Item/lightning", MakeLightning);
  R::RegisterTemplate("Item/firaballBuff", MakeFireRing);
  R::RegisterTemplate("Item/iceballExplosion", MakeIceExplosion);
  R::RegisterTemplate("Item/waterballExplosion", MakeWaterExplosion);
  R::RegisterTemplate("Item/ball_fire", [](qe::GameObject* p) {
    return ElementBall<fireball>(p, "ball_fire", "Sprites/ball_fire", {1, 0.45f, 0.1f, 0.5f});
  });
  R::RegisterTemplate("Item/ball_du", [](qe::GameObject* p) {
    return ElementBall<duball>(p, "ball_du", "Sprites/ball_du", {0.4f, 1, 0.3f, 0.45f});
  });
  R::RegisterTemplate("Item/ball_lighting", [](qe::GameObject* p) {
    return ElementBall<lightingball>(p, "ball_lighting", "Sprites/ball_lighting", {0.45f, 0.75f, 1, 0.5f});
  });
  R::RegisterTemplate("Item/ball_ice", [](qe::GameObject* p) {
    return ElementBall<iceball>(p, "ball_ice", "Sprites/ball_ice", {0.75f, 0.95f, 1, 0.45f});
  });
  R::RegisterTemplate("Item/ball_water", [](qe::GameObject* p) {
    return ElementBall<waterball>(p, "ball_water", "Sprites/ball_water", {0.25f, 0.55f, 1, 0.5f});
  });
  RegisterToolTemplates();
}

}  // namespace scenes
