/*
 * Deals three upgrade cards, applies the one picked and tracks the refresh price. Walk(true)
 * slides the panel in, and its animation calls RandomLvl; rare cards are drawn before that by
 * RareLvlGet. Show fills a slot and binds its button to PickRegular or PickRare, which run the
 * grant, then DeleteBtn for the effects repeated after a pick, then the statistics. Grants change
 * the ball records, the stored tool counts, or flags here and on Lvlup. The sorting card goes on
 * after the pick, as phases stepped by Update with a coroutine handing out the slots.
 */
#include "upgrades/lvlupPanel.h"

#include <algorithm>

#include "elements/ballInfo.h"
#include "engine/Animator.h"
#include "engine/Controls.h"
#include "engine/Display.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Sprite.h"
#include "engine/Text.h"
#include "engine/Texture.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "match/GameState.h"
#include "match/MatchServices.h"
#include "shooter/Aim.h"
#include "ui/LittleTip.h"
#include "ui/startPanel.h"
#include "upgrades/EffectLinks.h"
#include "upgrades/Lvlup.h"
#include "upgrades/LvlDataManager.h"

namespace upgrades {
namespace {

using K = LvlDataManager;

// Fields are id, title, description, icon and statistics kind, where -1 means no statistics line.
// Ids have gaps (no 16 or 21), so cards are found by id and not by position. PickRegular switches
// on the id, so a new card needs a case there as well.
const std::vector<Card> kRegular = {
    {1, "排序点兵", "将所有敌人排序在最下方,本局消灭的砖块有10%机率变成普通球加入队伍", "lvl/7", -1},
    {2, "流星来袭", "召唤大量流星坠落,并且每回合有10%机率触发", "lvl/2", K::流星来袭},
    {3, "狙击", "获得3个主动释放道具,可消灭指定的一个敌人", "lvl/18", -1},
    {4, "刷新一次", "可免费刷新一次当前抽卡", "lvl/11", -1},
    {5, "新球入队", "获得三颗普通小球", "lvl/0", -1},
    {6, "火球-伤害", "获得一颗火球,并增加所有火球伤害值+1", "lvl/6", K::火球伤害},
    {7, "火球-次数", "获得一颗火球,并增加所有火球的爆炸次数+1", "lvl/6", K::火球爆炸次数},
    {8, "火球-暴击", "获得一颗火球,并增加所有火球暴击+10%", "lvl/6", K::火球暴击},
    {9, "毒球-时间", "获得一颗毒球,并增加所有毒球释放毒雾时间+1s", "lvl/4", K::毒球中毒时间},
    {10, "毒球-次数", "获得一颗毒球,并增加所有毒球释放毒雾次数+1", "lvl/4", K::毒球爆炸次数},
    {11, "毒球-伤害", "获得一颗毒球,并增加所有毒球伤害+1", "lvl/4", K::毒球伤害},
    {12, "电球-伤害", "获得一颗电球,并增加所有电球伤害+1", "lvl/8", K::电球伤害},
    {13, "电球-次数", "获得一颗电球,并增加所有电球电击释放次数+1", "lvl/8", K::电球爆炸次数},
    {14, "电球-暴击", "获得一颗电球,并增加所有电球暴击机率+10%", "lvl/8", K::电球暴击},
    {15, "黑洞", "获得一个黑洞,每次选中,黑洞展开持续时间+2s", "lvl/13", K::传送门},
    {17, "爆破", "获得2个主动释放道具,可消灭一定范围敌人", "lvl/19", -1},
    {18, "死神之镰", "获得一个主动释放道具,死神镰刀,消灭最多两行敌人", "lvl/20", -1},
    {19, "小球伤害", "所有小球的碰撞伤害+1", "lvl/17", K::小球伤害},
    {20, "墙体助力", "小球在碰撞墙体时,有机率产生一个本回合存在的小球", "lvl/9", K::墙体助力},
    {22, "死亡轰炸", "敌人在被消灭时,产生一个范围爆炸", "lvl/14", K::死亡轰炸},
    {23, "暴走", "所有小球的碰撞伤害有几率产生双倍伤害,每级+10%", "lvl/16", K::物理暴击},
};

// These ids run from 1 to 9 and overlap the regular ones: 4 is the free redraw there and the
// stronger fire ball here. Hence a dealt slot stores the rare flag with the id.
const std::vector<Card> kRare = {
    {1, "极速抽卡", "每三个回合进行一次抽卡", "lvl/26", K::极速抽卡},
    {2, "元素觉醒", "开局获得三颗已增强的元素球", "lvl/25", K::元素觉醒},
    {3, "道具配送", "每回合随机配送一个爆破或者死神之镰道具", "lvl/27", K::道具配送},
    {4, "火球强化", "开局获得一颗火球,并且所有火球将获得更大的爆炸范围", "lvl/21", K::火球强化},
    {5, "毒球强化", "开局获得一颗毒球,并且所有毒球释放毒雾,将会有更大范围", "lvl/22", K::毒球强化},
    {6, "电球强化", "开局获得一颗电球,并且所有电球的伤害个数变成6个", "lvl/23", K::电球强化},
    {7, "持续加入", "每次抽卡,增加一个普通小球", "lvl/28", K::持续加入},
    {8, "持续暴走", "每次抽卡,所有小球增加10%暴击机率", "lvl/29", K::持续进化},
    {9, "尽情购物", "每次抽卡可免费刷新三次", "lvl/30", -1},
};

const Card* ById(const std::vector<Card>& cards, int id) {
  for (const Card& c : cards)
    if (c.id == id) return &c;
  return nullptr;
}

std::vector<int> PoolOf(const std::vector<Card>& cards, bool (*waiting)(int)) {
  std::vector<int> ids;
  for (const Card& c : cards)
    if (!waiting(c.id)) ids.push_back(c.id);
  return ids;
}

std::vector<int>& DrawWork() {
  static std::vector<int> work;  // main thread; kept, as the panel draws every few turns
  return work;
}
}  // namespace

const std::vector<Card>& RegularCards() { return kRegular; }
const std::vector<Card>& RareCards() { return kRare; }
const Card* RegularCard(int id) { return ById(kRegular, id); }
const Card* RareCard(int id) { return ById(kRare, id); }

const std::vector<int>& RegularPool() {
  // Built on the first call and fixed from then on: a later change in what the predicate answers
  // would not be seen. Awake calls this before play.
  static const std::vector<int> pool = PoolOf(kRegular, RegularCardWaitingOnEffect);
  return pool;
}
const std::vector<int>& RarePool() {
  static const std::vector<int> pool = PoolOf(kRare, RareCardWaitingOnEffect);
  return pool;
}

// Draws up to three entries without putting any back: the chosen entry is overwritten by the last
// one and the range shrinks. From {1,2,3,4}, drawing index 1 gives 2 and leaves {1,4,3}. A pool of
// fewer than three gives a shorter out. The work is done on a copy, so the pool stays unchanged.
void DrawThree(const std::vector<int>& pool, std::vector<int>& out) {
  std::vector<int>& work = DrawWork();
  work.assign(pool.begin(), pool.end());
  int w = static_cast<int>(work.size());
  out.clear();
  for (int k = 0; k < 3 && w > 0; ++k) {
    const int b = qe::Random::Range(0, w);
    out.push_back(work[b]);
    work[b] = work[w - 1];
    --w;
  }
}

std::vector<int> DrawThree(const std::vector<int>& pool) {
  std::vector<int> out;
  DrawThree(pool, out);
  return out;
}

// Doubles up to 100, then adds 100 a step: 10, 20, 40, 80, 100, 200, 300. The min turns the 160
// that would follow 80 into 100.
int NextRefreshPrice(int price) { return price >= 100 ? price + 100 : std::min(price * 2, 100); }

}  // namespace upgrades

