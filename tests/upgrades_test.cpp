// Mode 1's upgrades: the statistics lines, the card draw and its refreshes, the level-up
// progress, and the effects of the cards, through the real mode-1 board.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "board_fixture.h"
#include "elements/ballInfo.h"
#include "engine/Animator.h"
#include "engine/Controls.h"
#include "shooter/Items.h"
#include "ui/DataPanel.h"
#include "upgrades/EffectLinks.h"
#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"
#include "upgrades/lvlupPanel.h"

namespace {

using K = LvlDataManager;

// Pure rules --------------------------------------------------------------------------------------

TEST(UpgradeRules, ValueLinesReadAsTheStatisticsPanelShowsThem) {
  // Each row gives a kind, its level, its recorded total, the match level and the text expected.
  // The total reads as damage for some kinds and as a trigger count for others: 火球暴击 at level 2
  // with 5 gives "20%, 已触发次数为: 5". A kind that ignores the total or the match level leaves them at
  // 0, and the last row expects a bare "1" for kind 25.
  struct Case {
    int kind, lvl, damage, matchLvl;
    const char* text;
  } cases[] = {
      {K::小球伤害, 0, 0, 0, "1, 已造成伤害为:0"},
      {K::传送门, 0, 0, 0, "0s"},
      {K::传送门, 1, 0, 0, "3s"},
      {K::传送门, 2, 0, 0, "5s"},
      {K::毒球中毒时间, 1, 0, 0, "2s"},
      {K::流星来袭, 3, 0, 0, "30%"},
      {K::死亡轰炸, 1, 0, 7, "12, 已造成伤害为:0"},
      {K::死亡轰炸, 2, 40, 10, "34, 已造成伤害为:40"},
      {K::火球暴击, 2, 5, 0, "20%, 已触发次数为: 5"},
      {K::火球爆炸次数, 1, 2, 0, "4次, 已触发次数为: 2"},
      {K::火球伤害, 0, 9, 0, "5, 已造成伤害为:9"},
      {K::排序点兵, 1, 0, 0, "30%"},
      {K::极速抽卡, 1, 0, 0, "抽卡速度变快"},
      {K::持续加入, 1, 0, 0, ""},
      {25, 1, 1, 1, "1"},
  };
  // The kind and level are streamed into the failure message because the loop shares one
  // assertion, which alone would not tell which row failed.
  for (const Case& c : cases)
    EXPECT_EQ(K::ValueLine(c.kind, c.lvl, c.damage, c.matchLvl), c.text) << "kind " << c.kind << " level " << c.lvl;
}

TEST(UpgradeRules, MatchLevelTextDeathBombMeteorRowAndPrices) {
  EXPECT_EQ(Lvlup::LevelText(1), "001");
  EXPECT_EQ(Lvlup::LevelText(42), "042");
  EXPECT_EQ(Lvlup::LevelText(1000), "1000");
  // Bomb damage depends on both the card's level and the match level: at match level 10 it is 14
  // for level 1 and 34 for level 2, while level 3 already gives 58 at match level 0. The
  // statistics text must agree with it, hence the same 14 from DeathBombText.
  EXPECT_EQ(Lvlup::BombDamage(1, 10), 14);
  EXPECT_EQ(Lvlup::BombDamage(2, 10), 34);
  EXPECT_EQ(Lvlup::BombDamage(3, 0), 58);
  EXPECT_EQ(K::DeathBombText(1, 10), "14");
  EXPECT_EQ(Lvlup::PipsPerTurn(5), 12);
  EXPECT_EQ(Lvlup::PipsPerTurn(3), 19);

  // Positions start in the middle and alternate left and right, spread evenly between x = -9 and
  // 9. Thirteen balls leave 12 gaps, so the step is 18 / 12 = 1.5 and index 11 lands at -6 * 1.5 =
  // -9. Fifteen balls leave 14 gaps, a step of 9 / 7.
  auto row13 = Lvlup::RainPositions(1);
  ASSERT_EQ(row13.size(), 13u);
  const float xs[] = {0, -1.5f, 1.5f, -3, 3};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(row13[i].x, xs[i]);
  EXPECT_FLOAT_EQ(row13[11].x, -9);
  EXPECT_FLOAT_EQ(row13[12].x, 9);
  for (auto p : row13) EXPECT_FLOAT_EQ(p.y, 9);
  auto row15 = Lvlup::RainPositions(2);
  ASSERT_EQ(row15.size(), 15u);
  EXPECT_FLOAT_EQ(row15[1].x, -9.0f / 7);
  EXPECT_FLOAT_EQ(row15[14].x, 9);

  // The price is stored before it advances, so the list begins with the starting price of 10. It
  // doubles up to 80, goes to 100, and from there rises by 100.
  int price = 10;
  std::vector<int> prices;
  for (int i = 0; i < 7; ++i) prices.push_back(price), price = upgrades::NextRefreshPrice(price);
  EXPECT_EQ(prices, (std::vector<int>{10, 20, 40, 80, 100, 200, 300}));
}

TEST(UpgradeRules, DrawsAreThreeDistinctCardsOfTheirOwnPool) {
  // The fixed seed makes the 400 deals per pool the same on each run, so the check that the whole
  // pool turns up cannot pass or fail by chance.
  qe::Random::InitState(5);
  for (const auto* pool : {&upgrades::RegularPool(), &upgrades::RarePool()}) {
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
      std::vector<int> d = upgrades::DrawThree(*pool);
      ASSERT_EQ(d.size(), 3u);
      EXPECT_EQ(std::set<int>(d.begin(), d.end()).size(), 3u);
      for (int id : d) {
        EXPECT_NE(std::find(pool->begin(), pool->end(), id), pool->end());
        seen.insert(id);
      }
    }
    // Since each dealt id was found in the pool, equal sizes also show that the pool lists no id
    // twice: a duplicate would make it larger than the set.
    EXPECT_EQ(seen.size(), pool->size());  // every card of the pool comes up
  }
  // The pools hold no card whose effect is still missing, and no unused id.
  for (int id : upgrades::RegularPool()) {
    EXPECT_FALSE(upgrades::RegularCardWaitingOnEffect(id));
    EXPECT_NE(upgrades::RegularCard(id), nullptr);
    EXPECT_NE(id, 16);
    EXPECT_NE(id, 21);
  }
  for (int id : upgrades::RarePool()) EXPECT_FALSE(upgrades::RareCardWaitingOnEffect(id));
  EXPECT_EQ(upgrades::RegularCards().size(), 21u);
  EXPECT_EQ(upgrades::RareCards().size(), 9u);
}

