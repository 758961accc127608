// Physics through real frames: contact events, queries, forces, layers, moving bodies, bullets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Diagnostics.h"
#include "engine/Object.h"
#include "engine/Physics.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "support/TestSupport.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using qe::BoxCollider2D;
using qe::CircleCollider2D;
using qe::Collider2D;
using qe::Collision2D;
using qe::GameObject;
using qe::Physics;
using qe::PolygonCollider2D;
using qe::Rigidbody2D;
using qe::Vec2;

// What one object's components heard: enter/exit lines in order, stays counted per other object.
struct Heard {
  std::vector<std::string> lines;
  // Solid stays are keyed "self-other" and trigger stays "self~other", so both kinds can share one
  // map. Reading a key that was not heard gives 0, because operator[] adds it with that value.
  std::map<std::string, int> stays;
  // Every further enter or exit overwrites its copy, so a test that wants the details of one
  // contact must read them before the next one begins or ends.
  Collision2D lastEnter, lastExit;
};

// Turns contact callbacks into text a test can compare whole. An enter or exit becomes a line such
// as "ball enter floor" or "zone trigger-exit ball", pushed in the order of the calls. Stays just
// raise a counter, since they come once a step and would swamp the lines.
struct Recorder : qe::Component {
  Recorder(Heard* h, std::string who) : heard(h), self(std::move(who)) {}
  Heard* heard;
  std::string self;
  void Line(const char* what, const GameObject* other) { heard->lines.push_back(self + " " + what + " " + other->name()); }
  void OnCollisionEnter2D(const Collision2D& c) override {
    Line("enter", c.gameObject);
    heard->lastEnter = c;
  }
  void OnCollisionStay2D(const Collision2D& c) override { heard->stays[self + "-" + c.gameObject->name()]++; }
  void OnCollisionExit2D(const Collision2D& c) override {
    Line("exit", c.gameObject);
    heard->lastExit = c;
  }
  void OnTriggerEnter2D(Collider2D* o) override { Line("trigger-enter", o->gameObject()); }
  void OnTriggerStay2D(Collider2D* o) override { heard->stays[self + "~" + o->gameObject()->name()]++; }
  void OnTriggerExit2D(Collider2D* o) override { Line("trigger-exit", o->gameObject()); }
};

class PhysicsTest : public test::EngineTest {
 protected:
  // Gravity, the layer matrix and the query switches are static and outlive a test's objects, so
  // the defaults are put back on both sides of every test. Here the engine's own set-up runs
  // first.
  void SetUp() override {
    EngineTest::SetUp();
    Physics::ResetToDefaults();
  }
  void TearDown() override {
    EngineTest::TearDown();
    Physics::ResetToDefaults();
  }
  // Frames of exactly one physics step each.
  void Steps(int n) { Frames(n, qe::Time::fixedDeltaTime); }

  // Position and layer are set before the components are added, so the body starts in its place
  // and on its layer. The position is in world space even with a parent. No mass is set, so it
  // follows from the collider's density and area.
  static GameObject* Ball(const char* name, Vec2 pos, float radius = 0.25f, int layer = 0, GameObject* parent = nullptr) {
    auto* o = GameObject::Create(name, parent);
    o->SetLayer(layer);
    o->SetPosition(pos);
    o->AddComponent<Rigidbody2D>();
    o->AddComponent<CircleCollider2D>()->SetRadius(radius);
    return o;
  }
  // There is no Rigidbody2D here, so the box stands still and reports a null rigidbody in its
  // contacts. A test that wants it to move adds one to the returned object.
  static GameObject* Box(const char* name, Vec2 pos, Vec2 size, int layer = 0, GameObject* parent = nullptr) {
    auto* o = GameObject::Create(name, parent);
    o->SetLayer(layer);
    o->SetPosition(pos);
    o->AddComponent<BoxCollider2D>()->SetSize(size);
    return o;
  }
  static Rigidbody2D* Rb(GameObject* o) { return o->GetComponent<Rigidbody2D>(); }
  static std::vector<std::string> Names(const std::vector<Collider2D*>& cs) {
    std::vector<std::string> out;
    for (auto* c : cs) out.push_back(c->gameObject()->name());
    return out;
  }
  // Steps until pred holds (at most max steps); false if it never did.
  bool StepUntil(const std::function<bool()>& pred, int max = 600) {
    // The condition is tested before each step, so one that already holds costs no step, and the
    // state seen on return is that of the very step which made it true. At 120 steps a second the
    // default limit is five seconds of play.
    for (int i = 0; i < max; ++i) {
      if (pred()) return true;
      Steps(1);
    }
    return pred();
  }
};

// Compares whole lines, so the caller must spell out both names and the event, as in "ball enter
// wall".
bool Has(const Heard& h, const std::string& line) {
  return std::find(h.lines.begin(), h.lines.end(), line) != h.lines.end();
}

// Contacts ---------------------------------------------------------------------------------------

TEST_F(PhysicsTest, SolidContactEntersStaysAndLeavesOnBothObjectsAndEveryEnabledComponent) {
  Heard ballHeard, ballSecond, muted, floorHeard;
  auto* floor = Box("floor", {0, 0}, {10, 1});
  auto* ball = Ball("ball", {0, 2});
  ball->AddComponent<Recorder>(&ballHeard, "ball");
  ball->AddComponent<Recorder>(&ballSecond, "ball");
  // Disabled from the start, this third recorder must stay empty to the end, while its two enabled
  // neighbours on the same object hear the same enter.
  ball->AddComponent<Recorder>(&muted, "ball")->SetEnabled(false);
  floor->AddComponent<Recorder>(&floorHeard, "floor");

  // The floor's top is at 0.5 and the radius is 0.25, so the ball touches at y = 0.75 after
  // falling 1.25. That takes about half a second, or some 60 steps, well within the limit.
  ASSERT_TRUE(StepUntil([&] { return !ballHeard.lines.empty(); }));
  EXPECT_THAT(ballHeard.lines, ElementsAre("ball enter floor"));
  EXPECT_THAT(ballSecond.lines, ElementsAre("ball enter floor"));
  EXPECT_THAT(floorHeard.lines, ElementsAre("floor enter ball"));  // same step as the ball's

  // Each side sees the contact from its own point of view.
  const Collision2D& b = ballHeard.lastEnter;
  EXPECT_EQ(b.gameObject, floor);
  // In a Collision2D, gameObject, collider and rigidbody belong to the object that was met, while
  // otherCollider and otherRigidbody belong to the listener. The floor has no Rigidbody2D, hence
  // the null below.
  EXPECT_EQ(b.collider, floor->GetComponent<Collider2D>());
  EXPECT_EQ(b.otherCollider, ball->GetComponent<Collider2D>());
  EXPECT_EQ(b.rigidbody, nullptr);
  EXPECT_EQ(b.otherRigidbody, Rb(ball));
  ASSERT_GE(b.contactCount, 1);
  EXPECT_NEAR(b.normal().x, 0, 1e-4);
  EXPECT_NEAR(b.normal().y, 1, 1e-4);  // from the floor toward the ball
  EXPECT_NEAR(b.contacts[0].point.y, 0.5f, 0.05f);
  EXPECT_LT(b.relativeVelocity.y, -1);  // the ball was falling onto a floor at rest
  const Collision2D& f = floorHeard.lastEnter;
  EXPECT_EQ(f.gameObject, ball);
  EXPECT_EQ(f.rigidbody, Rb(ball));
  // The floor's copy is the mirror image of the ball's: the normal and the relative velocity both
  // change sign, and the two objects trade places.
  EXPECT_NEAR(f.normal().y, -1, 1e-4);
  EXPECT_GT(f.relativeVelocity.y, 1);

  Steps(10);
  // Ten steps give exactly ten stays, so the step that brought the enter did not count as a stay
  // as well.
  EXPECT_EQ(ballHeard.stays["ball-floor"], 10);
  EXPECT_EQ(floorHeard.stays["floor-ball"], 10);
  EXPECT_EQ(ballHeard.lines.size(), 1u);

  // Moving the ball away does not report by itself here; the next step finds the pair apart and
  // sends the exit. That step adds no stay, and the exit carries no contact points, though it
  // still names the other object.
  ball->SetPosition({0, 5});
  Steps(1);
  EXPECT_THAT(ballHeard.lines, ElementsAre("ball enter floor", "ball exit floor"));
  EXPECT_THAT(floorHeard.lines, ElementsAre("floor enter ball", "floor exit ball"));
  EXPECT_EQ(ballHeard.lastExit.contactCount, 0);
  EXPECT_EQ(ballHeard.lastExit.gameObject, floor);
  Steps(3);
  EXPECT_EQ(ballHeard.stays["ball-floor"], 10);
  EXPECT_TRUE(muted.lines.empty());
  EXPECT_TRUE(muted.stays.empty());
}

