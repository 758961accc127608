// The generic pool and the enemy pools built on it.
#include "board_fixture.h"
#include "match/ObjectPool.h"

namespace {

using boardtest::BoardTest;

TEST(ObjectPoolTest, HandsOutTheLastReturnedFirstAndIgnoresWhatItDidNotHandOut) {
  int made = 0;
  std::vector<int> recycled;
  ObjectPool<int> pool([&] { return ++made; }, [&](int v) { recycled.push_back(v); }, 2);
  EXPECT_EQ(made, 2);
  int a = pool.Get(), b = pool.Get();
  EXPECT_EQ(made, 2);
  int c = pool.Get();  // the free list is empty: exactly one new object
  EXPECT_EQ(made, 3);
  EXPECT_EQ(c, 3);
  pool.Recycle(a);
  pool.Recycle(b);
  pool.Recycle(b);   // twice
  pool.Recycle(42);  // never handed out
  EXPECT_EQ(recycled, (std::vector<int>{a, b}));
  EXPECT_EQ(pool.Get(), b);
  EXPECT_EQ(pool.Get(), a);
  EXPECT_EQ(pool.usedList.size(), 3u);
  EXPECT_TRUE(pool.freeList.empty());
}

TEST(MultiKeyDictionaryTest, IndexingAddsTheInnerDictionary) {
  MultiKeyDictionary<std::string, int, float> d;
  EXPECT_FALSE(d.ContainsKey("a", 1));
  d["a"][1] = 2.5f;
  EXPECT_TRUE(d.ContainsKey("a", 1));
  EXPECT_FALSE(d.ContainsKey("a", 2));
  EXPECT_TRUE(d["b"].empty());
  EXPECT_EQ(d.count("b"), 1u);
}

class EnemyPoolTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    LoadBoard();
    ClearBoard();
  }
};

TEST_F(EnemyPoolTest, ReturnsParkTheEnemyAndADoubleReturnChangesNothing) {
  qe::GameObject* e = pool()->GetEnemy1();
  ASSERT_TRUE(e->activeInHierarchy());
  pool()->RecycleEnemy1(e);
  EXPECT_FALSE(e->activeSelf());
  EXPECT_EQ(e->parent(), pool()->gameObject());
  auto before = pool()->enemypool1.freeList;
  pool()->RecycleEnemy1(e);
  EXPECT_EQ(pool()->enemypool1.freeList, before);
  EXPECT_EQ(pool()->GetEnemy1(), e);
  pool()->RecycleEnemy1(nullptr);  // nothing there: ignored
}

TEST_F(EnemyPoolTest, ADestroyedPooledEnemyIsSkipped) {
  qe::GameObject* keep = pool()->GetEnemy3();
  qe::GameObject* gone = pool()->GetEnemy3();
  pool()->RecycleEnemy3(keep);
  pool()->RecycleEnemy3(gone);
  gone->Destroy();
  Step(1);
  qe::GameObject* next = pool()->GetEnemy3();
  EXPECT_EQ(next, keep);
  EXPECT_TRUE(next->activeInHierarchy());
}

TEST_F(EnemyPoolTest, RecycleAllEmptiesTheBoardOfEnemiesButNotOfItems) {
  PlaceEnemy(3, 1, 5, 0);
  PlaceEnemy(4, 2, 5, 1);
  PlaceEnemy(6, 6, 5, 3);
  qe::GameObject* item = qe::Resources::Instantiate("Item/GetABall", board()->lineList[5]->GetChild(0));
  pool()->RecycleAllEnemy();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(pool()->Pool(i).usedList.empty());
  std::vector<qe::GameObject*> bodies;
  qe::World::Get().FindGameObjectsWithTag("Enemy", bodies);
  EXPECT_TRUE(bodies.empty());
  EXPECT_TRUE(item->activeInHierarchy());
}

}  // namespace
