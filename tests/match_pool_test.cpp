// The generic pool and the enemy pools built on it.
#include "board_fixture.h"
#include "engine/Resources.h"
#include "match/MadeAhead.h"
#include "match/ObjectPool.h"
#include "support/TestSupport.h"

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

// A piece that logs its wake-up and first frame, with a child that does too.
std::vector<std::string>* gLife = nullptr;
struct LifeLog : qe::Component {
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override { Log("Start"); }
  void Log(const char* what) {
    if (gLife) gLife->push_back(gameObject()->name() + "#" + std::to_string(gameObject()->id()) + "." + what);
  }
};
constexpr const char* kPiece = "Test/madeAheadPiece";

class MadeAheadTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gLife = &life;
    qe::Resources::RegisterTemplate(kPiece, [](qe::GameObject* parent) {
      auto* piece = qe::GameObject::Create("piece", parent);
      qe::GameObject::Create("part", piece)->AddComponent<LifeLog>();
      piece->AddComponent<LifeLog>();  // made after its child: wakes after it
      return piece;
    });
  }
  void TearDown() override {
    EngineTest::TearDown();
    gLife = nullptr;
  }
  // What a match sees of two pieces made in play between other objects: ids (counted from the
  // first object made), the world's order, the roots, and every wake-up and Start in order.
  std::vector<std::string> Play(const std::function<qe::GameObject*(qe::GameObject*)>& make) {
    life.clear();
    auto* first = qe::GameObject::Create("first");
    first->AddComponent<LifeLog>();
    auto* slot = qe::GameObject::Create("slot");
    make(slot);
    qe::GameObject::Create("between")->AddComponent<LifeLog>();
    make(nullptr);
    Frames(1);
    std::vector<std::string> seen = life;
    for (qe::GameObject* o : qe::World::Get().objects())
      if (o->activeInHierarchy()) seen.push_back(o->name() + "@" + std::to_string(o->id() - first->id()));
    for (size_t i = 0; i < qe::World::Get().rootCount(); ++i)
      if (qe::World::Get().GetRoot(i)->activeSelf()) seen.push_back("root " + qe::World::Get().GetRoot(i)->name());
    for (auto& entry : seen)
      if (auto hash = entry.find('#'); hash != std::string::npos) {
        auto dot = entry.find('.', hash);
        entry.replace(hash + 1, dot - hash - 1, std::to_string(std::stoull(entry.substr(hash + 1, dot - hash - 1)) - first->id()));
      }
    qe::World::Get().Clear();
    return seen;
  }
  std::vector<std::string> life;
};

// A piece taken from the stock must be indistinguishable from one instantiated at that moment,
// and so must the fresh copy made once the stock is used up; copies that went with their scene
// are not handed out.
TEST_F(MadeAheadTest, TakenCopiesAndTheFreshOnesAfterThemPlayAsCopiesMadeThen) {
  auto make = [](qe::GameObject* parent) { return MadeAhead::Instantiate(kPiece, parent); };
  const auto fresh = Play(make);  // no stock yet: both made fresh
  ASSERT_FALSE(fresh.empty());
  for (int ahead : {1, 2, 3}) {
    SCOPED_TRACE(ahead);
    MadeAhead stock(kPiece);
    auto* holder = qe::GameObject::Create("holder");
    holder->SetActive(false);
    life.clear();
    stock.Make(ahead, holder);
    EXPECT_TRUE(life.empty()) << "made ahead, nothing wakes";
    EXPECT_EQ(stock.left(), static_cast<size_t>(ahead));
    EXPECT_EQ(MadeAhead::Of(kPiece), &stock);
    EXPECT_EQ(Play(make), fresh);
    EXPECT_EQ(stock.left(), 0u);
    EXPECT_NE(stock.Instantiate(nullptr), nullptr);
    qe::World::Get().Clear();
  }
  EXPECT_EQ(MadeAhead::Of(kPiece), nullptr) << "a stock that is gone is not found";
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
