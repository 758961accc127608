// The launcher on the real board: the aim step's clamps and marker, the volley, the release
// that fires nothing, and the speed-up.
#include <cmath>

#include "board_fixture.h"
#include "engine/Controls.h"
#include "engine/Line.h"

namespace {

using boardtest::BoardTest;
using scenes::board::kLauncher;

// SetUp waits until the launcher is ready, because a press made earlier would test the wait and
// not the aim. The fatal assert there keeps a test body from running on a board that never became
// ready.
class AimTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    LoadBoard();
    ASSERT_TRUE(WaitReady());
  }
  // Position 1 is the far end of the aim line. While nothing is aimed it lies on kLauncher, which
  // is how the tests below tell a folded line from a live one.
  static qe::Vec2 Point1() { return aim()->aimLine->GetPosition(1); }
  static float MarkerScale() { return aim()->aimLineObj->localScale().x; }
};

struct ClampCase {
  qe::Vec2 pointer, aimed;
};

TEST_F(AimTest, TheAimPointIsClampedSidewaysAndFromAboveOnly) {
  const ClampCase cases[] = {
      {{20, -5}, {15, -5}},      // x = 20 aims at 15
      {{-18, 0}, {-15, 0}},
      {{3, 25}, {3, 10}},        // y above 10 limited
      {{-4, -25}, {-4, -25}},    // below the launcher: not clamped
      {{6, 4}, {6, 4}},
  };
  for (const ClampCase& c : cases) {
    Down(c.pointer);
    EXPECT_NEAR(Point1().x, c.aimed.x, 1e-3) << c.pointer.x << "," << c.pointer.y;
    EXPECT_NEAR(Point1().y, c.aimed.y, 1e-3) << c.pointer.x << "," << c.pointer.y;
    // The barrel's angle is the direction to the clamped point plus 90 degrees, so aiming straight
    // up (atan2 gives 90) expects 180.
    float expect = std::atan2(c.aimed.y - kLauncher.y, c.aimed.x - kLauncher.x) * qe::kRadToDeg + 90;
    // The remainder brings the difference into -180..180, so 359.999 against 0 counts as a match.
    EXPECT_NEAR(std::remainder(aim()->paoguan->rotation() - expect, 360.0f), 0, 1e-2);
    EXPECT_TRUE(aim()->aimLineObj->activeSelf());
    // Leave without firing: the pointer moves away while still held, the state stays ready.
    qe::Input::Reset();
    Step(1);
  }
}

TEST_F(AimTest, TheMarkerGrowsWithDistanceUpToItsLimit) {
  Down(kLauncher + qe::Vec2{0, 12.5f});
  // The scale is distance / 25 * 0.32, so 12.5 gives 0.16. At 30 the same formula would give
  // 0.384, which the limit holds at 0.32.
  EXPECT_NEAR(MarkerScale(), 0.16f, 1e-4);
  Move(kLauncher + qe::Vec2{0, 30});
  EXPECT_NEAR(MarkerScale(), 0.32f, 1e-4);
  Move(kLauncher + qe::Vec2{0, 2});  // within 3: left as it was
  EXPECT_NEAR(MarkerScale(), 0.32f, 1e-4);
  // A diagonal offset, so the straight-line distance is what counts: 15 / 25 * 0.32 = 0.192, which
  // also shows the marker can shrink again.
  Move(kLauncher + qe::Vec2{9, 12});  // d = 15
  EXPECT_NEAR(MarkerScale(), 15.0f / 25 * 0.32f, 1e-4);
}

TEST_F(AimTest, TheBallCountFollowsTheContainerOnceAimingStarts) {
  rows()->addBall();
  rows()->addBall();
  ASSERT_TRUE(WaitAllHome());
  // Two balls have joined, yet the key still holds the old 3; it is rewritten only once the
  // pointer goes down.
  EXPECT_EQ(Key("ballCount"), 3);
  Down({0, 0});
  EXPECT_EQ(Key("ballCount"), 5);
}

