// The boss encounter on the real mode-1 board: when it comes, its health, what it summons and
// where, its hits, its rage below half health, its death and rewards, the music and the speed-up.
#include <algorithm>
#include <climits>

#include "board_fixture.h"
#include "boss/BossScene.h"
#include "boss/bossController.h"
#include "boss/bossSkill.h"
#include "elements/Blast.h"
#include "engine/Animator.h"
#include "engine/Audio.h"
#include "engine/Diagnostics.h"
#include "engine/Display.h"
#include "upgrades/Lvlup.h"

namespace {

using boardtest::BoardTest;

class BossTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    LoadBoard(scenes::kBoardSceneMode1);
    ASSERT_EQ(Key("gamemode"), 1);
  }
  static bossController* boss() { return qe::World::Get().FindObjectOfType<bossController>(); }
  static nlohmann::json Dump() { return qe::Diagnostics::Dump()["boss"]; }

  /// A turn end as the turn loop sees it: the launcher fired and every ball is home.
  void TurnEnd() {
    board()->flag = true;
    Step(1);
  }
  /// The boss of level L arrives at this turn end.
  bossController* Spawn(int L) {
    board()->bossLvl = L - 1;
    board()->bossGetCount = 20;
    TurnEnd();
    EXPECT_TRUE(board()->bossLiveFlag);
    EXPECT_GT(qe::Time::timeScale, 0) << "the run was lost";
    return boss();
  }
  /// The same, once it has landed and its entrance trigger is gone.
  bossController* Landed(int L) {
    bossController* b = Spawn(L);
    Step(150);
    return b;
  }
  /// Circles that fly out of the boss: pool-1 enemies standing in a slot.
  std::vector<std::pair<int, qe::GameObject*>> Circles() {
    std::vector<std::pair<int, qe::GameObject*>> out;
    for (auto& [h, p] : Pieces())
      if (p->name() == "1") out.emplace_back(h, p);
    return out;
  }
  static size_t InPlay(int shape) { return pool()->Pool(shape).usedList.size(); }
};

TEST_F(BossTest, ArrivesAtTheTwentiethTurnEndAndTwentyOneAfterEachDeath) {
  int turns = 0;
  while (!board()->bossLiveFlag && turns < 40) {
    ClearBoard();  // no run is lost to a full board while the turns are counted
    TurnEnd();
    ++turns;
  }
  EXPECT_EQ(turns, 20);
  ASSERT_NE(boss(), nullptr);
  EXPECT_EQ(board()->bossLvl, 1);
  EXPECT_EQ(Dump()["present"], true);
  EXPECT_EQ(Dump()["level"], 1);

  // Turns while it lives are not counted; the turn of its death is.
  for (int i = 0; i < 3; ++i) {
    ClearBoard();
    TurnEnd();
  }
  EXPECT_EQ(board()->bossGetCount, 0);
  boss()->beHit(boss()->maxhealth);
  Step(1);
  int after = 0;
  while (!board()->bossLiveFlag && after < 40) {
    ClearBoard();
    TurnEnd();
    ++after;
  }
  EXPECT_EQ(after, 21);
  EXPECT_EQ(board()->bossLvl, 2);
  EXPECT_EQ(boss()->maxhealth, 1500);
}

TEST_F(BossTest, HealthFollowsTheTableAndGrowsBy10000PastLevel10) {
  struct Case {
    int level;
    float health;
  };
  for (Case c : {Case{1, 500}, Case{9, 60000}, Case{10, 70000}, Case{12, 90000}}) {
    SCOPED_TRACE(c.level);
    bossController* b = Spawn(c.level);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->maxhealth, c.health);
    EXPECT_EQ(b->nowhealth, c.health);
    EXPECT_EQ(b->health->text(), std::to_string(static_cast<int>(c.health)));
    EXPECT_EQ(Dump()["maxHealth"], c.health);
    b->gameObject()->Destroy();  // the next case brings its own boss
    board()->bossLiveFlag = false;
    Step(1);
  }
}