// On the mode-1 board -------------------------------------------------------------------------------

class UpgradeBoardTest : public boardtest::BoardTest {
 protected:
  // The mode-1 scene is loaded again for each test, after the base setup, so level, progress,
  // prices and statistics start from a new match.
  void SetUp() override {
    BoardTest::SetUp();
    LoadBoard(scenes::kBoardSceneMode1);
  }
  // These accessors read the singleton on each call instead of keeping a pointer, so they follow
  // whichever scene is loaded.
  static lvlupPanel* panel() { return lvlupPanel::Instance.get(); }
  static Lvlup* up() { return Lvlup::Instance.get(); }
  static LvlDataManager* stats() { return LvlDataManager::Instance.get(); }
  static bool walk() { return panel()->lvl_ani->GetBool("walk"); }
  /// Waits for the panel to deal its cards (its opening runs the draw).
  bool Dealt() {
    // A listener on the first button is the sign that the draw has run; until then, offered and
    // the buttons are not ready to be picked from.
    return StepUntil([] { return panel()->button[0]->onClick.listenerCount() > 0; }, 2);
  }
  /// Takes a card of the open regular draw that closes the panel (not 刷新一次) and whose effect
  /// leaves the board alone.
  void AnswerDraw() {
    ASSERT_TRUE(Dealt());
    for (int k = 0; k < 3; ++k) {
      int id = panel()->offered[k];
      if (id != 4 && id != 1) {
        panel()->Pick(k);
        return;
      }
    }
    panel()->Pick(2);  // three of 1 and 4 cannot be dealt: they are distinct
  }
  /// Opens a regular draw as a full progress does.
  void OpenRegularDraw() {
    // One short of needFlag, so the single Addlvl call fills the progress: with a draw every five
    // turns, num goes from 4 to 5 and the panel opens.
    up()->num = up()->needFlag - 1;
    up()->Addlvl();
    ASSERT_TRUE(Dealt());
  }
  /// Opens the rare draw and waits for its display.
  void OpenRareDraw() {
    panel()->RareLvlGet();
    ASSERT_TRUE(StepUntil([] { return panel()->shuaxinRareBtn->activeSelf(); }, 2));
  }
  /// The pick steps of a rare card around its grant, whichever cards were dealt.
  template <class Grant>
  void TakeRareGrant(Grant grant) {
    // The grant is called directly because the dealt cards are random and a test needs one
    // particular effect. The remaining steps close the draw by hand. The wait comes last because
    // aiming stays blocked until the panel is out.
    grant();
    panel()->DeleteBtn();
    panel()->isRareLvlGet = false;
    panel()->shuaxinRareBtn->SetActive(false);
    ASSERT_TRUE(StepUntil([] { return !aim()->stopAim; }, 2));
  }
  int BallCount() { return static_cast<int>(balls().size()); }
  // A statistics line is a child object named after its kind, and its own first child carries the
  // value text. Null means the kind has no line yet.
  static qe::GameObject* StatLine(const char* name) {
    return stats()->datapos->Find(name);
  }
  static std::string TextOf(qe::GameObject* o) { return o->GetComponent<qe::Text>()->text(); }
};

