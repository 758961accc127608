#include "ui/SceneFlowUi.h"

#include "engine/Animator.h"
#include "engine/Audio.h"
#include "engine/Controls.h"
#include "engine/Log.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "skins/SkinPanel.h"
#include "ui/AudioManager.h"
#include "ui/FlowWidgets.h"
#include "ui/LevelLoader.h"
#include "ui/Pause.h"
#include "ui/ZhenDong.h"
#include "ui/gamemode.h"
#include "ui/startPanel.h"
#include "ui/yinliang.h"

namespace ui {

using namespace widgets;

namespace {

constexpr qe::Vec2 kOffscreen{0, -2400};  // below any canvas: hidden screens take no presses
constexpr qe::Vec2 kCardHidden{0, -1100};

// A full-screen dim layer and a centred card; the root slides on and off as a whole.
struct Modal {
  qe::GameObject* root;
  qe::GameObject* card;
};

Modal MakeModal(qe::GameObject* parent, const std::string& name, qe::Vec2 cardSize) {
  auto* root = Full(name, parent);
  auto* dim = Full("Dim", root);
  dim->AddComponent<qe::Image>()->color = kDim;  // takes every press while shown
  auto* card = qe::GameObject::Create("Card", root);
  Place(card, {0.5f, 0.5f}, {0, 0}, cardSize);
  Panel(card, kNavyPanel, 28);
  return {root, card};
}

// Bool "pause" slides the modal in (the card with a small overshoot) and out again. The clips
// run in real time so they move while the game is held.
qe::Animator* ModalAnimator(qe::GameObject* root, std::function<void()> whenShown = {}) {
  root->GetComponent<qe::RectTransform>()->anchoredPosition = kOffscreen;
  qe::ParkedPanel::Add(root, kOffscreen);
  auto* ani = root->AddComponent<qe::Animator>();
  ani->updateMode = qe::Animator::UpdateMode::Unscaled;
  auto show = qe::Clip("show")
                  .Slide(kOffscreen, {0, 0}, 0.001f, qe::Ease::Linear)
                  .At(0).Target("Dim").Fade(0, 1, 0.2f)
                  .At(0).Target("Card").Slide(kCardHidden, {0, 0}, 0.35f, qe::Ease::OutBack);
  if (whenShown) show.Event(0.35f, std::move(whenShown));
  ani->OnBool("pause", true, show);
  ani->OnBool("pause", false,
              qe::Clip("hide")
                  .Target("Card").SlideTo(kCardHidden, 0.25f, qe::Ease::InCubic)
                  .At(0).Target("Dim").FadeTo(0, 0.25f)
                  .Then().Target("").SlideTo(kOffscreen, 0.001f, qe::Ease::Linear));
  return ani;
}

qe::GameObject* SettingRow(qe::GameObject* card, const std::string& name, const std::string& caption, float y) {
  auto* row = qe::GameObject::Create(name, card);
  Place(row, {0.5f, 1}, {0, y}, {380, 64});
  Label(row, "Caption", caption, 24, {0, 0.5f}, {70, 0}, {140, 48}, kInkSoft, true)->alignment =
      qe::TextAnchor::MiddleLeft;
  return row;
}

}  // namespace

void BackToStart() {
  AudioManager::Instance()->StopMusic();
  qe::World::Get().LoadScene(kStartSceneIndex);
}

SceneFlowUi BuildSceneFlowUi(qe::GameObject* canvas, int mode, MatchLink linkIn) {
  // Fields are set before the components wake, whether or not the caller holds a scope.
  qe::BuildScope scope;
  SceneFlowUi out;
  if (!canvas) {
    qe::Log::Error("BuildSceneFlowUi: no canvas; the board gets no start overlay or pause");
    return out;
  }
  if (mode != 0 && mode != 1) {
    qe::Log::Warn("BuildSceneFlowUi: unknown mode " + std::to_string(mode) + "; building the mode-0 board's");
    mode = 0;
  }
  auto link = std::make_shared<const MatchLink>(std::move(linkIn));

  // Mode marker and music -------------------------------------------------------------------
  out.marker = qe::GameObject::Create("GameMode");
  if (mode == 1)
    out.marker->AddComponent<gamemode1>();
  else
    out.marker->AddComponent<gamemode0>();
  auto* musicObj = qe::GameObject::Create("GameMusic");
  out.music = musicObj->AddComponent<qe::AudioSource>();
  out.music->clip = qe::AudioClip::Load("Audios/bgm_game");
  out.music->loop = true;
  out.music->music = true;

  auto share = [] {
    if (auto* g = gamemode1::Insance.get())
      g->Share();
    else
      OpenShareSheet(kShareText, ShareLink());
  };

  // Pause button and panel --------------------------------------------------------------------
  auto* pauseObj = qe::GameObject::Create("PauseButton", canvas);
  Place(pauseObj, {0, 1}, {44, -44}, {64, 64});
  Panel(pauseObj, {0.17f, 0.21f, 0.36f, 1}, 32, false);  // opaque: a see-through disc shows its seams
  auto* pauseBtn = pauseObj->AddComponent<qe::Button>();
  Label(pauseObj, "Label", "II", 28, {0.5f, 0.5f}, {0, 0}, {64, 64}, kInk, true);

  Modal pm = MakeModal(canvas, "PausePanel", {440, 560});
  out.pausePanel = pm.root;
  // A tap on the pause button shows the panel while the game runs; once it has slid in the
  // game is held, so nothing moves behind it.
  auto* pauseAni = ModalAnimator(pm.root, [] { qe::Time::timeScale = 0; });
  pauseAni->OnTrigger("pause_", qe::Clip("pop").Layer(1).Target("Card").Pulse(1.04f, 0.25f));
  Label(pm.card, "Title", "暂停", 40, {0.5f, 1}, {0, -60}, {360, 60}, kInk, true);
  auto* resume = PillButton(pm.card, "Resume", "继续游戏", kGreen, {0.5f, 1}, {0, -150}, {320, 76}, {}, 28);
  auto* soundRow = SettingRow(pm.card, "Sound", "音效", -250);
  MakeSoundSwitch(soundRow, {1, 0.5f}, {-70, 0});
  auto* vibRow = SettingRow(pm.card, "Vibration", "震动", -330);
  MakeVibrationSwitch(vibRow, {1, 0.5f}, {-70, 0});
  PillButton(pm.card, "Home", "返回首页", kSlate, {0.5f, 0}, {0, 70}, {320, 72},
             [mode] {
               if (mode == 1)
                 if (auto* g = gamemode1::Insance.get()) {
                   AudioManager::Instance()->StopMusic();
                   g->Game1Restart();
                   return;
                 }
               BackToStart();
             },
             26);

  auto* pause = pauseObj->AddComponent<Pause>();
  pause->PausePanel = pm.root;
  pause->pauseAni = pauseAni;
  pause->stopBtn = resume;
  pause->link = link;
  qe::Ref<Pause> pauseRef(pause);
  pauseBtn->onClick.AddSceneListener([pauseRef] {
    if (auto* p = pauseRef.get()) p->OnMouseDown();
  });
  out.pause = pause;

  // Start overlay and the skin panel it opens -----------------------------------------------------
  auto* startObj = Full("startPanel", canvas);
  startObj->AddComponent<qe::Image>()->color = kDim;  // the board waits behind it
  auto* card = qe::GameObject::Create("Card", startObj);
  Place(card, {0.5f, 0.5f}, {0, 20}, {460, 560});
  Panel(card, kNavyPanel, 32);
  Label(card, "Title", "Quillo", 76, {0.5f, 1}, {0, -90}, {420, 100}, kInk, true);
  Label(card, "Mode", mode == 1 ? "升级模式" : "经典模式", 30, {0.5f, 1}, {0, -175},
        {420, 48}, mode == 1 ? kViolet : kCyan, true);
  Label(card, "Hint", "拖动瞄准，松手发射", 22, {0.5f, 1}, {0, -250}, {400, 80},
        kInkSoft);
  auto* sp = startObj->AddComponent<startPanel>();
  qe::Ref<startPanel> spRef(sp);
  PillButton(card, "Start", "开始游戏", kGreen, {0.5f, 0}, {0, 190}, {340, 88},
             [spRef] {
               if (auto* s = spRef.get()) s->closeThis();
             },
             32);
  PillButton(card, "Skins", "皮肤", kSlate, {0.5f, 0}, {-90, 86}, {160, 64},
             [spRef] {
               if (auto* s = spRef.get()) s->openChangePanel();
             },
             24);
  auto* shareBtn = PillButton(card, "Share", "分享", kSlate, {0.5f, 0}, {90, 86}, {160, 64}, share, 24);

  Modal cm = MakeModal(canvas, "changePanel", {480, 720});
  auto* changeAni = ModalAnimator(cm.root);
  skins::BuildSkinPanel(cm.card, mode, [spRef] {
    if (auto* s = spRef.get()) s->closeChangePanel();
  });

  sp->startpanel = startObj;
  sp->changePanel = cm.root;
  sp->changeAni = changeAni;
  sp->gameAudio = out.music;
  sp->shareBtn1 = shareBtn->gameObject();
  sp->link = link;
  out.start = sp;

  // The pause panel above the start overlay: the back key may pause before the start.
  pm.root->SetSiblingIndex(static_cast<int>(canvas->childCount()) - 1);
  return out;
}

qe::Animator* BuildLoadingScreen(qe::GameObject* canvas, LevelLoader* loader, Loading** loading) {
  auto* root = Full("LoadingScreen", canvas);
  root->GetComponent<qe::RectTransform>()->anchoredPosition = kOffscreen;
  qe::ParkedPanel::Add(root, kOffscreen);
  root->AddComponent<qe::Image>()->color = kNavy;
  Label(root, "Title", "Quillo", 64, {0.5f, 0.5f}, {0, 120}, {420, 90}, kInk, true);
  Label(root, "Caption", "加载中…", 24, {0.5f, 0.5f}, {0, 30}, {420, 40}, kInkSoft);
  auto* track = qe::GameObject::Create("Track", root);
  Place(track, {0.5f, 0.5f}, {0, -30}, {360, 18});
  Panel(track, kSlate, 9, false)->raycastTarget = false;
  auto* fillObj = qe::GameObject::Create("Fill", track);
  fillObj->AddComponent<qe::RectTransform>()->Stretch();
  auto* fill = Panel(fillObj, kCyan, 9, false);
  fill->raycastTarget = false;
  fill->fillAmount = 0;
  auto* pct = Label(root, "Percent", "0%", 20, {0.5f, 0.5f}, {0, -70}, {200, 32}, kInkSoft);

  auto* bar = root->AddComponent<LoadingBar>();
  bar->loader = loader;
  bar->fill = fill;
  bar->percent = pct;
  // The loading screen's own loader for the mode-1 board; it starts when shown.
  auto* loadingObj = qe::GameObject::Create("Loading", root);
  loadingObj->SetActive(false);
  auto* l = loadingObj->AddComponent<Loading>();
  bar->loading = l;
  if (loading) *loading = l;

  auto* ani = root->AddComponent<qe::Animator>();
  ani->updateMode = qe::Animator::UpdateMode::Unscaled;
  // The load takes a few frames: the screen is there at once, without a fade over the menu.
  ani->OnTrigger("start", qe::Clip("start").Slide(kOffscreen, {0, 0}, 0.001f, qe::Ease::Linear));
  return ani;
}

}  // namespace ui