TEST_F(BossTest, SummonsLPlus3CirclesDoubledBelowHalfHealthAndFliesThemIn) {
  struct Case {
    int level;
    bool strong;
    size_t summoned;
  };
  for (Case c : {Case{1, false, 4}, Case{5, false, 8}, Case{5, true, 16}}) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << (c.strong ? " strong" : ""));
    bossController* b = Landed(c.level);
    ASSERT_NE(b, nullptr);
    if (c.strong) b->beHit(b->maxhealth * 0.6f);
    EXPECT_EQ(board()->strongBoss, c.strong);
    ClearBoard();
    const int before = board()->bossSummoned;
    TurnEnd();
    Step(110);  // the summon waits a second of game time (0.01 s a frame)
    auto circles = Circles();
    EXPECT_EQ(circles.size(), c.summoned);
    EXPECT_EQ(board()->bossSummoned - before, static_cast<int>(c.summoned));
    EXPECT_EQ(Dump()["summons"], board()->bossSummoned);
    for (auto& [h, e] : circles) {
      EXPECT_GE(h, static_cast<int>(board()->lineList.size()) - 4) << "an empty board fills from the top rows";
      EXPECT_GT((e->position() - e->parent()->position()).Length(), 0.5f) << "it starts at the boss";
    }
    EXPECT_TRUE(board()->bossEnemyMoveFlag);
    EXPECT_TRUE(StepUntil([&] { return !board()->bossEnemyMoveFlag; }, 5));
    for (auto& [h, e] : Circles()) EXPECT_EQ(e->position(), e->parent()->position());
    b->gameObject()->Destroy();
    board()->bossLiveFlag = board()->strongBoss = false;
    Step(1);
  }
}

TEST_F(BossTest, TheBottomRowNeverReceivesASummon) {
  // Only the bottom row and a given number of slots in the row above it are empty when the
  // summon looks; what finds no slot goes back to its pool.
  for (int empties : {0, 2}) {
    SCOPED_TRACE(empties);
    ClearBoard();  // the last case's full board would lose the run at this turn end
    bossController* b = Landed(1);
    ClearBoard();
    TurnEnd();  // starts the summon
    ClearBoard();
    const int rows = static_cast<int>(board()->lineList.size());
    for (int h = 1; h < rows; ++h)
      for (size_t i = 0; i < board()->lineList[h]->childCount(); ++i)
        if (!(h == 1 && static_cast<int>(i) < empties)) PlaceEnemy(h, static_cast<int>(i), 1000);
    const size_t circlesInPlay = InPlay(1);
    Step(110);
    auto circles = Circles();
    EXPECT_EQ(circles.size(), static_cast<size_t>(empties));
    for (auto& [h, e] : circles) EXPECT_EQ(h, 1);
    EXPECT_EQ(InPlay(1), circlesInPlay + empties) << "the rest went back to pool 1";
    for (auto& [h, p] : Pieces()) EXPECT_NE(h, 0);
    b->gameObject()->Destroy();
    board()->bossLiveFlag = false;
    Step(1);
  }
}

TEST_F(BossTest, ABossKilledDuringTheWaitSummonsNothing) {
  bossController* b = Landed(3);
  ClearBoard();
  TurnEnd();
  const size_t circlesInPlay = InPlay(1);
  Step(40);  // half the wait
  b->beHit(b->maxhealth);
  Step(110);
  EXPECT_TRUE(Circles().empty());
  EXPECT_EQ(InPlay(1), circlesInPlay);
  EXPECT_TRUE(StepUntil([&] { return !board()->bossEnemyMoveFlag; }, 1));
}