using upgrades::Card;

namespace {
constexpr const char* kNotEnoughCoins = "金币不足";
constexpr const char* kChooseOne = "请选择一个升级";
// Room in a card label for the longest card text of either language (95 bytes).
constexpr size_t kCardTextRoom = 128;
}  // namespace

void lvlupPanel::Awake() {
  Instance = this;
  // Made before play: the first draw must not build them mid-frame.
  upgrades::RegularPool();
  upgrades::RarePool();
  drawn_.reserve(3);
  upgrades::DrawWork().reserve(upgrades::RegularCards().size() + upgrades::RareCards().size());
}

void lvlupPanel::OnDestroy() {
  if (Instance.get() == this) Instance = nullptr;
}

void lvlupPanel::Start() {
  // Every card's picture loaded now, not when it is first dealt.
  if (qe::Display::renderer()) {
    for (const Card& c : upgrades::RegularCards()) qe::Textures::Get(c.icon);
    for (const Card& c : upgrades::RareCards()) qe::Textures::Get(c.icon);
  }
  // Dealing cards must not grow the labels' strings mid-frame.
  for (qe::Text* title : texts) {
    if (!title) continue;
    title->ReserveText(kCardTextRoom);
    if (title->gameObject()->childCount() > 0)
      if (auto* d = title->gameObject()->GetChild(0)->GetComponent<qe::Text>()) d->ReserveText(kCardTextRoom);
  }
  if (lastPos) flagPos = lastPos->position();
  lineList.clear();
  if (qe::GameObject* rows = line.get())
    for (size_t i = 0; i < rows->childCount(); ++i) lineList.push_back(rows->GetChild(i));
  // The strengthening cards write straight into these loaded records, not into copies of their
  // own, which is why their changes can outlast a match and are reset below.
  fireBallInfo = qe::Resources::Load<::ballInfo>(elements::kFireBallData);
  duBallInfo = qe::Resources::Load<::ballInfo>(elements::kDuBallData);
  elecBallInfo = qe::Resources::Load<::ballInfo>(elements::kElecBallData);
  ballInfo = qe::Resources::Load<ballBasicInfo>(elements::kBallData);
  // A match starts from the records' starting values, whatever an earlier match left in them.
  elements::ResetBallRecords();
}

