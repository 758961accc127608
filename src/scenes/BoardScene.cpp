#include "scenes/BoardScene.h"

#include <cmath>

#include "boss/BossScene.h"
#include "elements/BoardElements.h"
#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/Line.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "online/OnlineUi.h"
#include "online/VerifiedUi.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "l10n/Z_Text.h"
#include "match/EnemyPool.h"
#include "match/GameState.h"
#include "match/LevelCreate.h"
#include "match/LevelMove.h"
#include "scenes/BoardLook.h"
#include "shooter/Aim.h"
#include "shooter/BallController.h"
#include "match/RunRecord.h"
#include "match/RunSave.h"
#include "shooter/TurnSkip.h"
#include "ui/BoardFlow.h"
#include "ui/tipManager.h"
#include "upgrades/UpgradeUi.h"

namespace scenes {

void RegisterBoardTemplates();
void RegisterBoardDumps();
void WarmEffectLooks();

namespace {

using namespace board;

// Colours of the board.
constexpr qe::Color kWall{0.20f, 0.27f, 0.52f, 1};
constexpr qe::Color kFloor{0.16f, 0.22f, 0.44f, 1};
constexpr qe::Color kBlue{0.27f, 0.47f, 0.93f, 1};
constexpr qe::Color kCard{0.12f, 0.15f, 0.30f, 0.98f};

// World pieces -----------------------------------------------------------------------------------

qe::GameObject* Box(const char* name, qe::GameObject* parent, qe::Vec2 center, qe::Vec2 size, const char* tag,
                    qe::Color color, bool trigger) {
  auto* obj = qe::GameObject::Create(name, parent);
  obj->SetPosition(center);
  if (tag) obj->SetTag(tag);
  auto* col = obj->AddComponent<qe::BoxCollider2D>();
  col->SetSize(size);
  col->SetTrigger(trigger);
  col->SetFriction(0);
  col->SetBounciness(1);
  if (color.a > 0) {
    auto* s = obj->AddComponent<qe::SpriteRenderer>();
    s->SetShape(qe::ShapeKind::Square);
    s->size = size;
    s->color = color;
    s->sortingOrder = 10;
  }
  return obj;
}

// Walls on three sides, the floor and the trigger zones that steer the balls home.
void BuildWalls() {
  auto* walls = qe::GameObject::Create("Walls");
  const float wallTop = kTopY + 0.8f, floorBottom = kFloorY - 0.6f;
  const float height = wallTop - floorBottom, midY = (wallTop + floorBottom) / 2;
  Box("Wall_L", walls, {-kWallX - 0.5f, midY}, {1.0f, height}, "wall", kWall, false);
  Box("Wall_R", walls, {kWallX + 0.5f, midY}, {1.0f, height}, "wall", kWall, false);
  Box("Wall_T", walls, {0, kTopY + 0.4f}, {2 * kWallX + 2, 0.8f}, "wall", kWall, false);
  // The floor: solid for the player's balls (no bounce, some grip so home balls settle), and a
  // thin trigger over it where clone balls end.
  auto* floor = Box("Wall_D", walls, {0, kFloorY - 0.3f}, {2 * kWallX, 0.6f}, "wall_D", kFloor, false);
  auto* floorCol = floor->GetComponent<qe::BoxCollider2D>();
  floorCol->SetBounciness(0);
  floorCol->SetFriction(0.6f);
  auto* clones = floor->AddComponent<qe::BoxCollider2D>();
  clones->SetSize({2 * kWallX, 1.2f});
  clones->SetTrigger(true);

  auto* zones = qe::GameObject::Create("Zones");
  const qe::Color none{0, 0, 0, 0};
  // Return zones along the floor: a ball that reaches them is home.
  const float homeTop = kFloorY + 1.4f;
  Box("Wall_NTL", zones, {-kWallX / 2, (kFloorY + homeTop) / 2}, {kWallX, homeTop - kFloorY}, nullptr, none, true);
  Box("Wall_NTR", zones, {kWallX / 2, (kFloorY + homeTop) / 2}, {kWallX, homeTop - kFloorY}, nullptr, none, true);
  // Lower corners: drive balls down into the return zones.
  const float cornerTop = homeTop + 3.0f, cornerW = 3.0f;
  Box("Wall_NLD", zones, {-kWallX + cornerW / 2, (homeTop + cornerTop) / 2}, {cornerW, cornerTop - homeTop}, nullptr,
      none, true);
  Box("Wall_NRD", zones, {kWallX - cornerW / 2, (homeTop + cornerTop) / 2}, {cornerW, cornerTop - homeTop}, nullptr,
      none, true);
  // Along the side walls above the corners. They meet only balls still on their first straight
  // flight (layer 7): a shot at a side wall is lifted into the board and starts to fall. A ball
  // that has bounced once passes them, so no ball can ride them up and down for ever.
  const float sideW = 0.7f;
  Box("Wall_NL", zones, {-kWallX + sideW / 2, (cornerTop + kTopY) / 2}, {sideW, kTopY - cornerTop}, nullptr, none,
      true)->SetLayer(kLayerLiftZone);
  Box("Wall_NR", zones, {kWallX - sideW / 2, (cornerTop + kTopY) / 2}, {sideW, kTopY - cornerTop}, nullptr, none,
      true)->SetLayer(kLayerLiftZone);

  auto* backdrop = qe::GameObject::Create("Backdrop");
  auto* b = backdrop->AddComponent<BoardBackdrop>();
  b->left = -kWallX, b->right = kWallX, b->bottom = kFloorY, b->top = kTopY;
  b->cellX0 = kRowX - kSlot / 2;
  b->cellY0 = kBottomRowY - kSlot / 2;
  b->cell = kSlot;
  b->sortingOrder = -100;
}

qe::GameObject* BuildRows(qe::GameObject* level) {
  for (int r = 0; r < kRows; ++r) {
    auto* row = qe::GameObject::Create(std::to_string(r), level);
    row->SetPosition({kRowX, kBottomRowY + r * kSlot});
    for (int i = 0; i < kSlots; ++i) {
      auto* slot = qe::GameObject::Create(std::to_string(i), row);
      slot->SetTag("enemyPos");
      slot->SetLocalPosition({(kSlots - 1 - i) * kSlot, 0});
    }
  }
  return level;
}

qe::GameObject* BuildLauncher(qe::GameObject* balls) {
  auto* launcher = qe::GameObject::Create("Aim");
  launcher->SetPosition(kLauncher);
  auto* line = launcher->AddComponent<qe::LineRenderer>();
  line->style = qe::LineStyle::Dotted;
  line->startWidth = 0.38f;
  line->endWidth = 0.22f;
  line->dotSpacing = 1.0f;
  line->startColor = {1, 1, 1, 0.9f};
  line->endColor = {1, 1, 1, 0.25f};
  line->sortingOrder = 15;
  line->SetPosition(0, kLauncher);
  line->SetPosition(1, kLauncher);

  auto* base = qe::GameObject::Create("base", launcher);
  base->SetLocalPosition({0, -0.55f});
  auto* bs = base->AddComponent<qe::SpriteRenderer>();
  bs->SetShape(qe::ShapeKind::Circle);
  bs->size = {2.6f, 2.6f};
  bs->color = {0.36f, 0.80f, 1.0f, 1};
  bs->sortingOrder = 26;
  // The barrel points down its local -y: it turns to the aim angle + 90 degrees.
  auto* barrel = qe::GameObject::Create("paoguan", launcher);
  auto* barrelArt = qe::GameObject::Create("art", barrel);
  barrelArt->SetLocalPosition({0, -0.9f});
  auto* ps = barrelArt->AddComponent<qe::SpriteRenderer>();
  ps->SetShape(qe::ShapeKind::RoundRect);
  ps->size = {1.0f, 2.2f};
  ps->color = {0.85f, 0.95f, 1.0f, 1};
  ps->sortingOrder = 25;
  ps->stepLooks = true;  // it follows the finger: a look per whole degree
  auto* muzzle = qe::GameObject::Create("paokou", barrel);
  muzzle->SetLocalPosition({0, -kMuzzle});
  barrel->SetLocalRotation(180);  // straight up until the first aim

  auto* marker = qe::GameObject::Create("aimLineObj", launcher);
  auto* ms = marker->AddComponent<qe::SpriteRenderer>();
  ms->SetSprite("Sprites/aim_marker");
  ms->size = {6, 6};  // shown at 0.16..0.32 of this: 1 to 1.9 units
  ms->color = {1, 1, 1, 0.85f};
  ms->sortingOrder = 16;
  ms->stepLooks = true;  // it grows with the aim's reach: a look per size step
  marker->SetLocalScale({0.16f, 0.16f});
  marker->AddComponent<AimMarkerFollow>()->line = line;
  marker->SetActive(false);

  auto* aim = launcher->AddComponent<Aim>();
  aim->balls = balls;
  aim->aimLine = line;
  aim->paoguan = barrel;
  aim->paokou = muzzle;
  aim->aimLineObj = marker;
  return launcher;
}

// UI pieces --------------------------------------------------------------------------------------

qe::GameObject* Node(const char* name, qe::GameObject* parent, qe::Vec2 anchor, qe::Vec2 pivot, qe::Vec2 pos,
                     qe::Vec2 size) {
  auto* obj = qe::GameObject::Create(name, parent);
  qe::RectTransform::Place(obj, anchor, pivot, pos, size);
  return obj;
}

qe::GameObject* Full(const char* name, qe::GameObject* parent) { return qe::RectTransform::CreateStretched(name, parent); }

qe::Image* Panel(qe::GameObject* obj, qe::Color color, float radius, bool shadow = false) {
  return qe::Image::AddPanel(obj, color, radius, shadow);
}

qe::Text* Label(qe::GameObject* obj, const char* text, float size, qe::Color color = kInk, bool bold = true) {
  auto* t = obj->AddComponent<Z_Text>();
  t->SetText(text);
  t->fontSize = size;
  t->bold = bold;
  t->color = color;
  t->wrap = false;
  t->raycastTarget = false;
  return t;
}

qe::Text* LabelNode(const char* name, qe::GameObject* parent, qe::Vec2 anchor, qe::Vec2 pivot, qe::Vec2 pos,
                    qe::Vec2 size, const char* text, float fontSize, qe::Color color = kInk,
                    qe::TextAnchor align = qe::TextAnchor::MiddleCenter) {
  auto* t = Label(Node(name, parent, anchor, pivot, pos, size), text, fontSize, color);
  t->alignment = align;
  return t;
}

qe::GameObject* Icon(const char* name, qe::GameObject* parent, qe::Vec2 anchor, qe::Vec2 pos, float size,
                     const char* sprite, qe::Color color = kInk) {
  auto* obj = Node(name, parent, anchor, {0.5f, 0.5f}, pos, {size, size});
  auto* img = obj->AddComponent<qe::Image>();
  img->SetSprite(sprite);
  img->preserveAspect = true;
  img->color = color;
  img->raycastTarget = false;
  return obj;
}

qe::Button* ButtonNode(const char* name, qe::GameObject* parent, qe::Vec2 anchor, qe::Vec2 pivot, qe::Vec2 pos,
                       qe::Vec2 size, qe::Color color) {
  auto* obj = Node(name, parent, anchor, pivot, pos, size);
  Panel(obj, color, size.y * 0.5f, true);
  return obj->AddComponent<qe::Button>();
}

// A small "watch a video" badge in a reward button's corner.
void VideoBadge(qe::GameObject* button) {
  auto* badge = Node("badge", button, {1, 1}, {0.5f, 0.5f}, {-6, -4}, {34, 18});
  Panel(badge, {0.98f, 0.36f, 0.36f, 1}, 9)->raycastTarget = false;
  Label(Full("Label", badge), "视频", 11);
}


struct Hud {
  qe::Text* score = nullptr;
  qe::Text* coins = nullptr;
  qe::Text* balls = nullptr;
  qe::GameObject* coinIcon = nullptr;
  qe::GameObject* jiasu = nullptr;
  qe::GameObject* jiasuImage = nullptr;
  qe::GameObject* rewards = nullptr;
  qe::GameObject* failedPanel = nullptr;
  qe::GameObject* fuhuo = nullptr;
  qe::GameObject* restart = nullptr;
  qe::Animator* tip = nullptr;
  qe::Text* tipText = nullptr;
};

// How big the score's pulse holds it while it climbs.
constexpr float kScorePulse = 1.18f;

Hud BuildHud() {
  Hud h;
  auto* canvasObj = qe::GameObject::Create("Canvas");
  canvasObj->SetTag("canvas");
  canvasObj->AddComponent<qe::Canvas>();
  // A 540 x 960 column over the board, whatever the window's shape; the board camera keeps the
  // world in the same column.
  auto* ui = Node("Board UI", canvasObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {540, 960});

  // Top bar: score in the middle, coins on the right.
  const float topBar = 960 - RefOf({0, kTopY + 0.8f}).y;  // height above the top wall
  auto* bar = Node("TopBar", ui, {0.5f, 1}, {0.5f, 1}, {0, 0}, {540, topBar});
  auto* scoreObj = Node("score", bar, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -2}, {220, 56});
  h.score = Label(scoreObj, "0", 40);
  auto* pulse = scoreObj->AddComponent<qe::Animator>();
  pulse->OnTrigger("big", qe::Clip("big").ScaleTo(kScorePulse, 0.05f, qe::Ease::OutQuad).Then().ScaleTo(1, 0.2f));
  pulse->AddBool("big2");
  scoreObj->AddComponent<score_controller>()->fenshu = h.score;
  auto* coinChip = Node("coins", bar, {1, 0.5f}, {1, 0.5f}, {-14, 0}, {132, 46});
  Panel(coinChip, kChip, 23, true)->raycastTarget = false;
  h.coinIcon = Icon("icon", coinChip, {0, 0.5f}, {24, 0}, 34, "Sprites/coin");
  h.coins = LabelNode("count", coinChip, {0, 0.5f}, {0, 0.5f}, {46, 0}, {80, 40}, "0", 22, kGold,
                      qe::TextAnchor::MiddleLeft);

