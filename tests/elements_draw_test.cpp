// How the effects draw on the software renderer: the lightning bolt as copies in the shared
// batches, along its jumps and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "elements/Effects.h"
#include "engine/Camera.h"
#include "engine/Display.h"
#include "engine/Draw.h"
#include "engine/Object.h"
#include "support/TestSupport.h"

namespace {

using qe::GameObject;

class EffectsDrawTest : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    qe::DisplayOptions options;
    options.headless = true;
    std::string error;
    ASSERT_TRUE(qe::Display::Open(options, &error)) << error;
    r_ = qe::Display::renderer();
    // The board's camera: the whole board in view, at the pixels per unit of a phone.
    size_ = qe::Camera::size;
    qe::Camera::size = 27;
  }
  void TearDown() override {
    qe::Camera::size = size_;
    qe::Display::Close();
    test::EngineTest::TearDown();
  }
  void Clear() {
    SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
    SDL_RenderClear(r_);
  }
  // The brightest channel of the pixel at a world point.
  int Brightness(qe::Vec2 world) {
    qe::Vec2 s = qe::Camera::WorldToScreen(world);
    SDL_Rect one{static_cast<int>(s.x), static_cast<int>(s.y), 1, 1};
    Uint32 argb = 0;
    SDL_RenderReadPixels(r_, &one, SDL_PIXELFORMAT_ARGB8888, &argb, 4);
    return static_cast<int>(std::max({(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF}));
  }
  SDL_Renderer* r_ = nullptr;
  float size_ = 0;
};

TEST_F(EffectsDrawTest, ABoltIsQueuedWithTheBatchesAndLightsItsJumpAndNothingFarFromIt) {
  ASSERT_TRUE(qe::Display::software());
  // One jump from (-6, 0) to (6, 0); the later points sit on the last one and draw nothing.
  GameObject* obj = GameObject::Create("lightning");
  for (int i = 1; i <= lightning::kPoints; ++i)
    GameObject::Create("Lightning" + std::to_string(i), obj)->SetLocalPosition({i == 1 ? -6.0f : 6.0f, 0});
  auto* bolt = obj->AddComponent<LightningBolt>();
  ASSERT_TRUE(bolt->batched());

  Clear();
  bolt->Draw(r_);
  // Queued, not drawn: the world pass draws it in its order with the sprites around it.
  EXPECT_EQ(Brightness({-6, 0}), 0);
  qe::Draw::FlushBatches(r_);
  EXPECT_GT(Brightness({-6, 0}), 200);
  EXPECT_GT(Brightness({6, 0}), 200);
  // The kinks stray a little from the straight line; somewhere across it the stroke is bright,
  // all along the way.
  for (int k = 1; k < 48; ++k) {
    float x = -6 + 0.25f * k;
    int best = 0;
    for (float y = -1; y <= 1; y += 0.05f) best = std::max(best, Brightness({x, y}));
    EXPECT_GT(best, 150) << "gap in the stroke at x = " << x;
  }
  for (qe::Vec2 off : {qe::Vec2{0, 4}, qe::Vec2{0, -4}, qe::Vec2{-10, 0}, qe::Vec2{10, 0}})
    EXPECT_EQ(Brightness(off), 0) << off.x << ", " << off.y;
}

}  // namespace