lvlupPanel::Shown lvlupPanel::shown() const {
  if (!lvl_ani || !lvl_ani->GetBool("walk")) return Shown::hidden;
  return isRareLvlGet ? Shown::rare : Shown::regular;
}

void lvlupPanel::Walk(bool in) {
  if (!in) offerLive_ = false;
  if (lvl_ani) lvl_ani->SetBool("walk", in);
}

void lvlupPanel::BlockAim(bool block) {
  if (Aim* a = aim ? aim->GetComponent<Aim>() : nullptr) a->stopAim = block;
}

void lvlupPanel::SetRareMarkers(bool on) {
  for (qe::Text* t : texts) {
    qe::GameObject* card = t ? t->gameObject()->parent() : nullptr;
    if (!card || card->childCount() < 2) continue;
    qe::GameObject* icon = card->GetChild(1);
    if (icon->childCount() >= 2) icon->GetChild(1)->SetActive(on);
  }
}

void lvlupPanel::ShowPrice(int price) {
  if (needCoinText) needCoinText->SetText(std::to_string(price));
}

// Draws ------------------------------------------------------------------------------------------

void lvlupPanel::RandomLvl() {
  // A continued run's panel shows its cards again and draws nothing, not even a new hint.
  const bool restoring = restoring_;
  // Used up at once: the flag covers this call alone, and a refresh inside the restored panel
  // draws new cards again.
  restoring_ = false;
  if (LittleTip* hint = LittleTip::Instance; hint && !restoring) hint->ChangeRandomLittleTip();
  BlockAim(true);
  // Rare cards are already in their slots, put there by RareLvlGet or RestoreOffer, so just the
  // markers and the redraw button follow.
  if (isRareLvlGet) {
    SetRareMarkers(true);
    if (shuaxinRareBtn) shuaxinRareBtn->SetActive(true);
    return;
  }
  SetRareMarkers(false);
  if (shuaxinRareBtn) shuaxinRareBtn->SetActive(false);
  if (shuaxinBtn) shuaxinBtn->SetActive(true);
  // Show adds a listener without removing the previous one, so the old ones have to go first or
  // one tap would grant two cards.
  RefreshBtn();
  match::PlaySound("道具页面弹出的声音");
  std::vector<int>& ids = drawn_;
  ids.clear();
  if (restoring) {
    // Copied into ids first, because Show writes offered while the slots are being filled. An
    // unknown id is dropped, and regularDraws is not counted up as nothing is drawn.
    for (int id : offered)
      if (upgrades::RegularCard(id)) ids.push_back(id);
  } else {
    ++regularDraws;
    upgrades::DrawThree(upgrades::RegularPool(), ids);
  }
  for (int k = 0; k < 3; ++k)
    if (k < static_cast<int>(ids.size())) Show(k, *upgrades::RegularCard(ids[k]), false);
}

