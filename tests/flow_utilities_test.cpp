// The scene utilities: camera zoom keys, removal after a time (ours and TimedSelfDestruct),
// spinning and canvas scaling.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "support/TestSupport.h"
#include "ui/SceneUtilities.h"
#include "ui/TimedSelfDestruct.h"

namespace {

// Runs small scene components frame by frame and checks what they leave behind in the camera size,
// the object's scale, its existence or the canvas factor. Each test creates an object, adds the
// component under test and steps the world, either with Frames or with World::Frame directly.
// Camera and Time hold static state that outlives a test, so the fixture puts the camera values
// back afterwards, and tests that depend on an exact clock set the time scale themselves.
class FlowUtilitiesTest : public test::EngineTest {
 protected:
  void TearDown() override {
    qe::Camera::size = 9.6f;
    qe::Camera::viewWidth = 540;
    qe::Camera::viewHeight = 960;
    EngineTest::TearDown();
  }
  // Ends with the key released, so the next case counts as a fresh press even when it uses the
  // same key.
  void Press(qe::Key k) {
    qe::Input::NewFrame();
    qe::Input::KeyDown(k);
    qe::World::Get().Frame(0.01f);
    qe::Input::NewFrame();
    qe::Input::KeyUp(k);
    qe::World::Get().Frame(0.01f);
  }
};

TEST_F(FlowUtilitiesTest, ZoomKeysStayBetween22And31) {
  qe::GameObject::Create("Camera")->AddComponent<Camera_contro>();
  struct Case {
    float from;
    qe::Key key;
    float to;
  };
  // 30 to 31 and 23 to 22 show that both ends can be reached; a press at an end changes nothing.
  const Case cases[] = {
      {30, qe::Key::W, 31}, {31, qe::Key::W, 31}, {23, qe::Key::S, 22}, {22, qe::Key::S, 22}, {26, qe::Key::S, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    qe::Camera::size = c.from;
    Press(c.key);
    EXPECT_FLOAT_EQ(qe::Camera::size, c.to);
  }
  // Held, a key zooms one step, not one a frame.
  qe::Camera::size = 25;
  qe::Input::NewFrame();
  qe::Input::KeyDown(qe::Key::W);
  qe::World::Get().Frame(0.01f);
  Frames(10, 0.01f);  // still held
  // The key was down for eleven frames: one step each would have run into the limit of 31.
  EXPECT_FLOAT_EQ(qe::Camera::size, 26);
}

TEST_F(FlowUtilitiesTest, DestroyByTimeAndTimedSelfDestructRemoveTheirObjectInTheRightFrame) {
  // Frames of 0.25 s add up exactly: the sum reaches 1.0 in frame 4; "more than 1.0" is frame 5.
  auto* byTime = qe::GameObject::Create("byTime");
  byTime->AddComponent<DestroyByTime>()->aliveTime = 1.0f;
  auto* selfDestruct = qe::GameObject::Create("selfDestruct");
  selfDestruct->AddComponent<TimedSelfDestruct>()->LifeTime = 1.0f;
  qe::ObjectRef a(byTime), b(selfDestruct);
  // The step of a frame is capped by this value; under a lower cap a 0.25 s frame would count for
  // less and the frame numbers below would shift.
  qe::Time::maximumDeltaTime = 0.25f;
  qe::Time::timeScale = 1.0f;
  Frames(3, 0.25f);
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  Frames(1, 0.25f);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  Frames(1, 0.25f);
  EXPECT_FALSE(b);
  qe::Time::maximumDeltaTime = 0.1f;
}

TEST_F(FlowUtilitiesTest, DestroyByTimeCountsGameTimeOnly) {
  auto* obj = qe::GameObject::Create("byTime");
  obj->AddComponent<DestroyByTime>()->aliveTime = 0.5f;
  qe::ObjectRef ref(obj);
  qe::Time::timeScale = 0;  // a panel holds the game
  // 200 frames of 0.05 s are 10 s of unscaled time, twenty times aliveTime, yet none of it counts
  // at scale 0.
  Frames(200, 0.05f);
  EXPECT_TRUE(ref);
  qe::Time::timeScale = 1.0f;
  Frames(10, 0.05f);
  EXPECT_FALSE(ref);
}

TEST_F(FlowUtilitiesTest, RotateTurnsAbout100DegreesPerGameSecondAboutTheVerticalAxis) {
  auto* obj = qe::GameObject::Create("coin");
  obj->SetLocalRotation(30);
  obj->SetLocalScale({2, 2});
  auto* r = obj->AddComponent<Rotate>();
  qe::Time::timeScale = 1.0f;
  Frames(9, 0.1f);  // 0.9 s: 90 degrees, edge on
  EXPECT_NEAR(r->angle[1], 90.0f, 0.5f);
  EXPECT_NEAR(obj->localScale().x, 0.0f, 0.02f);
  EXPECT_FLOAT_EQ(obj->localScale().y, 2.0f);
  EXPECT_FLOAT_EQ(obj->localRotation(), 30.0f);  // the screen rotation is kept
  Frames(9, 0.1f);  // 180 degrees: the back side, full width again
  // The turn shows as a narrowing x scale. fabs leaves open whether the back side is mirrored.
  EXPECT_NEAR(std::fabs(obj->localScale().x), 2.0f, 0.02f);
}

TEST_F(FlowUtilitiesTest, CanvasControlScalesToScreenWidthOver1920) {
  struct Case {
    int w, h;
  };
  for (Case c : {Case{540, 960}, Case{1280, 720}, Case{1920, 1080}}) {
    SCOPED_TRACE(c.w);
    qe::Camera::viewWidth = c.w;
    qe::Camera::viewHeight = c.h;
    auto* obj = qe::GameObject::Create("canvas");
    auto* canvas = obj->AddComponent<qe::Canvas>();
    obj->AddComponent<Canvas_Control>();
    Frames(1);
    // Only the width counts: 540 / 1920 gives 0.28125, whatever the height.
    EXPECT_FLOAT_EQ(canvas->ScaleFactor(), c.w / 1920.0f);
    obj->Destroy();
  }
  test::LogCapture log;
  qe::GameObject::Create("plain")->AddComponent<Canvas_Control>();
  Frames(1);
  EXPECT_TRUE(log.Contains("has no canvas"));
}

}  // namespace
