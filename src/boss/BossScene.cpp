#include "boss/BossScene.h"

#include <string>

#include "boss/bossController.h"
#include "boss/bossSkill.h"
#include "engine/Animator.h"
#include "engine/Audio.h"
#include "engine/Diagnostics.h"
#include "engine/JsonText.h"
#include "engine/Log.h"
#include "engine/Particles.h"
#include "engine/Physics.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "l10n/Z_Text.h"
#include "match/EnemyController.h"
#include "match/LevelMove.h"
#include "ui/TimedSelfDestruct.h"

namespace boss {
namespace {

// The boss's layers share one picture size, so they line up when drawn at one size.
constexpr qe::Vec2 kArtSize{11.6f, 11.6f * 224.0f / 320.0f};
// Sorting: behind the enemies (a summon that lands in front of it stays readable), its number
// and bar above everything on the board.
constexpr int kRageOrder = -8, kBodyOrder = -7, kEyesOrder = -6, kLidsOrder = -5;
constexpr int kBarOrder = 40, kNumberOrder = 43;
constexpr float kBarWidth = 8.6f;
constexpr qe::Color kGold{1.0f, 0.82f, 0.30f, 1};
// The board's physics layers: the enemies', and one that meets enemies only.
int g_enemyLayer = 0, g_enemyOnlyLayer = 0;

qe::SpriteRenderer* Sprite(qe::GameObject* obj, const char* path, qe::Vec2 size, int order) {
  auto* s = obj->AddComponent<qe::SpriteRenderer>();
  s->SetSprite(path);
  s->size = size;
  s->sortingOrder = order;
  return s;
}

qe::SpriteRenderer* Shape(qe::GameObject* obj, qe::ShapeKind kind, qe::Vec2 size, qe::Color color, int order) {
  auto* s = obj->AddComponent<qe::SpriteRenderer>();
  s->SetShape(kind);
  s->size = size;
  s->color = color;
  s->sortingOrder = order;
  return s;
}

// Item/boss --------------------------------------------------------------------------------------

qe::GameObject* MakeBoss(qe::GameObject* parent) {
  auto* root = qe::GameObject::Create("boss", parent);
  root->SetPosition(kBossHome);

  // The rage aura: off until the first hit below half health.
  auto* rage = qe::GameObject::Create("rage", root);
  Sprite(rage, "Sprites/boss_rage", kArtSize * 1.12f, kRageOrder);
  rage->SetActive(false);

  // The drawn boss bobs and breathes on its own; the collider below stays still.
  auto* art = qe::GameObject::Create("art", root);
  Sprite(art, "Sprites/boss_body", kArtSize, kBodyOrder);
  auto* eyes = qe::GameObject::Create("eyes", art);
  Sprite(eyes, "Sprites/boss_eyes", kArtSize, kEyesOrder);
  auto* lids = qe::GameObject::Create("lids", art);
  Sprite(lids, "Sprites/boss_lids", kArtSize, kLidsOrder);
  auto* idle = art->AddComponent<qe::Animator>();
  idle->OnEnter(qe::Clip("idle")
                    .SlideBy({0, 0}, {0, 0.35f}, 0.9f, qe::Ease::InOutQuad)
                    .Then()
                    .SlideBy({0, 0.35f}, {0, 0}, 0.9f, qe::Ease::InOutQuad)
                    .At(0)
                    .Pulse(1.035f, 1.8f, qe::Ease::InOutQuad)
                    .Target("lids")
                    .At(0)
                    .Fade(0, 0, 2.4f)
                    .Then()
                    .Fade(0, 1, 0.06f)
                    .Then()
                    .Fade(1, 0, 0.1f)
                    .Loop());

  // What the balls hit: an octagon around the belly and the head.
  auto* body = qe::GameObject::Create("body", root);
  body->SetTag("boss");
  body->SetLayer(g_enemyLayer);
  auto* col = body->AddComponent<qe::PolygonCollider2D>();
  col->SetPoints({{-5.4f, -1.6f}, {-3.6f, -3.2f}, {3.6f, -3.2f}, {5.4f, -1.6f},
                  {5.0f, 1.2f}, {2.6f, 3.0f}, {-2.6f, 3.0f}, {-5.0f, 1.2f}});
  col->SetFriction(0);
  col->SetBounciness(1);

  // The number, big and outlined, on the belly.
  auto* health = qe::GameObject::Create("health", root);
  health->SetLocalPosition({0, -1.5f});
  health->SetLocalScale({4.2f, 4.2f});
  auto* number = health->AddComponent<qe::TextMesh>();
  number->SetText("0");
  number->fontSize = 10;
  number->bold = true;
  number->richText = false;
  number->outline = 0.12f;
  number->outlineColor = {0.08f, 0.02f, 0.14f, 0.9f};
  number->color = qe::Color::White();
  number->sortingOrder = kNumberOrder;

  // The health bar under the boss, in the gap between two rows.
  auto* bar = qe::GameObject::Create("slider", root);
  bar->SetLocalPosition({0, -3.85f});
  Shape(bar, qe::ShapeKind::RoundRect, {kBarWidth + 0.36f, 0.78f}, {0.06f, 0.03f, 0.12f, 0.92f}, kBarOrder);
  auto* fillObj = qe::GameObject::Create("fill", bar);
  auto* fill = Shape(fillObj, qe::ShapeKind::RoundRect, {kBarWidth, 0.46f}, {1.0f, 0.25f, 0.32f, 1}, kBarOrder + 1);
  auto* slider = bar->AddComponent<BossHealthBar>();
  slider->fill = fill;
  slider->width = kBarWidth;

  // The entrance trigger: kills what the boss lands on, then goes once it has landed. A moving
  // trigger must be dynamic to meet the enemies' static bodies.
  auto* start = qe::GameObject::Create("start", root);
  start->SetLayer(g_enemyOnlyLayer);
  auto* rb = start->AddComponent<qe::Rigidbody2D>();
  rb->SetGravityScale(0);
  auto* zone = start->AddComponent<qe::BoxCollider2D>();
  zone->SetSize({10.0f, 6.0f});
  zone->SetTrigger(true);
  start->AddComponent<bossStart>();

  auto* controller = root->AddComponent<bossController>();
  controller->health = number;
  controller->slider = slider;
  root->AddComponent<Enemy_ZhongDu>();

  auto* ani = root->AddComponent<qe::Animator>();
  qe::Ref<bossController> self(controller);
  qe::ObjectRef startRef(start), rageRef(rage);
  ani->OnEnter(qe::Clip("enter")
                   .Slide({kBossHome.x, kBossHome.y + 16}, kBossHome, kEntranceSeconds, qe::Ease::OutBounce)
                   .Event(kEntranceSeconds,
                          [self] {
                            if (auto* c = self.get()) c->bossMUsic();
                          })
                   // A few physics steps after landing, so the last enemies under it have met it.
                   .Event(kEntranceSeconds + 0.25f, [startRef] {
                     if (auto* s = startRef.get()) s->SetActive(false);
                   }));
  ani->OnTrigger("move", qe::Clip("move")
                             .Layer(1)
                             .Event(0,
                                    [rageRef] {
                                      if (auto* r = rageRef.get()) r->SetActive(true);
                                    })
                             .Target("art")
                             .Swing(4, 0.3f)
                             .Target("rage")
                             .At(0)
                             .Pulse(1.08f, 0.3f));
  return root;
}

// FX/StormExplosion and FX/ConfettiExplosion -----------------------------------------------------

qe::ParticleSystem* Burst(qe::GameObject* obj, int count, qe::FloatRange speed, qe::FloatRange life,
                          qe::FloatRange size, qe::ColorRange color, int order) {
  auto* ps = obj->AddComponent<qe::ParticleSystem>();
  ps->looping = false;
  ps->duration = 0.1f;
  ps->bursts = {{0, count}};
  ps->maxParticles = count;
  ps->startSpeed = speed;
  ps->startLifetime = life;
  ps->startSize = size;
  ps->startColor = color;
  ps->sortingOrder = order;
  ps->stopAction = qe::ParticleSystem::StopAction::Destroy;
  return ps;
}

qe::GameObject* MakeStorm(qe::GameObject* parent) {
  auto* root = qe::GameObject::Create("StormExplosion", parent);
  // Violet shards thrown out hard, then slowing.
  auto* shards = Burst(root, 70, {9, 22}, {0.5f, 1.1f}, {0.5f, 1.5f},
                       qe::ColorRange({0.75f, 0.35f, 1.0f, 1}, {1.0f, 0.85f, 1.0f, 1}), 45);
  shards->radius = 2.5f;
  shards->drag = 2.2f;
  shards->texturePath = "Sprites/particle";
  shards->sizeAtDeath = 0.3f;
  // Bright sparks at the heart of it.
  auto* sparks = Burst(qe::GameObject::Create("sparks", root), 24, {3, 10}, {0.3f, 0.7f}, {1.2f, 2.6f},
                       qe::ColorRange({1, 0.95f, 0.7f, 1}), 46);
  sparks->texturePath = "Sprites/spark";
  // A shockwave ring that grows and fades.
  auto* ring = qe::GameObject::Create("ring", root);
  auto* rs = Sprite(ring, "Sprites/ring", {6, 6}, 44);
  rs->color = {0.85f, 0.6f, 1.0f, 1};
  auto* ra = ring->AddComponent<qe::Animator>();
  ra->OnEnter(qe::Clip("wave").Scale(0.3f, 3.2f, 0.7f, qe::Ease::OutCubic).At(0).Fade(1, 0, 0.7f));
  ring->AddComponent<TimedSelfDestruct>()->LifeTime = 0.75f;
  root->AddComponent<TimedSelfDestruct>()->LifeTime = 1.5f;
  return root;
}

qe::GameObject* MakeConfetti(qe::GameObject* parent) {
  auto* root = qe::GameObject::Create("ConfettiExplosion", parent);
  const qe::Color colors[] = {{1.0f, 0.82f, 0.3f, 1}, {1.0f, 0.42f, 0.62f, 1}, {0.36f, 0.86f, 1.0f, 1},
                              {0.55f, 1.0f, 0.5f, 1}};
  for (const qe::Color& c : colors) {
    auto* ps = Burst(qe::GameObject::Create("confetti", root), 22, {10, 19}, {1.6f, 2.4f}, {0.35f, 0.6f},
                     qe::ColorRange(c), 47);
    ps->shape = qe::ShapeKind::Square;
    ps->blend = qe::ParticleSystem::Blend::Alpha;
    ps->direction = 90;
    ps->arc = 150;
    ps->gravity = {0, -16};
    ps->drag = 0.6f;
    ps->colorAtDeath = {1, 1, 1, 0.2f};
  }
  root->AddComponent<TimedSelfDestruct>()->LifeTime = 2.6f;
  return root;
}

// FX/getcoin -------------------------------------------------------------------------------------

qe::Text* BannerLabel(qe::GameObject* obj, const char* text, float size, qe::Color color) {
  auto* t = obj->AddComponent<qe::Text>();
  t->SetText(text);
  t->fontSize = size;
  t->bold = true;
  t->color = color;
  t->wrap = false;
  t->raycastTarget = false;
  t->outline = 0.1f;
  return t;
}

// The banner's first child's first child shows the coins, and the first child four levels down
// the score; the rest is decoration beside them. The root stays where the boss died; only the
// card moves, so the placement is not undone by the animation.
qe::GameObject* MakeGetCoin(qe::GameObject* parent) {
  auto* root = qe::GameObject::Create("getcoin", parent);
  qe::RectTransform::Place(root, {0, 0}, {0.5f, 0.5f}, {270, 480}, {280, 140});
  auto* card = qe::GameObject::Create("Card", root);
  qe::RectTransform::Place(card, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {280, 140});
  qe::Image::AddPanel(card, {0.10f, 0.06f, 0.22f, 0.94f}, 28, true)->raycastTarget = false;

  // Row 1: + (coin) 300, row 2: + 40000; the numbers start at one left edge.
  const float numbersX = -24;
  auto* coins = qe::GameObject::Create("coins", card);
  qe::RectTransform::Place(coins, {0.5f, 0.5f}, {0, 0.5f}, {numbersX, 28}, {140, 52});
  BannerLabel(coins, "0", 42, kGold)->alignment = qe::TextAnchor::MiddleLeft;
  auto* scoreRow = qe::GameObject::Create("scoreRow", coins);
  qe::RectTransform::Place(scoreRow, {0, 0}, {0, 1}, {0, -6}, {150, 46});
  auto* score = qe::GameObject::Create("score", scoreRow);
  qe::RectTransform::Place(score, {0, 0.5f}, {0, 0.5f}, {0, 0}, {150, 46});
  BannerLabel(score, "0", 34, qe::Color::White())->alignment = qe::TextAnchor::MiddleLeft;

  auto* coinIcon = qe::GameObject::Create("coinIcon", card);
  qe::RectTransform::Place(coinIcon, {0.5f, 0.5f}, {0.5f, 0.5f}, {numbersX - 30, 28}, {44, 44});
  auto* img = coinIcon->AddComponent<qe::Image>();
  img->SetSprite("Sprites/coin");
  img->preserveAspect = true;
  img->raycastTarget = false;
  for (float y : {28.0f, -29.0f}) {
    auto* plus = qe::GameObject::Create("plus", card);
    qe::RectTransform::Place(plus, {0.5f, 0.5f}, {0.5f, 0.5f}, {numbersX - 74, y}, {36, 44});
    BannerLabel(plus, "+", 36, y > 0 ? kGold : qe::Color::White());
  }

  auto* ani = root->AddComponent<qe::Animator>();
  ani->OnEnter(qe::Clip("show")
                   .Target("Card")
                   .Pop(0.35f)
                   .At(0.35f)
                   .SlideBy({0, 0}, {0, 90}, 1.6f, qe::Ease::OutCubic)
                   .At(1.4f)
                   .FadeTo(0, 0.5f));
  root->AddComponent<TimedSelfDestruct>()->LifeTime = 2.0f;
  return root;
}

// The "boss" section of dump ---------------------------------------------------------------------

// Text, members in name order as a document keeps them: the save at every turn end includes it.
void WriteBossSection(std::string& out) {
  namespace jt = qe::jsontext;
  LevelMove* lm = qe::World::Get().FindObjectOfType<LevelMove>();
  if (!lm) {
    out += "null";
    return;
  }
  // Only a living boss is looked for: the search walks every object.
  bossController* b = lm->bossLiveFlag ? qe::World::Get().FindObjectOfType<bossController>() : nullptr;
  const bool present = lm->bossLiveFlag && b && !b->dead();
  out += '{';
  jt::Key(out, "countdown");
  jt::Int(out, lm->bossGetCount);
  out += ',';
  jt::Key(out, "health");
  jt::Number(out, present ? b->nowhealth : 0.0f);
  out += ',';
  jt::Key(out, "killed");
  jt::Int(out, lm->bossKills);
  out += ',';
  jt::Key(out, "level");
  jt::Int(out, lm->bossLvl);
  out += ',';
  jt::Key(out, "maxHealth");
  jt::Number(out, present ? b->maxhealth : 0.0f);
  out += ',';
  jt::Key(out, "phase");
  jt::String(out, !lm->bossLiveFlag ? "counting" : lm->strongBoss ? "strong" : "alive");
  out += ',';
  jt::Key(out, "present");
  jt::Bool(out, present);
  out += ',';
  jt::Key(out, "summonFlying");
  jt::Bool(out, lm->bossEnemyMoveFlag);
  out += ',';
  jt::Key(out, "summons");
  jt::Int(out, lm->bossSummoned);
  out += '}';
}

nlohmann::json BossSection() {
  std::string text;
  WriteBossSection(text);
  return nlohmann::json::parse(text);
}

}  // namespace

void RegisterBossTemplates(int enemyLayer, int enemyOnlyLayer) {
  g_enemyLayer = enemyLayer;
  g_enemyOnlyLayer = enemyOnlyLayer;
  qe::Resources::RegisterTemplate("Item/boss", MakeBoss);
  qe::Resources::RegisterTemplate("FX/StormExplosion", MakeStorm);
  qe::Resources::RegisterTemplate("FX/ConfettiExplosion", MakeConfetti);
  qe::Resources::RegisterTemplate("FX/getcoin", MakeGetCoin);
  qe::Diagnostics::AddDumpSection("boss", BossSection);
  qe::Diagnostics::AddSectionWriter("boss", WriteBossSection);
}

void BuildBossUi(int mode) {
  if (mode != 1) return;
  auto& world = qe::World::Get();

  // The music: bossSkill plays on the game music's own source.
  if (qe::GameObject* music = world.Find("GameMusic")) {
    auto* skill = music->AddComponent<bossSkill>();
    skill->clips = {qe::AudioClip::Load("Audios/bgm_game"), qe::AudioClip::Load("Audios/bgm_boss")};
  } else {
    qe::Log::Warn("boss: the board has no \"GameMusic\"; the boss music stays off");
  }

  // The warning banner, over the middle of the board; hidden until a boss arrives.
  qe::GameObject* ui = world.Find("Canvas/Board UI");
  qe::GameObject* level = world.FindWithTag("level");
  LevelMove* lm = level ? level->GetComponent<LevelMove>() : nullptr;
  if (!ui || !lm) {
    qe::Log::Error("boss: no board UI or board to put the boss banner on");
    return;
  }
  auto* tip = qe::GameObject::Create("bossTip", ui);
  // Narrower than the screen, so the pulse never pushes a long translation past its edges.
  qe::RectTransform::Place(tip, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 90}, {440, 96});
  auto* text = tip->AddComponent<Z_TMP_Text>();
  text->SetText("BOSS来袭!");
  text->fontSize = 58;
  text->bold = true;
  text->wrap = false;
  text->bestFit = true;
  text->minFontSize = 24;
  text->color = {1.0f, 0.36f, 0.30f, 1};
  text->outline = 0.1f;
  text->outlineColor = {0.12f, 0.0f, 0.04f, 0.9f};
  text->raycastTarget = false;
  for (float y : {60.0f, -60.0f}) {
    auto* stripe = qe::GameObject::Create(y > 0 ? "stripeTop" : "stripeBottom", tip);
    qe::RectTransform::Place(stripe, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, y}, {500, 10});
    qe::Image::AddPanel(stripe, {1.0f, 0.36f, 0.30f, 0.9f}, 5)->raycastTarget = false;
  }
  tip->AddComponent<bosstip>();
  qe::Ref<bosstip> hide(tip->GetComponent<bosstip>());
  auto* ani = tip->AddComponent<qe::Animator>();
  ani->OnEnter(qe::Clip("tip")
                   .Pop(0.35f)
                   .Target("stripeTop")
                   .At(0)
                   .SlideBy({-600, 0}, {0, 0}, 0.4f, qe::Ease::OutCubic)
                   .Target("stripeBottom")
                   .At(0)
                   .SlideBy({600, 0}, {0, 0}, 0.4f, qe::Ease::OutCubic)
                   .Target("")
                   .At(0.6f)
                   .Pulse(1.08f, 0.5f)
                   .At(1.9f)
                   .FadeTo(0, 0.4f)
                   .Event(2.35f, [hide] {
                     if (auto* h = hide.get()) h->yincang();
                   }));
  tip->SetActive(false);
  lm->bossTipText = text;
}

}  // namespace boss
