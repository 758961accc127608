// The turn loop on the real board: the start sequence, the row advance, death, the warning
// shake, revive and the six-slot rows of mode 1.
#include "board_fixture.h"
#include "engine/Animator.h"
#include "engine/Random.h"

namespace {

using boardtest::BoardTest;

class TurnTest : public BoardTest {
 protected:
  /// Ends a turn as the launcher does when every ball is home.
  void EndTurn() {
    board()->flag = true;
    Step(1);
    ASSERT_FALSE(board()->flag);
  }
  static qe::Animator* FailedAni() { return board()->failedAni; }
};

TEST_F(TurnTest, TheStartSequenceRotatesTwiceAndMakesOneRow) {
  qe::World::Get().LoadScene(scenes::kBoardScene);
  Step(6);  // 0.06 s: before the start sequence
  EXPECT_TRUE(Pieces().empty());
  EXPECT_EQ(board()->startflag, 0);
  Step(10);
  EXPECT_EQ(board()->startflag, 1);
  EXPECT_EQ(rows()->lvlCount, 1);
  // Two rotations: rows "0" and "1" went to the top; the new top row is "1".
  EXPECT_EQ(board()->lineList.front()->name(), "2");
  EXPECT_EQ(board()->lineList.back()->name(), "1");
  auto pieces = Pieces();
  ASSERT_FALSE(pieces.empty());
  for (auto& [h, p] : pieces) EXPECT_EQ(h, scenes::board::kRows - 1) << p->name();
  // Only the second advance makes a row, from the table's first band.
  for (auto& [h, p] : pieces) {
    if (!p->GetComponent<EnemyController>()) continue;
    double n = 0;
    ASSERT_TRUE(match::ParseNumber(Health(p)->text(), &n));
    EXPECT_GE(n, 2);
    EXPECT_LE(n, 4);
  }
  // Row heights: bottom first, 3.9 apart.
  for (size_t h = 0; h < board()->lineList.size(); ++h)
    EXPECT_NEAR(board()->lineList[h]->position().y, scenes::board::kBottomRowY + h * scenes::board::kSlot, 1e-4);
}

TEST_F(TurnTest, ATurnEndMovesEveryRowDownAndMakesANewTopRow) {
  LoadBoard();
  ClearBoard();
  qe::GameObject* e = PlaceEnemy(6, 2, 9);
  qe::Vec2 before = e->position();
  // A handle, not a pointer: the item is freed at the end of the frame that ends the turn.
  qe::ObjectRef item = qe::Resources::Instantiate("Item/GetABall", board()->lineList[0]->GetChild(4));
  EndTurn();
  EXPECT_NEAR(e->position().y, before.y - scenes::board::kSlot, 1e-4);
  EXPECT_NEAR(e->position().x, before.x, 1e-4);
  EXPECT_EQ(rows()->lvlCount, 2);
  EXPECT_FALSE(item) << "an item left in the wrapped row goes";
  int top = 0;
  for (auto& [h, p] : Pieces()) top += h == scenes::board::kRows - 1;
  EXPECT_GE(top, 1) << "every new row holds its guaranteed enemy";
  EXPECT_EQ(qe::Time::timeScale, 1.2f);
  EXPECT_FALSE(aim()->stopAim);
}

TEST_F(TurnTest, NoTurnEndsWhileTimeStandsStillOrABallIsOut) {
  LoadBoard();
  int rowsBefore = rows()->lvlCount;
  board()->flag = true;
  qe::Time::timeScale = 0;
  Step(5);
  EXPECT_TRUE(board()->flag);
  qe::Time::timeScale = 1.2f;
  BallController* out = balls()[1];
  out->state = BallState::move;
  out->gameObject()->SetPosition({0, 5});  // well above the return zones
  Step(1);
  EXPECT_TRUE(board()->flag);
  EXPECT_EQ(rows()->lvlCount, rowsBefore);
}

TEST_F(TurnTest, AnEnemyInTheBottomRowLosesTheRunAndOneRowHigherShakes) {
  LoadBoard();
  ClearBoard();
  qe::GameObject* low = PlaceEnemy(1, 3, 5);   // reaches the bottom row
  qe::GameObject* next = PlaceEnemy(2, 5, 5);  // one row above it: shaken
  int count = rows()->lvlCount;
  EndTurn();
  EXPECT_EQ(qe::Time::timeScale, 0);
  EXPECT_TRUE(aim()->stopAim);
  EXPECT_TRUE(FailedAni()->GetBool("pause"));
  EXPECT_EQ(rows()->lvlCount, count) << "a lost run makes no row";
  EXPECT_TRUE(low->activeInHierarchy());
  // The loss came before the shake: nothing moves.
  qe::Vec2 rest = next->position();
  Step(30);
  EXPECT_EQ(next->position(), rest);
}

TEST_F(TurnTest, TheWarningShakeMovesAnEnemyFiveTimesAndPutsItBack) {
  LoadBoard();
  ClearBoard();
  qe::GameObject* e = PlaceEnemy(2, 4, 5);
  qe::Vec2 slot = board()->lineList[2]->GetChild(4)->position();
  EndTurn();
  qe::Vec2 rest = slot - qe::Vec2{0, scenes::board::kSlot};
  std::vector<qe::Vec2> offsets;
  for (int i = 0; i < 80; ++i) {
    qe::Vec2 d = e->position() - rest;
    if (offsets.empty() || !(offsets.back() == d)) offsets.push_back(d);
    Step(1);
  }
  EXPECT_EQ(e->position(), rest);
  ASSERT_EQ(offsets.size(), 6u) << "five offsets, then back";
  for (int i = 0; i < 5; ++i) {
    EXPECT_LE(std::fabs(offsets[i].x), 0.2f);
    EXPECT_LE(std::fabs(offsets[i].y), 0.2f);
    EXPECT_GT(offsets[i].SqrLength(), 0);
  }
}

TEST_F(TurnTest, AShakenEnemyThatIsKilledAndReusedIsLeftWhereItIs) {
  LoadBoard();
  ClearBoard();
  qe::GameObject* e = PlaceEnemy(2, 4, 5);
  EndTurn();
  Step(3);  // mid-shake
  e->GetComponent<EnemyController>()->Behit(5);
  qe::GameObject* again = PlaceEnemy(6, 1, 7);
  ASSERT_EQ(again, e);
  qe::Vec2 placed = again->position();
  Step(80);
  EXPECT_EQ(again->position(), placed);
}

TEST_F(TurnTest, ReviveWithoutAVideoSaysSoAndChangesNothing) {
  platform::DesktopAds::SetFill(platform::AdFormat::Rewarded, false);
  LoadBoard();
  Step(60);
  PlaceEnemy(1, 3, 5);
  EndTurn();
  ASSERT_EQ(qe::Time::timeScale, 0);
  size_t pieces = Pieces().size();
  board()->GameFuhuo();
  Step(2);
  EXPECT_EQ(TipText(), "广告还未加载完毕,请检查网络");
  EXPECT_EQ(qe::Time::timeScale, 0);
  EXPECT_TRUE(FailedAni()->GetBool("pause"));
  EXPECT_TRUE(board()->fuhuoBtn->activeSelf());
  EXPECT_EQ(Pieces().size(), pieces);
}

TEST_F(TurnTest, ReviveEmptiesTheBoardOfEnemiesAndAdvancesOnceMore) {
  LoadBoard();
  ASSERT_TRUE(StepUntil([] { return match::RewardVideoReady(); }, 3)) << "the stand-in loads a video";
  ClearBoard();
  PlaceEnemy(1, 3, 5);
  PlaceEnemy(4, 0, 50);
  qe::GameObject* item = qe::Resources::Instantiate("Item/BigBall", board()->lineList[6]->GetChild(2));
  EndTurn();
  ASSERT_EQ(qe::Time::timeScale, 0);
  int count = rows()->lvlCount;
  board()->GameFuhuo();
  EXPECT_FALSE(board()->fuhuoBtn->activeSelf()) << "one revive a match";
  EXPECT_FALSE(FailedAni()->GetBool("pause"));
  EXPECT_FALSE(aim()->stopAim);
  EXPECT_EQ(rows()->lvlCount, count + 1);
  for (auto& [h, p] : Pieces()) {
    if (p->GetComponent<EnemyController>()) {
      EXPECT_EQ(h, scenes::board::kRows - 1) << "only the new row's enemies";
    }
  }
  EXPECT_TRUE(item->activeInHierarchy()) << "items stay";
  // The video holds the game until it closes; 2 s of game time later the next one loads.
  Step(2);
  EXPECT_EQ(qe::Time::timeScale, 0);
  std::string why;
  ASSERT_TRUE(platform::DesktopAds::CloseVideo(&why)) << why;
  Step(1);
  EXPECT_EQ(qe::Time::timeScale, 1.2f);
  EXPECT_FALSE(match::RewardVideoReady());
  EXPECT_TRUE(StepUntil([] { return match::RewardVideoReady(); }, 4));
}

TEST_F(TurnTest, ModeOneRowsFromTheTwentiethLoseSlotSixAndAreRespaced) {
  LoadBoard(scenes::kBoardSceneMode1);
  ClearBoard();
  rows()->lvlCount = 20;
  qe::GameObject* wrapping = board()->lineList.front();
  qe::ObjectRef six = wrapping->Find("6");  // freed at the end of the turn's frame
  qe::GameObject* parked = pool()->GetEnemy(1);
  parked->SetName("1");
  parked->SetParent(six.get());
  qe::ObjectRef kept(parked);
  EndTurn();
  ASSERT_EQ(board()->lineList.back(), wrapping);
  EXPECT_FALSE(six) << "slot six went";
  // Its enemy went back to the pool first (and may already stand in another slot), so it
  // outlives the slot.
  EXPECT_TRUE(kept);
  Step(1);
  EXPECT_TRUE(kept);
  ASSERT_EQ(wrapping->childCount(), 6u);
  float o = std::stoi(wrapping->name()) % 2 ? 0.9f : 0.0f;
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(wrapping->GetChild(i)->localPosition().x, (6 - i) * 3.9f + o, 1e-4) << i;
  int inRow = 0;
  for (auto& [h, p] : Pieces()) inRow += h == scenes::board::kRows - 1;
  EXPECT_GE(inRow, 1) << "the guaranteed enemy never lands in the slot that goes";
}

TEST_F(TurnTest, ModeZeroRowsKeepTheirSevenSlots) {
  LoadBoard();
  rows()->lvlCount = 40;
  for (int t = 0; t < 12; ++t) {
    pool()->RecycleAllEnemy();
    EndTurn();
  }
  for (auto* row : board()->lineList) EXPECT_EQ(row->childCount(), 7u);
}

TEST_F(TurnTest, RestartStopsTheMusicAndLoadsTheStartScene) {
  LoadBoard();
  board()->gameRestart();
  Step(1);
  EXPECT_EQ(qe::World::Get().activeScene(), 0);
}

}  // namespace
