#pragma once
// The card panel of a mode-1 match. When the level-up progress is full (Lvlup) it slides in
// with three of the regular cards; the player takes one, the card's grant runs, the panel slides
// out and the progress starts again. Refreshes redraw the three cards (free ones first, then for
// coins at a rising price). Once per match, at the start, a rare draw offers three of the rare
// cards, whose effects last the whole match; it can be redrawn for a rewarded video. The panel
// also carries out the enemy sorting that the card 排序点兵 sets off.
#include <array>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

namespace qe {
class Animator;
class Button;
class Label;
class Text;
}  // namespace qe
class Aim;
struct ballInfo;
struct ballBasicInfo;

namespace upgrades {

/// A card of either catalogue. kind is the statistics kind whose level rises after the pick
/// (-1: none).
struct Card {
  int id;
  const char* title;
  const char* description;
  const char* icon;
  int kind;
};

/// The catalogues, in id order: 21 regular cards (ids 1..15, 17..20, 22, 23) and 9 rare ones.
const std::vector<Card>& RegularCards();
const std::vector<Card>& RareCards();
/// The card with that id, or null.
const Card* RegularCard(int id);
const Card* RareCard(int id);
/// The ids each draw is made from: the catalogue less the cards still waiting on their effect.
const std::vector<int>& RegularPool();
const std::vector<int>& RarePool();
/// Three distinct ids from pool by swap-and-shrink (every ordered triple equally likely); fewer
/// when the pool is smaller.
std::vector<int> DrawThree(const std::vector<int>& pool);
/// The same draw into out (cleared first), with no allocation once out has room for three.
void DrawThree(const std::vector<int>& pool, std::vector<int>& out);
/// The next refresh price after paying `price`: doubling up to 100, then 100 more each time.
int NextRefreshPrice(int price);

}  // namespace upgrades

class lvlupPanel : public qe::Component {
 public:
  static inline qe::Ref<lvlupPanel> Instance;
  enum class Shown { hidden, regular, rare };

  // Parts of the panel (scene) ---------------------------------------------------------------
  std::array<qe::Button*, 3> button{};  ///< the card buttons
  std::array<qe::Text*, 3> texts{};     ///< titles; first child: description; parent's second child: icon
  qe::ObjectRef shuaxinBtn;             ///< refresh button of a regular draw
  qe::Label* needCoinText = nullptr;    ///< price of the next refresh
  qe::ObjectRef shuaxinRareBtn;         ///< the rare draw's redraw-for-a-video button
  qe::ObjectRef rareOBJ;                ///< the start overlay's rare-draw control
  qe::ObjectRef startPanel;             ///< the start overlay
  qe::Animator* lvl_ani = nullptr;      ///< bool "walk": true slides the panel in
  qe::ObjectRef aim;                    ///< the launcher

  // Draw state -------------------------------------------------------------------------------
  int needCoin = 10;
  int freeShuaxin = 0;
  bool freeShuaXinFlag = false;
  bool lvlGetBall = false;
  bool LvlGetDaoJv = false;
  int lvlGetBallDamageFlag = 0;
  bool isRareLvlGet = false;
  /// The three cards on show (0: none).
  std::array<int, 3> offered{};

  // Sorting ------------------------------------------------------------------------------------
  qe::ObjectRef line;                        ///< the container of the enemy rows
  std::vector<qe::GameObject*> lineList;     ///< its rows in child order, taken at start
  qe::ObjectRef lastPos;                     ///< the reference row position
  qe::Vec2 flagPos;                          ///< lastPos's position at start
  qe::Vec2 PaiXvPos;                         ///< where the enemies gather
  std::vector<qe::ObjectRef> enemyList;
  std::vector<bool> bools;                   ///< enemy i has its new slot
  std::vector<qe::ObjectRef> targets;        ///< enemy i's new slot
  bool flag = false, flag1 = false, flag2 = false, flag3 = false;
  float waitTime = 1, waitFlagTime = 1;
  int x = 0, n = 1;

  // Grants (scene) -------------------------------------------------------------------------------
  qe::ObjectRef SpawnBallPos;                ///< where granted balls appear
  qe::ObjectRef Balls;                       ///< the player's balls
  ::ballInfo* fireBallInfo = nullptr;
  ::ballInfo* duBallInfo = nullptr;
  ::ballInfo* elecBallInfo = nullptr;
  ::ballBasicInfo* ballInfo = nullptr;       ///< the normal ball's record
  qe::ObjectRef portal;                      ///< inactive until the first portal card
  int portalLvl = 0;
  qe::Label* CZtext = nullptr;               ///< hammers held
  qe::Label* ZDtext = nullptr;               ///< bombs held
  qe::Label* JGtext = nullptr;               ///< lasers held

  // What the run report tells about the draws --------------------------------------------------
  std::vector<int> picked, rarePicked;
  int regularDraws = 0, rareDraws = 0, paidRefreshes = 0, freeRefreshes = 0;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  Shown shown() const;

  // Draws --------------------------------------------------------------------------------------
  void RandomLvl();
  void RareLvlGet();
  void CoinShuaXin();
  void ShuaXin();
  void ShuaXinRareLvl();
  void RefreshBtn();
  void DeleteBtn();
  /// Takes the card in slot k as its button does (the bot and tests).
  void Pick(int k);
  void pause();
  void resume();
  void tip();
  /// A continued run: the panel slides in again with the cards it offered (regular or rare),
  /// drawing nothing.
  void RestoreOffer(Shown kind, const std::array<int, 3>& ids);
  /// Whether the cards on show belong to the current slide-in (false while a draw that is
  /// sliding in has not been made yet).
  bool offerLive() const { return offerLive_; }

  // Grants -------------------------------------------------------------------------------------
  void GetBall();
  void GetBall(int count);
  void GetFireBall(int data);
  void GetDuBall(int data);
  void GetLightingBall(int data);
  void FireBallEX();
  void DuBallEX();
  void LightingBallEX();
  void GetAllBall();
  void GetPortal();
  void ballDamageUp();
  void WallGetBall();
  void EnemyExplosion();
  void BallDoubleDamage();
  void BallRain();
  void PaiXv();
  void FastGetLvl();
  void LvlGetBall();
  void GetAllDaoJv();
  void LvlGetballDamage();
  void FreeShuaXin();
  void GetChuiuZi(int count);
  void GetZhaDan(int count);
  void GetJiGuang(int count);
  void GetRandomDaoJv();
  void GetIceBall();
  void GetWaterBall();
  void EnemyGetBall();
  void fireballBuff();

 private:
  std::vector<int> drawn_;  // the ids of the draw on show, kept between draws
  struct Dealt {
    int id = 0;
    bool rare = false;
  };
  std::array<Dealt, 3> dealt_{};  // what each card button takes, as Show dealt it
  void Show(int slot, const upgrades::Card& card, bool rare);
  void PickRegular(int id);
  void PickRare(int id);
  void Walk(bool in);
  void BlockAim(bool block);
  void SetRareMarkers(bool on);
  void ShowPrice(int price);
  qe::GameObject* SpawnBall(const char* path);
  void PaiXvMove();
  qe::Routine enemyMove();
  static void AddTool(const char* key, int count, qe::Label* text);
  bool offerLive_ = false;
  bool restoring_ = false;  // the next slide-in shows `offered` again instead of drawing
};