TEST_F(UpgradeBoardTest, ANewMatchShowsOneStatisticsLineAndNewKindsAddTheirs) {
  ASSERT_NE(stats(), nullptr);
  ASSERT_EQ(stats()->datapos->childCount(), 1u);
  qe::GameObject* line = StatLine("小球伤害");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(TextOf(line), "小球伤害:");
  EXPECT_EQ(TextOf(line->GetChild(0)), "1, 已造成伤害为:0");

  // The five triggers are recorded before the card's first level-up, and the line must still show
  // them. Two level-ups of one kind share a single line, now at level 2.
  stats()->AddDamageData(K::火球暴击, 5);
  stats()->ItemLvlup(K::火球暴击);
  stats()->ItemLvlup(K::火球暴击);
  EXPECT_EQ(stats()->data[K::火球暴击].lvl, 2);
  ASSERT_NE(StatLine("火球暴击"), nullptr);
  EXPECT_EQ(TextOf(StatLine("火球暴击")->GetChild(0)), "20%, 已触发次数为: 5");
  // The death-bomb line follows the match level as turns are counted.
  stats()->ItemLvlup(K::死亡轰炸);
  // Addlvl raises 6 to 7, and a level 1 bomb at match level 7 deals 12. The line has to be
  // rewritten by the turn count itself, as no card is taken here.
  up()->lvl = 6;
  up()->Addlvl();
  EXPECT_EQ(TextOf(StatLine("死亡轰炸")->GetChild(0)), "12, 已造成伤害为:0");
  EXPECT_EQ(stats()->datapos->childCount(), 3u);
}

TEST_F(UpgradeBoardTest, AVolleyCountsATurnAndRaisesTheMatchLevel) {
  ASSERT_TRUE(WaitReady());
  PlaceEnemy(4, 3, 200);  // straight above the launcher
  Fire({0, 5});
  ASSERT_TRUE(WaitTurnEnd(40));
  EXPECT_EQ(up()->lvl, 1);
  EXPECT_EQ(up()->num, 1);
  EXPECT_EQ(up()->lvlCount->text(), "001");
  // The pips are counted only after 60 steps, to give them time to light. One turn of a five-turn
  // draw is worth 12.
  Step(60);
  int lit = 0;
  for (auto& pip : up()->c) lit += pip->activeSelf();
  EXPECT_EQ(lit, 12);
  // Normal balls' hits count in the statistics.
  EXPECT_GT(stats()->GetDamageData(K::小球伤害), 0);
}

