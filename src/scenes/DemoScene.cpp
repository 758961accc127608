/*
 * Builds a small self-contained scene that exercises physics, sprites, text, UI, a coroutine and
 * stored counters together. BuildDemoScene resets the global time scale and camera, then hangs a
 * spinner, a walled board and a canvas under one root object. The ticker on the spinner runs two
 * paths side by side: its per-frame update turns the object and toggles the time scale, while a
 * coroutine begun at start adds to a stored count. The button on the canvas keeps a second stored
 * count in the same way, under its own key.
 */
#include "scenes/DemoScene.h"

#include <string>

#include "engine/Camera.h"
#include "engine/Controls.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/UI.h"

namespace scenes {

void DemoTicker::Start() { StartCoroutine(Tick()); }

void DemoTicker::Update() {
  // Scaling by deltaTime keeps the speed at 90 per second whatever the frame rate: a frame of 0.02
  // s adds 1.8.
  gameObject()->SetLocalRotation(gameObject()->localRotation() + 90.0f * qe::Time::deltaTime);
  // Any nonzero scale becomes 0, and release sets 1 rather than the earlier value, so a scale of
  // 0.5 would not come back.
  if (qe::Input::GetKeyDown(qe::Key::Space)) qe::Time::timeScale = qe::Time::timeScale == 0 ? 1.0f : 0.0f;
}

qe::Routine DemoTicker::Tick() {
  while (true) {
    // The wait comes before the count, so nothing is added at the start itself; it is also what
    // hands control back from a loop with no exit.
    co_await qe::WaitSeconds(0.5);
    // Reads the stored value afresh each time, so the count carries on from what the key holds: 4
    // becomes 5.
    qe::PlayerPrefs::SetInt("demoTicks", qe::PlayerPrefs::GetInt("demoTicks") + 1);
  }
}

namespace {

// Collider and sprite share one size, so balls meet the wall where it is drawn.
void Wall(qe::GameObject* parent, const char* name, qe::Vec2 at, qe::Vec2 size) {
  auto* w = qe::GameObject::Create(name, parent);
  w->SetTag("wall");
  w->SetLocalPosition(at);
  w->AddComponent<qe::BoxCollider2D>()->SetSize(size);
  auto* s = w->AddComponent<qe::SpriteRenderer>();
  s->SetShape(qe::ShapeKind::Square);
  s->size = size;
  s->color = qe::Color::RGB(60, 72, 120);
}

// Not specialised on its constant arguments: g++ 12 then warns falsely (-Wrestrict) about the
// short number text copied into the label.
[[gnu::noipa]] void Shape(qe::GameObject* parent, const char* name, qe::ShapeKind kind, qe::Vec2 at, qe::Color tint,
                          int number) {
  auto* e = qe::GameObject::Create(name, parent);
  e->SetTag("Enemy");
  e->SetLocalPosition(at);
  auto* s = e->AddComponent<qe::SpriteRenderer>();
  s->SetShape(kind);
  s->size = {1.6f, 1.6f};
  s->color = tint;
  // The circle's radius is half its 1.6 sprite; the other kinds, the triangle included, get a box
  // slightly smaller than the sprite.
  if (kind == qe::ShapeKind::Circle) {
    e->AddComponent<qe::CircleCollider2D>()->SetRadius(0.8f);
  } else {
    e->AddComponent<qe::BoxCollider2D>()->SetSize({1.5f, 1.5f});
  }
  auto* label = qe::GameObject::Create("health", e);
  auto* t = label->AddComponent<qe::TextMesh>();
  t->SetText(std::to_string(number));
  t->fontSize = 12;
  t->bold = true;
  t->outline = 0.08f;
  t->sortingOrder = 1;
}

}  // namespace

void BuildDemoScene() {
  // The time scale is global, so a pause left on from before would otherwise freeze the new scene.
  qe::Time::timeScale = 1.0f;
  qe::Camera::size = 9.6f;
  qe::Camera::position = {0, 0};
  auto* root = qe::GameObject::Create("Demo");
  auto* spinner = qe::GameObject::Create("Spinner", root);
  spinner->SetTag("demo");
  spinner->SetLocalPosition({0, 2});
  spinner->AddComponent<DemoTicker>();

  // A small box of walls, three numbered shapes, and balls that fall onto them.
  auto* board = qe::GameObject::Create("Board", root);
  Wall(board, "Floor", {0, -8}, {10.4f, 0.4f});
  Wall(board, "Left", {-5.2f, 0}, {0.4f, 16});
  Wall(board, "Right", {5.2f, 0}, {0.4f, 16});
  Shape(board, "Triangle", qe::ShapeKind::Triangle, {-3, -3}, qe::Color::RGB(170, 230, 60), 3);
  Shape(board, "Circle", qe::ShapeKind::Circle, {0, -4}, qe::Color::RGB(40, 210, 220), 27);
  Shape(board, "Square", qe::ShapeKind::Square, {3, -3}, qe::Color::RGB(150, 90, 240), 64);
  auto* balls = qe::GameObject::Create("Balls", board);
  for (int i = 0; i < 6; ++i) {
    auto* b = qe::GameObject::Create("ball" + std::to_string(i), balls);
    b->SetTag("ball");
    // The same layer number is used after the loop to turn off collisions between balls; change
    // both together.
    b->SetLayer(7);
    // Columns run from -2.5 to 2.5 and odd balls start 0.6 higher: ball 3 starts at (0.5, 4.6).
    b->SetLocalPosition({-2.5f + i * 1.0f, 4.0f + (i % 2) * 0.6f});
    auto* body = b->AddComponent<qe::Rigidbody2D>();
    body->SetBullet(true);
    auto* c = b->AddComponent<qe::CircleCollider2D>();
    c->SetRadius(0.25f);
    c->SetBounciness(0.6f);
    auto* s = b->AddComponent<qe::SpriteRenderer>();
    s->SetShape(qe::ShapeKind::Disc);
    s->size = {0.5f, 0.5f};
    s->sortingOrder = 2;
  }
  qe::Physics::SetLayerCollision(7, 7, false);  // balls of one volley pass through each other

  // UI: Chinese rich text and a button that counts its clicks in a stored key.
  auto* canvas = qe::GameObject::Create("Canvas", root);
  canvas->AddComponent<qe::Canvas>();
  auto* title = qe::GameObject::Create("Title", canvas);
  auto* tr = title->AddComponent<qe::RectTransform>();
  tr->anchorMin = tr->anchorMax = {0.5f, 1};
  tr->anchoredPosition = {0, -80};
  tr->sizeDelta = {480, 80};
  auto* text = title->AddComponent<qe::Text>();
  text->SetText("引擎演示 <color=yellow>Quillo</color>");
  text->fontSize = 36;
  text->bold = true;
  auto* button = qe::GameObject::Create("Button", canvas);
  auto* br = button->AddComponent<qe::RectTransform>();
  br->anchorMin = br->anchorMax = {0.5f, 0};
  br->pivot = {0.5f, 0};  // its bottom edge clear of the banner advert (84 high) and the window's
  // Sits 24 above the banner, so the 72-high button spans 108 to 180 from the bottom.
  br->anchoredPosition = {0, 84 + 24};
  br->sizeDelta = {240, 72};
  auto* bg = button->AddComponent<qe::Image>();
  bg->cornerRadius = 24;
  bg->color = qe::Color::RGB(255, 170, 40);
  button->AddComponent<qe::Button>()->onClick.AddSceneListener(
      [] { qe::PlayerPrefs::SetInt("demoClicks", qe::PlayerPrefs::GetInt("demoClicks") + 1); });
  auto* caption = qe::GameObject::Create("Text", button);
  caption->AddComponent<qe::RectTransform>()->Stretch();
  auto* ct = caption->AddComponent<qe::Text>();
  ct->SetText("点我");
  ct->fontSize = 30;
  ct->bold = true;
}

}  // namespace scenes