TEST_F(BossTest, SummonedNumbersFollowTheBossLevelAndTheRowCounter) {
  struct Case {
    int level, rowCounter, lo, hi;
  };
  for (Case c : {Case{1, 40, 20, 110}, Case{2, 40, 100, 190}, Case{3, 20, 100, 210}}) {
    SCOPED_TRACE(c.level);
    bossController* b = Landed(c.level);
    std::vector<double> seen;
    for (int wave = 0; wave < 5; ++wave) {
      ClearBoard();
      rows()->lvlCount = c.rowCounter;
      TurnEnd();
      Step(110);
      for (auto& [h, e] : Circles()) {
        double n = match::ReadNumber(Health(e));
        EXPECT_GE(n, c.lo);
        EXPECT_LT(n, c.hi);
        seen.push_back(n);
      }
    }
    ASSERT_GE(seen.size(), 20u);
    const double span = c.hi - c.lo;
    EXPECT_LT(*std::min_element(seen.begin(), seen.end()), c.lo + span * 0.4);
    EXPECT_GT(*std::max_element(seen.begin(), seen.end()), c.lo + span * 0.6);
    b->gameObject()->Destroy();
    board()->bossLiveFlag = false;
    Step(1);
  }
}

TEST_F(BossTest, DeathPaysCoinsAndADoublingScoreBonusOnce) {
  struct Case {
    int level, coins, score;
  };
  for (Case c : {Case{1, 100, 10000}, Case{3, 300, 40000}, Case{4, 400, 80000}}) {
    SCOPED_TRACE(c.level);
    bossController* b = Spawn(c.level);
    const int coins = Key("coinCount"), score = Key("fenshu");
    const int kills = board()->bossKills;
    // The killing hit and another in the same step: the boss pays once.
    b->beHit(b->maxhealth);
    b->beHit(10);
    EXPECT_EQ(Key("coinCount") - coins, c.coins);
    EXPECT_EQ(Key("fenshu") - score, c.score);
    EXPECT_EQ(board()->bossKills, kills + 1);
    EXPECT_FALSE(board()->bossLiveFlag);
    ASSERT_NE(Lvlup::Instance.get(), nullptr);
    EXPECT_TRUE(Lvlup::Instance->bossLvlFlag) << "the next turn end opens a card draw";
    EXPECT_EQ(Lvlup::Instance->num, Lvlup::Instance->needFlag - 1);
    qe::GameObject* banner = qe::World::Get().FindWithTag("canvas")->Find("getcoin");
    ASSERT_NE(banner, nullptr);
    auto* coinLabel = banner->GetChild(0)->GetChild(0);
    auto* scoreLabel = coinLabel->GetChild(0)->GetChild(0);
    EXPECT_EQ(coinLabel->GetComponent<qe::Text>()->text(), std::to_string(c.coins));
    EXPECT_EQ(scoreLabel->GetComponent<qe::Text>()->text(), std::to_string(c.score));
    Step(1);
    EXPECT_EQ(boss(), nullptr);
    EXPECT_EQ(Dump()["present"], false);
    EXPECT_EQ(Dump()["phase"], "counting");
    Step(300);  // the banner and the effects go by themselves
    EXPECT_EQ(qe::World::Get().FindWithTag("canvas")->Find("getcoin"), nullptr);
    EXPECT_EQ(qe::World::Get().Find("StormExplosion"), nullptr);
  }
}

TEST_F(BossTest, TheScoreBonusOfALateBossStopsAtTheLargestScore) {
  // Boss 20 is worth 2^19 x 10000 points, more than a stored score holds.
  bossController* b = Spawn(20);
  b->beHit(b->maxhealth);
  EXPECT_EQ(Key("fenshu"), INT_MAX);
  EXPECT_GE(Key("coinCount"), 2000);
}

TEST_F(BossTest, BelowHalfHealthItRagesAndEveryHitShowsOnTheBar) {
  bossController* b = Spawn(1);
  b->beHit(200);
  EXPECT_FLOAT_EQ(b->nowhealth, 300);
  EXPECT_EQ(b->health->text(), "300");
  EXPECT_FLOAT_EQ(b->slider->value(), 0.6f);
  EXPECT_FALSE(board()->strongBoss);
  EXPECT_EQ(Dump()["phase"], "alive");
  b->beHit(60);  // 240: below half
  Step(2);
  EXPECT_TRUE(board()->strongBoss);
  EXPECT_EQ(Dump()["phase"], "strong");
  EXPECT_EQ(Dump()["health"], 240);
  EXPECT_TRUE(b->gameObject()->Find("rage")->activeSelf());
  EXPECT_EQ(b->gameObject()->GetComponent<qe::Animator>()->CurrentClip(1), "move");
}

