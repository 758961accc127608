// The object tree and component lifecycle through real frames.
#include <gtest/gtest.h>

#include "engine/Object.h"
#include "engine/World.h"
#include "support/TestSupport.h"

namespace {

using qe::GameObject;

// Builds small object trees, drives them through frames and compares what happened with exact
// expected lists. Recorder components append "name.Method" to the vector gCalls points at, and the
// fixture aims that pointer at its own vector for the length of a test, so callbacks from every
// object land in one shared sequence. Tests that care about one phase clear the vector first. The
// rest check ids, list order, lookups, transforms and scene loads directly on the objects and the
// world.
std::vector<std::string>* gCalls = nullptr;

struct Recorder : qe::Component {
  explicit Recorder(std::string n) : name(std::move(n)) {}
  std::string name;
  void Log(const char* what) {
    // A recorder stays silent while gCalls is null, so a callback outside the fixture's SetUp and
    // TearDown has nowhere to write and does no harm.
    if (gCalls) gCalls->push_back(name + "." + what);
  }
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override { Log("Start"); }
  void FixedUpdate() override { Log("FixedUpdate"); }
  void Update() override { Log("Update"); }
  void LateUpdate() override { Log("LateUpdate"); }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }
};

class ObjectsTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gCalls = &calls;
  }
  void TearDown() override {
    // The base goes first, while gCalls still points at a live vector, so callbacks it may cause
    // can be logged. The pointer is cleared before the vector dies with the fixture.
    EngineTest::TearDown();
    gCalls = nullptr;
  }
  std::vector<std::string> calls;
};

TEST_F(ObjectsTest, LifecycleRunsInOrderAcrossFramesAndEnds) {
  auto* obj = GameObject::Create("a");
  obj->AddComponent<Recorder>("a");
  // One frame at exactly one physics step.
  Frames(1, 1.0f / 120.0f);
  // Switching off and on between frames calls OnDisable and OnEnable at once. Awake and Start
  // don't come again: the expected list has each of them once.
  obj->SetActive(false);
  obj->SetActive(true);
  obj->Destroy();
  // A frame of zero length adds no physics time, so the list has no second FixedUpdate. The
  // destroyed object still gets its Update and LateUpdate here, then OnDisable and OnDestroy as
  // the frame ends.
  Frames(1, 0);
  std::vector<std::string> want = {"a.Awake",  "a.OnEnable",  "a.Start",     "a.FixedUpdate", "a.Update",
                                   "a.LateUpdate", "a.OnDisable", "a.OnEnable", "a.Update",  "a.LateUpdate",
                                   "a.OnDisable",  "a.OnDestroy"};
  EXPECT_EQ(calls, want);
}

// Objects made ahead (a warmed pool) must leave every later object the id and the update and
// drawing order it would have had, and take their own ids and places when first used.
TEST_F(ObjectsTest, ObjectsMadeAsideTakeTheIdsAndOrderOfObjectsMadeWhenFirstUsed) {
  auto* a = GameObject::Create("a");
  a->AddComponent<Recorder>("a");
  GameObject* ahead = nullptr;
  {
    // While this guard lives, new objects draw their ids from outside the common run. The inner
    // block ends it before b is made, so b gets the id right after a's.
    GameObject::IdsAside aside;
    ahead = GameObject::Create("ahead");
    ahead->AddComponent<Recorder>("ahead");
    GameObject::Create("child", ahead)->AddComponent<Recorder>("child");
    ahead->SetActive(false);
  }
  auto* b = GameObject::Create("b");
  b->AddComponent<Recorder>("b");
  EXPECT_EQ(b->id(), a->id() + 1) << "made aside, no id of the common run is used";

  // Taking ids covers the whole tree, parent before child. With a at n and b at n+1, ahead gets
  // n+2 and its child n+3, which leaves n+4 for c.
  ahead->TakeIdsNow();
  ahead->SetActive(true);
  auto* c = GameObject::Create("c");
  EXPECT_EQ(ahead->id(), b->id() + 1);
  EXPECT_EQ(ahead->GetChild(0)->id(), b->id() + 2);
  EXPECT_EQ(c->id(), b->id() + 3);

  // The world's flat list holds children too, while the root list below leaves out "child". Both
  // must show ahead after b, although it was created first.
  std::vector<std::string> order;
  for (GameObject* o : qe::World::Get().objects()) order.push_back(o->name());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "ahead", "child", "c"}));
  std::vector<std::string> roots;
  for (size_t i = 0; i < qe::World::Get().rootCount(); ++i) roots.push_back(qe::World::Get().GetRoot(i)->name());
  EXPECT_EQ(roots, (std::vector<std::string>{"a", "b", "ahead", "c"}));
  calls.clear();
  Frames(1, 0);
  std::vector<std::string> updates;
  // The dot matters: "a.LateUpdate" and "a.FixedUpdate" also end in "Update", but not in
  // ".Update".
  for (const std::string& call : calls)
    if (call.ends_with(".Update")) updates.push_back(call);
  EXPECT_EQ(updates, (std::vector<std::string>{"a.Update", "b.Update", "ahead.Update", "child.Update"}));
}

