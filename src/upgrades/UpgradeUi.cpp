/*
 * Builds the upgrade objects of a board in code and wires them together. Small builders make one
 * piece each, and BuildUpgradeUi places the pieces and hands their pointers to Lvlup, lvlupPanel
 * and LvlDataManager, which do the work at run time. The card panel is driven by its animator's
 * "walk" flag: sliding in calls RandomLvl at the first moment, and sliding out calls resume at the
 * end. Button callbacks that use a panel hold qe::Ref handles and check them first. The level rows
 * and the tools must exist before BuildUpgradeUi runs, because it looks them up once.
 */
#include "upgrades/UpgradeUi.h"

#include <string>

#include "ads/ADManager.h"
#include "engine/Animator.h"
#include "engine/Audio.h"
#include "engine/Controls.h"
#include "engine/Log.h"
#include "engine/Particles.h"
#include "engine/Physics.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "l10n/Z_Text.h"
#include "match/GameState.h"
#include "elements/Tools.h"
#include "shooter/Aim.h"
#include "shooter/Items.h"
#include "ui/DataPanel.h"
#include "ui/FlowWidgets.h"
#include "ui/LittleTip.h"
#include "ui/LittleTipPanel.h"
#include "ui/UiKit.h"
#include "ui/startPanel.h"
#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"
#include "upgrades/lvlupPanel.h"