  // The rewards on the left of the top bar: the bottom strip belongs to the banner advert.
  h.rewards = Node("gameState", bar, {0, 0.5f}, {0, 0.5f}, {12, 0}, {136, 60});
  auto* coinBtn = ButtonNode("金币奖励", h.rewards, {0, 0.5f}, {0, 0.5f}, {0, 0}, {60, 60}, kChip);
  Icon("icon", coinBtn->gameObject(), {0.5f, 0.5f}, {0, 3}, 34, "Sprites/coin");
  LabelNode("Label", coinBtn->gameObject(), {0.5f, 0}, {0.5f, 0}, {0, 1}, {60, 18}, "+1000", 12, kGold);
  VideoBadge(coinBtn->gameObject());
  auto* ballBtn = ButtonNode("看视频", h.rewards, {0, 0.5f}, {0, 0.5f}, {72, 0}, {60, 60}, kChip);
  auto* dot = Icon("icon", ballBtn->gameObject(), {0.5f, 0.5f}, {0, 4}, 22, "");
  dot->GetComponent<qe::Image>()->SetShape(qe::ShapeKind::Circle);
  LabelNode("Label", ballBtn->gameObject(), {0.5f, 0}, {0.5f, 0}, {0, 1}, {60, 18}, "+5", 13, kInk);
  VideoBadge(ballBtn->gameObject());