// Trees taken in any order, after other objects went and with a child added in play, still move
// whole to the end: the world finds their entries by the ids it keeps beside them.
TEST_F(ObjectsTest, TreesMadeAsideAreTakenWholeInAnyOrderAfterOthersWent) {
  auto* a = GameObject::Create("a");
  a->AddComponent<Recorder>("a");
  GameObject *t1 = nullptr, *t2 = nullptr;
  {
    GameObject::IdsAside aside;
    t1 = GameObject::Create("t1");
    t1->AddComponent<Recorder>("t1");
    GameObject::Create("t1c", t1)->AddComponent<Recorder>("t1c");
    t2 = GameObject::Create("t2");
    t2->AddComponent<Recorder>("t2");
    t1->SetActive(false);
    t2->SetActive(false);
  }
  auto* b = GameObject::Create("b");
  b->AddComponent<Recorder>("b");
  // The guard is gone by now, so late draws b's id plus 1 from the common run even though its
  // parent still has an id made aside.
  GameObject::Create("late", t1)->AddComponent<Recorder>("late");  // made in play, under t1
  // With a gone after the next frame, the entries behind it have moved up, so the takes below
  // can't rely on the places the trees were created in.
  a->Destroy();
  Frames(1, 0);

  // Taken in the reverse of creation order: t2 gets b+2, then t1 gets b+3 and t1c b+4. The order
  // of the takes decides the places, not the order of the activations after them.
  t2->TakeIdsNow();
  t1->TakeIdsNow();
  t1->SetActive(true);
  t2->SetActive(true);
  EXPECT_EQ(t2->id(), b->id() + 2) << "after b and late";
  EXPECT_EQ(t1->id(), b->id() + 3);
  EXPECT_EQ(t1->GetChild(0)->id(), b->id() + 4);
  std::vector<std::string> order;
  for (GameObject* o : qe::World::Get().objects()) order.push_back(o->name());
  // late was listed before either take, yet it ends up behind t1c, because taking t1 moves all of
  // its present children along with it.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "t2", "t1", "t1c", "late"}));
  calls.clear();
  Frames(1, 0);
  std::vector<std::string> updates;
  for (const std::string& call : calls)
    if (call.ends_with(".Update")) updates.push_back(call);
  EXPECT_EQ(updates, (std::vector<std::string>{"b.Update", "t2.Update", "t1.Update", "t1c.Update", "late.Update"}));

  // The lists stay in step after the takes: a later destroy and a new object keep every place.
  t2->Destroy();
  Frames(1, 0);
  GameObject::Create("d")->AddComponent<Recorder>("d");
  order.clear();
  for (GameObject* o : qe::World::Get().objects()) order.push_back(o->name());
  EXPECT_EQ(order, (std::vector<std::string>{"b", "t1", "t1c", "late", "d"}));
}

TEST_F(ObjectsTest, BuilderSetsFieldsBeforeAwakeAndInactiveObjectsWaitForActivation) {
  GameObject* sleeper = nullptr;
  {
    // Awake and OnEnable are held back until this scope closes. That is why the name can still
    // change from "?" to "root" after AddComponent, and why no call is logged inside the block.
    qe::BuildScope scope;
    auto* root = GameObject::Create("root");
    auto* r = root->AddComponent<Recorder>("?");
    r->name = "root";  // a field set by the builder is seen by Awake
    sleeper = GameObject::Create("sleeper", root);
    // Switched off before it gets its component and still off when the scope closes, so sleeper is
    // passed over there. Its Awake comes with the first activation, just ahead of OnEnable.
    sleeper->SetActive(false);
    sleeper->AddComponent<Recorder>("sleeper");
    EXPECT_TRUE(calls.empty());
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"root.Awake", "root.OnEnable"}));
  calls.clear();
  sleeper->SetActive(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"sleeper.Awake", "sleeper.OnEnable"}));
}