TEST_F(PhysicsTest, TriggerContactsEnterStayAndLeaveOnBothSidesWithoutColliding) {
  struct Case {
    const char* name;
    bool zoneIsTrigger;  // otherwise the ball is the trigger and the zone is solid
  };
  for (const Case& tc : {Case{"trigger zone", true}, Case{"trigger ball", false}}) {
    SCOPED_TRACE(tc.name);
    qe::World::Get().Clear();
    Heard zoneHeard, ballHeard;
    auto* zone = Box("zone", {0, 0}, {2, 2});
    zone->GetComponent<Collider2D>()->SetTrigger(tc.zoneIsTrigger);
    zone->AddComponent<Recorder>(&zoneHeard, "zone");
    auto* ball = Ball("ball", {-3, 0});
    ball->GetComponent<Collider2D>()->SetTrigger(!tc.zoneIsTrigger);
    // Without gravity the ball keeps to y = 0 at a steady 6 units a second, which makes the times
    // of entry and exit predictable.
    Rb(ball)->SetGravityScale(0);
    Rb(ball)->SetVelocity({6, 0});
    ball->AddComponent<Recorder>(&ballHeard, "ball");

    Steps(120);  // one second: in at x = -1.25, out at x = 1.25
    EXPECT_THAT(zoneHeard.lines, ElementsAre("zone trigger-enter ball", "zone trigger-exit ball"));
    EXPECT_THAT(ballHeard.lines, ElementsAre("ball trigger-enter zone", "ball trigger-exit zone"));
    // The ball is inside for 2.5 units at speed 6, about 0.42 s or 50 steps, so 30 leaves a wide
    // margin. The two sides must agree exactly, whatever the count is.
    EXPECT_GT(zoneHeard.stays["zone~ball"], 30);
    EXPECT_EQ(zoneHeard.stays["zone~ball"], ballHeard.stays["ball~zone"]);
    EXPECT_NEAR(Rb(ball)->velocity().x, 6, 1e-4);  // passed through untouched
    EXPECT_GT(ball->position().x, 2.5f);
  }
}

TEST_F(PhysicsTest, DestroyedOrDeactivatedObjectsLeaveTheWorldAndHearNothingMore) {
  Heard ballHeard, floorHeard;
  auto* floor = Box("floor", {0, 0}, {10, 1});
  floor->AddComponent<Recorder>(&floorHeard, "floor");
  // The resting height is 0.75, so from 0.76 the ball lands within a few steps, at hardly any
  // speed.
  auto* ball = Ball("ball", {0, 0.76f});
  ball->AddComponent<Recorder>(&ballHeard, "ball");
  ASSERT_TRUE(StepUntil([&] { return ballHeard.stays["ball-floor"] > 2; }));
  const int bodies = Physics::GetStats().bodies;

  // Deactivating ends the contact at once; the inactive body stands still and is not found.
  ball->SetActive(false);
  // No step has run since SetActive(false), so the floor's exit came from inside that call. The
  // ball, being inactive by then, gets no exit of its own, which is why its lines still hold a
  // single enter further down.
  EXPECT_THAT(floorHeard.lines, ElementsAre("floor enter ball", "floor exit ball"));
  EXPECT_EQ(Physics::OverlapPoint(ball->position()), nullptr);
  Vec2 parked = ball->position();
  Steps(20);
  EXPECT_EQ(ball->position(), parked);
  EXPECT_THAT(ballHeard.lines, ElementsAre("ball enter floor"));
  ball->SetPosition({0, 1.5f});
  ball->SetActive(true);
  // Two lines, both enters: the contact after reactivation is a new one, although the ball never
  // heard the first one end.
  ASSERT_TRUE(StepUntil([&] { return ballHeard.lines.size() == 2; }));
  EXPECT_EQ(ballHeard.lines.back(), "ball enter floor");

  // Destroying the floor: the ball hears the exit during destruction; the floor, once marked,
  // hears nothing, not even the stay of the step before the frame ends.
  const size_t floorLines = floorHeard.lines.size();
  const int floorStays = floorHeard.stays["floor-ball"];
  const int ballStays = ballHeard.stays["ball-floor"];
  floor->Destroy();
  Steps(1);
  // Destroy marks the floor but leaves it in the world until the frame ends. It therefore carries
  // the ball for one more step, which the ball counts as a stay, and the exit follows when the
  // floor is really taken down.
  EXPECT_EQ(ballHeard.stays["ball-floor"], ballStays + 1);
  EXPECT_EQ(ballHeard.lines.back(), "ball exit floor");
  EXPECT_EQ(Physics::GetStats().bodies, bodies - 1);
  EXPECT_EQ(Physics::OverlapPoint({3, 0}), nullptr);
  Steps(60);
  // Half a second of free fall is about 1.2 units, which takes the ball from 0.75 to roughly -0.5,
  // through the place where the floor was.
  EXPECT_LT(ball->position().y, 0);  // nothing holds it up any more
  EXPECT_EQ(floorHeard.lines.size(), floorLines);
  EXPECT_EQ(floorHeard.stays["floor-ball"], floorStays);
}

// A pick-up that destroys itself, and a ball that goes back to its pool, from inside callbacks.
struct TakeOnce : qe::Component {
  // The count is raised before the object is marked for destruction. A second call would show up
  // as 2, which is how the test tells that a doomed object is no longer called.
  explicit TakeOnce(int* h) : heard(h) {}
  int* heard;
  void OnTriggerEnter2D(Collider2D*) override {
    ++*heard;
    gameObject()->Destroy();
  }
};
// Switches its own object off while the contact that called it is still being reported, so the
// physics layer has to end a contact it is in the middle of announcing.
struct ParkOnTouch : qe::Component {
  void OnCollisionEnter2D(const Collision2D&) override { gameObject()->SetActive(false); }
};

TEST_F(PhysicsTest, CallbacksMayDestroyOrDeactivateObjectsInTheMiddleOfAStep) {
  // Without gravity the balls stay where they are put. At x = -0.3 and 0.3 with radius 0.25 they
  // leave a gap of 0.1 between them, so the item is the one thing either can touch.
  qe::Physics::SetGravity({0, 0});
  auto* item = GameObject::Create("item");
  auto* zone = item->AddComponent<CircleCollider2D>();
  zone->SetTrigger(true);
  int taken = 0;
  item->AddComponent<TakeOnce>(&taken);
  Heard left, right;
  Ball("left", {-0.3f, 0})->AddComponent<Recorder>(&left, "left");
  Ball("right", {0.3f, 0})->AddComponent<Recorder>(&right, "right");
  // Both balls start inside: two enters in the same step, but the item, once doomed, hears one.
  qe::ObjectRef itemRef(item);
  Steps(1);
  EXPECT_EQ(taken, 1);
  EXPECT_FALSE(itemRef);
  // Both balls hear the whole story in a single frame: the enter during the step, then the exit
  // when the item is destroyed at its end. The right ball hears its enter even if the item was
  // already doomed by the left one, or the other way round.
  EXPECT_THAT(left.lines, ElementsAre("left trigger-enter item", "left trigger-exit item"));
  EXPECT_THAT(right.lines, ElementsAre("right trigger-enter item", "right trigger-exit item"));

  qe::World::Get().Clear();
  // The first half switched gravity off, and clearing the world is not relied on to bring it back;
  // this ball has to fall.
  Physics::SetGravity({0, -9.81f});
  Heard floorHeard;
  Box("floor", {0, 0}, {10, 1})->AddComponent<Recorder>(&floorHeard, "floor");
  auto* ball = Ball("ball", {0, 2});
  ball->AddComponent<ParkOnTouch>();
  ASSERT_TRUE(StepUntil([&] { return !floorHeard.lines.empty(); }));
  // The floor must hear a matched enter and exit even though the ball left during its own
  // callback. A lone enter would leave the floor believing it is still touched.
  EXPECT_THAT(floorHeard.lines, ElementsAre("floor enter ball", "floor exit ball"));
  EXPECT_FALSE(ball->activeSelf());
  Steps(5);
  EXPECT_TRUE(floorHeard.stays.empty());
}

