#include "scenes/StartScene.h"

#include <string>

#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/Controls.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "ads/StartUpUi.h"
#include "engine/World.h"
#include "match/RunRecord.h"
#include "match/RunSave.h"
#include "l10n/LanguageManager.h"
#include "online/OnlineUi.h"
#include "ui/FlowWidgets.h"
#include "ui/LevelLoader.h"
#include "ui/SceneFlowUi.h"
#include "ui/SceneUtilities.h"
#include "ui/ZhenDong.h"
#include "ui/gamemode.h"
#include "ui/tipManager.h"
#include "ui/yinliang.h"

namespace scenes {

using namespace ui::widgets;

namespace {

// Centre height of the bottom buttons: the banner advert takes the bottom 84 reference pixels
// once a match has been played; the buttons (60 high) keep a clear gap above it and below the
// row of account buttons.
constexpr float kAboveBanner = 84 + 30 + 16;

// Enemy shapes drifting behind the menu, in the tints the board uses for their numbers.
void BuildBackdrop() {
  auto* root = qe::GameObject::Create("Backdrop");
  // The window clears to the board's navy, so the shapes need no backdrop of their own.
  struct Piece {
    const char* sprite;
    qe::Vec2 pos;
    float size, turn;
    qe::Color tint;
  };
  const Piece pieces[] = {
      {"Sprites/triangle", {-3.6f, 6.4f}, 1.6f, 12, {0.62f, 0.86f, 0.25f, 0.30f}},
      {"Sprites/square", {3.4f, 7.2f}, 1.3f, 20, {0.18f, 0.80f, 0.86f, 0.30f}},
      {"Sprites/pentagon", {3.9f, -2.6f}, 1.7f, -8, {0.62f, 0.40f, 0.98f, 0.28f}},
      {"Sprites/circle", {-3.8f, -4.2f}, 1.2f, 0, {0.96f, 0.36f, 0.70f, 0.28f}},
      {"Sprites/square", {-1.2f, -7.6f}, 1.0f, 35, {0.30f, 0.52f, 1.0f, 0.28f}},
      {"Sprites/triangle", {2.2f, -7.9f}, 0.9f, -15, {0.98f, 0.35f, 0.32f, 0.26f}},
  };
  int i = 0;
  for (const Piece& p : pieces) {
    auto* obj = qe::GameObject::Create("Shape" + std::to_string(i++), root);
    obj->SetLocalPosition(p.pos);
    obj->SetLocalRotation(p.turn);
    auto* s = obj->AddComponent<qe::SpriteRenderer>();
    s->SetSprite(p.sprite);
    s->size = {p.size, p.size};
    s->color = p.tint;
    s->sortingOrder = -50;
    if (i % 2 == 0) obj->AddComponent<Rotate>();
  }
}

qe::GameObject* ModeCard(qe::GameObject* canvas, const char* name, float y, qe::Color accent, const char* title,
                         const char* english, const char* line, std::function<void()> onClick) {
  auto* obj = qe::GameObject::Create(name, canvas);
  Place(obj, {0.5f, 0.5f}, {0, y}, {440, 150});
  Panel(obj, kNavyPanel, 28);
  obj->AddComponent<qe::Button>()->onClick.AddSceneListener(std::move(onClick));
  auto* stripe = qe::GameObject::Create("Accent", obj);
  Place(stripe, {0, 0.5f}, {14, 0}, {12, 110}, {0, 0.5f});
  Panel(stripe, accent, 6, false)->raycastTarget = false;
  Label(obj, "Title", title, 36, {0, 1}, {185, -42}, {310, 50}, kInk, true)->alignment = qe::TextAnchor::MiddleLeft;
  Label(obj, "English", english, 20, {0, 1}, {185, -80}, {310, 30}, accent, true)->alignment =
      qe::TextAnchor::MiddleLeft;
  Label(obj, "Line", line, 20, {0, 1}, {185, -114}, {310, 30}, kInkSoft)->alignment = qe::TextAnchor::MiddleLeft;
  auto* play = qe::GameObject::Create("Play", obj);
  Place(play, {1, 0.5f}, {-50, 0}, {64, 64});
  Panel(play, accent, 32, false)->raycastTarget = false;
  Label(play, "Label", "▶", 26, {0.5f, 0.5f}, {2, 0}, {64, 64}, kInk, true);
  return obj;
}

void BuildSettingsPanel(qe::GameObject* canvas) {
  auto* root = Full("SettingsPanel", canvas);
  root->GetComponent<qe::RectTransform>()->anchoredPosition = {0, -2400};
  qe::ParkedPanel::Add(root, {0, -2400});
  Full("Dim", root)->AddComponent<qe::Image>()->color = kDim;
  auto* card = qe::GameObject::Create("Card", root);
  Place(card, {0.5f, 0.5f}, {0, 0}, {440, 500});
  Panel(card, kNavyPanel, 28);
  Label(card, "Title", "设置", 34, {0.5f, 1}, {0, -56}, {380, 56}, kInk, true);
  auto row = [card](const char* name, const char* caption, float y) {
    auto* r = qe::GameObject::Create(name, card);
    Place(r, {0.5f, 1}, {0, y}, {400, 64});
    Label(r, "Caption", caption, 24, {0, 0.5f}, {50, 0}, {100, 48}, kInkSoft, true)->alignment =
        qe::TextAnchor::MiddleLeft;
    return r;
  };
  auto* sound = row("Sound", "音效", -140);
  auto* sw = MakeSoundSwitch(sound, {1, 0.5f}, {-66, 0});
  auto* vol = row("Volume", "音量", -220);
  MakeVolumeSlider(vol, sw->GetComponent<yinliang>(), {1, 0.5f}, {-160, 0});
  auto* vib = row("Vibration", "震动", -300);
  MakeVibrationSwitch(vib, {1, 0.5f}, {-66, 0});

  auto* ani = root->AddComponent<qe::Animator>();
  ani->updateMode = qe::Animator::UpdateMode::Unscaled;
  ani->OnBool("pause", true,
              qe::Clip("show")
                  .Slide({0, -2400}, {0, 0}, 0.001f, qe::Ease::Linear)
                  .At(0).Target("Dim").Fade(0, 1, 0.2f)
                  .At(0).Target("Card").Slide({0, -1100}, {0, 0}, 0.35f, qe::Ease::OutBack));
  ani->OnBool("pause", false,
              qe::Clip("hide")
                  .Target("Card").SlideTo({0, -1100}, 0.25f, qe::Ease::InCubic)
                  .At(0).Target("Dim").FadeTo(0, 0.25f)
                  .Then().Target("").SlideTo({0, -2400}, 0.001f, qe::Ease::Linear));
  qe::Ref<qe::Animator> a(ani);
  PillButton(card, "Close", "完成", kGreen, {0.5f, 0}, {0, 64}, {260, 72},
             [a] {
               if (auto* p = a.get()) p->SetBool("pause", false);
             },
             26);
  PillButton(canvas, "Settings", "设置", kSlate, {0.5f, 0}, {-110, kAboveBanner}, {190, 60},
             [a] {
               if (auto* p = a.get()) p->SetBool("pause", true);
             },
             26);
}

}  // namespace

void BuildStartScene() {
  // Whatever held the game before (a pause, the failure panel) is over here.
  qe::Time::timeScale = 1.2f;
  qe::Camera::position = {0, 0};
  qe::Camera::size = 9.6f;
  // Reads the texts once and shows the labels below in the chosen or the device's language.
  LanguageManager::Instance()->Init();

  BuildBackdrop();

  auto* canvasObj = qe::GameObject::Create("canvas");
  canvasObj->SetTag("canvas");
  canvasObj->AddComponent<qe::Canvas>();
  canvasObj->AddComponent<qe::RectTransform>()->Stretch();

  Label(canvasObj, "Title", "Quillo", 110, {0.5f, 1}, {0, -200}, {480, 140}, kInk, true);
  Label(canvasObj, "Tagline", "一款不一样的解压休闲小游戏", 24, {0.5f, 1}, {0, -285}, {480, 40}, kInkSoft);

  auto* loader = canvasObj->AddComponent<LevelLoader>();
  qe::Ref<LevelLoader> l(loader);
  ModeCard(canvasObj, "Mode0", 40, kCyan, "经典模式", "CLASSIC", "一指弹射，清空数字方块", [l] {
    if (auto* p = l.get()) p->startGameMode0();
  });
  ModeCard(canvasObj, "Mode1", -140, kViolet, "升级模式", "UPGRADES · BOSS", "升级卡牌、元素小球与首领", [l] {
    if (auto* p = l.get()) p->startGameMode1();
  });

  match::BuildContinueButtons(canvasObj, [l](int mode) {  // "继续" for saved runs (match/RunSave.h)
    if (auto* p = l.get()) mode == 0 ? p->startGameMode0() : p->startGameMode1();
  });
  match::BuildDailyButtons(canvasObj, [l](int mode) {  // "今日挑战": the day's run (match/RunRecord.h)
    if (auto* p = l.get()) mode == 0 ? p->startGameMode0() : p->startGameMode1();
  });
  BuildSettingsPanel(canvasObj);
  PillButton(canvasObj, "Share", "分享", kSlate, {0.5f, 0}, {110, kAboveBanner}, {190, 60},
             [] { ui::OpenShareSheet(kShareText, ui::ShareLink()); }, 26);
  // The settings panel above the buttons that open it.
  canvasObj->Find("SettingsPanel")->SetSiblingIndex(static_cast<int>(canvasObj->childCount()) - 1);
  // Agreement, permissions, the ad start and the language buttons.
  ads::BuildStartUp(canvasObj);
  online::BuildStartOnlineUi(canvasObj);  // account, leaderboard, more games
  if (!tipManager::qaq.get()) MakeTipBubble(canvasObj);  // what became of a share

  // Last: the loading screen covers everything while a board loads.
  loader->ani = ui::BuildLoadingScreen(canvasObj, loader);
}

}  // namespace scenes