TEST_F(UpgradeBoardTest, DrawsOpenEveryFifthTurnAndEveryThirdWithFastDraw) {
  std::vector<int> opened;
  for (int turn = 1; turn <= 10; ++turn) {
    // Addlvl is called directly in place of playing a volley. An opened draw is answered and its
    // panel seen hidden before the next turn, so that walk() reports a new opening and not the old
    // one.
    up()->Addlvl();
    if (walk()) {
      opened.push_back(turn);
      AnswerDraw();
      ASSERT_TRUE(StepUntil([&] { return panel()->shown() == lvlupPanel::Shown::hidden; }, 2));
    }
    Step(60);
  }
  EXPECT_EQ(opened, (std::vector<int>{5, 10}));

  // The draw on turn 10 reset the progress, so the shorter count starts from zero and opens on
  // turns 3, 6 and 9. Each turn now lights 19 pips instead of 12.
  up()->FastaddLvl();
  opened.clear();
  for (int turn = 1; turn <= 9; ++turn) {
    up()->Addlvl();
    if (turn == 1) {
      Step(120);
      int lit = 0;
      for (auto& pip : up()->c) lit += pip->activeSelf();
      EXPECT_EQ(lit, 19);
    }
    if (walk()) {
      opened.push_back(turn);
      AnswerDraw();
      ASSERT_TRUE(StepUntil([&] { return panel()->shown() == lvlupPanel::Shown::hidden; }, 2));
    }
  }
  EXPECT_EQ(opened, (std::vector<int>{3, 6, 9}));
  // Ten turns and then nine more: a turn that opens a draw still raises the match level.
  EXPECT_EQ(up()->lvl, 19);
}

TEST_F(UpgradeBoardTest, KillingABossPrimesTheNextTurnWithoutRaisingTheLevel) {
  up()->Addlvl();
  up()->Addlvl();
  const int lvl = up()->lvl;
  // Two turns have put num at 2; the kill lifts it to needFlag - 1, leaving the last pip dark. The
  // next Addlvl therefore opens the draw, and it must not raise the match level.
  up()->killBoss();
  EXPECT_EQ(up()->num, up()->needFlag - 1);
  EXPECT_FALSE(up()->c.back()->activeSelf());
  EXPECT_TRUE(up()->c.front()->activeSelf());
  up()->Addlvl();
  EXPECT_TRUE(walk());
  EXPECT_EQ(up()->lvl, lvl);
}

// Cards are dealt in the middle of a match: a deal, its hint, its sound and its three cards
// allocate nothing, and a pick takes the card its button was dealt.
TEST_F(UpgradeBoardTest, DealingCardsAllocatesNothingAndEachButtonTakesItsCard) {
  // The first deal happens before counting starts, so anything it sets up once is not measured;
  // the twelve redeals must each cost zero allocations.
  OpenRegularDraw();
  for (int i = 0; i < 12; ++i) {
    const long long before = test::Allocations();
    panel()->ShuaXin();
    EXPECT_EQ(test::Allocations() - before, 0) << "deal " << i;
  }
  // The cards of a deal are distinct, so if slot 1 holds card 4, slot 2 cannot.
  const int slot = panel()->offered[1] != 4 ? 1 : 2;  // 4 is a redraw, which records no pick
  const int dealt = panel()->offered[slot];
  panel()->offered = {0, 0, 0};  // what the buttons take was fixed when they were dealt
  const std::vector<int> picked = panel()->picked;
  panel()->Pick(slot);
  ASSERT_EQ(panel()->picked.size(), picked.size() + 1);
  EXPECT_EQ(panel()->picked.back(), dealt);
}

TEST_F(UpgradeBoardTest, PaidRefreshesRiseInPriceAndAShortPurseIsRefused) {
  OpenRegularDraw();
  // The six refreshes cost 10 + 20 + 40 + 80 + 100 + 200 = 450, so 1000 coins cover them and the
  // 300 shown next is never paid.
  qe::PlayerPrefs::SetInt("coinCount", 1000);
  std::vector<int> paid;
  for (int i = 0; i < 6; ++i) {
    int before = Key("coinCount");
    panel()->CoinShuaXin();
    paid.push_back(before - Key("coinCount"));
    EXPECT_EQ(std::set<int>(panel()->offered.begin(), panel()->offered.end()).size(), 3u);
  }
  EXPECT_EQ(paid, (std::vector<int>{10, 20, 40, 80, 100, 200}));
  EXPECT_EQ(panel()->needCoinText->text(), "300");

  // One coin short of the price tests the boundary. A refusal must leave the coins, the dealt
  // cards and the price as they were, and only show the tip.
  panel()->needCoin = 40;
  qe::PlayerPrefs::SetInt("coinCount", 39);
  auto before = panel()->offered;
  panel()->CoinShuaXin();
  EXPECT_EQ(Key("coinCount"), 39);
  EXPECT_EQ(panel()->offered, before);
  EXPECT_EQ(panel()->needCoin, 40);
  Step(2);
  EXPECT_EQ(TipText(), "金币不足");
}