  // The speed-up floats over the lower right of the board while the balls fly.
  qe::Vec2 fast = RefOf({10.2f, kLauncher.y + 0.4f});
  auto* jiasuBtn = ButtonNode("jiasu", ui, {0, 0}, {0.5f, 0.5f}, fast, {112, 52}, kBlue);
  h.jiasu = jiasuBtn->gameObject();
  h.jiasuImage = Node("jiasuImage", h.jiasu, {0, 0.5f}, {0, 0.5f}, {14, 2}, {30, 30});
  Label(h.jiasuImage, "»", 30);
  LabelNode("Label", h.jiasu, {0, 0.5f}, {0, 0.5f}, {44, 0}, {64, 40}, "加速", 20, kInk, qe::TextAnchor::MiddleLeft);
  h.jiasu->SetActive(false);

  // The ball count beside the launcher.
  qe::Vec2 at = RefOf(kLauncher + qe::Vec2{2.6f, -0.6f});
  auto* count = Node("ballCount", ui, {0, 0}, {0, 0.5f}, {at.x, at.y}, {90, 36});
  auto* cdot = Icon("icon", count, {0, 0.5f}, {9, 0}, 16, "");
  cdot->GetComponent<qe::Image>()->SetShape(qe::ShapeKind::Circle);
  LabelNode("x", count, {0, 0.5f}, {0, 0.5f}, {20, 0}, {16, 30}, "×", 16, kMuted);
  h.balls = LabelNode("count", count, {0, 0.5f}, {0, 0.5f}, {36, 0}, {54, 32}, "3", 22, kInk,
                      qe::TextAnchor::MiddleLeft);

