// Items a ball takes (the big ball, the extra ball), the portal and the launcher character.
#include "board_fixture.h"
#include "engine/Physics.h"
#include "shooter/CatController.h"
#include "shooter/Items.h"

namespace {

using boardtest::BoardTest;

class ItemTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    LoadBoard();
    ClearBoard();
    ASSERT_TRUE(WaitReady());
  }
  qe::GameObject* Item(const char* path, int h, int i) {
    qe::GameObject* slot = board()->lineList[h]->GetChild(i);
    qe::GameObject* item = qe::Resources::Instantiate(path, slot->position(), slot);
    Step(1);
    return item;
  }
  BallController* Through(qe::GameObject* item, size_t ball = 0) {
    BallController* b = balls()[ball];
    b->gameObject()->SetLayer(shooter::kLayerFlying);
    b->rg2d->SetGravityScale(0);
    b->gameObject()->SetPosition(item->position() + qe::Vec2{0, -3});
    b->rg2d->SetVelocity({0, 30});
    b->state = BallState::move;
    return b;
  }
};

TEST_F(ItemTest, TheBigBallTwiceGrowsThenSplitsBackIntoTwoNormalBalls) {
  qe::ObjectRef first = Item("Item/BigBall", 5, 3);
  BallController* b = Through(first.get());
  ASSERT_TRUE(StepUntil([&] { return !first; }, 1));
  EXPECT_EQ(b->gameObject()->tag(), "bigball");
  EXPECT_NEAR(b->gameObject()->localScale().x, 1.2f, 1e-5);
  size_t count = balls().size();

  qe::ObjectRef second = Item("Item/BigBall", 7, 3);
  Through(second.get());
  ASSERT_TRUE(StepUntil([&] { return !second; }, 1));
  EXPECT_EQ(b->gameObject()->tag(), "ball");
  EXPECT_EQ(b->gameObject()->localScale().x, 1.0f);
  auto all = balls();
  ASSERT_EQ(all.size(), count + 1) << "the split ball joins the volley";
  BallController* twin = all.back();
  EXPECT_EQ(twin->gameObject()->parent(), b->gameObject()->parent());
  Step(1);
  // Pushed apart along the item's right axis: the new ball left, the old one right.
  EXPECT_LT(twin->rg2d->velocity().x, -20);
  EXPECT_GT(b->rg2d->velocity().x, 20);
  EXPECT_EQ(twin->state, BallState::move);
}

TEST_F(ItemTest, TheExtraBallAddsAMemberToTheVolley) {
  qe::ObjectRef item = Item("Item/GetABall", 5, 2);
  size_t count = balls().size();
  BallController* b = Through(item.get());
  ASSERT_TRUE(StepUntil([&] { return !item; }, 1));
  auto all = balls();
  ASSERT_EQ(all.size(), count + 1);
  EXPECT_EQ(b->gameObject()->tag(), "ball");
  // Both come home and both leave with the next volley.
  ASSERT_TRUE(WaitReady(15));
  Fire({0, 5});
  Step(2);
  EXPECT_EQ(Key("ballCount"), static_cast<int>(count + 1));
}

TEST_F(ItemTest, AnItemInTheWrappedRowIsCleared) {
  qe::ObjectRef item = Item("Item/BigBall", 0, 1);  // freed at the end of the turn's frame
  board()->flag = true;
  Step(1);
  EXPECT_FALSE(item);
}

class PortalTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    exit_ = qe::GameObject::Create("portal_b");
    exit_->SetPosition({-8, 14});
    entrance_ = qe::GameObject::Create("portal");
    entrance_->SetPosition({6, 0});
    auto* col = entrance_->AddComponent<qe::CircleCollider2D>();
    col->SetRadius(1.2f);
    col->SetTrigger(true);
    entrance_->AddComponent<Portal>()->portal_b = exit_;
  }
  qe::GameObject *exit_ = nullptr, *entrance_ = nullptr;
};