// Rebuilds a saved offer in the order a live one uses. Rare cards are filled here, since RandomLvl
// leaves that kind alone; regular cards wait for RandomLvl, which finds their ids in offered.
// restoring_ must be set before Walk, because the slide's first event calls RandomLvl.
void lvlupPanel::RestoreOffer(Shown kind, const std::array<int, 3>& ids) {
  if (kind == Shown::hidden) return;
  offered = ids;
  isRareLvlGet = kind == Shown::rare;
  if (isRareLvlGet) {
    if (shuaxinBtn) shuaxinBtn->SetActive(false);
    RefreshBtn();
    for (int k = 0; k < 3; ++k)
      if (const Card* card = upgrades::RareCard(ids[k])) Show(k, *card, true);
  }
  restoring_ = true;
  Walk(true);
}

// Fills the slots before Walk, and isRareLvlGet has to be set by then, or RandomLvl would deal
// regular cards over them. For a redraw, DeleteBtn has cleared the old listeners before this runs.
void lvlupPanel::RareLvlGet() {
  isRareLvlGet = true;
  if (shuaxinBtn) shuaxinBtn->SetActive(false);
  if (auto* sp = startPanel ? startPanel->GetComponent<::startPanel>() : nullptr) sp->closeStartPanel();
  if (rareOBJ) rareOBJ->SetActive(false);
  ++rareDraws;
  std::vector<int>& ids = drawn_;
  upgrades::DrawThree(upgrades::RarePool(), ids);
  for (int k = 0; k < 3; ++k)
    if (k < static_cast<int>(ids.size())) Show(k, *upgrades::RareCard(ids[k]), true);
  Walk(true);
}

void lvlupPanel::Show(int slot, const Card& card, bool rare) {
  offered[slot] = card.id;
  offerLive_ = true;
  if (qe::Text* title = texts[slot]) {
    title->SetText(card.title);
    qe::GameObject* t = title->gameObject();
    if (t->childCount() > 0)
      if (auto* d = t->GetChild(0)->GetComponent<qe::Text>()) d->SetText(card.description);
    if (qe::GameObject* cardObj = t->parent(); cardObj && cardObj->childCount() > 1)
      if (auto* icon = cardObj->GetChild(1)->GetComponent<qe::Image>()) icon->SetSprite(card.icon);
  }
  dealt_[slot] = {card.id, rare};
  if (qe::Button* b = button[slot]) {
    // Small enough to sit inside the listener itself: dealing cards allocates nothing. The
    // panel is reached only while it is the scene's live one.
    lvlupPanel* self = this;
    b->onClick.AddListener([self, slot] {
      if (lvlupPanel::Instance.get() != self) return;
      // A copy, because a pick can deal again while this listener runs: regular card 4 leads back
      // to Show, which overwrites dealt_ for the slot.
      const Dealt d = self->dealt_[slot];
      d.rare ? self->PickRare(d.id) : self->PickRegular(d.id);
    });
  }
}

void lvlupPanel::RefreshBtn() {
  for (qe::Button* b : button)
    if (b) b->onClick.RemoveAllListeners();
}

void lvlupPanel::Pick(int k) {
  if (k < 0 || k > 2 || !button[k]) return;
  button[k]->onClick.Invoke();
}

void lvlupPanel::ShuaXin() {
  RefreshBtn();
  RandomLvl();
}