TEST_F(BossTest, BallsBlastsPoisonAndTheEntranceReachTheBoss) {
  ClearBoard();
  // An enemy where the boss lands dies without paying score; one at the edge of the row stays.
  const int top = static_cast<int>(board()->lineList.size()) - 1;
  qe::GameObject* under = PlaceEnemy(top, 3, 50);
  qe::GameObject* aside = PlaceEnemy(top, 0, 50);
  const int score = Key("fenshu");
  bossController* b = Spawn(1);
  Step(200);
  EXPECT_FALSE(under->activeInHierarchy());
  EXPECT_TRUE(aside->activeInHierarchy());
  EXPECT_EQ(Key("fenshu"), score);
  EXPECT_FALSE(b->gameObject()->Find("start")->activeSelf()) << "the entrance trigger goes once it has landed";

  // A volley straight up meets the boss.
  ASSERT_TRUE(WaitReady());
  Fire({0, 10});
  ASSERT_TRUE(WaitTurnEnd(60));
  EXPECT_LT(b->nowhealth, 500);

  // Fire and lightning blasts hit the boss through its body.
  float before = b->nowhealth;
  elements::HitBoss(b->gameObject()->Find("body"), 7);
  EXPECT_FLOAT_EQ(before - b->nowhealth, 7);

  // Poison: 5 a tick, three ticks.
  before = b->nowhealth;
  b->gameObject()->GetComponent<Enemy_ZhongDu>()->Getzhongdu(5, 0, 3, 1);
  Step(500);
  EXPECT_FLOAT_EQ(before - b->nowhealth, 15);
}

TEST_F(BossTest, TheSpeedUpEndsWhenTheBossShowsAndWhenItDies) {
  struct Case {
    const char* when;
    bool kill;
  };
  for (Case c : {Case{"arrival", false}, Case{"death", true}}) {
    SCOPED_TRACE(c.when);
    bossController* b = Spawn(2);
    qe::Time::timeScale = 3;
    if (c.kill) {
      b->beHit(b->maxhealth);
      EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
    } else {
      Step(30);  // 0.75 s of game time: the banner is not up yet
      EXPECT_FLOAT_EQ(qe::Time::timeScale, 3.0f);
      EXPECT_FALSE(board()->bossTipText->gameObject()->activeSelf());
      Step(20);
      EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
      EXPECT_TRUE(board()->bossTipText->gameObject()->activeSelf());
      EXPECT_TRUE(StepUntil([&] { return !board()->bossTipText->gameObject()->activeSelf(); }, 4))
          << "the banner hides itself";
      b->gameObject()->Destroy();
      board()->bossLiveFlag = false;
    }
    Step(1);
  }
}

TEST_F(BossTest, TheMusicSwitchesToTheBossTrackWhenItLandsAndBackWhenItDies) {
  bossSkill* music = bossSkill::Instance.get();
  ASSERT_NE(music, nullptr);
  ASSERT_NE(music->audioSource, nullptr);
  EXPECT_EQ(music->audioSource->clipName(), "bgm_game");
  bossController* b = Spawn(1);
  Step(60);  // half a second: still falling in
  EXPECT_EQ(music->audioSource->clipName(), "bgm_game");
  Step(80);
  EXPECT_EQ(music->audioSource->clipName(), "bgm_boss");
  b->beHit(b->maxhealth);
  EXPECT_EQ(music->audioSource->clipName(), "bgm_game");
}

TEST_F(BossTest, ModeZeroHasNoBoss) {
  LoadBoard(scenes::kBoardScene);
  EXPECT_EQ(bossSkill::Instance.get(), nullptr);
  for (int i = 0; i < 25; ++i) {
    ClearBoard();
    TurnEnd();
  }
  EXPECT_FALSE(board()->bossLiveFlag);
  EXPECT_EQ(boss(), nullptr);
}

}  // namespace
