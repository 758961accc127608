// Routines owned by components and awaited tasks, driven by real frames.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/Coroutine.h"
#include "engine/Object.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "support/TestSupport.h"

namespace {

using qe::GameObject;

// Checks when routines and tasks resume, fail and end, by stepping frames of a sixtieth of a
// second and reading what the coroutine bodies wrote. Routines are handed to StartCoroutine on a
// component and stop with its object, while a task is just called, then held, awaited or dropped
// with Forget. Several bodies write through pointers to a test's locals, so those locals must
// outlive the coroutine.
struct Timer : qe::Component {
  int ticks = 0;
  bool finished = false;
  qe::Routine EveryHalfSecond(int count) {
    for (int i = 0; i < count; ++i) {
      co_await qe::WaitSeconds(0.5);
      ++ticks;
    }
    finished = true;
  }
  qe::Routine Child(int* out) {
    co_await qe::NextFrame();
    *out += 1;
  }
  qe::Routine Parent(int* out) {
    co_await Child(out);
    co_await Child(out);
    finished = true;
  }
  qe::Routine DeactivateSelfThenContinue() {
    gameObject()->SetActive(false);  // stops this very routine
    // SetActive returns into the running body, so the routine still reaches this await; what must
    // not happen is a resume past it.
    co_await qe::NextFrame();
    ++ticks;
  }
};

class RoutinesTest : public test::EngineTest {};

TEST_F(RoutinesTest, WaitsInGameTimeAndStandsStillAtTimeScaleZero) {
  auto* t = GameObject::Create("t")->AddComponent<Timer>();
  t->StartCoroutine(t->EveryHalfSecond(3));
  Frames(30);  // 0.5 s
  EXPECT_EQ(t->ticks, 1);
  qe::Time::timeScale = 0;
  Frames(120);  // two real seconds, no game time
  EXPECT_EQ(t->ticks, 1);
  qe::Time::timeScale = 2;
  Frames(30);  // one game second
  // Two more half-second waits fit in the one game second: 1 + 2 = 3.
  EXPECT_EQ(t->ticks, 3);
  EXPECT_TRUE(t->finished);
  EXPECT_EQ(t->RunningCoroutines(), 0u);
}

TEST_F(RoutinesTest, EndsWhenOwnerIsDeactivatedOrDestroyed) {
  auto* a = GameObject::Create("a")->AddComponent<Timer>();
  auto* b = GameObject::Create("b")->AddComponent<Timer>();
  a->StartCoroutine(a->EveryHalfSecond(10));
  b->StartCoroutine(b->EveryHalfSecond(10));
  // One frame past the first tick at 0.5 s, well short of the second at 1.0 s.
  Frames(31);
  a->gameObject()->SetActive(false);
  b->gameObject()->Destroy();
  Frames(120);
  EXPECT_EQ(a->ticks, 1);
  a->gameObject()->SetActive(true);  // reactivation does not bring the routine back
  Frames(60);
  EXPECT_EQ(a->ticks, 1);
  // Counts the waits of both owners, so neither the inactive nor the destroyed one may leave an
  // entry behind.
  EXPECT_EQ(qe::Scheduler::PendingCount(), 0u);
}

TEST_F(RoutinesTest, StopByHandleAndStopFromInsideAreSafe) {
  auto* t = GameObject::Create("t")->AddComponent<Timer>();
  auto h = t->StartCoroutine(t->EveryHalfSecond(10));
  Frames(31);
  t->StopCoroutine(h);
  Frames(60);
  EXPECT_EQ(t->ticks, 1);

  t->StartCoroutine(t->DeactivateSelfThenContinue());
  Frames(3);
  // Still the 1 from the stopped routine; a resume after the deactivation would make it 2.
  EXPECT_EQ(t->ticks, 1);
  EXPECT_FALSE(t->gameObject()->activeSelf());
}

TEST_F(RoutinesTest, AwaitedChildRoutinesRunInSequence) {
  auto* t = GameObject::Create("t")->AddComponent<Timer>();
  int count = 0;
  t->StartCoroutine(t->Parent(&count));
  // Each child waits one frame, and the second starts only once the first is done, so the count
  // rises by one per frame.
  Frames(1);
  EXPECT_EQ(count, 1);
  Frames(1);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(t->finished);
}

TEST_F(RoutinesTest, WaitUntilResumesOnTheFrameTheConditionHolds) {
  auto* t = GameObject::Create("t")->AddComponent<Timer>();
  bool go = false;
  // The pointers are parameters because a coroutine frame copies those, whereas captures stay in
  // the lambda object.
  auto body = [](Timer* self, bool* flag) -> qe::Routine {
    co_await qe::WaitUntil([flag] { return *flag; });
    self->finished = true;
  };
  t->StartCoroutine(body(t, &go));
  Frames(5);
  EXPECT_FALSE(t->finished);
  go = true;
  Frames(1);
  EXPECT_TRUE(t->finished);
}

qe::Task<int> Add(int a, int b) {
  co_await qe::Delay(0.25);
  co_return a + b;
}

qe::Task<> Failing() {
  co_await qe::Delay(0.1);
  throw std::runtime_error("backend said no");
}

qe::Task<> Chain(int* out) {
  *out = co_await Add(2, 3);
  *out += co_await Add(10, 0);
}

TEST_F(RoutinesTest, TasksAwaitDelaysAndEachOther) {
  int result = 0;
  qe::Task<> t = Chain(&result);
  // 0.25 s is 15 frames. The second Add starts its delay after the first returns, so 5 becomes 15
  // only after 30.
  Frames(15);
  EXPECT_EQ(result, 5);
  Frames(15);
  EXPECT_EQ(result, 15);
  EXPECT_TRUE(t.Done());
}

TEST_F(RoutinesTest, ADroppedTaskRunsOnAndItsFailureIsLogged) {
  test::LogCapture log;
  Failing().Forget();
  // The 0.1 s delay is over after about 6 frames.
  Frames(10);
  EXPECT_TRUE(log.Contains("task failed: backend said no"));
  EXPECT_EQ(log.Count(qe::LogLevel::Error), 1u);
}

TEST_F(RoutinesTest, AFailureReachesTheAwaitingTaskAndIsNotLoggedTwice) {
  test::LogCapture log;
  std::string caught;
  auto outer = [](std::string* out) -> qe::Task<> {
    try {
      co_await Failing();
    } catch (const std::exception& e) {
      *out = e.what();
    }
  };
  outer(&caught).Forget();
  Frames(10);
  EXPECT_EQ(caught, "backend said no");
  // The catch in outer ends the failure there, so nothing escapes the dropped task.
  EXPECT_EQ(log.Count(qe::LogLevel::Error), 0u);
}

struct Guard {
  int* destroyed;
  ~Guard() { ++*destroyed; }
};

TEST_F(RoutinesTest, ResetFreesDroppedTasksThatAreStillWaiting) {
  int destroyed = 0;
  auto waiting = [](int* counter) -> qe::Task<> {
    // Lives in the coroutine frame, so its destructor counts the freeing of a frame still
    // suspended in the long delay.
    Guard g{counter};
    co_await qe::Delay(100);
  };
  auto outer = [&](int* counter) -> qe::Task<> {
    Guard g{counter};
    co_await waiting(counter);
  };
  outer(&destroyed).Forget();
  Frames(2);
  EXPECT_EQ(destroyed, 0);
  qe::Scheduler::Reset();
  EXPECT_EQ(destroyed, 2);  // the dropped task and the one it awaited
  EXPECT_EQ(qe::Scheduler::PendingCount(), 0u);
}

}  // namespace