namespace upgrades {

using namespace ui::widgets;

namespace {

constexpr qe::Color kGold{1.0f, 0.80f, 0.28f, 1};
constexpr qe::Color kCardFace{0.14f, 0.18f, 0.34f, 1};
constexpr qe::Color kRare{0.98f, 0.62f, 0.12f, 1};
// Used for the first placement, the parked position and both slide clips, so the panel's resting
// place and the ends of its slides agree.
constexpr qe::Vec2 kPanelHidden{720, 0};  // off the right edge: "walk" slides it in
constexpr int kPips = 55;

qe::Text* Caption(qe::GameObject* obj, const std::string& text, float size, qe::Color color, bool bold,
                  qe::TextAnchor align) {
  qe::Text* t = uikit::Label(obj, text, size, bold);
  t->color = color;
  t->alignment = align;
  return t;
}

// One statistics line: the kind's name on the left (the root's caption), its value on the right.
qe::GameObject* MakeStatLine(qe::GameObject* parent) {
  auto* line = qe::GameObject::Create("line", parent);
  Place(line, {0.5f, 1}, {0, 0}, {400, 34});
  auto* caption = Caption(line, "", 18, kGold, true, qe::TextAnchor::MiddleLeft);
  caption->wrap = false;
  auto* value = qe::GameObject::Create("value", line);
  auto* rt = value->AddComponent<qe::RectTransform>();
  rt->Stretch();
  rt->sizeDelta = {-130, 0};
  rt->anchoredPosition = {65, 0};
  auto* t = Caption(value, "", 16, kInk, false, qe::TextAnchor::MiddleLeft);
  t->richText = false;
  t->bestFit = true;
  t->minFontSize = 11;
  return line;
}

struct CardSlot {
  qe::Button* button;
  qe::Text* title;
};

// A card: [0] title (its child: the description), [1] icon (its children: a frame, the rare marker).
CardSlot MakeCard(qe::GameObject* panel, int k, float y) {
  auto* card = qe::GameObject::Create("Card" + std::to_string(k), panel);
  Place(card, {0.5f, 0.5f}, {0, y}, {480, 168});
  Panel(card, kCardFace, 22);
  auto* button = card->AddComponent<qe::Button>();

  // Creation order matters here: lvlupPanel finds the icon as child 1 of the card and the
  // description as child 0 of the title, so a new object belongs after these.
  auto* titleObj = qe::GameObject::Create("Title", card);
  Place(titleObj, {0, 1}, {164, -20}, {296, 40}, {0, 1});
  auto* title = Caption(titleObj, "", 28, kInk, true, qe::TextAnchor::MiddleLeft);
  title->wrap = false;
  title->bestFit = true;
  auto* descObj = qe::GameObject::Create("Desc", titleObj);
  Place(descObj, {0, 0}, {0, -4}, {296, 100}, {0, 1});
  auto* desc = Caption(descObj, "", 17, kInkSoft, false, qe::TextAnchor::UpperLeft);
  desc->wrap = true;
  desc->bestFit = true;
  desc->minFontSize = 12;

  auto* iconObj = qe::GameObject::Create("Icon", card);
  Place(iconObj, {0, 0.5f}, {82, 0}, {128, 128});
  auto* icon = iconObj->AddComponent<qe::Image>();
  icon->preserveAspect = true;
  icon->raycastTarget = false;
  // The frame draws nothing itself but takes index 0 under the icon, which puts the marker at
  // index 1, where SetRareMarkers looks for it.
  auto* frame = qe::GameObject::Create("Frame", iconObj);
  frame->AddComponent<qe::RectTransform>()->Stretch();
  auto* marker = qe::GameObject::Create("Rare", iconObj);
  Place(marker, {0.5f, 0}, {0, 2}, {84, 26});
  Panel(marker, kRare, 13, false)->raycastTarget = false;
  Label(marker, "Text", "稀有", 15, {0.5f, 0.5f}, {0, 0}, {84, 26}, kInk, true);
  // Hidden until SetRareMarkers turns it on for a rare offer; the same three cards serve both
  // kinds.
  marker->SetActive(false);
  return {button, title};
}

// A pill button whose listener the scene binds, with a caption and an optional price or badge.
qe::GameObject* ActionButton(qe::GameObject* parent, const char* name, const char* caption, qe::Color color,
                             qe::Vec2 pos, std::function<void()> onClick) {
  auto* b = PillButton(parent, name, caption, color, {0.5f, 0.5f}, pos, {260, 72}, std::move(onClick), 26);
  return b->gameObject();
}

void VideoBadge(qe::GameObject* button) {
  auto* badge = qe::GameObject::Create("badge", button);
  Place(badge, {1, 1}, {-8, -6}, {40, 20});
  Panel(badge, {0.98f, 0.36f, 0.36f, 1}, 10, false)->raycastTarget = false;
  Label(badge, "Label", "视频", 12, {0.5f, 0.5f}, {0, 0}, {40, 20}, kInk, true);
}

qe::GameObject* MakeBurst(qe::Vec2 at) {
  auto* obj = qe::GameObject::Create("lvlupPar");
  obj->SetPosition(at);
  auto* ps = obj->AddComponent<qe::ParticleSystem>();
  ps->looping = true;
  ps->duration = 1;
  ps->rateOverTime = 40;
  ps->bursts = {{0.0f, 24}};
  ps->startLifetime = {0.6f, 1.1f};
  ps->startSpeed = {3, 7};
  ps->startSize = {0.25f, 0.5f};
  ps->startColor = {{1.0f, 0.85f, 0.3f, 1}, {1.0f, 0.55f, 0.9f, 1}};
  ps->gravity = {0, 2};
  ps->radius = 1.2f;
  ps->arc = 140;
  ps->direction = 90;
  // The rate can keep 40 x 1.1 = 44 particles alive, and two bursts of 24 can overlap where one
  // loop meets the next, 92 in sum, so the cap of 96 does not cut the effect.
  ps->maxParticles = 96;
  ps->sortingOrder = 40;
  ps->Reserve();  // it first plays in the middle of a match, when a draw comes due
  obj->SetActive(false);
  return obj;
}

// The portal: an entrance low on the left and an exit high on the right. Its animator's "big"
// opens it; only an open portal takes balls.
class PortalGate : public qe::Component {
 public:
  qe::Animator* ani = nullptr;
  qe::Collider2D* entrance = nullptr;
  // Follows the animator flag by polling, so whoever sets "big" needs to know nothing of the
  // collider. The first update also corrects whatever state the collider began in.
  void Update() override {
    const bool open = ani && ani->GetBool("big");
    if (entrance && entrance->enabled() != open) entrance->SetEnabled(open);
  }
};

// One end of the portal. Ring and core hang under "art", which the clips scale and turn by path,
// so a collider added to the end itself keeps its size while the picture shrinks; the core sorts
// at 5, behind the ring at 6.
qe::GameObject* PortalEnd(const char* name, qe::GameObject* parent, qe::Vec2 at, qe::Color color) {
  auto* end = qe::GameObject::Create(name, parent);
  end->SetPosition(at);
  auto* art = qe::GameObject::Create("art", end);
  auto* ring = art->AddComponent<qe::SpriteRenderer>();
  ring->SetSprite("Sprites/ring");
  ring->size = {2.6f, 2.6f};
  ring->color = color;
  ring->sortingOrder = 6;
  auto* core = qe::GameObject::Create("core", art);
  auto* disc = core->AddComponent<qe::SpriteRenderer>();
  disc->SetShape(qe::ShapeKind::Circle);
  disc->size = {1.7f, 1.7f};
  disc->color = {0.05f, 0.02f, 0.12f, 0.9f};
  disc->sortingOrder = 5;
  return end;
}

qe::GameObject* MakePortal(qe::Animator** aniOut) {
  auto* root = qe::GameObject::Create("portal");
  auto* entrance = PortalEnd("entrance", root, {-12.9f, -18.9f}, {0.70f, 0.40f, 1.0f, 1});
  auto* col = entrance->AddComponent<qe::CircleCollider2D>();
  col->SetRadius(1.1f);
  // A trigger reports the ball without making it bounce. The exit gets neither a collider nor a
  // Portal component, so it serves as the destination alone.
  col->SetTrigger(true);
  auto* exit = PortalEnd("exit", root, {13.7f, 13.6f}, {0.40f, 0.85f, 1.0f, 1});
  entrance->AddComponent<Portal>()->portal_b = exit;
  auto* ani = root->AddComponent<qe::Animator>();
  // Both ends grow together because At(0) starts the second scale at the clip's beginning; after
  // those 0.3 s the entrance art turns once every 2 s. Targets are paths below the root, so
  // renaming an end or its art would break them.
  ani->OnBool("big", true,
              qe::Clip("open").Target("entrance/art").Scale(0.35f, 1, 0.3f, qe::Ease::OutBack)
                  .At(0).Target("exit/art").Scale(0.35f, 1, 0.3f, qe::Ease::OutBack)
                  .Then().Target("entrance/art").Rotate(0, 360, 2.0f, qe::Ease::Linear).Loop());
  ani->OnBool("big", false,
              qe::Clip("close").Target("entrance/art").ScaleTo(0.35f, 0.25f)
                  .At(0).Target("exit/art").ScaleTo(0.35f, 0.25f));
  auto* gate = root->AddComponent<PortalGate>();
  gate->ani = ani;
  gate->entrance = col;
  // Shut until the first launch after the card.
  entrance->Find("art")->SetLocalScale({0.35f, 0.35f});
  exit->Find("art")->SetLocalScale({0.35f, 0.35f});
  root->SetActive(false);
  *aniOut = ani;
  return root;
}

// The progress pips over the top wall and the match level at their left.
void BuildProgress(qe::GameObject* ui, Lvlup* up) {
  auto* bar = qe::GameObject::Create("lvlProgress", ui);
  Place(bar, {0.5f, 1}, {0, -73}, {520, 22});
  auto* chip = qe::GameObject::Create("lvlChip", bar);
  Place(chip, {0, 0.5f}, {34, 0}, {68, 22});
  Panel(chip, {0.10f, 0.12f, 0.26f, 1}, 11, false)->raycastTarget = false;
  up->lvlCount = Label(chip, "lvlCount", "000", 15, {0.5f, 0.5f}, {0, 0}, {68, 22}, kGold, true);
  auto* track = qe::GameObject::Create("track", bar);
  Place(track, {0, 0.5f}, {76, 0}, {440, 12}, {0, 0.5f});
  Panel(track, {0.08f, 0.10f, 0.22f, 1}, 6, false)->raycastTarget = false;
  auto* content = qe::GameObject::Create("content", track);
  content->AddComponent<qe::RectTransform>()->Stretch();
  // The track's 440 units give 8 to each of the 55 pips: pip 0 is centred at 4 and pip 54 at 436,
  // each 6.5 wide, which leaves a gap of 1.5.
  const float step = 440.0f / kPips;
  for (int i = 0; i < kPips; ++i) {
    auto* pip = qe::GameObject::Create(std::to_string(i), content);
    Place(pip, {0, 0.5f}, {step * i + step / 2, 0}, {step - 1.5f, 8});
    auto* img = pip->AddComponent<qe::Image>();
    // Every eleventh pip is pink: indexes 10, 21, 32, 43 and 54, so the row reads as five groups
    // and ends on a pink one.
    img->color = i % 11 == 10 ? qe::Color{1.0f, 0.62f, 0.9f, 1} : kGold;
    img->cornerRadius = 2;
    img->raycastTarget = false;
    pip->SetActive(false);
  }
  up->content = content;
}

}  // namespace

void RegisterUpgradeTemplates() {
  qe::Resources::RegisterTemplate(kStatLinePath, MakeStatLine);
  RegisterUpgradeDump();
}

void BuildUpgradeUi(const BoardLinks& b) {
  qe::BuildScope scope;
  if (!b.state || !b.aim) {
    qe::Log::Error("BuildUpgradeUi: the board has no match state or launcher; no upgrades");
    return;
  }
  // The board UI column holds the top bar, which holds the match state.
  qe::GameObject* ui = b.state->gameObject()->parent() ? b.state->gameObject()->parent()->parent() : nullptr;
  if (!ui) return;
  Aim* aim = b.aim;

  // Statistics, hints: both boards ----------------------------------------------------------------
  qe::GameObject* dataPanel = MakeDataPanel(ui);
  auto* stats = qe::GameObject::Create("LvlDataManager")->AddComponent<LvlDataManager>();
  stats->datapos = dataPanel->GetComponent<DataPanel>()->content;
  qe::GameObject* hintPanel = MakeLittleTipPanel(ui);
  // Listeners capture these handles instead of raw pointers and test get() on use, so a tap does
  // nothing once the panel is gone.
  qe::Ref<DataPanel> dp(dataPanel->GetComponent<DataPanel>());
  qe::Ref<LittleTipPanel> hp(hintPanel->GetComponent<LittleTipPanel>());
  // Two small buttons on the right of the bottom row's band (it stays empty while the match
  // lives; the tools take its left), and the launcher itself, open the panels (Tab too).
  auto* corner = qe::GameObject::Create("InfoButtons", ui);
  Place(corner, {1, 0}, {-110, 208}, {200, 52});
  PillButton(corner, "属性", "属性", kSlate, {0, 0.5f}, {44, 0}, {88, 48},
             [dp] {
               if (auto* d = dp.get()) d->shown() ? d->close() : d->Open();
             },
             20);
  PillButton(corner, "贴士", "贴士", kSlate, {0, 0.5f}, {144, 0}, {88, 48},
             [hp] {
               if (auto* h = hp.get()) h->Open();
             },
             20);
  auto* launcherTap = qe::GameObject::Create("launcherTap", ui);
  Place(launcherTap, {0.5f, 0}, {0, 128}, {56, 56});
  auto* tapArea = launcherTap->AddComponent<qe::Image>();
  // Fully transparent: the image is there to give the button an area that can be hit.
  tapArea->color = {0, 0, 0, 0};
  launcherTap->AddComponent<qe::Button>()->onClick.AddSceneListener([dp] {
    if (auto* d = dp.get()) d->Open();
  });

  if (b.mode != 1) {
    // The rotating hint waits under the start card, where the player reads before playing.
    if (b.flow.start) {
      qe::GameObject* hint = MakeLittleTip(b.flow.start->gameObject());
      Place(hint, {0.5f, 0}, {0, 150}, {480, 64});
    }
    // Later siblings draw over earlier ones. Moving the data panel last and then the hint panel
    // puts both above the rest, with the hints on top.
    dataPanel->SetSiblingIndex(static_cast<int>(ui->childCount()) - 1);
    hintPanel->SetSiblingIndex(static_cast<int>(ui->childCount()) - 1);
    return;
  }

  // Mode 1 -------------------------------------------------------------------------------------------
  auto* lvObj = qe::GameObject::Create("Lvlup");
  auto* sound = lvObj->AddComponent<qe::AudioSource>();
  sound->clip = qe::AudioClip::Load("Audios/lvlup");
  auto* up = lvObj->AddComponent<Lvlup>();
  up->aim = aim->gameObject();
  BuildProgress(ui, up);
  up->lvlupPar = MakeBurst(aim->gameObject()->position() + qe::Vec2{0, 1.5f});
  qe::Animator* portalAni = nullptr;
  // The portal's parts are split: the panel gets the object, to activate it, and Lvlup gets the
  // animator, whose "big" flag opens and closes the gate.
  qe::GameObject* portal = MakePortal(&portalAni);
  up->portalAni = portalAni;

  // The card panel.
  auto* root = qe::GameObject::Create("lvlupPanel", ui);
  Place(root, {0.5f, 0.5f}, kPanelHidden, {540, 960});
  qe::ParkedPanel::Add(root, kPanelHidden);
  // Made before the cards and so behind them: a tap on a card reaches the card, and one beside it
  // reaches the dimmer.
  auto* dim = qe::RectTransform::CreateWindowCover("Dim", root);
  dim->AddComponent<qe::Image>()->color = {0.02f, 0.03f, 0.10f, 0.86f};
  Label(root, "Title", "选择一张卡牌", 36, {0.5f, 1}, {0, -104}, {460, 52}, kInk, true);
  auto* panel = root->AddComponent<lvlupPanel>();
  // Cards are 168 high and their centres 184 apart, so 16 units stay free between neighbours.
  const float ys[3] = {196, 12, -172};
  for (int k = 0; k < 3; ++k) {
    CardSlot s = MakeCard(root, k, ys[k]);
    panel->button[k] = s.button;
    panel->texts[k] = s.title;
  }
  qe::Ref<lvlupPanel> self(panel);
  auto* refresh = ActionButton(root, "shuaxinBtn", "", kGreen, {0, -300}, [self] {
    if (auto* p = self.get()) p->CoinShuaXin();
  });
  // "刷新" with the coin price beside it.
  if (auto* t = refresh->Find("Label")) t->SetActive(false);
  Label(refresh, "Caption", "刷新", 26, {0.5f, 0.5f}, {-42, 0}, {100, 56}, kInk, true);
  auto* coin = qe::GameObject::Create("coin", refresh);
  Place(coin, {0.5f, 0.5f}, {26, 0}, {30, 30});
  auto* coinImg = coin->AddComponent<qe::Image>();
  coinImg->SetSprite("Sprites/coin");
  coinImg->raycastTarget = false;
  panel->needCoinText = Label(refresh, "needCoin", "10", 24, {0.5f, 0.5f}, {74, 0}, {70, 56}, kGold, true);
  panel->needCoinText->alignment = qe::TextAnchor::MiddleLeft;
  panel->shuaxinBtn = refresh;
  // Lies at the same spot as the refresh button; RandomLvl and RareLvlGet switch the two so that
  // the one fitting the offer is visible.
  auto* rareRedraw = ActionButton(root, "shuaxinRareBtn", "换一批", kViolet, {0, -300}, [self] {
    if (auto* p = self.get()) p->ShuaXinRareLvl();
  });
  VideoBadge(rareRedraw);
  rareRedraw->SetActive(false);
  panel->shuaxinRareBtn = rareRedraw;
  qe::GameObject* hint = MakeLittleTip(root);
  Place(hint, {0.5f, 0.5f}, {0, -366}, {480, 52});  // between the redraw button and the banner advert

  auto* ani = root->AddComponent<qe::Animator>();
  // Unscaled time keeps the slides at their set length when timeScale differs from 1, as it does
  // after the rare start button sets 1.2.
  ani->updateMode = qe::Animator::UpdateMode::Unscaled;
  // The event at 0 fills the regular cards as the slide begins, so they come into view already
  // dealt. Rare cards were filled before "walk" was set, and RandomLvl then leaves them as they
  // are.
  ani->OnBool("walk", true,
              qe::Clip("in").Slide(kPanelHidden, {0, 0}, 0.35f, qe::Ease::OutCubic).Event(0, [self] {
                if (auto* p = self.get()) p->RandomLvl();
              }));
  // resume runs at 0.3 s, the end of the slide, so the launcher stays blocked while the panel is
  // still on screen.
  ani->OnBool("walk", false, qe::Clip("out").SlideTo(kPanelHidden, 0.3f, qe::Ease::InCubic).Event(0.3f, [self] {
    if (auto* p = self.get()) p->resume();
  }));
  // A tap beside the cards reminds the player to choose.
  dim->AddComponent<qe::Button>()->onClick.AddSceneListener([self] {
    if (auto* p = self.get()) p->tip();
  });

  panel->lvl_ani = ani;
  panel->aim = aim->gameObject();
  panel->line = b.level;
  panel->Balls = b.balls;
  panel->SpawnBallPos = aim->gameObject()->Find("paoguan/paokou");
  panel->portal = portal;
  // Enemies gather at the board's centre and are packed from the third row up.
  auto* ref = qe::GameObject::Create("lastPos");
  // PaiXv compares row positions with this mark to find its starting row; child 2 is the third
  // row. With fewer than three rows the mark stays where it was created.
  if (b.level && b.level->childCount() > 2) ref->SetPosition(b.level->GetChild(2)->position());
  panel->lastPos = ref;
  panel->PaiXvPos = {0, 2};
  up->lvl_ani = ani;
  // The tools' counters, beside their buttons.
  auto& world = qe::World::Get();
  // A search of the scene, so the tools must have been built already. A tool not found leaves its
  // text unset, and AddTool, given a null label, updates the stored count alone.
  if (auto* t = world.FindObjectOfType<ChuiZi>()) panel->CZtext = t->text;
  if (auto* t = world.FindObjectOfType<ZhaDan>()) panel->ZDtext = t->text;
  if (auto* t = world.FindObjectOfType<JiGuang>()) panel->JGtext = t->text;

  // The rare draw, offered on the start overlay.
  if (b.flow.start) {
    qe::GameObject* overlay = b.flow.start->gameObject();
    panel->startPanel = overlay;
    qe::Ref<startPanel> sp(b.flow.start);
    // RareLvlGet runs first, so the cards are dealt and the slide requested before the match goes
    // live. The reward ad is requested now because ShuaXinRareLvl refuses to redraw unless a video
    // is ready.
    auto* rare = PillButton(overlay, "rareOBJ", "开局超强道具 · 三选一", kRare, {0.5f, 0}, {0, 166}, {380, 76},
                            [self, sp] {
                              auto* p = self.get();
                              if (!p) return;
                              p->RareLvlGet();
                              // The match starts as with the start button, the rare cards on top.
                              if (auto* s = sp.get(); s && s->link) s->link->SetLevelState(ui::kLevelLife);
                              qe::Time::timeScale = 1.2f;
                              ads::ADManager::Instance()->LoadRewardAd();
                            },
                            24);
    panel->rareOBJ = rare->gameObject();
  }
  // Done at the end because the card panel joined the column after these two; without the move it
  // would cover both.
  dataPanel->SetSiblingIndex(static_cast<int>(ui->childCount()) - 1);
  hintPanel->SetSiblingIndex(static_cast<int>(ui->childCount()) - 1);
}

}  // namespace upgrades