TEST_F(AimTest, AVolleyLeavesOneBallEveryFifthOfASecondAndTheTurnEndsWithARowAdvance) {
  for (int i = 0; i < 2; ++i) rows()->addBall();
  ASSERT_TRUE(WaitAllHome());
  auto all = balls();
  ASSERT_EQ(all.size(), 5u);
  int count = rows()->lvlCount;
  qe::Vec2 target{6, 4};
  Fire(target);
  EXPECT_TRUE(board()->flag);
  EXPECT_TRUE(aim()->stopAim);
  // When each ball leaves: it goes to layer 7 with no gravity at the muzzle.
  std::vector<double> left(all.size(), -1);
  // Each ball's first sighting on layer 7 is stamped, with -1 meaning not yet seen. A ball that
  // never leaves keeps -1 and fails the interval check below.
  StepUntil([&] {
    for (size_t i = 0; i < all.size(); ++i)
      if (left[i] < 0 && all[i]->gameObject()->layer() == shooter::kLayerLaunched) left[i] = qe::Time::time;
    return std::all_of(left.begin(), left.end(), [](double t) { return t >= 0; });
  }, 3);
  // Departures are seen only at frame ends, so a gap may be off by one frame of game time, which
  // runs at 1.2.
  const double frame = boardtest::kDt * 1.2;
  for (size_t i = 1; i < all.size(); ++i) EXPECT_NEAR(left[i] - left[i - 1], 0.2, frame + 1e-6) << i;
  // Straight toward the aim point until the first contact.
  qe::Vec2 dir = (target - kLauncher).Normalized();
  BallController* last = all.back();
  Step(1);
  // A ball that has already touched something has left layer 7, and its velocity no longer tells
  // the launch direction.
  if (last->gameObject()->layer() == shooter::kLayerLaunched) {
    qe::Vec2 v = last->rg2d->velocity();
    EXPECT_NEAR(v.x, dir.x * 43.75f, 0.2f);
    EXPECT_NEAR(v.y, dir.y * 43.75f - 1, 0.2f);
  }
  ASSERT_TRUE(WaitTurnEnd(60));
  EXPECT_EQ(rows()->lvlCount, count + 1);
  for (auto* b : all) {
    EXPECT_EQ(b->state, BallState::wait);
    EXPECT_EQ(b->gameObject()->layer(), shooter::kLayerHome);
  }
  EXPECT_FALSE(aim()->stopAim);
  EXPECT_EQ(Point1(), kLauncher) << "the aim line folds back after the last ball";
}

TEST_F(AimTest, AReleaseWithoutAimingFiresNothingAndEndsTheTurnAtOnce) {
  int count = rows()->lvlCount;
  std::vector<qe::Vec2> before;
  for (auto* b : balls()) before.push_back(b->gameObject()->position());
  qe::Input::NewFrame();  // a tap: down and up between two frames, never held
  qe::Input::PointerDown(qe::Camera::WorldToScreen({4, 4}));
  qe::Input::PointerUp(qe::Camera::WorldToScreen({4, 4}));
  qe::World::Get().Frame(boardtest::kDt);
  Step(2);
  EXPECT_EQ(rows()->lvlCount, count + 1);
  EXPECT_FALSE(board()->flag);
  auto all = balls();
  // Positions are paired by index, so balls() must return the same balls in the same order both
  // times.
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->state, BallState::wait);
    EXPECT_NEAR((all[i]->gameObject()->position() - before[i]).Length(), 0, 0.5f);
  }
}

TEST_F(AimTest, ATurnOverBeforeTheSpeedUpWouldShowLeavesItHidden) {
  qe::Input::NewFrame();  // a release without aiming: the turn ends in the next frame
  qe::Input::PointerDown(qe::Camera::WorldToScreen({4, 4}));
  qe::Input::PointerUp(qe::Camera::WorldToScreen({4, 4}));
  qe::World::Get().Frame(boardtest::kDt);
  // A launch shows the button after about 0.3 s of game time; these steps must outlast that delay
  // for the check to mean anything.
  Step(60);
  EXPECT_FALSE(aim()->jiasu->activeSelf());
}

TEST_F(AimTest, NothingAimsWhileBlockedOrWhileABallIsOut) {
  aim()->stopAim = true;
  Down({5, 5});
  EXPECT_EQ(Point1(), kLauncher);
  Up();
  EXPECT_FALSE(board()->flag);
  aim()->stopAim = false;
  Fire({5, 5});
  ASSERT_TRUE(board()->flag);
  Step(2);  // the first ball is out
  Down({-5, 5});
  // x = -5 is inside the sideways clamp, so a live aim would have put the point exactly there.
  EXPECT_NE(Point1().x, -5);
}

TEST_F(AimTest, TheSpeedUpShowsAfterTheLaunchAndEndsWithTheTurn) {
  // Eight balls take 7 * 0.2 = 1.4 s to leave, so the volley is still going out when the button
  // appears at 0.3 s.
  for (int i = 0; i < 5; ++i) rows()->addBall();
  ASSERT_TRUE(WaitAllHome());
  Fire({2, 8});
  // The raw pointer is read again after the turn, which works because the button is hidden and not
  // destroyed.
  qe::GameObject* jiasu = aim()->jiasu.get();
  double t0 = qe::Time::time;
  ASSERT_TRUE(StepUntil([&] { return jiasu->activeInHierarchy(); }, 1));
  EXPECT_NEAR(qe::Time::time - t0, 0.3, 0.03);
  ASSERT_TRUE(qe::EventSystem::Tap(*jiasu));
  Step(1);
  EXPECT_EQ(qe::Time::timeScale, 3.0f);
  EXPECT_FLOAT_EQ(qe::PlayerPrefs::GetFloat("audioFlagTime"), 0.35f);
  ASSERT_TRUE(WaitTurnEnd(60));
  EXPECT_EQ(qe::Time::timeScale, 1.2f);
  EXPECT_FALSE(jiasu->activeSelf());
  Step(1);
  EXPECT_FLOAT_EQ(qe::PlayerPrefs::GetFloat("audioFlagTime"), 0.1f) << "the ready launcher writes it back";
}

}  // namespace