TEST_F(ObjectsTest, DestroyIsDeferredToTheEndOfTheFrame) {
  auto* parent = GameObject::Create("row");
  auto* slot = GameObject::Create("slot", parent);
  qe::ObjectRef ref(slot);
  slot->Destroy();
  // Still a child until the frame ends, and it can still take children.
  EXPECT_EQ(parent->childCount(), 1u);
  EXPECT_EQ(parent->Find("slot"), slot);
  // Attached to an object already marked for destruction, late goes down with it: its own
  // reference turns false after the frame although nobody destroyed it directly.
  auto* late = GameObject::Create("late", slot);
  qe::ObjectRef lateRef(late);
  EXPECT_TRUE(ref);
  Frames(1);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(lateRef);
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_EQ(parent->childCount(), 0u);
}

TEST_F(ObjectsTest, DestroyingParentAndChildInOneFrameIsSafe) {
  auto* parent = GameObject::Create("p");
  auto* child = GameObject::Create("c", parent);
  child->AddComponent<Recorder>("c");
  // The child is due twice, by its own request and as part of its parent's tree. It must still get
  // a single OnDestroy.
  child->Destroy();
  parent->Destroy();
  Frames(1);
  EXPECT_EQ(qe::World::Get().rootCount(), 0u);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "c.OnDestroy"), 1);
}

TEST_F(ObjectsTest, LookupsSeeActiveObjectsOnly) {
  auto* canvas = GameObject::Create("Canvas");
  auto* container = GameObject::Create("Container", canvas);
  auto* bg = GameObject::Create("Background", container);
  bg->SetTag("enemyPos");
  auto* hidden = GameObject::Create("Hidden", canvas);
  // Same tag as the background, so only activity can tell the two apart in the tag lookup below.
  hidden->SetTag("enemyPos");
  hidden->AddComponent<Recorder>("h");
  hidden->SetActive(false);
  bg->AddComponent<Recorder>("bg");

  // A path given to an object starts at its children, while a path given to the world starts with
  // the name of a root.
  EXPECT_EQ(canvas->Find("Container/Background"), bg);
  EXPECT_EQ(canvas->Find("Container/Nope"), nullptr);
  EXPECT_EQ(qe::World::Get().Find("Canvas/Container/Background"), bg);
  EXPECT_EQ(qe::World::Get().Find("Canvas/Hidden"), nullptr);
  EXPECT_EQ(qe::World::Get().FindGameObjectsWithTag("enemyPos"), std::vector<GameObject*>{bg});
  EXPECT_EQ(canvas->GetComponentsInChildren<Recorder>().size(), 1u);
  // Passing true takes in inactive objects, so the recorder on "Hidden" is counted as well.
  EXPECT_EQ(canvas->GetComponentsInChildren<Recorder>(true).size(), 2u);
  EXPECT_EQ(qe::World::Get().FindObjectOfType<Recorder>()->name, "bg");
}

// A small family of component classes: lookups by a base find every class below it and
// never a sibling, however the questions come in (the answers are kept per class).
struct Shape : qe::Component {};
struct Round : Shape {};
struct Ball : Round {};
struct Brick : Shape {};
struct Other : qe::Component {};

