// Effect pools, death bursts and bombs, the elemental balls and the tools on the real mode-1
// board. Ball contacts are delivered straight to the ball's components (a ball on the home layer,
// without gravity, so physics adds no contact of its own); tools are used through their buttons
// and the pointer.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"
#include "elements/Effects.h"
#include "elements/ElementBalls.h"
#include "elements/FXManager.h"
#include "elements/Tools.h"
#include "elements/ballInfo.h"
#include "elements/enemyExplosion.h"
#include "engine/Diagnostics.h"
#include "engine/Particles.h"
#include "ui/TimedSelfDestruct.h"
#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"
#include "upgrades/lvlupPanel.h"

namespace {

using boardtest::BoardTest;
using qe::GameObject;
using qe::Vec2;

// Fixture for the tests on the mode-1 board. The score is read and written through the stored key,
// the damage statistics through their manager, and health through the number each enemy shows, so
// a test can deliver one contact and compare exact values.
class ElementsTest : public BoardTest {
 protected:
  // The base fixture has to be up before the scene loads. Clearing comes last, so a test knows
  // that the enemies it places are the ones its effects can reach.
  void SetUp() override {
    BoardTest::SetUp();
    LoadBoard(scenes::kBoardSceneMode1);
    ClearBoard();
  }
  // Fetched afresh at each call, because loading a scene again inside a test may put another
  // manager in the instance.
  static FXManager* fx() { return FXManager::Instance.get(); }
  // World position of child i of row h. Neither index is checked here, so a caller must stay
  // within the rows and slots of the board.
  static Vec2 SlotAt(int h, int i) { return board()->lineList[h]->GetChild(i)->position(); }
  // Health has no field of its own here: it is parsed back from the enemy's text, so a test sees
  // the number that the player sees.
  static int HealthOf(GameObject* e) { return static_cast<int>(match::ReadNumber(Health(e))); }
  // A killed enemy is recognised by being inactive, and tests go on using its pointer after the
  // kill. This works only as long as death switches the object off instead of destroying it.
  static bool Alive(GameObject* e) { return e->activeInHierarchy(); }