  // The local message banner of the ball reward.
  auto* banner = Node("tipBanner", ui, {0.5f, 0}, {0.5f, 0.5f}, {0, -200}, {420, 52});
  Panel(banner, {0.05f, 0.06f, 0.14f, 0.92f}, 26, true)->raycastTarget = false;
  h.tipText = Label(Full("Text", banner), "", 19);
  h.tip = banner->AddComponent<qe::Animator>();
  h.tip->updateMode = qe::Animator::UpdateMode::Unscaled;
  const float shownY = RefOf({0, kLauncher.y + 6}).y;
  h.tip->OnTrigger("tip", qe::Clip("tip")
                              .Slide({0, shownY - 40}, {0, shownY}, 0.25f, qe::Ease::OutBack)
                              .At(1.8f)
                              .Slide({0, shownY}, {0, -200}, 0.3f, qe::Ease::InCubic));

  // The failure panel: off screen until "pause" is set.
  h.failedPanel = Full("failedPanel", ui);
  auto* frt = h.failedPanel->GetComponent<qe::RectTransform>();
  frt->anchoredPosition = {0, -1200};
  qe::ParkedPanel::Add(h.failedPanel, frt->anchoredPosition);
  Panel(qe::RectTransform::CreateWindowCover("Dim", h.failedPanel), {0.02f, 0.03f, 0.08f, 0.72f}, 0);
  auto* card = Node("Card", h.failedPanel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 20}, {420, 330});
  Panel(card, kCard, 26, true);
  LabelNode("Title", card, {0.5f, 1}, {0.5f, 1}, {0, -34}, {380, 56}, "游戏结束", 38);
  LabelNode("Hint", card, {0.5f, 1}, {0.5f, 1}, {0, -96}, {380, 32}, "方块到底了", 20, kMuted);
  auto* fuhuo = ButtonNode("fuhuo", card, {0.5f, 0}, {0.5f, 0}, {0, 112}, {300, 64}, kGreen);
  LabelNode("Label", fuhuo->gameObject(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {280, 44}, "看视频复活", 24);
  VideoBadge(fuhuo->gameObject());
  h.fuhuo = fuhuo->gameObject();
  auto* restart = ButtonNode("restart", card, {0.5f, 0}, {0.5f, 0}, {0, 30}, {300, 64}, kBlue);
  LabelNode("Label", restart->gameObject(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {280, 44}, "重新开始", 24);
  h.restart = restart->gameObject();
  auto* fani = h.failedPanel->AddComponent<qe::Animator>();
  fani->updateMode = qe::Animator::UpdateMode::Unscaled;  // it shows while time stands still
  fani->OnBool("pause", true, qe::Clip("show").Slide({0, -1200}, {0, 0}, 0.35f, qe::Ease::OutCubic));
  fani->OnBool("pause", false, qe::Clip("hide").SlideTo({0, -1200}, 0.25f, qe::Ease::InCubic));

  MakeTipBubble(ui);
  return h;
}

}  // namespace

void BuildBoardScene(int mode) {
  match::BeginMatch(mode);  // a day's run seeds here; the run's recording starts (match/RunRecord.h)
  ApplyBoardPhysics();

  auto* cam = qe::GameObject::Create("Main Camera");
  auto* bc = cam->AddComponent<BoardCamera>();
  bc->halfHeight = kCameraHalfHeight;
  bc->halfWidth = kCameraHalfHeight * 540.0f / 960.0f;
  bc->centerY = kCameraY;

  BuildWalls();

  auto* pool = qe::GameObject::Create("EnemyPool");
  pool->AddComponent<EnemyPool>();

  auto* balls = qe::GameObject::Create("balls");
  balls->SetTag("balls");
  // Three balls just above the floor beside the launcher, already inside a return zone, so they
  // are home before they touch the floor (a flying ball that lands slowly gets a push).
  for (float x : {-1.2f, 0.0f, 1.2f}) qe::Resources::Instantiate("Item/ball", {x, kFloorY + 0.9f}, balls);

  auto* launcher = BuildLauncher(balls);
  Hud hud = BuildHud();

  auto* level = qe::GameObject::Create("level");
  level->SetTag("level");
  BuildRows(level);
  auto* create = level->AddComponent<LevelCreate>();
  create->score = hud.score;  // the one score label, written by both score displays
  create->Items = {"Item/GetABall", "Item/BigBall"};
  create->ball = "Item/ball";
  create->spawnPos = launcher->Find("paoguan/paokou");
  create->jiasuObj = hud.jiasu;
  auto* move = level->AddComponent<LevelMove>();
  move->failedPanel = hud.failedPanel;
  move->balls = balls;
  move->Aim = launcher;
  move->fuhuoBtn = hud.fuhuo;

  auto* aim = launcher->GetComponent<Aim>();
  aim->levelup = level;
  aim->jiasu = hud.jiasu;
  aim->jiasuImage = hud.jiasuImage;

  auto* burstObj = qe::GameObject::Create("CoinBurst");
  auto* burst = burstObj->AddComponent<CoinBurst>();
  burst->target = hud.coinIcon->GetComponent<qe::RectTransform>();

  auto* gs = hud.rewards->AddComponent<gameState>();
  gs->ball = hud.balls;
  gs->coin = hud.coins;
  gs->allBall = balls;
  gs->aBall = "Item/ball";
  gs->addBallPos = launcher->Find("paoguan/paokou");
  gs->tip = hud.tip;
  gs->tipText = hud.tipText;
  gs->coinBurst = burst;

  // Scene flow (ui/BoardFlow.h): start overlay, pause button and panel, mode marker, game music.
  ui::SceneFlowUi flow = ui::BuildBoardFlowUi(mode, aim, gs);
  boss::BuildBossUi(mode);  // mode 1: the boss banner and music
  online::BuildBoardOnlineUi(hud.rewards->parent());  // the leaderboard button and panel
  // Effect pools, death bombs and (mode 1) the tools (elements/BoardElements.h).
  elements::BuildBoardElements(mode);
  WarmEffectLooks();  // the first explosion of a match loads no picture (ElementTemplates.cpp)
  upgrades::BuildUpgradeUi({mode, aim, gs, level, balls, flow});
  // Skip: just above the speed-up (shooter/TurnSkip.h); the lower left holds the tips and tools.
  shooter::BuildTurnSkip(hud.jiasu->parent(), RefOf({10.2f, kLauncher.y + 0.4f}) + qe::Vec2{0, 66}, move, aim);
  match::BuildRunKeeper(level, move, mode);  // the saved run (match/RunSave.h)
  online::BuildDailyRunSubmit(level, move, mode);  // a day's run goes up to its board at its end
  BuildBoardHud(mode, create);
  // The glyphs of every number label before play, the score's also as its pulse holds it.
  qe::Text::PrepareNumberAtlases();
  hud.score->PrepareAtlases(kScorePulse);

  // Buttons bound by the scene.
  qe::Ref<gameState> state(gs);
  qe::Ref<LevelMove> board(move);
  qe::Ref<LevelCreate> rows(create);
  auto click = [](qe::GameObject* obj) { return &obj->GetComponent<qe::Button>()->onClick; };
  click(hud.rewards->Find("金币奖励"))->AddSceneListener([state] {
    if (auto* g = state.get()) g->btnAudio(), g->addCoin();
  });
  click(hud.rewards->Find("看视频"))->AddSceneListener([state] {
    if (auto* g = state.get()) g->btnAudio(), g->addBall();
  });
  click(hud.jiasu)->AddSceneListener([state, rows] {
    if (auto* g = state.get()) g->btnAudio();
    if (auto* r = rows.get()) r->jiasu();
  });
  click(hud.fuhuo)->AddSceneListener([state, board] {
    if (auto* g = state.get()) g->btnAudio();
    if (auto* b = board.get()) b->GameFuhuo();
  });
  click(hud.restart)->AddSceneListener([state, board] {
    if (auto* g = state.get()) g->btnAudio();
    if (auto* b = board.get()) b->gameRestart();
  });
}

void RegisterBoard() {
  RegisterBoardTemplates();
  auto& world = qe::World::Get();
  world.RegisterScene(kBoardScene, "board", [] { BuildBoardScene(0); });
  world.RegisterScene(kBoardSceneMode1, "board1", [] { BuildBoardScene(1); });
  RegisterBoardDumps();
}

}  // namespace scenes
