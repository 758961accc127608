// The row generator on the real board: numbers from the health table, items only in mode 0.
#include "board_fixture.h"

namespace {

using boardtest::BoardTest;

struct HealthCase {
  // When lo equals hi the band has one value: {0, 20, 60, 60} means mode 0 at lvlCount 20 gives
  // exactly 60, while {0, 10, 30, 40} allows 30 to 39.
  int mode, L, lo, hi;  // [lo, hi), or exactly lo when lo == hi
};

// Literal bounds, worked out from the table by hand, at the edges of each band.
const HealthCase kHealth[] = {
    {0, 0, 2, 5},       {0, 2, 2, 5},       {0, 3, 8, 16},      {0, 9, 14, 28},     {0, 10, 30, 40},
    {0, 19, 48, 58},    {0, 20, 60, 60},    {0, 49, 118, 118},  {0, 50, 130, 180},  {0, 79, 188, 267},
    {0, 80, 280, 360},  {0, 119, 397, 516}, {0, 120, 530, 530}, {0, 149, 646, 646}, {0, 150, 680, 840},
    {1, 2, 2, 5},       {1, 3, 8, 18},      {1, 9, 14, 30},     {1, 10, 30, 40},    {1, 19, 48, 67},
    {1, 20, 80, 100},   {1, 25, 95, 120},   {1, 49, 167, 216},  {1, 50, 380, 430},  {1, 80, 840, 920},
    {1, 120, 1610, 1730}, {1, 150, 2330, 2490},
};

TEST_F(BoardTest, NewEnemiesTakeTheirNumberFromTheHealthTable) {
  for (int mode : {0, 1}) {
    LoadBoard(mode == 0 ? scenes::kBoardScene : scenes::kBoardSceneMode1);
    ASSERT_EQ(state()->gamemode, mode);
    for (const HealthCase& c : kHealth) {
      if (c.mode != mode) continue;
      // Setting the level directly reaches each band without playing the turns before it;
      // CreateEnemy is then sampled 120 times at that level.
      rows()->lvlCount = c.L;
      int seenLo = INT_MAX, seenHi = INT_MIN;
      for (int i = 0; i < 120; ++i) {
        qe::GameObject* e = rows()->CreateEnemy();
        ASSERT_NE(e, nullptr);
        double n = 0;
        ASSERT_TRUE(match::ParseNumber(Health(e)->text(), &n)) << Health(e)->text();
        seenLo = std::min(seenLo, static_cast<int>(n));
        seenHi = std::max(seenHi, static_cast<int>(n));
        // The enemy's name gives the index of the pool it came from, so each sample goes back
        // before the next is drawn and the board's pools don't grow with the sample count.
        pool()->RecycleEnemy(EnemyPool::PoolOfName(e->name()), e);
      }
      // Turns the exclusive bound into the largest value allowed: 2 to 5 gives 4, and 60 to 60
      // stays 60.
      int top = c.hi > c.lo ? c.hi - 1 : c.lo;
      EXPECT_GE(seenLo, c.lo) << "mode " << mode << " L " << c.L;
      EXPECT_LE(seenHi, top) << "mode " << mode << " L " << c.L;
      // Wider bands are checked only for staying inside, since 120 draws need not hit both ends.
      // Single-value bands pass here too, with a width of 0.
      if (c.hi - c.lo <= 3) {  // small ranges: every value turns up
        EXPECT_EQ(seenLo, c.lo) << "mode " << mode << " L " << c.L;
        EXPECT_EQ(seenHi, top) << "mode " << mode << " L " << c.L;
      }
    }
  }
}

TEST_F(BoardTest, NewEnemiesAreNamedAfterTheirPoolAndTurnedWithinAQuarter) {
  LoadBoard();
  for (int i = 0; i < 60; ++i) {
    qe::GameObject* e = rows()->CreateEnemy();
    int shape = EnemyPool::PoolOfName(e->name());
    EXPECT_EQ(e->name(), std::to_string(shape));
    EXPECT_TRUE(e->activeInHierarchy());
    float r = e->Find("body")->localRotation();
    // The rotation must be a whole number of degrees from 0 to 89.
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 90);
    EXPECT_EQ(r, std::floor(r));
    pool()->RecycleEnemy(shape, e);
  }
}

TEST_F(BoardTest, ItemsComeOnlyInModeZero) {
  for (int mode : {0, 1}) {
    LoadBoard(mode == 0 ? scenes::kBoardScene : scenes::kBoardSceneMode1);
    int items = 0, enemies = 0;
    for (int i = 0; i < 400; ++i) {
      qe::GameObject* p = rows()->PaneManage();
      ASSERT_NE(p, nullptr);
      // The tag tells the two kinds apart: only enemies have a pool to go back to, so an item is
      // destroyed instead.
      if (p->CompareTag("Stunt")) {
        ++items;
        p->Destroy();
      } else {
        ++enemies;
        pool()->RecycleEnemy(EnemyPool::PoolOfName(p->name()), p);
      }
    }
    if (mode == 1) {
      EXPECT_EQ(items, 0);
    } else {
      // One filled slot in five holds an item.
      EXPECT_GT(items, 50);
      // At one in five, 400 draws average 80 items with a standard deviation of 8, so both limits
      // lie almost four deviations away.
      EXPECT_LT(items, 110);
    }
    Step(1);
  }
}

TEST_F(BoardTest, ModeOneRowsHoldNoItemsOverManyTurns) {
  LoadBoard(scenes::kBoardSceneMode1);
  for (int turn = 0; turn < 30; ++turn) {
    pool()->RecycleAllEnemy();  // keep the run alive
    board()->LevelGetUp();
    Step(1);
    // Pieces are children of the slots, which are children of the rows, so the check goes two
    // levels below each row.
    for (auto* row : board()->lineList)
      for (size_t i = 0; i < row->childCount(); ++i)
        for (size_t k = 0; k < row->GetChild(i)->childCount(); ++k)
          EXPECT_FALSE(row->GetChild(i)->GetChild(k)->CompareTag("Stunt"));
  }
}

}  // namespace
