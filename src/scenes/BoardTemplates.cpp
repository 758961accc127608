// The board's templates, its ball record and its physics settings.
#include <cmath>
#include <memory>

#include "boss/BossScene.h"
#include "elements/ballInfo.h"
#include "engine/Physics.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "match/EnemyController.h"
#include "scenes/BoardLook.h"
#include "scenes/BoardScene.h"
#include "shooter/BallController.h"
#include "shooter/BallData.h"
#include "shooter/CatController.h"
#include "shooter/Items.h"
#include "skins/ChangeBall.h"
#include "ui/TimedSelfDestruct.h"
#include "upgrades/UpgradeUi.h"

namespace scenes {

void RegisterElementTemplates();

namespace {

using namespace board;

constexpr float kPi = 3.14159265358979f;
// Label texts as strings: g++ 12 at -O3 warns falsely when a short literal is copied in.
const std::string kOne = "1", kPlus = "+";
// The generated enemy sprites fill 0.92 of their half size; colliders follow the drawn edge.
constexpr float kShapeHalf = kEnemySprite * 0.5f * 0.92f;

std::vector<qe::Vec2> TriangleOutline() {
  float h = kShapeHalf * std::sqrt(3.0f) / 2;
  return {{-kShapeHalf, -h}, {kShapeHalf, -h}, {0, h}};
}

std::vector<qe::Vec2> PentagonOutline() {
  float rp = kShapeHalf / std::sin(2 * kPi / 5);
  float bottom = -rp * std::cos(kPi / 5);
  float shift = -(rp + bottom) / 2;  // centred on its bounding box, as the sprite is
  std::vector<qe::Vec2> v;
  for (int k = 0; k < 5; ++k) {
    float a = kPi / 2 + k * 2 * kPi / 5;
    v.push_back({rp * std::cos(a), shift + rp * std::sin(a)});
  }
  return v;
}

qe::GameObject* MakeBall(qe::GameObject* parent) {
  auto* ball = qe::GameObject::Create("ball", parent);
  ball->SetTag("ball");
  ball->SetLayer(shooter::kLayerFlying);
  auto* rb = ball->AddComponent<qe::Rigidbody2D>();
  rb->SetMass(kBallMass);
  rb->SetGravityScale(5);  // a new ball drops home until it is launched
  rb->SetBullet(true);
  auto* col = ball->AddComponent<qe::CircleCollider2D>();
  col->SetRadius(kBallRadius);
  col->SetFriction(0);
  col->SetBounciness(0);  // walls and enemies give the bounce; the floor gives none
  auto* trail = ball->AddComponent<BallTrail>();
  trail->radius = kBallRadius;
  trail->color = {1.0f, 0.93f, 0.72f, 1};
  trail->sortingOrder = 19;
  auto* sprite = ball->AddComponent<qe::SpriteRenderer>();
  sprite->SetShape(qe::ShapeKind::Circle);
  sprite->size = {kBallRadius * 2, kBallRadius * 2};
  sprite->color = {1.0f, 0.97f, 0.88f, 1};
  sprite->sortingOrder = 20;
  ball->AddComponent<BallController>();
  skins::ApplyTemplateLook(ball, trail);  // the selected skin
  return ball;
}

qe::GameObject* MakeEnemy(qe::GameObject* parent, int shape) {
  static const char* kSprites[4] = {"Sprites/triangle", "Sprites/circle", "Sprites/square", "Sprites/pentagon"};
  auto* enemy = qe::GameObject::Create(std::to_string(shape), parent);
  auto* body = qe::GameObject::Create("body", enemy);
  body->SetTag("Enemy");
  body->SetLayer(kLayerEnemy);
  auto* sprite = body->AddComponent<qe::SpriteRenderer>();
  sprite->SetSprite(kSprites[shape]);
  sprite->size = {kEnemySprite, kEnemySprite};
  qe::Collider2D* col = nullptr;
  switch (shape) {
    case 0: col = body->AddComponent<qe::PolygonCollider2D>(); static_cast<qe::PolygonCollider2D*>(col)->SetPoints(TriangleOutline()); break;
    case 1: col = body->AddComponent<qe::CircleCollider2D>(); static_cast<qe::CircleCollider2D*>(col)->SetRadius(kShapeHalf); break;
    case 2: col = body->AddComponent<qe::BoxCollider2D>(); static_cast<qe::BoxCollider2D*>(col)->SetSize({2 * kShapeHalf, 2 * kShapeHalf}); break;
    default: col = body->AddComponent<qe::PolygonCollider2D>(); static_cast<qe::PolygonCollider2D*>(col)->SetPoints(PentagonOutline()); break;
  }
  col->SetFriction(0);
  col->SetBounciness(1);
  auto* health = qe::GameObject::Create("health", enemy);
  health->SetLocalScale({3, 3});  // font size 10 reads 1.5 units tall: clear on a phone
  auto* label = health->AddComponent<qe::TextMesh>();
  label->SetText(kOne);
  label->fontSize = 10;
  label->bold = true;
  label->richText = false;
  label->color = qe::Color::White();
  // A black rim: white numbers read on every tint, from the palest lime to the deepest blue.
  label->outline = kNumberOutline;
  label->outlineColor = {0, 0, 0, 1};
  label->sortingOrder = 5;
  // A white copy of the shape over it, seen only for a moment when a hit lands.
  auto* glint = qe::GameObject::Create("flash", body);
  auto* flash = glint->AddComponent<qe::SpriteRenderer>();
  flash->SetSprite(kSprites[shape]);
  flash->size = {kEnemySprite, kEnemySprite};
  flash->color = {1, 1, 1, 0};
  flash->sortingOrder = 1;
  auto* hit = enemy->AddComponent<HitFlash>();
  hit->label = label;
  hit->flash = flash;
  enemy->AddComponent<EnemyController>();
  enemy->AddComponent<Enemy_ZhongDu>();
  return enemy;
}

// An item: a trigger disc with a glowing ring, tagged "Stunt" so a wrapped row clears it.
qe::GameObject* MakeItemBase(const char* name, qe::GameObject* parent, qe::Color ring) {
  auto* item = qe::GameObject::Create(name, parent);
  item->SetTag("Stunt");
  item->SetLayer(kLayerItem);
  auto* col = item->AddComponent<qe::CircleCollider2D>();
  col->SetRadius(1.0f);
  col->SetTrigger(true);
  auto* glow = item->AddComponent<qe::SpriteRenderer>();
  glow->SetSprite("Sprites/ring");
  glow->size = {2.6f, 2.6f};
  glow->color = ring;
  glow->sortingOrder = 2;
  return item;
}

qe::GameObject* MakeGetABall(qe::GameObject* parent) {
  auto* item = MakeItemBase("GetABall", parent, {0.45f, 1.0f, 0.6f, 1});
  auto* dot = qe::GameObject::Create("ball", item);
  dot->SetLocalPosition({-0.32f, 0});
  auto* s = dot->AddComponent<qe::SpriteRenderer>();
  s->SetShape(qe::ShapeKind::Circle);
  s->size = {kBallRadius * 2, kBallRadius * 2};
  s->sortingOrder = 3;
  auto* plus = qe::GameObject::Create("plus", item);
  plus->SetLocalPosition({0.42f, 0.02f});
  plus->SetLocalScale({2, 2});
  auto* t = plus->AddComponent<qe::TextMesh>();
  t->SetText(kPlus);
  t->fontSize = 10;
  t->bold = true;
  t->richText = false;
  t->color = {0.45f, 1.0f, 0.6f, 1};
  t->sortingOrder = 3;
  item->AddComponent<GetABall>()->ball = "Item/ball";
  return item;
}

qe::GameObject* MakeBigBall(qe::GameObject* parent) {
  auto* item = MakeItemBase("BigBall", parent, {1.0f, 0.62f, 0.25f, 1});
  auto* dot = qe::GameObject::Create("ball", item);
  auto* s = dot->AddComponent<qe::SpriteRenderer>();
  s->SetShape(qe::ShapeKind::Circle);
  s->size = {1.35f, 1.35f};
  s->color = {1.0f, 0.9f, 0.75f, 1};
  s->sortingOrder = 3;
  item->AddComponent<BigBall>()->ball = "Item/ball";
  return item;
}

qe::GameObject* MakeCatSlash(qe::GameObject* parent) {
  auto* slash = qe::GameObject::Create("catSlash", parent);
  slash->SetLayer(kLayerSlash);
  auto* rb = slash->AddComponent<qe::Rigidbody2D>();
  rb->SetGravityScale(0);  // a moving trigger must be dynamic to meet static enemies
  auto* col = slash->AddComponent<qe::BoxCollider2D>();
  col->SetSize({2.4f, 0.8f});
  col->SetTrigger(true);
  auto* s = slash->AddComponent<qe::SpriteRenderer>();
  s->SetSprite("Sprites/slash");
  s->size = {2.6f, 2.6f};
  s->sortingOrder = 30;
  slash->AddComponent<catSlash>();
  slash->AddComponent<TimedSelfDestruct>()->LifeTime = 3.0f;
  return slash;
}

}  // namespace

qe::GameObject* MakeBoardBall(qe::GameObject* parent) { return MakeBall(parent); }

void RegisterBoardTemplates() {
  qe::Resources::RegisterTemplate("Item/ball", MakeBall);
  qe::Resources::RegisterTemplate("Item/Enemy_sanjiaoxing", [](qe::GameObject* p) { return MakeEnemy(p, 0); });
  qe::Resources::RegisterTemplate("Item/Enemy_yuanxing", [](qe::GameObject* p) { return MakeEnemy(p, 1); });
  qe::Resources::RegisterTemplate("Item/Enemy_zhengfang", [](qe::GameObject* p) { return MakeEnemy(p, 2); });
  qe::Resources::RegisterTemplate("Item/Enemy_wubianxing", [](qe::GameObject* p) { return MakeEnemy(p, 3); });
  qe::Resources::RegisterTemplate("Item/GetABall", MakeGetABall);
  qe::Resources::RegisterTemplate("Item/BigBall", MakeBigBall);
  qe::Resources::RegisterTemplate("FX/catSlash", MakeCatSlash);
  elements::RegisterBallRecords();
  boss::RegisterBossTemplates(kLayerEnemy, kLayerSlash);
  upgrades::RegisterUpgradeTemplates();
  RegisterElementTemplates();
}

void ApplyBoardPhysics() {
  qe::Time::fixedDeltaTime = kPhysicsStep;
  qe::Physics::SetGravity({0, -9.81f});
  // Balls of a volley pass through each other.
  for (int a : {shooter::kLayerLaunched, shooter::kLayerFlying, shooter::kLayerHome})
    for (int b : {shooter::kLayerLaunched, shooter::kLayerFlying, shooter::kLayerHome})
      qe::Physics::SetLayerCollision(a, b, false);
  // A ball at home lies on the floor: it no longer meets enemies or takes items.
  qe::Physics::SetLayerCollision(shooter::kLayerHome, kLayerEnemy, false);
  qe::Physics::SetLayerCollision(shooter::kLayerHome, kLayerItem, false);
  // The side lifts act on a ball's first straight flight only.
  for (int l = 0; l < qe::Physics::kLayerCount; ++l)
    qe::Physics::SetLayerCollision(kLayerLiftZone, l, l == shooter::kLayerLaunched);
  // The slash cuts enemies and nothing else.
  for (int l = 0; l < qe::Physics::kLayerCount; ++l) qe::Physics::SetLayerCollision(kLayerSlash, l, l == kLayerEnemy);
}

}  // namespace scenes