TEST_F(ObjectsTest, LookupsByClassFindDerivedClassesAndNeverSiblings) {
  auto* root = GameObject::Create("root");
  auto* ballObj = GameObject::Create("ball", root);
  auto* brickObj = GameObject::Create("brick", root);
  auto* otherObj = GameObject::Create("other", root);
  Other* other = otherObj->AddComponent<Other>();
  Ball* ball = ballObj->AddComponent<Ball>();
  Brick* brick = brickObj->AddComponent<Brick>();
  // One row per object, with a column for each class asked for; null means that the lookup must
  // find nothing.
  struct Case {
    GameObject* obj;
    qe::Component* shape;  // what GetComponent<Shape> must give
    qe::Component* round;
    qe::Component* ball;
    qe::Component* brick;
    qe::Component* other;
  };
  const Case cases[] = {
      {ballObj, ball, ball, ball, nullptr, nullptr},
      {brickObj, brick, nullptr, nullptr, brick, nullptr},
      {otherObj, nullptr, nullptr, nullptr, nullptr, other},
  };
  // Twice, so that the second round answers from what the first one learnt.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.obj->name() + " round " + std::to_string(round));
      EXPECT_EQ(c.obj->GetComponent<Shape>(), c.shape);
      EXPECT_EQ(c.obj->GetComponent<Round>(), c.round);
      EXPECT_EQ(c.obj->GetComponent<Ball>(), c.ball);
      EXPECT_EQ(c.obj->GetComponent<Brick>(), c.brick);
      EXPECT_EQ(c.obj->GetComponent<Other>(), c.other);
      // Every component matches the common base, so the answer is simply the first one on the
      // object.
      EXPECT_EQ(c.obj->GetComponent<qe::Component>(), c.obj->components().front().get());
    }
  EXPECT_EQ(root->GetComponentsInChildren<Shape>(), (std::vector<Shape*>{ball, brick}));
  EXPECT_EQ(root->GetComponentsInChildren<Round>(), (std::vector<Round*>{ball}));
  EXPECT_EQ(qe::World::Get().FindObjectOfType<Brick>(), brick);
  // A second Ball on another object is the same class: found the same way.
  Ball* second = brickObj->AddComponent<Ball>();
  // This object answered null for Round in both passes above, so what is remembered may concern
  // classes only, not what an object holds. For Shape both components match, and the Brick wins
  // because it was added first.
  EXPECT_EQ(brickObj->GetComponent<Round>(), second);
  EXPECT_EQ(brickObj->GetComponent<Shape>(), brick);
}

TEST_F(ObjectsTest, WorldTransformComposesParentsAndReparentingKeepsWorldPose) {
  auto* board = GameObject::Create("board");
  board->SetLocalPosition({1, 2});
  board->SetLocalRotation(90);
  auto* row = GameObject::Create("row", board);
  row->SetLocalPosition({1, 0});
  // The board's quarter turn takes the row's offset (1, 0) to (0, 1); adding the board's position
  // (1, 2) gives (1, 3).
  EXPECT_NEAR(row->position().x, 1, 1e-5);
  EXPECT_NEAR(row->position().y, 3, 1e-5);
  // Leaving the parent keeps the pose in the world, so the row takes over the board's 90 degrees
  // as its own rotation.
  row->SetParent(nullptr);
  EXPECT_NEAR(row->position().x, 1, 1e-5);
  EXPECT_NEAR(row->position().y, 3, 1e-5);
  EXPECT_NEAR(row->rotation(), 90, 1e-4);
  row->SetParent(board, false);
  EXPECT_NEAR(row->localPosition().x, 1, 1e-5);
}

TEST_F(ObjectsTest, SceneLoadKeepsOnlySurvivors) {
  auto& w = qe::World::Get();
  w.RegisterScene(7, "seven", [] { GameObject::Create("fresh"); });
  auto* keep = GameObject::Create("service");
  keep->DontDestroyOnLoad();
  qe::ObjectRef dropped(GameObject::Create("match"));
  // The checks follow without a frame in between: the old scene's objects are gone and the new
  // scene's builder has run by the time this returns, unlike a plain Destroy, which waits for the
  // frame to end.
  w.LoadScene(7);
  EXPECT_FALSE(dropped);
  EXPECT_NE(w.Find("service"), nullptr);
  EXPECT_NE(w.Find("fresh"), nullptr);
  EXPECT_EQ(w.activeScene(), 7);
}

TEST_F(ObjectsTest, AsyncSceneLoadHoldsActivationUntilAllowed) {
  auto& w = qe::World::Get();
  w.RegisterScene(8, "eight", [] { GameObject::Create("eight"); });
  auto op = w.LoadSceneAsync(8);
  // Lowered before any frame runs, so the load can't complete first. While it is held, progress
  // stays at 0.9 and the builder doesn't run, however many frames pass.
  op->allowSceneActivation = false;
  Frames(10);
  EXPECT_FLOAT_EQ(op->progress, 0.9f);
  EXPECT_FALSE(op->isDone);
  EXPECT_EQ(w.Find("eight"), nullptr);
  op->allowSceneActivation = true;
  // Raising the flag does nothing by itself in this test's terms; the next frame is what activates
  // the scene and sets isDone.
  Frames(1);
  EXPECT_TRUE(op->isDone);
  EXPECT_NE(w.Find("eight"), nullptr);
}

}  // namespace