// Free refreshes are used before coins. With 3 free, the third use brings the count to 0 and
// needCoin is shown again. Paying works on needCoin: with 25 coins and a price of 10, 15 coins
// remain, the price becomes 20, and the next press is refused with a tip.
void lvlupPanel::CoinShuaXin() {
  if (freeShuaxin >= 1) {
    RefreshBtn();
    RandomLvl();
    --freeShuaxin;
    ++freeRefreshes;
    if (freeShuaxin == 0) ShowPrice(needCoin);
    return;
  }
  const int coins = qe::PlayerPrefs::GetInt("coinCount");
  if (coins < needCoin) {
    match::ShowTip(kNotEnoughCoins);
    return;
  }
  qe::PlayerPrefs::SetInt("coinCount", coins - needCoin);
  needCoin = upgrades::NextRefreshPrice(needCoin);
  ShowPrice(needCoin);
  ++paidRefreshes;
  RefreshBtn();
  RandomLvl();
  if (gameState* gs = gameState::Instance.get()) gs->shauxindata();
}

void lvlupPanel::ShuaXinRareLvl() {
  if (!match::RewardVideoReady()) {
    match::ShowTip(match::kAdNotReady);
    return;
  }
  match::ShowRewardVideo();
  if (gameState* gs = gameState::Instance.get()) gs->RewardAD();
  DeleteBtn();
  RareLvlGet();
}

// Runs after the grant of a pick: calls Lvlup's deleteLvl, unbinds the cards and applies the
// lasting per-draw effects. Because it comes after the grant, a rare card's effect starts with its
// own pick: card 7 sets lvlGetBall, and the call that follows already spawns one ball.
void lvlupPanel::DeleteBtn() {
  if (Lvlup* up = Lvlup::Instance.get()) up->deleteLvl();
  RefreshBtn();
  if (lvlGetBall) GetBall(1);
  if (LvlGetDaoJv) GetRandomDaoJv();
  if (lvlGetBallDamageFlag == 1) {
    BallDoubleDamage();
    if (auto* stats = LvlDataManager::Instance.get()) stats->ItemLvlup(LvlDataManager::物理暴击);
  }
  if (freeShuaXinFlag) {
    // Set to 3, not increased by 3, so unused refreshes do not add up. The 0 is a display value;
    // needCoin keeps its amount for when the free ones are spent.
    freeShuaxin = 3;
    ShowPrice(0);
  }
}

void lvlupPanel::PickRegular(int id) {
  const Card* card = upgrades::RegularCard(id);
  if (!card) return;
  if (id == 4) {
    // A free redraw inside the open panel: no grant, the progress stays full.
    RefreshBtn();
    RandomLvl();
    return;
  }
  picked.push_back(id);
  switch (id) {
    case 1: PaiXv(); break;
    case 2: BallRain(); break;
    case 3: GetChuiuZi(3), Walk(false); break;
    case 5: GetBall(); break;
    // The offset turns the id into Strengthen's choice: 6 gives 0 for damage, 7 gives 1 for
    // number, 8 gives 2 for doubleExplosionLvl.
    case 6: case 7: case 8: GetFireBall(id - 6); break;
    case 9: case 10: case 11: GetDuBall(id - 9); break;
    case 12: case 13: case 14: GetLightingBall(id - 12); break;
    case 15: GetPortal(); break;
    case 17: GetZhaDan(2), Walk(false); break;
    case 18: GetJiGuang(1), Walk(false); break;
    case 19: ballDamageUp(); break;
    case 20: WallGetBall(); break;
    case 22: EnemyExplosion(); break;
    case 23: BallDoubleDamage(); break;
    default: break;
  }
  DeleteBtn();
  if (card->kind >= 0)
    if (auto* stats = LvlDataManager::Instance.get()) stats->ItemLvlup(card->kind);
}

void lvlupPanel::PickRare(int id) {
  const Card* card = upgrades::RareCard(id);
  if (!card) return;
  rarePicked.push_back(id);
  switch (id) {
    case 1: FastGetLvl(); break;
    case 2: GetAllBall(); break;
    case 3: GetAllDaoJv(); break;
    case 4: FireBallEX(); break;
    case 5: DuBallEX(); break;
    case 6: LightingBallEX(); break;
    case 7: LvlGetBall(); break;
    case 8: LvlGetballDamage(); break;
    case 9: FreeShuaXin(); break;
    default: break;
  }
  DeleteBtn();
  isRareLvlGet = false;
  BlockAim(true);  // lifted by resume once the panel has slid out
  if (card->kind >= 0)
    if (auto* stats = LvlDataManager::Instance.get()) stats->ItemLvlup(card->kind);
  if (shuaxinRareBtn) shuaxinRareBtn->SetActive(false);
}

