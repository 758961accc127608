// The ball rules on the real board: score steps, the sound throttle, damage, layers and
// gravity, the stop inside triggers, the stuck-contact nudge and the return zones.
#include <cmath>

#include "board_fixture.h"
#include "engine/Physics.h"
#include "match/MatchServices.h"
#include "shooter/BallData.h"

namespace {

using boardtest::BoardTest;

class BallTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    LoadBoard();
    ClearBoard();
    ASSERT_TRUE(WaitReady());
    info_ = qe::Resources::Load<ballBasicInfo>("BallData/ballData");
  }
  void TearDown() override {
    info_->damage = 1;
    BoardTest::TearDown();
  }
  /// Sends ball i flying from a point with a velocity, as after its first contact.
  BallController* Throw(size_t i, qe::Vec2 from, qe::Vec2 v, int layer = shooter::kLayerFlying) {
    BallController* b = balls()[i];
    b->gameObject()->SetLayer(layer);
    b->rg2d->SetGravityScale(layer == shooter::kLayerLaunched ? 0 : b->gravity);
    b->gameObject()->SetPosition(from);
    b->rg2d->SetVelocity(v);
    b->state = BallState::move;
    return b;
  }
  /// The centre of slot i in the row at height h.
  static qe::Vec2 SlotAt(int h, int i) { return board()->lineList[h]->GetChild(i)->position(); }
  /// A square enemy standing square in its slot (no tilt).
  qe::GameObject* Square(int h, int i, int n) {
    qe::GameObject* e = PlaceEnemy(h, i, n, 2);
    e->Find("body")->SetLocalRotation(0);
    return e;
  }
  static double Number(qe::GameObject* e) {
    double n = 0;
    match::ParseNumber(Health(e)->text(), &n);
    return n;
  }
  ballBasicInfo* info_ = nullptr;
};

struct ScoreCase {
  int before, after;
};

TEST_F(BallTest, AnEnemyContactPaysByTheScoreAlreadyMade) {
  const ScoreCase cases[] = {{0, 3}, {99, 102}, {100, 102}, {499, 501}, {500, 501}, {999999, 1000000},
                             {1000000, 1000000}};
  for (const ScoreCase& c : cases) {
    ClearBoard();
    qe::GameObject* e = Square(5, 3, 500);
    qe::PlayerPrefs::SetInt("fenshu", c.before);
    Throw(0, SlotAt(5, 3) + qe::Vec2{0, -4}, {0, 30});
    ASSERT_TRUE(StepUntil([&] { return Number(e) < 500; }, 1)) << c.before;
    EXPECT_EQ(Key("fenshu"), c.after) << c.before;
    Throw(0, {0, -21.5f}, {0, 0});  // park it in the return zone
    Step(2);
  }
}

TEST_F(BallTest, TheFirstContactMovesTheBallToLayerEightWithGravityAndTheReturnZoneTakesItHome) {
  Square(5, 3, 50);
  BallController* b = Throw(0, SlotAt(5, 3) + qe::Vec2{0, -4}, {0, 30}, shooter::kLayerLaunched);
  b->getACloneBallFlag = b->inPortalFlag = true;
  Step(1);
  EXPECT_EQ(b->rg2d->gravityScale(), 0);
  ASSERT_TRUE(StepUntil([&] { return b->gameObject()->layer() == shooter::kLayerFlying; }, 1));
  EXPECT_EQ(b->rg2d->gravityScale(), 5);
  ASSERT_TRUE(StepUntil([&] { return b->state == BallState::wait; }, 10));
  EXPECT_EQ(b->gameObject()->layer(), shooter::kLayerHome);
  EXPECT_FALSE(b->getACloneBallFlag);
  EXPECT_FALSE(b->inPortalFlag);
  Step(120);
  EXPECT_EQ(b->state, BallState::wait) << "it rests at home";
  EXPECT_LT(b->gameObject()->position().y, scenes::board::kFloorY + 1.5f);
}

TEST_F(BallTest, TwoHitsWithinTheSoundIntervalPlayOneBallSound) {
  qe::GameObject* a = Square(5, 1, 50);
  qe::GameObject* c = Square(5, 5, 50);
  qe::PlayerPrefs::SetFloat("audioTime", 0);
  int sounds = match::SoundRequests("ball1");
  Throw(0, SlotAt(5, 1) + qe::Vec2{0, -4}, {0, 30});
  Throw(1, SlotAt(5, 5) + qe::Vec2{0, -4}, {0, 30});
  ASSERT_TRUE(StepUntil([&] { return Number(a) < 50 && Number(c) < 50; }, 1));
  EXPECT_EQ(match::SoundRequests("ball1"), sounds + 1);
  EXPECT_GT(qe::PlayerPrefs::GetFloat("audioTime"), 0.05f);
  // Once the interval has run out, the next hit sounds again.
  StepUntil([] { return qe::PlayerPrefs::GetFloat("audioTime") < 0; }, 1);
  Throw(2, SlotAt(5, 5) + qe::Vec2{0, -4}, {0, 30});
  ASSERT_TRUE(StepUntil([&] { return Number(c) < 49; }, 1));
  EXPECT_EQ(match::SoundRequests("ball1"), sounds + 2);
}

struct DamageCase {
  const char* tag;
  int damage, before, after;
};