TEST_F(UpgradeBoardTest, ShoppingGivesThreeFreeRefreshesEveryDrawThenThePriceReached) {
  // The price is moved off its starting value first, so the test can tell that free refreshes hide
  // it without changing it: the label reads 0, then 40 again once the three are used, and the
  // fourth takes 100 down to 60.
  panel()->needCoin = 40;
  OpenRareDraw();
  TakeRareGrant([] { panel()->FreeShuaXin(); });
  EXPECT_EQ(panel()->needCoinText->text(), "0");
  Step(60);
  OpenRegularDraw();
  qe::PlayerPrefs::SetInt("coinCount", 100);
  for (int i = 0; i < 3; ++i) panel()->CoinShuaXin();
  EXPECT_EQ(Key("coinCount"), 100);
  EXPECT_EQ(panel()->needCoinText->text(), "40");
  panel()->CoinShuaXin();
  EXPECT_EQ(Key("coinCount"), 60);
  // The next pick restores the three free refreshes.
  AnswerDraw();
  EXPECT_EQ(panel()->freeShuaxin, 3);
}

TEST_F(UpgradeBoardTest, RedrawCardKeepsThePanelOpenAndTheProgressFull) {
  OpenRegularDraw();
  // Enough free refreshes for the up to 300 redeals below, so the search for card 4 never depends
  // on the coins.
  panel()->freeShuaxin = 1000;
  int k = -1;
  for (int i = 0; i < 300 && k < 0; ++i) {
    for (int j = 0; j < 3; ++j)
      if (panel()->offered[j] == 4) k = j;
    if (k < 0) panel()->CoinShuaXin();
  }
  ASSERT_GE(k, 0) << "card 4 never dealt";
  const int draws = panel()->regularDraws;
  // Card 4 deals again instead of closing: num stays full and regularDraws goes up by one. Each
  // button must end with exactly one listener, because listeners left from the earlier deal would
  // make one tap take two cards. The ordinary pick afterwards is what resets num to 0.
  panel()->Pick(k);
  EXPECT_TRUE(walk());
  EXPECT_EQ(up()->num, up()->needFlag);
  EXPECT_EQ(panel()->regularDraws, draws + 1);
  for (auto* b : panel()->button) EXPECT_EQ(b->onClick.listenerCount(), 1u);
  AnswerDraw();
  EXPECT_EQ(up()->num, 0);
  EXPECT_FALSE(walk());
}

TEST_F(UpgradeBoardTest, KeepJoiningPaysABallAtOnceAndAfterEveryLaterPick) {
  // The ball count is taken only after 30 more steps with the panel open. The grant must then add
  // one ball at once, and the later regular pick one more, giving start + 2.
  OpenRareDraw();
  Step(30);
  const int start = BallCount();
  TakeRareGrant([] { panel()->LvlGetBall(); });
  EXPECT_EQ(BallCount(), start + 1);
  Step(60);
  OpenRegularDraw();
  // A card that adds no ball of its own.
  int k = 0;
  while (k < 3 && (panel()->offered[k] == 5 || panel()->offered[k] == 4 || panel()->offered[k] == 20)) ++k;
  // The loop tests k before indexing and leaves it at 3 when no slot qualifies, so this check
  // keeps Pick within the three slots.
  ASSERT_LT(k, 3);
  panel()->Pick(k);
  Step(1);
  EXPECT_EQ(BallCount(), start + 2);
}