void lvlupPanel::pause() { BlockAim(true); }

void lvlupPanel::resume() {
  BlockAim(false);
  if (Lvlup* up = Lvlup::Instance.get()) up->lvlupParStop();
}

void lvlupPanel::tip() { match::ShowTip(kChooseOne); }

// Grants -------------------------------------------------------------------------------------------

qe::GameObject* lvlupPanel::SpawnBall(const char* path) {
  const qe::Vec2 at = SpawnBallPos ? SpawnBallPos->position() : qe::Vec2{};
  return qe::Resources::Instantiate(path, at, Balls.get());
}

void lvlupPanel::GetBall() {
  GetBall(3);
  match::PlaySound("小球加入的声音");
  Walk(false);
}

void lvlupPanel::GetBall(int count) {
  for (int i = 0; i < count; ++i) SpawnBall("Item/ball");
}

namespace {
// The three choices every elemental card offers on its record.
void Strengthen(ballInfo* info, int data) {
  if (!info) return;
  if (data == 0) info->damage += 1;
  else if (data == 1) info->number += 1;
  else if (data == 2) info->doubleExplosionLvl += 1;
}
}  // namespace

void lvlupPanel::GetFireBall(int data) {
  SpawnBall("Item/ball_fire");
  Strengthen(fireBallInfo, data);
  Walk(false);
}

void lvlupPanel::GetDuBall(int data) {
  SpawnBall("Item/ball_du");
  Strengthen(duBallInfo, data);
  Walk(false);
}

void lvlupPanel::GetLightingBall(int data) {
  SpawnBall("Item/ball_lighting");
  Strengthen(elecBallInfo, data);
  Walk(false);
}

void lvlupPanel::FireBallEX() {
  SpawnBall("Item/ball_fire");
  // A fixed value, so a repeat changes nothing more. LightingBallEX doubles its radius instead,
  // and a repeat there would double it again.
  if (fireBallInfo) fireBallInfo->radius = 5;
  Walk(false);
}

void lvlupPanel::DuBallEX() {
  SpawnBall("Item/ball_du");
  if (duBallInfo) duBallInfo->radius = 4.6f;
  Walk(false);
}

void lvlupPanel::LightingBallEX() {
  SpawnBall("Item/ball_lighting");
  if (elecBallInfo) elecBallInfo->radius *= 2;
  Walk(false);
}

// The three calls spawn a ball each and add 1 to doubleExplosionLvl; the lines after them add the
// rest. Fire ends at damage +2 and number +1, the other two at +1 each. The nine kinds are
// recorded here because PickRare records just the card's own.
void lvlupPanel::GetAllBall() {
  GetFireBall(2);
  GetDuBall(2);
  GetLightingBall(2);
  if (duBallInfo) duBallInfo->damage += 1, duBallInfo->number += 1;
  if (fireBallInfo) fireBallInfo->damage += 2, fireBallInfo->number += 1;
  if (elecBallInfo) elecBallInfo->damage += 1, elecBallInfo->number += 1;
  if (auto* stats = LvlDataManager::Instance.get())
    for (int kind : {12, 14, 13, 9, 11, 10, 16, 17, 15}) stats->ItemLvlup(kind);
  Walk(false);
}

void lvlupPanel::GetPortal() {
  if (portalLvl == 0) {
    if (portal) portal->SetActive(true);
    portalLvl = 1;
  }
  if (Lvlup* up = Lvlup::Instance.get()) up->StartPortalBigger();
  Walk(false);
}

void lvlupPanel::ballDamageUp() {
  if (ballInfo) ballInfo->damage += 1;
  Walk(false);
}

void lvlupPanel::WallGetBall() {
  if (Lvlup* up = Lvlup::Instance.get()) up->StartWallGetBall();
  GetBall(1);
  Walk(false);
}