TEST_F(PhysicsTest, ContactsDumpSaysWhatTouchedWhat) {
  Physics::Init();
  Heard h;
  Box("floor", {0, 0}, {10, 1});
  auto* ball = Ball("ball", {0, 2});
  ball->SetTag("ball");
  ball->AddComponent<Recorder>(&h, "ball");
  ASSERT_TRUE(StepUntil([&] { return !h.lines.empty(); }));
  // After the enter, four resting steps make the four stays expected below; the move and one more
  // step make the exit.
  Steps(4);
  ball->SetPosition({0, 5});
  Steps(1);

  nlohmann::json c = qe::Diagnostics::Dump()["contacts"];
  ASSERT_EQ(c["pairs"].size(), 1u);
  const auto& p = c["pairs"][0];
  // Which object is listed as a and which as b is not part of the promise, so the names are
  // compared without order.
  EXPECT_THAT((std::vector<std::string>{p["a"], p["b"]}), UnorderedElementsAre("ball", "floor"));
  EXPECT_EQ(p["enter"], 1);
  EXPECT_EQ(p["stay"], 4);
  EXPECT_EQ(p["exit"], 1);
  EXPECT_EQ(p["touching"], false);
  EXPECT_EQ(p["trigger"], false);
  // The recent list holds the enter and the exit alone. The four stays appear as a count in the
  // pair's entry, so a long rest cannot push the other events out.
  ASSERT_EQ(c["recent"].size(), 2u);
  EXPECT_EQ(c["recent"][0]["event"], "enter");
  EXPECT_EQ(c["recent"][1]["event"], "exit");
  EXPECT_EQ(c["touching"], 0);
}

// A long match touches far more distinct pairs than the log keeps: new pairs must still be
// counted (their entries survive the pruning they cause), events keep flowing, and the log stays
// bounded.
TEST_F(PhysicsTest, ContactLogKeepsWorkingAndStaysBoundedPastThousandsOfPairs) {
  Physics::Init();
  constexpr int kBalls = 50, kBoxes = 50;  // every ball meets every box once: 2,500 pairs
  Physics::SetGravity({0, 0});
  // The balls sit on layer 1 and start piled on one spot. With that layer ignoring itself, every
  // pair counted is a ball with a box.
  Physics::IgnoreLayerCollision(1, 1);
  std::vector<GameObject*> boxes, balls;
  for (int j = 0; j < kBoxes; ++j) {
    // Boxes one unit wide stand three apart, and a ball of radius 0.25 on a box's centre reaches
    // 0.25 to each side, so it touches no neighbour.
    boxes.push_back(Box(("box" + std::to_string(j)).c_str(), {j * 3.0f, 0}, {1, 1}));
    boxes.back()->GetComponent<BoxCollider2D>()->SetTrigger(true);
  }
  Heard h;
  for (int i = 0; i < kBalls; ++i) balls.push_back(Ball(("ball" + std::to_string(i)).c_str(), {-10, 10}, 0.25f, 1));
  balls[0]->AddComponent<Recorder>(&h, "ball0");

  for (int round = 0; round < kBoxes; ++round) {
    // Each round shifts every ball one box along, wrapping at the end: ball 49 is on box 49 in
    // round 0 and on box 0 in round 1. No two balls share a box within a round, and after 50
    // rounds every pairing has occurred once.
    for (int i = 0; i < kBalls; ++i) balls[i]->SetPosition({((i + round) % kBoxes) * 3.0f, 0});
    Steps(1);
    // Exactly 50, not 100: the contacts of the round before have ended in the same step that began
    // the new ones.
    ASSERT_EQ(Physics::GetStats().touchingContacts, kBalls) << "round " << round;
  }

  Physics::Stats st = Physics::GetStats();
  EXPECT_EQ(st.pairsSeen, kBalls * kBoxes);
  EXPECT_EQ(st.peakTouchingContacts, kBalls);
  // 2,500 pairs were seen, so a log of at most 2,048 must have dropped some, while the lower bound
  // says the 50 still touching were kept.
  EXPECT_LE(st.loggedPairs, 2048);
  EXPECT_GE(st.loggedPairs, kBalls);
  EXPECT_EQ(std::count(h.lines.begin(), h.lines.end(), "ball0 trigger-enter box49"), 1);
  // With 50 boxes that is 50 enters and 49 exits, 99 lines; the ball is still on box 49 when the
  // loop ends.
  EXPECT_EQ(h.lines.size(), size_t(2 * kBoxes - 1));  // an enter per box, an exit for all but the last
  // The pairs touching now are the newest entries and each counts its one enter.
  nlohmann::json c = qe::Diagnostics::Dump()["contacts"];
  int touchingNow = 0;
  for (const auto& p : c["pairs"]) {
    if (p["touching"] != true) continue;
    ++touchingNow;
    EXPECT_EQ(p["enter"], 1);
    EXPECT_EQ(p["exit"], 0);
  }
  EXPECT_EQ(touchingNow, kBalls);
}

// Queries ----------------------------------------------------------------------------------------