TEST_F(BallTest, BigBallsHitOneHarderThanNormalBalls) {
  const DamageCase cases[] = {{"ball", 3, 5, 2}, {"bigball", 3, 5, 1}, {"ball", 1, 5, 4}, {"bigball", 1, 5, 3}};
  for (const DamageCase& c : cases) {
    ClearBoard();
    info_->damage = c.damage;
    qe::GameObject* e = Square(5, 3, c.before);
    BallController* b = Throw(0, SlotAt(5, 3) + qe::Vec2{0, -4}, {0, 30});
    b->gameObject()->SetTag(c.tag);
    ASSERT_TRUE(StepUntil([&] { return Number(e) < c.before; }, 1)) << c.tag;
    EXPECT_EQ(Number(e), c.after) << c.tag << " damage " << c.damage;
    b->gameObject()->SetTag("ball");
    Throw(0, {0, -21.5f}, {0, 0});
    Step(2);
  }
}

TEST_F(BallTest, ABallDamagesAnEnemyOncePerContact) {
  qe::GameObject* e = Square(5, 3, 50);
  BallController* b = Throw(0, SlotAt(5, 3) + qe::Vec2{0, -4}, {0, 30});
  ASSERT_TRUE(StepUntil([&] { return Number(e) < 50; }, 1));
  EXPECT_FALSE(b->isOn);
  // Held against the enemy (slower than any bounce): the contact lasts, no second hit.
  b->rg2d->SetGravityScale(0);
  for (int i = 0; i < 10; ++i) {
    b->rg2d->SetVelocity({0, 0.5f});
    Step(1);
  }
  EXPECT_EQ(Number(e), 49);
  ASSERT_TRUE(StepUntil([&] { return b->isOn; }, 2)) << "leaving re-arms it";
}

TEST_F(BallTest, AFastBallStopsDeadInsideAnyTrigger) {
  auto* zone = qe::GameObject::Create("test zone");
  zone->SetPosition({0, 0});
  auto* col = zone->AddComponent<qe::BoxCollider2D>();
  col->SetSize({8, 8});
  col->SetTrigger(true);
  BallController* fast = Throw(0, {-1, 0}, {60, 0});      // squared speed 3600
  BallController* slow = Throw(1, {-1, 1.5f}, {50, 0});   // 2500: flies on
  Step(2);
  EXPECT_LT(fast->rg2d->velocity().Length(), 2.0f);
  EXPECT_NEAR(slow->rg2d->velocity().x, 50, 0.5f);
}

TEST_F(BallTest, ALaunchedBallStoppedDeadByATriggerFallsInsteadOfHanging) {
  // An item's trigger that goes away once touched: the ball is stopped inside it before any
  // solid contact gave it gravity.
  auto* item = qe::GameObject::Create("test item");
  item->SetPosition({0, 0});
  auto* col = item->AddComponent<qe::BoxCollider2D>();
  col->SetSize({1, 1});
  col->SetTrigger(true);
  BallController* b = Throw(0, {-1, 0}, {60, 0}, shooter::kLayerLaunched);
  Step(2);
  item->Destroy();
  const float y0 = b->gameObject()->position().y;
  Step(60);
  EXPECT_LT(b->gameObject()->position().y, y0 - 0.5f);
  EXPECT_EQ(b->state, BallState::move);
}

TEST_F(BallTest, ABallRestingOnAnEnemyForOverASecondIsPushedOff) {
  qe::GameObject* e = Square(5, 3, 500);
  float top = SlotAt(5, 3).y + scenes::board::kEnemySprite * 0.46f;
  // Settled on the flat top, still flying. A slow landing draws the contact push at once, so it
  // lands in the home state and is set flying once the contact has begun.
  BallController* b = Throw(0, {SlotAt(5, 3).x, top + scenes::board::kBallRadius + 0.01f}, {0, 0});
  b->state = BallState::wait;
  ASSERT_TRUE(StepUntil([&] { return Number(e) < 500; }, 1));
  b->state = BallState::move;
  qe::Vec2 rest = b->gameObject()->position();
  double t0 = qe::Time::time;
  // For a second it lies still, the countdown running.
  StepUntil([&] { return qe::Time::time - t0 > 0.95; }, 2);
  EXPECT_LT((b->gameObject()->position() - rest).Length(), 0.05f);
  EXPECT_GT(b->flagTime, 0);
  EXPECT_LT(b->flagTime, 0.1f);
  // Then the push comes, hard enough to throw it off.
  ASSERT_TRUE(StepUntil([&] { return b->rg2d->velocity().Length() > 20; }, 0.2));
  EXPECT_LT(b->flagTime, 0);
  ASSERT_TRUE(StepUntil([&] { return b->flagTime == 1; }, 0.5)) << "leaving resets the countdown";
  EXPECT_TRUE(b->isOn);
}

}  // namespace

namespace {

TEST_F(BallTest, EnemyHitsPulseOnlyWithVibrationOn) {
  for (bool on : {false, true}) {
    ClearBoard();
    info_->zhenDong = on;
    qe::GameObject* e = Square(5, 3, 50);
    int pulses = match::HapticPulses();
    Throw(0, SlotAt(5, 3) + qe::Vec2{0, -4}, {0, 30});
    ASSERT_TRUE(StepUntil([&] { return Number(e) < 50; }, 1));
    EXPECT_EQ(match::HapticPulses(), pulses + (on ? 1 : 0)) << on;
    Throw(0, {0, -21.5f}, {0, 0});
    Step(2);
  }
  info_->zhenDong = false;
}

}  // namespace