void lvlupPanel::EnemyExplosion() {
  if (Lvlup* up = Lvlup::Instance.get()) up->StartEnemyExplosion();
  Walk(false);
}

void lvlupPanel::BallDoubleDamage() {
  if (Lvlup* up = Lvlup::Instance.get()) up->StartBallDoubleDamage();
  if (ballInfo) ballInfo->baoji += 1;
  Walk(false);
}

void lvlupPanel::BallRain() {
  if (Lvlup* up = Lvlup::Instance.get()) up->StartBallRain();
  Walk(false);
}

void lvlupPanel::FastGetLvl() {
  if (Lvlup* up = Lvlup::Instance.get()) up->fastFlag = true;
  Walk(false);
}

void lvlupPanel::LvlGetBall() {
  lvlGetBall = true;
  Walk(false);
}

void lvlupPanel::GetAllDaoJv() {
  LvlGetDaoJv = true;
  Walk(false);
}

void lvlupPanel::LvlGetballDamage() {
  lvlGetBallDamageFlag = 1;
  Walk(false);
}

void lvlupPanel::FreeShuaXin() {
  freeShuaxin = 3;
  freeShuaXinFlag = true;
  Walk(false);
}

void lvlupPanel::AddTool(const char* key, int count, qe::Label* text) {
  const int held = qe::PlayerPrefs::GetInt(key) + count;
  qe::PlayerPrefs::SetInt(key, held);
  if (text) text->SetText(std::to_string(held));
}

void lvlupPanel::GetChuiuZi(int count) { AddTool("CZCount", count, CZtext); }
void lvlupPanel::GetZhaDan(int count) { AddTool("ZDCount", count, ZDtext); }
void lvlupPanel::GetJiGuang(int count) { AddTool("JGCount", count, JGtext); }

void lvlupPanel::GetRandomDaoJv() {
  // Range gives 0 to 9, so 6 to 9 are above 5: four chances in ten for JiGuang, six for ZhaDan.
  if (qe::Random::Range(0, 10) > 5) GetJiGuang(1);
  else GetZhaDan(1);
}

void lvlupPanel::GetIceBall() {
  SpawnBall("Item/ball_ice");
  Walk(false);
}

void lvlupPanel::GetWaterBall() {
  SpawnBall("Item/ball_water");
  Walk(false);
}

void lvlupPanel::EnemyGetBall() {
  if (Lvlup* up = Lvlup::Instance.get()) up->StartEnemyGetBall();
  GetBall(1);
  Walk(false);
}

void lvlupPanel::fireballBuff() {
  if (fireBallInfo) fireBallInfo->ballBuff = true;
  Walk(false);
}

// Sorting ------------------------------------------------------------------------------------------

void lvlupPanel::PaiXv() {
  if (Lvlup* up = Lvlup::Instance.get()) up->StartPaixvGetBall();
  // Collects the active first child of each live slot, row by row, and notes in x the row lying at
  // flagPos as the place where packing starts. bools and targets are sized with enemyList and
  // share its indexes. Setting flag hands the movement to Update, while the panel slides out.
  enemyList.clear();
  for (size_t r = 0; r < lineList.size(); ++r) {
    qe::GameObject* row = lineList[r];
    if ((row->position() - flagPos).SqrLength() < 1e-10f) x = static_cast<int>(r);
    for (size_t s = 0; s < row->childCount(); ++s) {
      qe::GameObject* slot = row->GetChild(s);
      if (slot->destroyPending() || slot->childCount() == 0) continue;
      qe::GameObject* piece = slot->GetChild(0);
      if (piece->activeInHierarchy() && !piece->destroyPending()) enemyList.emplace_back(piece);
    }
  }
  if (x >= static_cast<int>(lineList.size())) x = 0;
  n = 1;
  Walk(false);
  bools.assign(enemyList.size(), false);
  targets.assign(enemyList.size(), qe::ObjectRef());
  flag = true;
  flag1 = false;
}