TEST_F(PhysicsTest, OverlapQueriesAgainstATableOfShapes) {
  GameObject* circle = GameObject::Create("circle");
  circle->AddComponent<CircleCollider2D>()->SetRadius(1);
  Box("box", {5, 0}, {2, 1}, 1);
  auto* tri = GameObject::Create("tri");
  tri->SetLayer(2);
  tri->SetPosition({10, 0});
  tri->AddComponent<PolygonCollider2D>()->SetPoints({{-1, -1}, {1, -1}, {0, 1}});
  // Turned by 45 degrees, the 2 by 2 box reaches 1.414 from its centre along each axis, while its
  // sloping sides leave the corners of its bounds empty.
  Box("diamond", {15, 0}, {2, 2})->SetRotation(45);
  auto* zone = GameObject::Create("zone");
  zone->SetLayer(3);
  zone->SetPosition({0, 5});
  auto* zc = zone->AddComponent<CircleCollider2D>();
  zc->SetRadius(0.5f);
  zc->SetTrigger(true);
  auto* big = GameObject::Create("big");
  big->SetPosition({20, 0});
  big->SetLocalScale({2, 2});
  // The parent's scale of 2 doubles the radius to 1, so the circle spans x from 19 to 21. The
  // point queries at 20.9 and 21.1 lie on either side of that edge.
  GameObject::Create("scaled", big)->AddComponent<CircleCollider2D>()->SetRadius(0.5f);
  auto* off = Box("offset", {25, 0}, {1, 1});
  off->GetComponent<Collider2D>()->SetOffset({0, 2});

  enum Kind { Circle, AaBox, Point };
  struct Case {
    const char* name;
    Kind kind;
    Vec2 at;
    Vec2 size;  // box size; x is the circle radius
    float angle;
    uint32_t mask;
    std::vector<std::string> want;  // in creation order
  };
  const uint32_t all = Physics::kAllLayers;
  // Most cases come in pairs just either side of an edge. The box's left side is at x = 4: a
  // circle of 0.6 at 3.5 reaches 4.1 and hits, at 3.3 it reaches 3.9 and misses. The box outside
  // the diamond has its nearest corner at (1, 1) from the centre; 1 + 1 exceeds 1.414, so it
  // misses although the bounds overlap.
  const std::vector<Case> cases = {
      {"circle overlaps circle", Circle, {1.9f, 0}, {1, 0}, 0, all, {"circle"}},
      {"circle just clear of circle", Circle, {2.1f, 0}, {1, 0}, 0, all, {}},
      {"circle reaches box side", Circle, {3.5f, 0}, {0.6f, 0}, 0, all, {"box"}},
      {"circle short of box side", Circle, {3.3f, 0}, {0.6f, 0}, 0, all, {}},
      {"circle inside triangle", Circle, {10, 0}, {0.1f, 0}, 0, all, {"tri"}},
      {"circle beside triangle's slope", Circle, {10.9f, 0.9f}, {0.2f, 0}, 0, all, {}},
      {"big circle, layers 1 and 2 only", Circle, {5, 0}, {10, 0}, 0, Physics::LayerBit(1) | Physics::LayerBit(2), {"box", "tri"}},
      {"big circle, every layer", Circle, {7, 0}, {10, 0}, 0, all, {"circle", "box", "tri", "diamond", "zone"}},
      {"triggers are seen", Circle, {0, 5.8f}, {0.5f, 0}, 0, all, {"zone"}},
      {"scaled child is larger", Circle, {21.4f, 0}, {0.5f, 0}, 0, all, {"scaled"}},
      {"box inside box", AaBox, {5, 0}, {0.1f, 0.1f}, 0, all, {"box"}},
      {"box above box", AaBox, {5, 0.9f}, {1, 0.6f}, 0, all, {}},
      {"box reaching box top", AaBox, {5, 0.9f}, {1, 1}, 0, all, {"box"}},
      {"box at diamond's tip", AaBox, {15, 1.3f}, {0.3f, 0.3f}, 0, all, {"diamond"}},
      {"box in diamond's bounds but outside it", AaBox, {16.2f, 1.2f}, {0.4f, 0.4f}, 0, all, {}},
      {"long box reaches box", AaBox, {6.8f, 0}, {2, 0.2f}, 0, all, {"box"}},
      {"same box turned upright misses", AaBox, {6.8f, 0}, {2, 0.2f}, 90, all, {}},
      {"point in trigger", Point, {0, 5}, {}, 0, all, {"zone"}},
      {"point in trigger, its layer masked out", Point, {0, 5}, {}, 0, all & ~Physics::LayerBit(3), {}},
      {"point inside scaled child", Point, {20.9f, 0}, {}, 0, all, {"scaled"}},
      {"point beyond scaled child", Point, {21.1f, 0}, {}, 0, all, {}},
      {"point in offset box", Point, {25, 2}, {}, 0, all, {"offset"}},
      {"point at offset box's object", Point, {25, 0}, {}, 0, all, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Collider2D*> got;
    if (c.kind == Circle) got = Physics::OverlapCircleAll(c.at, c.size.x, c.mask);
    else if (c.kind == AaBox) got = Physics::OverlapBoxAll(c.at, c.size, c.angle, c.mask);
    else got = Physics::OverlapPointAll(c.at, c.mask);
    EXPECT_THAT(Names(got), ElementsAreArray(c.want));
    if (c.kind == Point) {
      Collider2D* one = Physics::OverlapPoint(c.at, c.mask);
      // A ray of no length and no direction acts as a point query. OverlapPoint, this ray and the
      // first entry of OverlapPointAll must name the same collider, or none.
      qe::RaycastHit2D zero = Physics::Raycast(c.at, {0, 0}, 0, c.mask);  // the collider at a point
      EXPECT_EQ(one, got.empty() ? nullptr : got.front());
      EXPECT_EQ(zero.collider, one);
    }
  }

  Physics::queriesHitTriggers = false;
  EXPECT_THAT(Physics::OverlapCircleAll({0, 5}, 1), IsEmpty());
  // The trigger's top is at y = 5.5, 4.5 along the ray, and the solid circle's is 9 along.
  // Stopping at 4.9 leaves the trigger as the one thing in reach, so no hit means it was skipped.
  EXPECT_FALSE(Physics::Raycast({0, 10}, {0, -1}, 4.9f));
}

// A pooled piece made ahead of play under an inactive holder must, when taken, wake and make its
// body as a fresh copy made at that moment would: its components in their order of making (not
// tree order), and its collider ordered between the colliders made before and after the take.
TEST_F(PhysicsTest, PiecesMadeAsideWakeAndOrderTheirCollidersAsIfMadeWhenTaken) {
  std::vector<std::string> woke;
  struct Waker : qe::Component {
    std::vector<std::string>* log = nullptr;
    std::string name;
    void OnEnable() override { log->push_back(name); }
  };
  auto make = [&](GameObject* parent, const std::string& name) {
    auto* piece = GameObject::Create(name, parent);
    auto* body = GameObject::Create("body", piece);
    body->AddComponent<CircleCollider2D>()->SetRadius(1);
    // The log pointer is filled in after AddComponent returns, so OnEnable must not run inside it
    // or it would use a null pointer. That is why each call of make sits in a BuildScope, which
    // holds the waking back until the scope closes.
    auto* w = body->AddComponent<Waker>();
    w->log = &woke;
    w->name = name + "/body";
    auto* top = piece->AddComponent<Waker>();  // made last, first in tree order
    top->log = &woke;
    top->name = name;
    return piece;
  };
  GameObject* pool = GameObject::Create("pool");
  GameObject* ahead = nullptr;
  {
    GameObject::IdsAside ids;
    GameObject* holder = GameObject::Create("aside", pool);
    // The holder is switched off before anything is built under it, so the piece stays asleep even
    // after the build scope closes.
    holder->SetActive(false);
    qe::BuildScope scope;
    ahead = make(holder, "ahead");
  }
  EXPECT_THAT(woke, IsEmpty()) << "made aside, nothing wakes";
  EXPECT_EQ(Physics::OverlapPoint({0, 0}), nullptr) << "made aside, no body";
  {
    qe::BuildScope scope;
    make(pool, "fresh");
  }
  {
    qe::BuildScope scope;
    // The ids are renewed before the piece goes under the active pool, so that when the scope
    // closes and it wakes, its components and its collider are ordered by the moment of taking.
    ahead->TakeIdsNow();
    ahead->SetParent(pool, false);
  }
  // Within each piece the child comes first because its Waker was added first, although the parent
  // stands above it in the tree.
  EXPECT_THAT(woke, ElementsAre("fresh/body", "fresh", "ahead/body", "ahead"));
  {
    qe::BuildScope scope;
    make(pool, "late");
  }
  std::vector<std::string> owners;
  for (Collider2D* c : Physics::OverlapPointAll({0, 0})) owners.push_back(c->gameObject()->parent()->name());
  // "ahead" was built before the other two but ranks between them, since order follows the moment
  // of taking.
  EXPECT_THAT(owners, ElementsAre("fresh", "ahead", "late"));
}

TEST_F(PhysicsTest, RayCastsFindTheNearestHitOrEveryHitInOrder) {
  GameObject::Create("circle")->AddComponent<CircleCollider2D>()->SetRadius(1);
  Box("box", {5, 0}, {2, 1}, 1);
  auto* zone = GameObject::Create("zone");
  zone->SetLayer(3);
  zone->SetPosition({0, 5});
  auto* zc = zone->AddComponent<CircleCollider2D>();
  zc->SetRadius(0.5f);
  zc->SetTrigger(true);

  struct Case {
    const char* name;
    Vec2 origin, dir;
    float distance;
    uint32_t mask;
    const char* want;  // null: no hit
    float wantDistance;
    Vec2 wantNormal;
  };
  const uint32_t all = Physics::kAllLayers;
  // Distances run from the origin to the surface: from x = -5 to the circle's side at -1 is 4, and
  // from y = 10 to the trigger's top at 5.5 is 4.5. A ray that starts inside a collider hits it at
  // distance 0, with a normal pointing back against the ray.
  const Case cases[] = {
      {"along x to the circle", {-5, 0}, {1, 0}, 20, all, "circle", 4, {-1, 0}},
      {"direction need not be unit", {-5, 0}, {2, 0}, 20, all, "circle", 4, {-1, 0}},
      {"too short", {-5, 0}, {1, 0}, 3, all, nullptr, 0, {}},
      {"down into the trigger", {0, 10}, {0, -1}, 20, all, "zone", 4.5f, {0, 1}},
      {"trigger's layer masked out", {0, 10}, {0, -1}, 20, all & ~Physics::LayerBit(3), "circle", 9, {0, 1}},
      {"unbounded", {-5, 0}, {1, 0}, INFINITY, Physics::LayerBit(1), "box", 9, {-1, 0}},
      {"from inside a collider", {0, 0}, {1, 0}, 10, all, "circle", 0, {-1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qe::RaycastHit2D hit = Physics::Raycast(c.origin, c.dir, c.distance, c.mask);
    if (!c.want) {
      EXPECT_FALSE(hit);
      continue;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.gameObject()->name(), c.want);
    EXPECT_NEAR(hit.distance, c.wantDistance, 1e-3);
    // The distance is in world units whatever the length of the direction, so the expected point
    // is worked out from the normalized one. With {2, 0} and distance 4 it is x = -1, not 3.
    EXPECT_NEAR(hit.point.x, c.origin.x + c.dir.Normalized().x * c.wantDistance, 1e-3);
    EXPECT_NEAR(hit.point.y, c.origin.y + c.dir.Normalized().y * c.wantDistance, 1e-3);
    EXPECT_NEAR(hit.normal.x, c.wantNormal.x, 1e-3);
    EXPECT_NEAR(hit.normal.y, c.wantNormal.y, 1e-3);
    // An infinite ray has no useful fraction, as any distance divided by infinity is 0, so the
    // check is left to the bounded cases.
    if (std::isfinite(c.distance)) {
      EXPECT_NEAR(hit.fraction, c.wantDistance / c.distance, 1e-4);
    }
  }

  auto names = [](const std::vector<qe::RaycastHit2D>& hits) {
    std::vector<std::pair<std::string, int>> out;
    // Distances are rounded to whole tenths, so 4.5 becomes 45 and the lists can be compared
    // exactly.
    for (auto& h : hits) out.emplace_back(h.gameObject()->name(), int(std::lround(h.distance * 10)));
    return out;
  };
  using P = std::pair<std::string, int>;
  EXPECT_THAT(names(Physics::RaycastAll({-5, 0}, {1, 0}, 100)), ElementsAre(P{"circle", 40}, P{"box", 90}));
  EXPECT_THAT(names(Physics::RaycastAll({0, 0}, {1, 0}, 100)), ElementsAre(P{"circle", 0}, P{"box", 40}));
  EXPECT_THAT(names(Physics::RaycastAll({0, 10}, {0, -1}, 20)), ElementsAre(P{"zone", 45}, P{"circle", 90}));
}

// Forces -----------------------------------------------------------------------------------------

TEST_F(PhysicsTest, OneStepOfTheForceModeGivesForceTimesStepOverMass) {
  struct Case {
    const char* name;
    float mass;     // 0: from density over the circle's area
    float density;
    Vec2 v0;
    Vec2 force;
    qe::ForceMode2D mode;
    float gravityScale;
    float dt;
  };
  const float pi = 3.14159265f;
  const Case cases[] = {
      {"set mass at 120 Hz", 2, 1, {0, 0}, {350, 0}, qe::ForceMode2D::Force, 0, 1 / 120.f},
      {"mass from density at 50 Hz", 0, 3, {0, 0}, {0, 100}, qe::ForceMode2D::Force, 0, 1 / 50.f},
      {"launch from a set velocity", 0.5f, 1, {0, -1}, {120, 300}, qe::ForceMode2D::Force, 0, 1 / 120.f},
      {"with gravity", 1, 1, {0, 0}, {0, 50}, qe::ForceMode2D::Force, 5, 1 / 120.f},
      {"impulse", 2, 1, {0, 0}, {3, 4}, qe::ForceMode2D::Impulse, 0, 1 / 120.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qe::World::Get().Clear();
    // The physics step is made as long as the frame, so each Frames(1, c.dt) below runs one step
    // and the velocity can be worked out by hand.
    qe::Time::fixedDeltaTime = c.dt;
    auto* ball = Ball("ball", {0, 0}, 0.5f);
    ball->GetComponent<Collider2D>()->SetDensity(c.density);
    Rigidbody2D* rb = Rb(ball);
    if (c.mass > 0) rb->SetMass(c.mass);
    // The radius is 0.5, so the area is pi times 0.25. Density 3 then gives a mass of about 2.356,
    // and a force of 100 for 1/50 s adds about 0.85 to the speed.
    const float m = c.mass > 0 ? c.mass : c.density * pi * 0.25f;
    EXPECT_NEAR(rb->mass(), m, 1e-4 * m);
    rb->SetGravityScale(c.gravityScale);
    rb->SetVelocity(c.v0);
    rb->AddForce(c.force, c.mode);

    Frames(1, c.dt);
    // A force acts over the step, so it is scaled by dt: 350 / 120 / 2 is about 1.46. An impulse
    // changes the velocity at once, whatever the step: (3, 4) / 2 gives (1.5, 2).
    Vec2 want = c.mode == qe::ForceMode2D::Force ? c.v0 + c.force * (c.dt / m) : c.v0 + c.force / m;
    want.y += c.gravityScale * -9.81f * c.dt;
    EXPECT_NEAR(rb->velocity().x, want.x, 1e-4 * (1 + std::fabs(want.x)));
    EXPECT_NEAR(rb->velocity().y, want.y, 1e-4 * (1 + std::fabs(want.y)));
    // The force was for one step only.
    Frames(1, c.dt);
    // Gravity alone may change the velocity in the second step. A force that lingered would add
    // its share again and miss the expected value.
    want.y += c.gravityScale * -9.81f * c.dt;
    EXPECT_NEAR(rb->velocity().x, want.x, 1e-4 * (1 + std::fabs(want.x)));
    EXPECT_NEAR(rb->velocity().y, want.y, 1e-4 * (1 + std::fabs(want.y)));
  }
}

// Layers -----------------------------------------------------------------------------------------

TEST_F(PhysicsTest, BallsOfOneVolleyPassThroughEachOtherButHitWalls) {
  Physics::SetGravity({0, 0});
  Physics::SetLayerCollision(7, 7, false);
  Heard a, b;
  Box("left wall", {-5, 0}, {0.5f, 10});
  Box("right wall", {5, 0}, {0.5f, 10});
  auto* ballA = Ball("a", {-2, 0}, 0.25f, 7);
  auto* ballB = Ball("b", {2, 0}, 0.25f, 7);
  ballA->AddComponent<Recorder>(&a, "a");
  ballB->AddComponent<Recorder>(&b, "b");
  Rb(ballA)->SetVelocity({5, 0});
  Rb(ballB)->SetVelocity({-5, 0});

  Steps(72);  // they would have met at 0.4 s
  // After 72 steps, 0.6 s at speed 5, each ball has gone 3 units: a is near x = 1 and b near -1,
  // so they have changed sides.
  EXPECT_GT(ballA->position().x, 0.5f);
  EXPECT_LT(ballB->position().x, -0.5f);
  EXPECT_THAT(a.lines, IsEmpty());
  ASSERT_TRUE(StepUntil([&] { return !a.lines.empty() && !b.lines.empty(); }, 240));
  EXPECT_THAT(a.lines, ElementsAre("a enter right wall"));
  EXPECT_THAT(b.lines, ElementsAre("b enter left wall"));
}

TEST_F(PhysicsTest, ChangingALayerOrTheMatrixRefiltersAtOnce) {
  Physics::SetGravity({0, 0});
  Physics::SetLayerCollision(7, 7, false);
  Physics::SetLayerCollision(7, 8, true);
  Heard h;
  // A block deep enough that the solver cannot push the ball out of it in a step or two.
  Box("block", {0, 0}, {4, 4}, 7);
  auto* ball = Ball("ball", {0, 0}, 0.25f, 7);
  ball->AddComponent<Recorder>(&h, "ball");
  Steps(3);
  EXPECT_THAT(h.lines, IsEmpty());

  ball->SetLayer(8);
  // The query's mask already finds the ball on layer 8 though no step has run, and leaves out the
  // block, which is still on layer 7.
  EXPECT_THAT(Names(Physics::OverlapCircleAll({0, 0}, 0.1f, Physics::LayerBit(8))), ElementsAre("ball"));
  Steps(1);
  EXPECT_THAT(h.lines, ElementsAre("ball enter block"));
  ball->SetLayer(7);
  Steps(1);
  EXPECT_THAT(h.lines, ElementsAre("ball enter block", "ball exit block"));
  // Nothing moves here: the ball has lain inside the block all along. The change of the matrix
  // alone must make the next step look at the pair again and report a new enter.
  Physics::SetLayerCollision(7, 7, true);
  Steps(1);
  EXPECT_THAT(h.lines, ElementsAre("ball enter block", "ball exit block", "ball enter block"));
  EXPECT_TRUE(Physics::GetLayerCollision(7, 7));
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(7, 7));
}

// New pairs are found by our own search, which skips the layers the matrix keeps apart; it must
// find what Box2D's own finds, in the same order, or the same seed would play out otherwise. A
// heap of balls that leave each other out (many moved at once, and one or two in a bullet's time
// of impact), walls, pegs and triggers on other layers, and a layer and the matrix changed on the
// way: every event in order and every pose must come out the same both ways.
TEST_F(PhysicsTest, TheLayerPairSearchFindsWhatBox2DsOwnFindsInTheSameOrder) {
  // The scene's lambda captures nothing, so what it fills has to be static. It empties both at
  // every load, so the second run does not add to the first one's events.
  static Heard heard;
  static std::vector<GameObject*> balls;
  auto& w = qe::World::Get();
  w.RegisterScene(43, "heap", [] {
    heard = {};
    balls.clear();
    Physics::SetLayerCollision(7, 7, false);
    Physics::SetLayerCollision(7, 8, false);
    Physics::SetLayerCollision(8, 8, false);
    Physics::SetLayerCollision(8, 3, false);
    Box("floor", {0, -4}, {12, 0.5f}, 2);
    Box("left", {-6, 0}, {0.5f, 10}, 2);
    Box("right", {6, 0}, {0.5f, 10}, 2);
    for (int i = 0; i < 6; ++i) Box("peg", {-4.0f + 1.6f * i, -1.0f + 0.3f * (i % 2)}, {0.4f, 0.4f}, 3);
    // Zones on two layers in one place: a ball enters both in one step, in the order found.
    for (int layer : {4, 5}) {
      Box("home", {0, -3.4f}, {12, 0.8f}, layer)->GetComponent<BoxCollider2D>()->SetTrigger(true);
      Box(layer == 4 ? "band4" : "band5", {0, 0.5f}, {12, 0.3f}, layer)->GetComponent<BoxCollider2D>()->SetTrigger(true);
    }
    for (int i = 0; i < 60; ++i) {
      // Seven columns 0.1 apart hold balls of radius 0.3, so the heap starts deeply overlapped.
      // Positions and speeds come from the index alone, with no random numbers: ball 8 starts at
      // (-2.9, 2.4) in both runs.
      GameObject* b = Ball(("ball" + std::to_string(i)).c_str(), {-3 + 0.1f * (i % 7), 2 + 0.05f * i}, 0.3f, 7);
      b->GetComponent<CircleCollider2D>()->SetBounciness(0.6f);
      b->AddComponent<Recorder>(&heard, b->name());
      Rb(b)->SetBullet(i % 3 == 0);
      Rb(b)->SetVelocity({12.0f * std::sin(0.7f * i), -8.0f - (i % 5)});
      balls.push_back(b);
    }
  });
  auto play = [&](bool layerSearch) {
    Physics::ResetToDefaults();
    // Chosen after the reset and before the load, so the scene is built and played with one search
    // from its first body on. The reset also undoes the matrix change the run before made at step
    // 200.
    Physics::layerPairSearch = layerSearch;
    w.LoadScene(43);
    std::vector<Vec2> at;
    for (int step = 0; step < 360; ++step) {
      if (step == 60)
        for (size_t i = 0; i < balls.size(); i += 2) balls[i]->SetLayer(8);  // past the pegs
      // The balls moved to layer 8 at step 60 passed through the pegs until now. This makes pairs
      // from a change of the matrix in mid-play, with some balls perhaps already inside a peg.
      if (step == 200) Physics::SetLayerCollision(8, 3, true);
      Steps(1);
    }
    for (GameObject* b : balls) at.push_back(b->position());
    // The lines are copied here, since the next load empties the shared record.
    return std::make_pair(heard.lines, at);
  };
  const auto box2ds = play(false);
  const auto ours = play(true);
  // Two empty records would also be equal, so this makes sure there was something to compare. The
  // comparisons after it allow no tolerance: one event out of order or one differing coordinate
  // fails.
  EXPECT_GT(box2ds.first.size(), 100u) << "too few contacts to compare";
  EXPECT_EQ(ours.first, box2ds.first);
  EXPECT_EQ(ours.second, box2ds.second);
}

// Steady play ------------------------------------------------------------------------------------

// Counts the enters and exits it hears (from one object only, when given) and allocates nothing,
// so the count of allocations is the physics layer's.
struct Tally : qe::Component {
  explicit Tally(int* n, const GameObject* from = nullptr) : events(n), only(from) {}
  int* events;
  const GameObject* only;
  // Adds 0 or 1 from the comparison; with no object given, every event counts.
  void Count(const GameObject* other) { *events += !only || other == only; }
  void OnCollisionEnter2D(const Collision2D& c) override { Count(c.gameObject); }
  void OnCollisionStay2D(const Collision2D&) override {}
  void OnCollisionExit2D(const Collision2D& c) override { Count(c.gameObject); }
  void OnTriggerEnter2D(Collider2D* c) override { Count(c->gameObject()); }
  void OnTriggerExit2D(Collider2D* c) override { Count(c->gameObject()); }
};

TEST_F(PhysicsTest, SteadyPlayAllocatesNothingOnceWarm) {
  // A closed box of balls bouncing for ever through a trigger band, passing through each other as
  // a volley does; one ball sits in the band and is switched off and on again; every frame the
  // board is asked what lies where, as tools and blasts ask.
  Physics::SetGravity({0, 0});
  Physics::SetLayerCollision(7, 7, false);
  Box("floor", {0, -4}, {10, 0.5f});
  Box("ceiling", {0, 4}, {10, 0.5f});
  Box("left", {-5, 0}, {0.5f, 8});
  Box("right", {5, 0}, {0.5f, 8});
  GameObject* band = Box("band", {0, 0}, {9.5f, 0.6f});
  band->GetComponent<BoxCollider2D>()->SetTrigger(true);
  Box("peg", {2, 2}, {0.5f, 0.5f});
  int events = 0;
  for (int i = 0; i < 16; ++i) {
    GameObject* b = Ball("ball", {-4 + 0.5f * i, -3 + 0.35f * i}, 0.2f, 7);
    auto* shape = b->GetComponent<CircleCollider2D>();
    // Full bounce and no friction keep the balls from settling, so contacts go on beginning and
    // ending throughout the measured part.
    shape->SetBounciness(1);
    shape->SetFriction(0);
    b->AddComponent<Tally>(&events);
    Rb(b)->SetVelocity({3.0f + 0.4f * i, 4.0f - 0.6f * i});
  }
  GameObject* parked = Ball("parked", {-3, 0}, 0.2f, 7);
  int parkedEvents = 0;
  // This tally sits on the band and counts the parked ball alone; the bouncing balls also cross
  // the band and would drown its events.
  band->AddComponent<Tally>(&parkedEvents, parked);

  std::vector<Collider2D*> found;  // kept, as the tools keep theirs
  int seen = 0, hits = 0;
  auto frame = [&](int i) {
    if (i % 40 == 0) parked->SetActive(false);  // its contact with the band ends at once
    if (i % 40 == 20) parked->SetActive(true);
    // This form fills the caller's vector, whose capacity survives from frame to frame. The form
    // that returns a vector would need new memory whenever it found something.
    Physics::OverlapCircleAll({0, 0}, 2.5f, Physics::kAllLayers, found);
    seen += static_cast<int>(found.size());
    Physics::OverlapBoxAll({-2, 1}, {3, 6}, 30, Physics::kAllLayers, found);
    seen += static_cast<int>(found.size());
    hits += Physics::OverlapPoint({0, -4}) != nullptr;
    // The ray starts inside the band, so it hits in every frame, as the point in the floor does.
    // Two sure hits over 600 frames make the 1,200 expected below.
    hits += static_cast<bool>(Physics::Raycast({-4.5f, 0.1f}, {1, 0.2f}, 20));
    Steps(1);
  };
  // Two seconds of warm-up, with six rounds of switching the parked ball off and on, let buffers
  // grow to their working size before counting starts.
  for (int i = 0; i < 240; ++i) frame(i);
  const int eventsBefore = events, parkedBefore = parkedEvents, seenBefore = seen, hitsBefore = hits;
  const long long before = test::Allocations();
  for (int i = 240; i < 840; ++i) frame(i);
  const long long allocations = test::Allocations() - before;

  EXPECT_EQ(allocations, 0);
  EXPECT_GT(events - eventsBefore, 100) << "too few contacts began and ended to tell";
  EXPECT_GT(seen - seenBefore, 600) << "the queries found too little to tell";
  EXPECT_EQ(hits - hitsBefore, 1200);
  // Frames 240 to 839 hold 15 rounds of 40: off at 240, 280 and so on to 800, on again 20 frames
  // later. Each round gives the band one exit and one enter.
  EXPECT_EQ(parkedEvents - parkedBefore, 30);  // switched off and on 15 times: exit, enter
}

// Moving bodies ----------------------------------------------------------------------------------

TEST_F(PhysicsTest, MovingAParentMovesItsChildrensBodiesAtOnce) {
  auto* row = GameObject::Create("row");
  row->SetPosition({0, 5});
  Box("e0", {-1, 5}, {0.9f, 0.9f}, 0, row);
  auto* e1 = Box("e1", {1, 5}, {0.9f, 0.9f}, 0, row);
  // A kinematic body beside e0, which has no Rigidbody2D, so both kinds are shown to follow the
  // parent.
  e1->AddComponent<Rigidbody2D>()->SetBodyType(qe::RigidbodyType2D::Kinematic);
  auto at = [](Vec2 p) {
    Collider2D* c = Physics::OverlapPoint(p);
    return c ? c->gameObject()->name() : std::string("-");
  };

  row->SetPosition({0, 4});  // no frame in between
  EXPECT_EQ(at({-1, 4}), "e0");
  EXPECT_EQ(at({1, 4}), "e1");
  EXPECT_EQ(at({-1, 5}), "-");
  EXPECT_EQ(at({1, 5}), "-");
  // The turn is about the row at (0, 4): e0, one unit to its left, swings down to (0, 3), and e1
  // swings up to (0, 5).
  row->SetRotation(90);
  EXPECT_EQ(at({0, 3}), "e0");
  EXPECT_EQ(at({0, 5}), "e1");
  row->SetLocalScale({2, 2});  // boxes grow to 1.8
  // At scale 2 the centres move to y = 2 and y = 6, and half a box grows from 0.45 to 0.9. A probe
  // 0.8 to the side therefore hits only if the size was scaled along with the position.
  EXPECT_EQ(at({0.8f, 2}), "e0");
  EXPECT_EQ(at({0.8f, 6.2f}), "e1");
  Steps(5);
  EXPECT_EQ(at({0, 6}), "e1");  // the kinematic body stayed where the tree put it

  // Scaled to nothing (a pop tween's first frame) it is out of the world, silently.
  test::LogCapture log;
  row->SetLocalScale({0, 0});
  EXPECT_EQ(at({0, 2}), "-");
  row->SetLocalScale({1, 1});
  EXPECT_EQ(at({0, 3}), "e0");
  // A scale of zero is ordinary during a tween and must log nothing, unlike a box whose own size
  // is set to zero, which logs an error.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PhysicsTest, SimulatedPosesComeBackToObjectsUnderAMovedParent) {
  auto* balls = GameObject::Create("balls");
  balls->SetPosition({3, 4});
  // The parent is turned as well as moved, so a body pose copied into the local position without
  // undoing the parent would come out in the wrong place.
  balls->SetRotation(30);
  auto* ball = Ball("ball", {3, 4}, 0.25f, 0, balls);
  Rigidbody2D* rb = Rb(ball);
  Steps(30);
  Vec2 body = rb->position();
  EXPECT_LT(body.y, 3.9f);
  EXPECT_NEAR(body.x, 3, 1e-4);
  EXPECT_NEAR(ball->position().x, body.x, 1e-4);
  EXPECT_NEAR(ball->position().y, body.y, 1e-4);
  // Placing the ball by hand (the muzzle) moves the body there and keeps its velocity.
  Vec2 v = rb->velocity();
  ball->SetPosition({-2, 8});
  // Found at the new place before any step has run, so setting the object's position moves the
  // body within that call.
  EXPECT_EQ(Physics::OverlapPoint({-2, 8}), ball->GetComponent<Collider2D>());
  EXPECT_EQ(rb->velocity(), v);
  Steps(1);
  EXPECT_NEAR(ball->position().x, -2, 1e-4);
}

TEST_F(PhysicsTest, ABodyGathersItsObjectsCollidersWhicheverComesFirst) {
  enum Order { BodyFirst, ColliderFirst, ColliderFirstInABuild };
  for (Order order : {BodyFirst, ColliderFirst, ColliderFirstInABuild}) {
    SCOPED_TRACE(order);
    qe::World::Get().Clear();
    GameObject* o = nullptr;
    Rigidbody2D* rb = nullptr;
    CircleCollider2D* col = nullptr;
    {
      std::optional<qe::BuildScope> scope;
      // In the third order the scope opens before the object is made and closes with the block, so
      // the checks after it see the finished build.
      if (order == ColliderFirstInABuild) scope.emplace();
      o = GameObject::Create("ball");
      o->SetPosition({0, 10});
      if (order == BodyFirst) rb = o->AddComponent<Rigidbody2D>();
      col = o->AddComponent<CircleCollider2D>();
      col->SetRadius(0.5f);
      col->SetDensity(2);
      if (order != BodyFirst) rb = o->AddComponent<Rigidbody2D>();
    }
    EXPECT_EQ(col->attachedRigidbody(), rb);
    // One body, not two: a collider made first must end up on the Rigidbody2D's body instead of
    // keeping one of its own.
    EXPECT_EQ(Physics::GetStats().bodies, 1);
    EXPECT_NEAR(rb->mass(), 2 * 3.14159265f * 0.25f, 1e-4);
    Steps(60);
    EXPECT_LT(o->position().y, 9.5f);
    EXPECT_EQ(Physics::OverlapPoint(o->position()), col);
  }
}

TEST_F(PhysicsTest, BulletsDoNotTunnelThroughAThinWall) {
  struct Case {
    const char* name;
    bool wallMoves;  // a dynamic wall needs the bullet flag; a static one is always swept
    bool bullet;
    bool stops;
  };
  const Case cases[] = {
      {"static wall", false, false, true},
      {"dynamic wall, bullet", true, true, true},
      {"dynamic wall, no bullet (the fault bullets fix)", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qe::World::Get().Clear();
    Physics::SetGravity({0, 0});
    Heard h;
    auto* wall = Box("wall", {2.5f, 0}, {0.05f, 4});
    if (c.wallMoves) {
      auto* wrb = wall->AddComponent<Rigidbody2D>();
      wrb->SetGravityScale(0);
      // So heavy a wall is barely moved by the small ball, so the ball's position against 2.5
      // still tells whether it was stopped.
      wrb->SetMass(1000);
    }
    auto* ball = Ball("ball", {0, 0}, 0.1f);
    ball->AddComponent<Recorder>(&h, "ball");
    Rb(ball)->SetBullet(c.bullet);
    Rb(ball)->SetVelocity({200, 0});  // 1.67 m per step: the stride jumps clean over the wall
    // Unhindered, five steps carry the ball more than 8 units, with stops near 1.67 and 3.33 on
    // either side of the wall at 2.5.
    Steps(5);
    EXPECT_EQ(ball->position().x < 2.5f, c.stops) << ball->position().x;
    EXPECT_EQ(Has(h, "ball enter wall"), c.stops);
  }
}

// Bad input --------------------------------------------------------------------------------------

TEST_F(PhysicsTest, BadInputLogsOneLineAndLeavesASafeResult) {
  struct Case {
    const char* name;
    std::function<bool()> run;  // does the bad thing; true when the result is the safe one
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"velocity NaN", [&] {
         auto* rb = Rb(Ball("b", {0, 0}));
         rb->SetVelocity({1, 2});
         rb->SetVelocity({nan, 0});
         // A refused value leaves the one before it in force; it is not replaced by zero.
         return rb->velocity() == Vec2{1, 2};
       }},
      {"infinite force", [&] {
         auto* rb = Rb(Ball("b", {0, 0}));
         rb->SetGravityScale(0);
         rb->AddForce({INFINITY, 0});
         Steps(1);
         return rb->velocity() == Vec2{};
       }},
      {"mass zero", [&] {
         auto* rb = Rb(Ball("b", {0, 0}));
         float m = rb->mass();
         rb->SetMass(0);
         return rb->mass() == m;
       }},
      {"negative radius", [&] {
         auto* c = GameObject::Create("c")->AddComponent<CircleCollider2D>();
         c->SetRadius(-1);
         return !c->isSimulated() && Physics::OverlapPoint({0, 0}) == nullptr;
       }},
      {"box of size zero", [&] {
         auto* c = GameObject::Create("c")->AddComponent<BoxCollider2D>();
         c->SetSize({0, 1});
         return !c->isSimulated();
       }},
      {"polygon of two points", [&] {
         auto* c = GameObject::Create("c")->AddComponent<PolygonCollider2D>();
         c->SetPoints({{0, 0}, {1, 0}});
         return !c->isSimulated();
       }},
      {"polygon of points on a line", [&] {
         auto* c = GameObject::Create("c")->AddComponent<PolygonCollider2D>();
         c->SetPoints({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
         return !c->isSimulated();
       }},
      {"polygon of twelve points", [&] {
         std::vector<Vec2> ring;
         for (int i = 0; i < 12; ++i) ring.push_back({std::cos(i * 0.5236f), std::sin(i * 0.5236f)});
         auto* c = GameObject::Create("c")->AddComponent<PolygonCollider2D>();
         c->SetPoints(ring);
         // The ring has radius 1, and (0.95, 0.95) lies about 1.34 from its centre. It can be hit
         // only because the collider falls back to the box around its points, which reaches 1 in
         // both directions.
         return c->isSimulated() && Physics::OverlapPoint({0.95f, 0.95f}) == c;  // its bounding box
       }},
      {"object on layer 40", [&] {
         auto* o = GameObject::Create("c");
         o->SetLayer(40);
         o->AddComponent<CircleCollider2D>();
         // A layer out of range falls back to layer 0, so the object can still be found there.
         return Physics::OverlapPoint({0, 0}, Physics::LayerBit(0)) != nullptr;
       }},
      {"matrix entry for layer 40", [&] {
         Physics::SetLayerCollision(40, 1, false);
         // For the matrix the call is dropped instead: if 40 were turned into 0 here as well,
         // layers 0 and 1 would stop colliding.
         return Physics::GetLayerCollision(0, 1) && Physics::GetLayerCollision(1, 1);
       }},
      {"overlap with negative radius", [&] {
         GameObject::Create("c")->AddComponent<CircleCollider2D>();
         return Physics::OverlapCircleAll({0, 0}, -1).empty();
       }},
      {"ray from NaN", [&] {
         GameObject::Create("c")->AddComponent<CircleCollider2D>();
         return !Physics::Raycast({nan, 0}, {1, 0});
       }},
      {"rays along NaN", [&] {
         GameObject::Create("c")->AddComponent<CircleCollider2D>();
         return Physics::RaycastAll({0, 0}, {1, nan}).empty();
       }},
      {"gravity NaN", [&] {
         Physics::SetGravity({0, nan});
         return Physics::gravity() == Vec2{0, -9.81f};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qe::World::Get().Clear();
    Physics::ResetToDefaults();
    // The capture starts after the clearing and the reset, so the count holds just what the case
    // itself logs. Exactly one error is wanted, even where the case goes on to step or query.
    test::LogCapture log;
    EXPECT_TRUE(c.run());
    EXPECT_EQ(log.Count(qe::LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains("physics:"));
  }
}

// Scenes -----------------------------------------------------------------------------------------

// A replay or a continued run builds its scene in a process that has played other scenes, or
// none: the scene must simulate the same either way, to the last bit.
TEST_F(PhysicsTest, ASceneSimulatesTheSameWhateverScenesWereBuiltBeforeIt) {
  static std::vector<GameObject*> balls;
  auto pile = [](int count, float spread) {
    balls.clear();
    Box("floor", {0, -4}, {10, 0.5f});
    Box("left", {-5, 0}, {0.5f, 10});
    Box("right", {5, 0}, {0.5f, 10});
    for (int i = 0; i < count; ++i) {
      // Start places follow from the index: with a spread of 1.37, ball 6 is at 8.22, which wraps
      // to 0.22 and gives x = -3.78 and y = 2.8. The two scenes differ in both count and spread,
      // so their contacts differ too.
      GameObject* b = Ball("ball", {-4 + std::fmod(i * spread, 8.0f), 1 + 0.3f * i}, 0.3f);
      b->GetComponent<CircleCollider2D>()->SetBounciness(0.4f);
      balls.push_back(b);
    }
  };
  auto& w = qe::World::Get();
  w.RegisterScene(41, "pile", [pile] { pile(40, 1.37f); });
  w.RegisterScene(42, "other pile", [pile] { pile(25, 2.11f); });
  auto places = [&] {
    // Four seconds of bouncing and piling up let a tiny difference at the start grow into one that
    // shows in the final places.
    Steps(480);
    std::vector<Vec2> at;
    for (GameObject* b : balls) at.push_back(b->position());
    return at;
  };
  w.LoadScene(41);
  const std::vector<Vec2> first = places();
  w.LoadScene(42);
  // The places are thrown away; the second scene is played through so that whatever it might leave
  // behind in the physics world is there when the first one is loaded again.
  places();
  w.LoadScene(41);
  EXPECT_EQ(places(), first) << "the pile came out otherwise after another scene";
}

}  // namespace