TEST_F(UpgradeBoardTest, RareDrawOffersRareCardsAndItsPickUnblocksAimOnceThePanelIsOut) {
  OpenRareDraw();
  EXPECT_EQ(panel()->shown(), lvlupPanel::Shown::rare);
  EXPECT_FALSE(panel()->shuaxinBtn->activeSelf());
  for (int id : panel()->offered) EXPECT_NE(upgrades::RareCard(id), nullptr);
  EXPECT_TRUE(panel()->texts[0]->gameObject()->parent()->GetChild(1)->GetChild(1)->activeSelf());
  const int first = panel()->offered[0];
  panel()->Pick(0);
  EXPECT_EQ(panel()->rarePicked, (std::vector<int>{first}));
  // Aiming is still blocked right after the pick and is released only once the panel is hidden, so
  // a tap on a card cannot also start a shot.
  EXPECT_TRUE(aim()->stopAim);
  ASSERT_TRUE(StepUntil([] { return !aim()->stopAim; }, 2));
  EXPECT_EQ(panel()->shown(), lvlupPanel::Shown::hidden);
}

TEST_F(UpgradeBoardTest, PortalOpensForTwelveSecondsThenFourteenWithOnePortal) {
  panel()->GetPortal();
  ASSERT_TRUE(panel()->portal->activeSelf());
  up()->PortalBigger();
  EXPECT_TRUE(up()->portalAni->GetBool("big"));
  // The first opening is checked only to end within 13 seconds; the second is measured to within
  // 0.05 of 14.
  ASSERT_TRUE(StepUntil([] { return !up()->portalAni->GetBool("big"); }, 13));
  const double t1 = qe::Time::time;
  panel()->GetPortal();
  const double opened = qe::Time::time;
  up()->PortalBigger();
  up()->PortalBigger();  // a second launch restarts the one timer
  ASSERT_TRUE(StepUntil([] { return !up()->portalAni->GetBool("big"); }, 15));
  EXPECT_NEAR(qe::Time::time - opened, 14, 0.05);
  EXPECT_GT(t1, 0);
  // A second GetPortal raises PortalLvl to 2 and lengthens the opening, but must not create
  // another portal.
  int portals = 0;
  portals = static_cast<int>(qe::World::Get().FindObjectsOfType<Portal>().size());
  EXPECT_EQ(portals, 1);
  EXPECT_EQ(up()->PortalLvl, 2);
  up()->PortalBigger();
  up()->PortalStopBigger();
  EXPECT_FALSE(up()->portalAni->GetBool("big"));
}

TEST_F(UpgradeBoardTest, WallAssistWaitsOutItsCoolDown) {
  up()->StartWallGetBall();
  up()->wallGetBallLvl = 9;  // every roll passes: only the cool-down decides
  EXPECT_TRUE(up()->WallGetBall());
  // The predicate is never true, so this simply runs the game for half a second. The cool-down
  // refuses at 0.5 seconds and has passed by 0.85. The refused try does not restart it, since the
  // last try comes only 0.35 seconds after that one.
  StepUntil([] { return false; }, 0.5);
  EXPECT_FALSE(up()->WallGetBall());
  StepUntil([] { return false; }, 0.35);
  EXPECT_TRUE(up()->WallGetBall());
}

TEST_F(UpgradeBoardTest, DeathBombDamageFollowsLevelAndMatchLevel) {
  // Without the card the damage is 0. The match level is then set to 10, so the two levels must
  // give the 14 and 34 of the pure rule.
  EXPECT_EQ(up()->EnemyExplosion(), 0);
  up()->lvl = 10;
  up()->StartEnemyExplosion();
  EXPECT_EQ(up()->EnemyExplosion(), 14);
  up()->StartEnemyExplosion();
  EXPECT_EQ(up()->EnemyExplosion(), 34);
}

TEST_F(UpgradeBoardTest, ElementalAwakeningLeavesTheRecordsStrengthened) {
  panel()->GetAllBall();
  // Load hands out the shared record that the cards change: the radius of 8 set by the later
  // LightingBallEX call is seen through the pointer obtained here.
  auto* fire = qe::Resources::Load<ballInfo>(elements::kFireBallData);
  auto* du = qe::Resources::Load<ballInfo>(elements::kDuBallData);
  auto* elec = qe::Resources::Load<ballInfo>(elements::kElecBallData);
  EXPECT_EQ(fire->damage, 7);
  EXPECT_EQ(fire->number, 4);
  EXPECT_EQ(fire->doubleExplosionLvl, 1);
  EXPECT_EQ(du->damage, 2);
  EXPECT_EQ(du->number, 4);
  EXPECT_EQ(du->doubleExplosionLvl, 3);
  EXPECT_EQ(elec->damage, 6);
  EXPECT_EQ(elec->number, 4);
  EXPECT_EQ(elec->doubleExplosionLvl, 1);
  for (int kind : {12, 14, 13, 9, 11, 10, 16, 17, 15}) EXPECT_EQ(stats()->data[kind].lvl, 1) << kind;
  panel()->LightingBallEX();
  EXPECT_FLOAT_EQ(elec->radius, 8);
}