namespace {
constexpr float kSortSpeed = 50;

bool MoveToward(qe::GameObject* obj, qe::Vec2 to) {
  qe::Vec2 at = obj->position(), d = to - at;
  const float step = kSortSpeed * qe::Time::deltaTime;
  // At 50 units a second a frame of 0.02 s allows 1 unit, so a remaining 0.8 snaps to the target
  // and counts as arrived. A distance of 0 ends here too, which keeps the division below from a
  // zero length.
  if (d.SqrLength() <= step * step) {
    obj->SetPosition(to);
    return true;
  }
  obj->SetPosition(at + d / d.Length() * step);
  return (to - obj->position()).SqrLength() < 1e-10f;
}

bool Alive(const qe::ObjectRef& e) { return e && e->activeInHierarchy() && !e->destroyPending(); }

// The live slots of a row, in child order (a slot dropped by the six-slot layout is skipped).
qe::GameObject* SlotOf(qe::GameObject* row, int number) {
  // number counts from 1: with children live, dropped, live, number 2 gives the third child. Null
  // means the row has fewer live slots.
  int seen = 0;
  for (size_t i = 0; i < row->childCount(); ++i) {
    qe::GameObject* s = row->GetChild(i);
    if (s->destroyPending()) continue;
    if (++seen == number) return s;
  }
  return nullptr;
}

int LiveSlots(qe::GameObject* row) {
  int live = 0;
  for (size_t i = 0; i < row->childCount(); ++i) live += !row->GetChild(i)->destroyPending();
  return live;
}
}  // namespace

void lvlupPanel::Update() {
  if (flag) PaiXvMove();
}

// Runs in three phases. Until flag1, the live enemies gather at PaiXvPos; until flag2, waitTime
// runs down and enemyMove is started once; after that each enemy goes to its assigned slot. When
// the last has arrived the lists and flags are reset for the next sort, and the launcher is freed.
// Enemies that die on the way are skipped, so they do not hold up a phase.
void lvlupPanel::PaiXvMove() {
  // Set again in each frame, because resume lifts the block when the card panel has slid out,
  // while enemies may still be moving.
  BlockAim(true);
  if (!flag1) {
    bool all = true;
    for (auto& e : enemyList)
      if (Alive(e) && !MoveToward(e.get(), PaiXvPos)) all = false;
    if (all) flag1 = true;
    return;
  }
  if (!flag2) {
    waitTime -= qe::Time::deltaTime;
    if (waitTime < 0) {
      flag2 = true;
      StartCoroutine(enemyMove());
      waitTime = waitFlagTime;
    }
    return;
  }
  bool all = true;
  for (size_t i = 0; i < enemyList.size(); ++i) {
    if (!Alive(enemyList[i])) continue;
    if (!bools[i] || !targets[i]) {
      all = false;
      continue;
    }
    if (!MoveToward(enemyList[i].get(), targets[i]->position())) all = false;
  }
  flag3 = all;
  if (flag3) {
    bools.clear();
    targets.clear();
    enemyList.clear();
    flag = flag1 = flag2 = flag3 = false;
    BlockAim(false);
  }
}

qe::Routine lvlupPanel::enemyMove() {
  n = 1;
  // Runs from the last listed enemy to the first, so those from the later rows get the first
  // slots. The 0.1 s wait before each makes them leave one after another.
  for (size_t i = enemyList.size(); i-- > 0;) {
    if (!Alive(enemyList[i]) || lineList.empty()) continue;
    qe::GameObject* row = lineList[x];
    qe::GameObject* slot = SlotOf(row, n);
    co_await qe::WaitSeconds(0.1);
    // Other code runs during the wait: the list may have been cleared or the enemy destroyed, so
    // both are tested again before indexing. A skipped enemy does not advance n, so its slot goes
    // to the next one.
    if (i >= enemyList.size() || !Alive(enemyList[i]) || !slot) continue;
    enemyList[i]->SetParent(slot);
    targets[i] = slot;
    bools[i] = true;
    // With six live slots n runs from 1 to 6, then the next row starts at 1; with eight rows, row
    // 7 is followed by row 0.
    if (n < LiveSlots(row)) {
      ++n;
    } else {
      // Our rows are kept bottom first: the next row up continues the packing from its slot 1.
      x = (x + 1) % static_cast<int>(lineList.size());
      n = 1;
    }
  }
}