  /// An elemental ball from its template at a point, in the ball container, held still on the
  /// home layer so that only the contacts a test delivers reach it.
  GameObject* BallAt(const char* path, Vec2 at) {
    GameObject* ball = qe::Resources::Instantiate(path, at, qe::World::Get().FindWithTag("balls"));
    ball->SetLayer(shooter::kLayerHome);
    auto* rb = ball->GetComponent<qe::Rigidbody2D>();
    // A kinematic body is not moved by gravity or by contacts, so the ball stays at the given
    // point until the test ends or destroys it.
    rb->SetBodyType(qe::RigidbodyType2D::Kinematic);
    // One frame for the new ball's components to start before a contact is delivered to them.
    Step(1);
    return ball;
  }
  /// A solid contact with the enemy's body, delivered to the ball's element alone (the plain
  /// ball rules have tests of their own).
  static void Touch(GameObject* ball, GameObject* enemy) {
    // Only `gameObject` is filled in, with the enemy's child named "body". A handler that reads
    // any other field of the collision gets its default, and the enemy must have a child of that
    // name.
    qe::Collision2D c;
    c.gameObject = enemy->Find("body");
    for (auto& comp : ball->components())
      if (!dynamic_cast<BallController*>(comp.get())) comp->OnCollisionEnter2D(c);
  }
  /// Runs until `seconds` more game time has passed.
  void Wait(double seconds) {
    // The end is fixed up front, and the small tolerance keeps rounding in the summed frame times
    // from adding a frame. With zero or negative seconds no step is run.
    double end = qe::Time::time + seconds;
    while (qe::Time::time < end - 1e-9) Step(1);
  }
  static int Score() { return Key("fenshu"); }
  static int Stat(int kind) { return LvlDataManager::Instance->GetDamageData(kind); }
  static void SetScore(int s) { qe::PlayerPrefs::SetInt("fenshu", s); }
};

// Pools ------------------------------------------------------------------------------------------

TEST_F(ElementsTest, DeathBurstsComeFromThePoolAndAreReusedOnceWarm) {
  auto& pool = fx()->Pool(FXManager::kEnemyExplosion);
  EXPECT_EQ(fx()->created(FXManager::kEnemyExplosion), 0);  // nothing made in advance
  // Health 2 against a hit of 5 kills each of the three at once, so one call asks for exactly
  // three bursts.
  auto killRow = [&](int h) {
    for (int i = 0; i < 3; ++i) match::HitEnemy(PlaceEnemy(h, i, 2), 5);
  };
  killRow(2);
  EXPECT_EQ(fx()->created(FXManager::kEnemyExplosion), 3);
  EXPECT_EQ(pool.usedList.size(), 3u);
  // The raw pointer is kept to follow this one burst: after the wait the same object must still
  // exist, switched off and detached.
  GameObject* burst = pool.usedList.front().get();
  ASSERT_NE(burst, nullptr);
  EXPECT_TRUE(burst->activeInHierarchy());
  EXPECT_TRUE(burst->GetComponent<qe::ParticleSystem>()->isPlaying());
  Wait(1.0);  // the bursts are over: `fx` sent them home, inactive and without parent
  EXPECT_TRUE(pool.usedList.empty());
  EXPECT_EQ(pool.freeList.size(), 3u);
  EXPECT_FALSE(burst->activeSelf());
  EXPECT_EQ(burst->parent(), nullptr);
  // Each round kills in a fresh row (3, 4, 5) and then waits until its three bursts are home.
  // Without that wait the next round would find the free list empty and the count of created
  // bursts would rise above 3.
  for (int round = 0; round < 3; ++round) {
    killRow(3 + round);
    Wait(1.0);
  }
  EXPECT_EQ(fx()->created(FXManager::kEnemyExplosion), 3) << "a warm pool makes nothing new";
  EXPECT_GE(match::SoundRequests("enemyDeath"), 1);
}

TEST_F(ElementsTest, DeathBurstsPlayInModeZeroToo) {
  // Replaces the mode-1 board that the fixture has loaded, so the new board has to be cleared
  // again too.
  LoadBoard(scenes::kBoardScene);
  ClearBoard();
  match::HitEnemy(PlaceEnemy(4, 3, 1), 1);
  ASSERT_NE(fx(), nullptr);
  EXPECT_EQ(fx()->Pool(FXManager::kEnemyExplosion).usedList.size(), 1u);
  // A bomb waits out its delay in a coroutine of this object, so a count of zero right after the
  // kill shows that none was set off.
  EXPECT_EQ(enemyExplosion::Instance->RunningCoroutines(), 0u) << "mode 0 never sets off a bomb";
}

TEST_F(ElementsTest, EffectsGoHomeByTagAndAnUnknownTagStaysWhereItFinished) {
  struct Case {
    int kind;
    const char* tag;
    bool returns;
  };
  // The kind picks the pool that the effect is taken from, while the tag decides whether it finds
  // its way back. The match is exact: of the two kGuiHuo rows, "guhuoFX" returns and "guihuoFX"
  // does not, though they differ by one letter.
  const Case cases[] = {
      {FXManager::kEnemyExplosion, "enemyExFX", true}, {FXManager::kFireBall, "fireFX", true},
      {FXManager::kElecBall, "elecFX", true},          {FXManager::kGuiHuo, "guhuoFX", true},
      {FXManager::kCloneBallEx, "cloneballFX", true},  {FXManager::kGuiHuo, "guihuoFX", false},
      {FXManager::kEnemyExplosion, "somethingElse", false},
  };
  for (const Case& c : cases) {
    GameObject* o = fx()->Take(c.kind, 1, 2);
    ASSERT_NE(o, nullptr) << c.tag;
    EXPECT_EQ(o->position().x, 1);
    // Overwrites the tag after the effect has been taken, which works because the tag matters only
    // when the effect finishes.
    o->SetTag(c.tag);
    Wait(1.5);
    auto& pool = fx()->Pool(c.kind);
    bool inFree = std::find(pool.freeList.begin(), pool.freeList.end(), qe::ObjectRef(o)) != pool.freeList.end();
    EXPECT_EQ(inFree, c.returns) << c.tag;
    EXPECT_EQ(o->activeSelf(), !c.returns) << c.tag;
    // Returning twice changes nothing more.
    fx()->Return(c.kind, o);
    // For the tags that do not return by themselves, the first call brings the effect home and
    // this one is the repeat. That is why the count is 1 and the used list empty in every case,
    // and the next case starts clean.
    fx()->Return(c.kind, o);
    EXPECT_EQ(std::count(pool.freeList.begin(), pool.freeList.end(), qe::ObjectRef(o)), 1) << c.tag;
    EXPECT_TRUE(pool.usedList.empty()) << c.tag;
  }
}

// A one-shot effect is made ahead and woken only when taken: it must come out as the copy the
// template would make at that moment (ids in order of making, last in the world's lists, clocks
// started now, nothing allocated), and go away by itself. Past the ones made ahead, new copies
// are made.
TEST_F(ElementsTest, OneShotEffectsComeOutAsNewCopiesWouldAndRemoveThemselves) {
  Wait(0.5);  // the board's first frame, when they were made, is well past
  const char* const paths[] = {"Item/zhadan",       "Item/jiguang",      "Item/iceballExplosion",
                               "Item/waterballExplosion", "Item/firaballBuff", "FX/StormExplosion",
                               "FX/ConfettiExplosion"};
  std::vector<qe::ObjectRef> spawned;
  for (const char* path : paths) {
    // Fourteen copies go well past the two made ahead, so woken copies and newly made ones pass
    // through the same checks.
    for (int k = 0; k < 14; ++k) {
      SCOPED_TRACE(std::string(path) + " #" + std::to_string(k));
      // The objects "before" and "after" bracket the spawn: ids handed out between them must
      // belong to the effect alone.
      GameObject* before = GameObject::Create("before");
      // Read after the trace text and the marker have been made, since both may allocate. Only the
      // spawn lies between the two readings.
      const long long allocations = test::Allocations();
      GameObject* o = fx()->Spawn(path, {1, 2});
      // The first two of each kind were made ahead: taking one allocates nothing (but for the
      // boss's storm, whose ring's animator still makes its run state when it first starts).
      if (k < 2 && std::string_view(path) != "FX/StormExplosion") {
        EXPECT_EQ(test::Allocations() - allocations, 0);
      }
      ASSERT_NE(o, nullptr);
      GameObject* after = GameObject::Create("after");
      std::vector<GameObject*> tree;
      // Collects parent before children, in child order, which is the order in which a template
      // copy hands out ids.
      auto collect = [&](auto& self, GameObject* g) -> void {
        tree.push_back(g);
        for (size_t i = 0; i < g->childCount(); ++i) self(self, g->GetChild(i));
      };
      collect(collect, o);
      for (size_t i = 0; i < tree.size(); ++i) EXPECT_EQ(tree[i]->id(), before->id() + 1 + i) << tree[i]->name();
      // With "before" at id 100 and a tree of three objects, the tree has 101 to 103 and "after"
      // has 104. A larger id would mean that the spawn had made something else as well.
      EXPECT_EQ(after->id(), before->id() + tree.size() + 1);
      const auto& objects = qe::World::Get().objects();
      ASSERT_GE(objects.size(), tree.size() + 2);
      // The last entry of the world's list is "after", so the tree must fill the places just
      // before it, hence the extra 1 in the offset.
      EXPECT_TRUE(std::equal(tree.begin(), tree.end(), objects.end() - static_cast<long>(tree.size()) - 1));
      EXPECT_EQ(o->parent(), nullptr);
      EXPECT_TRUE(o->activeInHierarchy());
      EXPECT_NEAR(o->position().x, 1, 1e-5);
      EXPECT_NEAR(o->position().y, 2, 1e-5);
      for (GameObject* g : tree) {
        if (auto* ps = g->GetComponent<qe::ParticleSystem>()) {
          EXPECT_TRUE(ps->isPlaying()) << g->name();
          EXPECT_EQ(ps->time(), 0) << g->name();
        }
        if (auto* life = g->GetComponent<TimedSelfDestruct>()) {
          // Compared exactly: a copy made ahead must count its life from the moment it is taken,
          // not from the board's first frame half a second or more earlier. Otherwise it would
          // vanish too soon.
          EXPECT_EQ(life->m_SpawnTime, qe::Time::time);
        }
      }
      // Held as a reference, not a raw pointer, because the effect destroys itself later. The
      // reference then tests false, where a raw pointer would dangle.
      spawned.emplace_back(o);
      before->Destroy();
      after->Destroy();
      Step(1);
    }
  }
  Wait(3);
  for (const qe::ObjectRef& o : spawned) EXPECT_FALSE(o) << "an effect stayed after it was done";
}

TEST_F(ElementsTest, ABoltGoesHomeAfterAFifthOfASecondWithItsPointsBackAtItsOrigin) {
  GameObject* bolt = fx()->GetLightning(3, 4);
  ASSERT_NE(bolt, nullptr);
  // Spreads the points as a chain of jumps would, so that the return has something to undo.
  for (int i = 1; i <= 6; ++i) bolt->Find("Lightning" + std::to_string(i))->SetPosition({3.0f + i, 9});
  Wait(0.15);
  EXPECT_TRUE(bolt->activeSelf());
  // 0.15 s and 0.1 s make 0.25 s, just past the 0.2 s that a bolt lives.
  Wait(0.1);
  EXPECT_FALSE(bolt->activeSelf());
  EXPECT_EQ(fx()->Pool(FXManager::kLightning).freeList.size(), 1u);
  GameObject* again = fx()->GetLightning(-5, 0);
  EXPECT_EQ(again, bolt) << "the last one back is handed out first";
  // If the offsets had been kept, point 1, left at (4, 9) by a bolt at (3, 4), would now stand at
  // (-4, 5) instead of at the new origin.
  for (int i = 1; i <= 6; ++i) {
    Vec2 p = again->Find("Lightning" + std::to_string(i))->position();
    EXPECT_NEAR(p.x, -5, 1e-4);
    EXPECT_NEAR(p.y, 0, 1e-4);
  }
}

// Death bomb ---------------------------------------------------------------------------------------

TEST_F(ElementsTest, ADeathBombBlastHitsEveryEnemyWithinThreeUnitsAndPaysItsDamage) {
  GameObject* near = PlaceEnemy(4, 3, 4);
  GameObject* side = PlaceEnemy(4, 2, 20);   // the next slot: its edge is 2.4 units away
  GameObject* far = PlaceEnemy(4, 0, 20);    // three slots away
  SetScore(100);
  Vec2 at = near->position();
  // Called directly, so the blast lands at once, without the half second that a bomb set off by a
  // kill waits.
  enemyExplosion::Instance->explosion(9, at.x, at.y);
  EXPECT_FALSE(Alive(near));  // 4 - 9 = -5: dead
  EXPECT_EQ(HealthOf(side), 11);
  EXPECT_EQ(HealthOf(far), 20);
  // Each enemy hit pays the full 9, even the one that had only 4 left. The statistic below counts
  // that one as 4.
  EXPECT_EQ(Score(), 100 + 9 + 9);
  EXPECT_EQ(Stat(LvlDataManager::死亡轰炸), 4 + 9) << "min(health, damage) per enemy";
  EXPECT_EQ(fx()->Pool(FXManager::kGuiHuo).usedList.size(), 1u);
}

TEST_F(ElementsTest, EveryEnemyABombKillsSetsOffItsOwnBombHalfASecondLater) {
  Lvlup::Instance->StartEnemyExplosion();  // level 1 at match level 0: 9 damage
  ASSERT_EQ(Lvlup::Instance->EnemyExplosion(), 9);
  GameObject* first = PlaceEnemy(4, 3, 1);
  GameObject* left = PlaceEnemy(4, 4, 5);    // both within reach of the first bomb
  GameObject* right = PlaceEnemy(4, 2, 5);
  GameObject* farLeft = PlaceEnemy(4, 5, 15);  // reached only by the bomb of `left`
  GameObject* farRight = PlaceEnemy(4, 1, 15);
  match::HitEnemy(first, 1);
  ASSERT_FALSE(Alive(first));
  // The first bomb is due 0.5 s after the kill: at 0.45 s nothing has happened, at 0.55 s both
  // neighbours are dead.
  Wait(0.45);
  EXPECT_TRUE(Alive(left));
  Wait(0.1);
  EXPECT_FALSE(Alive(left));
  EXPECT_FALSE(Alive(right));
  EXPECT_EQ(HealthOf(farLeft), 15);
  // Raised while the second bombs are already waiting. Had they kept the 9 of the moment they were
  // set off, each far enemy would be left with 15 - 9 = 6 and still stand.
  Lvlup::Instance->StartEnemyExplosion();  // the later bombs read the damage of their moment: 29
  Wait(0.5);
  EXPECT_FALSE(Alive(farLeft));
  EXPECT_FALSE(Alive(farRight));
}

TEST_F(ElementsTest, TheBlastWalkEndsAtAColliderWithoutParent) {
  // A parentless collider made before the enemy's comes first in the query and ends the walk.
  Vec2 at = SlotAt(4, 3);
  // Has to be made before the enemy, since the order of creation decides which collider the query
  // gives first.
  GameObject* stray = GameObject::Create("stray");
  stray->SetPosition(at);
  stray->AddComponent<qe::CircleCollider2D>()->SetRadius(0.5f);
  GameObject* e = qe::Resources::Instantiate("Item/Enemy_zhengfang", at, board()->lineList[4]->GetChild(3));
  Health(e)->SetText("50");
  Step(2);
  enemyExplosion::Instance->explosion(9, at.x, at.y);
  EXPECT_EQ(HealthOf(e), 50);
  stray->Destroy();
  // Gives the destroyed collider a frame to leave the world. The second blast then reaches the
  // enemy: 50 - 9 = 41.
  Step(1);
  enemyExplosion::Instance->explosion(9, at.x, at.y);
  EXPECT_EQ(HealthOf(e), 41);
}

// Fire -----------------------------------------------------------------------------------------------

TEST_F(ElementsTest, AFireBallExplodesThreeTimesALaunchAtLeastALockOutApartAndRechargesAtHome) {
  GameObject* e = PlaceEnemy(4, 3, 1000);
  GameObject* ball = BallAt("Item/ball_fire", e->position());
  auto* fire = ball->GetComponent<fireball>();
  ASSERT_NE(fire, nullptr);
  // Marks the ball as launched, so that its charges are not refilled between the contacts. Setting
  // the state to `wait` further down is what brings them back.
  ball->GetComponent<BallController>()->state = BallState::move;
  // Five quick contacts: at 0, 0.1, 0.2, 0.35 and 0.7 s; the lock-out is 0.26 s.
  const double at[] = {0, 0.1, 0.2, 0.35, 0.7};
  // The contacts at 0.1 and 0.2 s fall within 0.26 s of the first and do nothing. The one at 0.35
  // s counts, and so does the one at 0.7 s, being 0.35 s after it: three blasts of 5 take 1000 to
  // 985.
  const int expected[] = {995, 995, 995, 990, 985};
  double t0 = qe::Time::time;
  for (int k = 0; k < 5; ++k) {
    // Waits until a point measured from t0, not for a gap after the last contact, so the rounding
    // of each wait to whole frames does not add up.
    Wait(t0 + at[k] - qe::Time::time);
    Touch(ball, e);
    EXPECT_EQ(HealthOf(e), expected[k]) << "contact " << k;
  }
  EXPECT_EQ(fire->number, 0);
  // Longer than the lock-out, so only the spent charges can explain why the next contact does
  // nothing.
  Wait(0.3);
  Touch(ball, e);
  EXPECT_EQ(HealthOf(e), 985) << "no charge left";
  ball->GetComponent<BallController>()->state = BallState::wait;
  Wait(0.3);
  EXPECT_EQ(fire->number, 3);
}

TEST_F(ElementsTest, AFireBlastOfFiveOnThreeKillsAndScoresFive) {
  GameObject* e = PlaceEnemy(4, 3, 3);
  GameObject* ball = BallAt("Item/ball_fire", e->position());
  SetScore(1000);
  Touch(ball, e);
  EXPECT_FALSE(Alive(e));
  // The score gets the whole 5 of the blast, while the statistic takes only the 3 that the enemy
  // had left.
  EXPECT_EQ(Score(), 1005);
  EXPECT_EQ(Stat(LvlDataManager::火球伤害), 3);
  EXPECT_EQ(Stat(LvlDataManager::火球爆炸次数), 1);
  EXPECT_EQ(fx()->Pool(FXManager::kFireBall).usedList.size(), 1u);
}

TEST_F(ElementsTest, AFireBallOnTheBossSpendsAChargeAndCountsItsDamageButNoExplosion) {
  // The boss's seam: a body tagged "boss" under its root. Its hit itself comes with the boss.
  GameObject* boss = GameObject::Create("boss", qe::World::Get().FindWithTag("level"));
  boss->SetPosition({0, 5});
  // `Touch` looks for a child named "body", so the name matters here as much as the tag.
  GameObject* body = GameObject::Create("body", boss);
  body->SetTag("boss");
  body->AddComponent<qe::BoxCollider2D>()->SetSize({4, 4});
  GameObject* ball = BallAt("Item/ball_fire", {0, 5});
  Touch(ball, boss);
  EXPECT_EQ(ball->GetComponent<fireball>()->number, 2);
  // The damage is booked in full, but the explosion counter stays at 0, unlike a blast on an
  // ordinary enemy, which raises it to 1.
  EXPECT_EQ(Stat(LvlDataManager::火球伤害), 5);
  EXPECT_EQ(Stat(LvlDataManager::火球爆炸次数), 0);
}

TEST_F(ElementsTest, AFireCriticalNeverAtLevelZeroAndAlwaysAtTenATenthOfASecondLater) {
  struct Case {
    int level;
    int after;
  };
  for (Case c : {Case{0, 995}, Case{10, 990}}) {
    ClearBoard();
    // Written to the shared record before the ball is made. The change does not leak into later
    // tests, because loading the board puts the starting values back.
    qe::Resources::Load<ballInfo>(elements::kFireBallData)->doubleExplosionLvl = c.level;
    GameObject* e = PlaceEnemy(4, 3, 1000);
    GameObject* ball = BallAt("Item/ball_fire", e->position());
    Touch(ball, e);
    EXPECT_EQ(HealthOf(e), 995) << c.level;
    // Checks at 0.07 s and 0.13 s stand on either side of the 0.1 s delay. At level 10 the second
    // blast then takes 995 to 990.
    Wait(0.07);
    EXPECT_EQ(HealthOf(e), 995) << c.level;
    Wait(0.06);
    EXPECT_EQ(HealthOf(e), c.after) << c.level;
    ball->Destroy();
  }
}

// Poison -------------------------------------------------------------------------------------------

TEST_F(ElementsTest, APoisonCloudTicksByItsStrength) {
  struct Case {
    int strength;
    int ticks;
    double interval;
  };
  for (Case c : {Case{2, 3, 0.8}, Case{3, 4, 0.7}}) {
    ClearBoard();
    // For the poison record this field holds the cloud's strength, which sets both the number of
    // ticks and the time between them.
    qe::Resources::Load<ballInfo>(elements::kDuBallData)->doubleExplosionLvl = c.strength;
    GameObject* e = PlaceEnemy(6, 3, 100);
    GameObject* ball = BallAt("Item/ball_du", e->position());
    SetScore(2000);
    Touch(ball, e);
    // The newest cloud is at the back of the used list.
    GameObject* cloud = fx()->Pool(FXManager::kDuBall).usedList.back().get();
    ASSERT_NE(cloud, nullptr);
    // Record when the enemy's number drops, until just after the cloud's last tick (a tick comes
    // the first frame past its interval, so each is up to a frame late).
    std::vector<double> drops;
    double t0 = qe::Time::time;
    int last = HealthOf(e);
    // Leaves 0.01 s of lateness per tick and a little at the end: 3 * 0.81 + 0.03 = 2.46 s for
    // strength 2, and 2.87 s for strength 3.
    while (qe::Time::time - t0 < c.ticks * (c.interval + 0.01) + 0.03) {
      Step(1);
      if (HealthOf(e) != last) {
        EXPECT_EQ(HealthOf(e), last - 1) << c.strength;
        last = HealthOf(e);
        drops.push_back(qe::Time::time - t0);
      }
    }
    ASSERT_EQ(drops.size(), static_cast<size_t>(c.ticks)) << c.strength;
    for (int k = 0; k < c.ticks; ++k)
      EXPECT_NEAR(drops[k] - (k ? drops[k - 1] : 0.0), c.interval, 0.015) << c.strength << " tick " << k;
    // One point for each tick and nothing more, so the touch that released the cloud paid nothing
    // itself.
    EXPECT_EQ(Score(), 2000 + c.ticks);
    Wait(1.5);
    EXPECT_FALSE(cloud->activeSelf()) << "the cloud went home when its particles ended";
    ball->Destroy();
  }
}

// Lightning ----------------------------------------------------------------------------------------

TEST_F(ElementsTest, ALightningChainReachesAsFarAsItsIndexLimit) {
  // The chain picks at random and drops what lies 8 or more from its last strike, so it may stop
  // short; it never goes past its limit: index 2..min(6, radius), 3 jumps at 4 and 5 at 8.
  struct Case {
    float radius;
    size_t least, most;
  };
  // A radius of 4 allows the indexes 2 to 4, which is 3 jumps. A radius of 8 is capped at index 6,
  // which gives 5 jumps, or 4 if the random picks stop the chain early.
  for (Case c : {Case{4, 3, 3}, Case{8, 4, 5}}) {
    ClearBoard();
    qe::Resources::Load<ballInfo>(elements::kElecBallData)->radius = c.radius;
    std::vector<GameObject*> cluster;
    for (int h = 3; h <= 5; ++h)
      for (int i = 1; i <= 5; ++i) cluster.push_back(PlaceEnemy(h, i, 100));
    // Index 7 of the three rows of five is row 4, slot 3: the middle of the cluster, with
    // neighbours on all sides.
    GameObject* struck = cluster[7];
    GameObject* ball = BallAt("Item/ball_lighting", struck->position());
    SetScore(2000);
    Touch(ball, struck);
    EXPECT_EQ(HealthOf(struck), 95);
    // Exactly 95 means struck once. An enemy struck twice would stand at 90 and not be counted.
    size_t chained = std::count_if(cluster.begin(), cluster.end(), [&](GameObject* e) { return e != struck && HealthOf(e) == 95; });
    EXPECT_GE(chained, c.least) << c.radius;
    EXPECT_LE(chained, c.most) << c.radius;
    // The added one is the struck enemy itself: with three chained, 4 strikes of 5 make 2020.
    EXPECT_EQ(Score(), 2000 + 5 * static_cast<int>(chained + 1));
    ball->Destroy();
    Step(1);
  }
}

TEST_F(ElementsTest, ALoneDischargeStrikesOnceAndTheBoltMakesNoJump) {
  GameObject* e = PlaceEnemy(4, 3, 100);
  GameObject* ball = BallAt("Item/ball_lighting", e->position());
  Touch(ball, e);
  EXPECT_EQ(HealthOf(e), 95);
  GameObject* bolt = ball->GetComponent<lightingball>()->lightning.get();
  ASSERT_NE(bolt, nullptr);
  // With nobody to jump to, all six points stay on the struck enemy, so the bolt has no length.
  for (int i = 1; i <= 6; ++i) {
    Vec2 p = bolt->Find("Lightning" + std::to_string(i))->position();
    EXPECT_NEAR((p - e->position()).Length(), 0, 1e-4) << i;
  }
}

TEST_F(ElementsTest, ACriticalDischargeDoublesTheDamageOfEveryStrike) {
  // At level 10 a critical is certain, which takes the chance out of the test: each strike does 5
  // * 2 = 10.
  qe::Resources::Load<ballInfo>(elements::kElecBallData)->doubleExplosionLvl = 10;
  GameObject* struck = PlaceEnemy(4, 3, 100);
  GameObject* next = PlaceEnemy(4, 2, 100);
  GameObject* ball = BallAt("Item/ball_lighting", struck->position());
  Touch(ball, struck);
  EXPECT_TRUE(ball->GetComponent<lightingball>()->baoji);
  EXPECT_EQ(HealthOf(struck), 90);
  EXPECT_EQ(HealthOf(next), 90);
  EXPECT_EQ(Stat(LvlDataManager::电球伤害), 5) << "the struck enemy only, min(health, damage), not doubled";
  EXPECT_EQ(Stat(LvlDataManager::电球暴击), 1);
}

// Ice and water ------------------------------------------------------------------------------------

TEST_F(ElementsTest, IceAndWaterBallsBlastTheirAreaOnEveryContact) {
  {
    GameObject* e = PlaceEnemy(4, 3, 1);
    GameObject* ball = BallAt("Item/ball_ice", e->position());
    SetScore(3000);
    Touch(ball, e);
    EXPECT_FALSE(Alive(e));
    // The ice blast pays its full damage of 2, though the enemy had only 1 left.
    EXPECT_EQ(Score(), 3002);
    ball->Destroy();
  }
  // Removes what the ice part placed, so the water blasts meet only the three enemies below.
  ClearBoard();
  GameObject* a = PlaceEnemy(4, 3, 50);
  GameObject* b = PlaceEnemy(4, 2, 50);  // next slot, inside 3 units
  GameObject* c = PlaceEnemy(4, 1, 50);  // two slots away, outside
  GameObject* ball = BallAt("Item/ball_water", a->position());
  SetScore(3000);
  Touch(ball, a);
  Touch(ball, a);  // no charges, no lock-out: every contact blasts
  EXPECT_EQ(HealthOf(a), 30);
  EXPECT_EQ(HealthOf(b), 30);
  EXPECT_EQ(HealthOf(c), 50);
  // Two contacts, each hitting two enemies for 10.
  EXPECT_EQ(Score(), 3000 + 4 * 10);
}

// Ball records -------------------------------------------------------------------------------------

TEST_F(ElementsTest, EveryMatchStartsFromTheRecordsStartingValues) {
  auto* fire = qe::Resources::Load<ballInfo>(elements::kFireBallData);
  auto* normal = qe::Resources::Load<ballBasicInfo>(elements::kBallData);
  // Spoils the shared records on purpose, so the checks below pass only if loading the scene
  // really resets them.
  fire->damage = 40, fire->ballBuff = true, normal->damage = 7, normal->baoji = 3;
  qe::World::Get().LoadScene(scenes::kBoardSceneMode1);
  Step(2);
  // The reset writes into the existing record and does not replace it, so pointers taken in an
  // earlier match stay valid.
  EXPECT_EQ(qe::Resources::Load<ballInfo>(elements::kFireBallData), fire) << "one shared record per path";
  EXPECT_EQ(fire->damage, 5);
  EXPECT_EQ(fire->number, 3);
  EXPECT_FLOAT_EQ(fire->radius, 3.5f);
  EXPECT_FALSE(fire->ballBuff);
  EXPECT_EQ(normal->damage, 1);
  EXPECT_EQ(normal->baoji, 0);
  auto* du = qe::Resources::Load<ballInfo>(elements::kDuBallData);
  auto* elec = qe::Resources::Load<ballInfo>(elements::kElecBallData);
  EXPECT_EQ(du->damage, 1);
  EXPECT_FLOAT_EQ(du->radius, 2.6f);
  EXPECT_EQ(du->doubleExplosionLvl, 2);
  EXPECT_EQ(elec->damage, 5);
  EXPECT_FLOAT_EQ(elec->radius, 4);
  EXPECT_EQ(elec->doubleExplosionLvl, 0);
}

// Tools --------------------------------------------------------------------------------------------

class ToolsTest : public ElementsTest {
 protected:
  static constexpr const char* kHammer = "Canvas/Board UI/tools/ChuiZi";
  static constexpr const char* kBomb = "Canvas/Board UI/tools/ZhaDan";
  static constexpr const char* kLaser = "Canvas/Board UI/tools/JiGuang";
  /// Picks a tool up with its button and lets go at a world point.
  void UseAt(const char* button, Vec2 at) {
    // The tap picks the tool up and the step lets it become held. Only then does the pointer
    // press, move and release to use it at the point.
    Tap(button);
    Step(1);
    Down(at);
    Move(at);
    Up();
    Step(2);
  }
  static ToolBase* Tool(const char* button) { return qe::World::Get().Find(button)->GetComponent<ToolBase>(); }
};

TEST_F(ToolsTest, ANewMatchStartsWithTwoHammersABombAndALaser) {
  // Leftovers both above and below the starting counts, to show that a new match sets them
  // outright and does not just top them up.
  qe::PlayerPrefs::SetInt("CZCount", 9);
  qe::PlayerPrefs::SetInt("ZDCount", 0);
  qe::PlayerPrefs::SetInt("JGCount", 4);
  LoadBoard(scenes::kBoardSceneMode1);
  EXPECT_EQ(Key("CZCount"), 2);
  EXPECT_EQ(Key("ZDCount"), 1);
  EXPECT_EQ(Key("JGCount"), 1);
  auto tools = qe::Diagnostics::Dump()["tools"];
  EXPECT_EQ(tools["CZCount"], 2);
  EXPECT_TRUE(tools["held"].is_null());
  EXPECT_EQ(Tool(kHammer)->text->text(), "2");
}

TEST_F(ToolsTest, TheHammerDestroysOneEnemyWithoutScoreAndAimingWaitsWhileItIsHeld) {
  GameObject* e = PlaceEnemy(4, 3, 500);
  GameObject* other = PlaceEnemy(4, 2, 500);
  SetScore(77);
  Tap(kHammer);
  Step(1);
  EXPECT_EQ(qe::Diagnostics::Dump()["tools"]["held"], "ChuiZi");
  EXPECT_FALSE(aim()->Homing());
  Down(e->position());
  // Lets go a little off the enemy's centre: the hammer needs only to be over it.
  Move(e->position() + Vec2{0.3f, 0.3f});
  Up();
  Step(3);
  EXPECT_FALSE(Alive(e));
  EXPECT_TRUE(Alive(other));
  EXPECT_EQ(Score(), 77);
  EXPECT_EQ(Key("CZCount"), 1);
  EXPECT_EQ(Tool(kHammer)->text->text(), "1");
  EXPECT_FALSE(board()->flag) << "the release that used the tool fired no volley";
  EXPECT_TRUE(aim()->Homing());
}

TEST_F(ToolsTest, ABombTakesItsFourEnemiesOneByOneAfterASecondAndPaysWhatTheyHadLeft) {
  std::vector<GameObject*> four = {PlaceEnemy(4, 2, 10), PlaceEnemy(4, 3, 20), PlaceEnemy(5, 2, 30),
                                   PlaceEnemy(5, 3, 40)};
  GameObject* outside = PlaceEnemy(4, 5, 10);
  // The midpoint of two diagonal slots is the corner that all four enemies share.
  Vec2 corner = (SlotAt(4, 2) + SlotAt(5, 3)) * 0.5f;
  SetScore(1000);
  UseAt(kBomb, corner);
  EXPECT_EQ(Key("ZDCount"), 0);
  auto dead = [&] { return std::count_if(four.begin(), four.end(), [](GameObject* e) { return !Alive(e); }); };
  Wait(0.9);
  EXPECT_EQ(dead(), 0);
  std::vector<double> when;
  double t0 = qe::Time::time;
  while (qe::Time::time - t0 < 0.8 && dead() < 4) {
    long before = dead();
    Step(1);
    // Two deaths in one frame would add a single entry here, so four entries prove that they fell
    // one at a time.
    if (dead() != before) when.push_back(qe::Time::time - t0);
  }
  ASSERT_EQ(when.size(), 4u);
  for (size_t k = 1; k < when.size(); ++k) EXPECT_NEAR(when[k] - when[k - 1], 0.1, 0.02);
  EXPECT_TRUE(Alive(outside));
  // Pays the health each had left, 10 + 20 + 30 + 40, not a fixed damage as the ball blasts do.
  EXPECT_EQ(Score(), 1000 + 10 + 20 + 30 + 40);
}

TEST_F(ToolsTest, ALaserBetweenTwoRowsClearsBothRows) {
  std::vector<GameObject*> rows;
  // Row 4 gets the slots 0, 2, 4 and 6, row 5 the slots 1, 3, 5 and 6. The shift stops at i = 6 so
  // that the last one stays on the board.
  for (int i = 0; i < 7; i += 2) rows.push_back(PlaceEnemy(4, i, 60)), rows.push_back(PlaceEnemy(5, i + (i < 6), 60));
  GameObject* above = PlaceEnemy(6, 3, 60);
  GameObject* below = PlaceEnemy(3, 3, 60);
  Vec2 between = (SlotAt(4, 3) + SlotAt(5, 3)) * 0.5f;
  UseAt(kLaser, between);
  EXPECT_EQ(Key("JGCount"), 0);
  Wait(1.5);
  for (GameObject* e : rows) EXPECT_FALSE(Alive(e));
  EXPECT_TRUE(Alive(above));
  EXPECT_TRUE(Alive(below));
}

TEST_F(ToolsTest, AToolReleasedWhereItFindsNoEnemyGoesBackAndKeepsItsCounter) {
  // An enemy far from the release point: the board is not empty, yet each tool finds nothing where
  // it is let go.
  PlaceEnemy(8, 3, 5);
  const char* buttons[] = {kHammer, kBomb, kLaser};
  const char* keys[] = {"CZCount", "ZDCount", "JGCount"};
  const int counts[] = {2, 1, 1};
  for (int k = 0; k < 3; ++k) {
    ToolBase* tool = Tool(buttons[k]);
    // Noted before the tool is picked up, so the comparison below shows that it returns to exactly
    // this place.
    Vec2 rest = tool->gameObject()->GetComponent<qe::RectTransform>()->anchoredPosition;
    UseAt(buttons[k], SlotAt(1, 3));  // an empty stretch of the board
    EXPECT_EQ(Key(keys[k]), counts[k]) << buttons[k];
    EXPECT_FALSE(tool->aimflag) << buttons[k];
    Vec2 now = tool->gameObject()->GetComponent<qe::RectTransform>()->anchoredPosition;
    EXPECT_EQ(now.x, rest.x) << buttons[k];
    EXPECT_EQ(now.y, rest.y) << buttons[k];
    EXPECT_FALSE(board()->flag) << buttons[k];
  }
  // Set straight in the stored key, which the tool must consult when tapped.
  qe::PlayerPrefs::SetInt("CZCount", 0);
  Tap(kHammer);
  EXPECT_FALSE(Tool(kHammer)->aimflag) << "an empty counter picks nothing up";
}

TEST_F(ToolsTest, TheSniperCardAtTheFirstDrawMakesFiveHammers) {
  ASSERT_NE(lvlupPanel::Instance.get(), nullptr);
  // The 3 granted are added to the 2 hammers that a match starts with.
  lvlupPanel::Instance->GetChuiuZi(3);  // the grant of 狙击
  EXPECT_EQ(Key("CZCount"), 5);
  // The stored count is right at once, but the label is read only after a frame has passed.
  Step(1);
  EXPECT_EQ(Tool(kHammer)->text->text(), "5");
}

// Needs no board, so it runs without the fixture. Comparing whole vectors also fixes the order and
// rules out duplicates; 16 and 21 are not numbers in the regular draw.
TEST(CardPools, EveryCardIsInItsDraw) {
  // Every card's effect is in the game: the regular draw holds all 21 cards, the rare one all 9.
  const std::vector<int> regular = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22, 23};
  const std::vector<int> rare = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(upgrades::RegularPool(), regular);
  EXPECT_EQ(upgrades::RarePool(), rare);
}

// Dump ---------------------------------------------------------------------------------------------

TEST_F(ElementsTest, TheDumpShowsPoolsAndEachBallsKind) {
  match::HitEnemy(PlaceEnemy(4, 3, 1), 1);
  // Placed well away from the enemy's slot, so the ball touches nothing and the burst stays the
  // only effect in use.
  BallAt("Item/ball_du", {0, -10});
  auto d = qe::Diagnostics::Dump();
  auto pool = d["fx"]["pools"]["enemyExplosion"];
  EXPECT_EQ(pool["created"], 1);
  EXPECT_EQ(pool["inUse"], 1);
  EXPECT_EQ(pool["free"], 0);
  // Every kind has its entry in the dump, including those from which nothing has been taken yet.
  EXPECT_EQ(d["fx"]["pools"].size(), static_cast<size_t>(FXManager::kKindCount));
  std::vector<std::string> kinds;
  for (auto& b : d["balls"]["list"]) kinds.push_back(b["kind"]);
  // The three balls that the board starts with; the poison ball is listed beside them because it
  // was made in the same container.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "normal"), 3);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "poison"), 1);
}

}  // namespace