TEST_F(UpgradeBoardTest, SortingAnEmptyBoardBlocksAimingALittleOverASecond) {
  ClearBoard();
  ASSERT_TRUE(WaitReady());
  const double start = qe::Time::time;
  panel()->PaiXv();
  Step(1);
  EXPECT_FALSE(aim()->Homing());
  // The panel's flag marks a sort in progress. It has to clear even when there is nothing to move,
  // or aiming would stay blocked.
  ASSERT_TRUE(StepUntil([] { return !panel()->flag; }, 3));
  const double blocked = qe::Time::time - start;
  EXPECT_GT(blocked, 1.0);
  EXPECT_LT(blocked, 1.3);
  EXPECT_TRUE(Pieces().empty());
  EXPECT_FALSE(aim()->stopAim);
}

TEST_F(UpgradeBoardTest, SortingPacksTheEnemiesIntoTheReferenceRowUpward) {
  ClearBoard();
  // Rows 3 to 7 and columns 0 to 6 are filled along a diagonal, so the nine enemies get nine
  // different cells. Packed seven to a row, they fill row 2 and leave two in row 3.
  for (int i = 0; i < 9; ++i) PlaceEnemy(3 + i % 5, i % 7, 10 + i);
  panel()->PaiXv();
  ASSERT_TRUE(StepUntil([] { return !panel()->flag; }, 10));
  auto pieces = Pieces();
  ASSERT_EQ(pieces.size(), 9u);
  int low = 0, next = 0;
  for (auto& [h, p] : pieces) {
    low += h == 2;
    next += h == 3;
  }
  EXPECT_EQ(low, 7);
  EXPECT_EQ(next, 2);
  // A row index alone does not show that a piece has arrived, so its position must also match that
  // of its parent slot.
  for (auto& [h, p] : pieces) EXPECT_LT((p->position() - p->parent()->position()).Length(), 1e-3f);
}

TEST_F(UpgradeBoardTest, AnOpenStatisticsPanelBlocksAiming) {
  ASSERT_TRUE(WaitReady());
  PressKey(qe::Key::Tab);
  EXPECT_TRUE(DataPanel::isOpen());
  EXPECT_FALSE(aim()->Homing());
  Fire({3, 5});
  Step(10);
  // The board's flag stays down, which shows that the shot was ignored and no volley began.
  EXPECT_FALSE(board()->flag);
  PressKey(qe::Key::Tab);
  EXPECT_TRUE(aim()->Homing());
}

}  // namespace

namespace {

TEST_F(UpgradeBoardTest, MeteorCardRainsARowOfThirteenCloneBallsAtOnce) {
  panel()->BallRain();
  EXPECT_EQ(up()->lastRainCount, 13);
  std::vector<qe::GameObject*> clones;
  for (auto* b : qe::World::Get().FindObjectsOfType<BallController>())
    if (b->gameObject()->CompareTag("ballClone") && b->gameObject()->activeInHierarchy()) clones.push_back(b->gameObject());
  ASSERT_EQ(clones.size(), 13u);
  // Doubling x turns the 1.5 spacing into whole numbers (-9 becomes -18, 1.5 becomes 3), so
  // positions compare exactly. A multiset is used so that two balls at the same x would show.
  std::multiset<int> xs;
  for (auto* c : clones) {
    EXPECT_NEAR(c->position().y, 9, 1e-3);
    xs.insert(static_cast<int>(std::lround(c->position().x * 2)));
  }
  EXPECT_EQ(xs, (std::multiset<int>{-18, -15, -12, -9, -6, -3, 0, 3, 6, 9, 12, 15, 18}));
  // They fall and none of them holds up the turn: they are not the player's balls.
  for (auto* b : balls()) EXPECT_NE(b->gameObject()->tag(), "ballClone");
}

}  // namespace
