// The process-wide event bus.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/EventManager.h"

namespace {

using Args = EventManager::EventDelegate::Args;

// Each Listener writes "name:argument count" into a shared list, so one comparison checks who was
// called, in what order and with how many arguments. The flags make it change the bus or throw
// from inside a raise.
struct Listener {
  std::vector<std::string>* calls = nullptr;
  std::string name;
  std::string event;
  bool fail = false;
  bool removeSelf = false;
  Listener* addOther = nullptr;
  void Handle(const Args& args) {
    // Recorded before the flags act, so a handler that throws or removes itself still leaves its
    // entry.
    calls->push_back(name + ":" + std::to_string(args.size()));
    if (removeSelf) EventManager::Instance().UnRegister(event, Me());
    if (addOther) EventManager::Instance().Resister(event, addOther->Me());
    if (fail) throw std::runtime_error(name + " failed");
  }
  // The delegate holds this object's address, so a Listener must stay alive and in place while it
  // is registered.
  EventManager::EventDelegate Me() { return EventManager::EventDelegate::Bind(this, &Listener::Handle); }
};

class EventBusTest : public ::testing::Test {
 protected:
  // Each test uses its own event name: the bus is process-wide and outlives tests.
  std::string event = std::string("test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  EventManager& bus = EventManager::Instance();
  std::vector<std::string> calls;
  Listener Make(std::string name) { return Listener{&calls, std::move(name), event}; }
  // The listeners are locals of the test body and are gone by now; without this the bus would keep
  // delegates to dead objects.
  void TearDown() override { bus.ClearEvents(event); }
};

TEST_F(EventBusTest, RaisingAnUnknownNameDoesNothingAndCreatesNoEntry) {
  bus.DispatchEvent(event, {});
  EXPECT_FALSE(bus.HasEvent(event));
}

TEST_F(EventBusTest, AHandlerIsKeptOnceAndRemovedByAFreshCopyOfItself) {
  Listener a = Make("a");
  bus.Resister(event, a.Me());
  bus.Resister(event, a.Me());
  EXPECT_EQ(a.Me().Key(), a.Me().Key());
  bus.DispatchEvent(event, Args{1, std::string("x")});
  // One entry, although a was registered twice; the 2 counts the arguments 1 and "x".
  EXPECT_EQ(calls, (std::vector<std::string>{"a:2"}));
  bus.UnRegister(event, a.Me());
  EXPECT_FALSE(bus.HasEvent(event));
  bus.DispatchEvent(event);
  EXPECT_EQ(calls.size(), 1u);
  bus.Resister(event, EventManager::EventDelegate());  // a null handler is ignored
  EXPECT_FALSE(bus.HasEvent(event));
}

TEST_F(EventBusTest, ChangesDuringARaiseApplyFromTheNextRaise) {
  Listener a = Make("a"), b = Make("b"), late = Make("late");
  a.removeSelf = true;
  a.addOther = &late;
  bus.Resister(event, a.Me());
  bus.Resister(event, b.Me());
  bus.DispatchEvent(event);
  // During this raise a removes itself and adds late, yet b is still reached and late is not.
  EXPECT_EQ(calls, (std::vector<std::string>{"a:0", "b:0"}));
  calls.clear();
  bus.DispatchEvent(event);
  // The newcomer comes after b, in order of registration.
  EXPECT_EQ(calls, (std::vector<std::string>{"b:0", "late:0"}));
}

TEST_F(EventBusTest, AFailingHandlerEndsTheRaiseAndReachesTheCaller) {
  Listener a = Make("a"), b = Make("b"), c = Make("c");
  b.fail = true;
  for (Listener* l : {&a, &b, &c}) bus.Resister(event, l->Me());
  EXPECT_THROW(bus.DispatchEvent(event), std::runtime_error);
  EXPECT_EQ(calls, (std::vector<std::string>{"a:0", "b:0"}));
  // The throw keeps c from being called but unregisters nobody.
  EXPECT_EQ(bus.HandlerCount(event), 3u);
}

TEST_F(EventBusTest, SameMethodOnAnotherObjectIsAnotherHandler) {
  Listener a = Make("a"), a2 = Make("a2");
  bus.Resister(event, a.Me());
  bus.Resister(event, a2.Me());
  // Identity takes in the object as well as the method, so removing a below must leave a2 in
  // place.
  EXPECT_EQ(bus.HandlerCount(event), 2u);
  bus.UnRegister(event, a.Me());
  bus.DispatchEvent(event);
  EXPECT_EQ(calls, (std::vector<std::string>{"a2:0"}));
}

}  // namespace