TEST_F(PortalTest, ABallGoesThroughOncePerTrip) {
  BallController* b = Through(entrance_);
  ASSERT_TRUE(StepUntil([&] { return b->inPortalFlag; }, 1));
  EXPECT_NEAR((b->gameObject()->position() - exit_->position()).Length(), 0, 0.5f);
  EXPECT_NEAR(b->rg2d->velocity().y, 30, 0.5f) << "velocity unchanged";
  // Again on the same trip: it flies through the entrance.
  Through(entrance_);
  Step(15);
  EXPECT_GT(b->gameObject()->position().y, entrance_->position().y + 1);
  EXPECT_LT(b->gameObject()->position().y, 10);
  // Home clears the flag; the next trip may use it again.
  b->gameObject()->SetPosition({-6, -21.6f});
  b->rg2d->SetVelocity({0, 0});
  ASSERT_TRUE(StepUntil([&] { return !b->inPortalFlag; }, 1));
  Through(entrance_);
  ASSERT_TRUE(StepUntil([&] { return b->inPortalFlag; }, 1));
}

TEST_F(PortalTest, BigBallsPassTheEntrance) {
  BallController* b = Through(entrance_);
  b->gameObject()->SetTag("bigball");
  Step(15);
  EXPECT_FALSE(b->inPortalFlag);
  EXPECT_GT(b->gameObject()->position().y, entrance_->position().y + 1);
}

// The launcher character ----------------------------------------------------------------------

TEST_F(ItemTest, TheCharactersSlashDealsTheRowCounter) {
  auto* cat = qe::GameObject::Create("cat");
  cat->SetPosition({0, -18});
  auto* cc = cat->AddComponent<catController>();
  cc->level = board()->gameObject();
  qe::GameObject* e = PlaceEnemy(3, 3, 40);
  e->Find("body")->SetLocalRotation(0);
  rows()->lvlCount = 1;
  qe::PlayerPrefs::SetInt("fenshu", 0);
  Step(20);  // past the slash cooldown
  Down(e->position());
  auto slashes = qe::World::Get().FindObjectsOfType<catSlash>();
  ASSERT_EQ(slashes.size(), 1u);
  EXPECT_EQ(slashes[0]->damage, 1) << "a slash made at row counter 1 deals 1";
  Up();
  // It travels toward the point it was aimed at and cuts through.
  slashes[0]->speed = 40;
  ASSERT_TRUE(StepUntil([&] { return Health(e)->text() != "40"; }, 2));
  EXPECT_EQ(Health(e)->text(), "39");
  EXPECT_EQ(Key("fenshu"), 1);
}

}  // namespace

namespace {

TEST_F(ItemTest, ATakenItemStopsTouchingBallsAtOnceEvenWithSeveralStepsAFrame) {
  // Sped up, a frame runs three physics steps: a ball on its first straight flight (no gravity
  // yet) that takes an item and is pushed past the stop-dead speed must not stop dead inside the
  // item it has just taken, or it would hang there for ever.
  // Each start point puts the take at another step of its frame.
  qe::Time::timeScale = 3;
  for (float start : {3.0f, 3.15f, 3.3f, 3.45f, 3.6f, 3.75f}) {
    ClearBoard();
    qe::ObjectRef item = Item("Item/GetABall", 5, 3);
    BallController* b = balls()[0];
    b->gameObject()->SetTag("ball");
    b->gameObject()->SetLocalScale({1, 1});
    b->gameObject()->SetLayer(shooter::kLayerLaunched);
    b->rg2d->SetGravityScale(0);
    b->gameObject()->SetPosition(item->position() + qe::Vec2{-start, 0});
    b->rg2d->SetVelocity({43, 0});
    b->state = BallState::move;
    ASSERT_TRUE(StepUntil([&] { return !item; }, 1)) << start;
    Step(3);
    EXPECT_GT(b->rg2d->velocity().Length(), 20) << start << ": it flies on";
    b->gameObject()->SetPosition({0, -21.6f});  // home
    b->rg2d->SetVelocity({0, 0});
    Step(3);
  }
}

}  // namespace
