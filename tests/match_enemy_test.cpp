// Enemies on the real board: the hit protocol, font sizes, tints, the guarded death and poison.
#include <cmath>

#include "board_fixture.h"
#include "engine/Sprite.h"

namespace {

using boardtest::BoardTest;

// Each test starts on a loaded board that has been cleared, so the enemies it places are the ones
// it measures.
class EnemyTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    LoadBoard();
    ClearBoard();
  }
  static EnemyController* Ctl(qe::GameObject* e) { return e->GetComponent<EnemyController>(); }
  // Searches the free list of the pool that the enemy's own name selects, so an enemy returned to
  // another pool counts as missing.
  static bool InFreeList(qe::GameObject* e) {
    auto& free = pool()->Pool(EnemyPool::PoolOfName(e->name())).freeList;
    return std::find(free.begin(), free.end(), qe::ObjectRef(e)) != free.end();
  }
};

struct NumberCase {
  const char* text;
  float font;
  qe::Color tint;
};

TEST_F(EnemyTest, TheNumberSetsFontSizeAndTint) {
  // The font drops from 10 to 8 at four digits. In the rows above 120, green and blue equal (n -
  // 120) / 5000: 999 gives 879 / 5000 = 0.1758, and 2120 gives 0.4.
  const NumberCase cases[] = {
      {"1", 10, {0.97f, 1, 0.4f, 1}},   {"20", 10, {0.4f, 1, 0.4f, 1}},  {"30", 10, {0.4f, 1, 0.7f, 1}},
      {"40", 10, {0.4f, 1, 1, 1}},      {"50", 10, {0.4f, 0.7f, 1, 1}},  {"60", 10, {0.4f, 0.4f, 1, 1}},
      {"70", 10, {0.7f, 0.4f, 1, 1}},   {"90", 10, {1, 0.4f, 0.7f, 1}},  {"100", 10, {1, 0.4f, 0.4f, 1}},
      {"110", 10, {1, 0.2f, 0.2f, 1}},  {"120", 10, {1, 0, 0, 1}},       {"999", 10, {1, 0.1758f, 0.1758f, 1}},
      {"1000", 8, {1, 0.176f, 0.176f, 1}}, {"2120", 8, {1, 0.4f, 0.4f, 1}},
  };
  qe::GameObject* e = PlaceEnemy(5, 3, 7);
  auto* sprite = e->Find("body")->GetComponent<qe::SpriteRenderer>();
  for (const NumberCase& c : cases) {
    Health(e)->SetText(c.text);
    // One enemy serves all rows, so each call must replace the size and tint left by the previous
    // number.
    Ctl(e)->colorChange();
    EXPECT_EQ(Health(e)->fontSize, c.font) << c.text;
    EXPECT_NEAR(sprite->color.r, c.tint.r, 1e-3) << c.text;
    EXPECT_NEAR(sprite->color.g, c.tint.g, 1e-3) << c.text;
    EXPECT_NEAR(sprite->color.b, c.tint.b, 1e-3) << c.text;
    EXPECT_EQ(sprite->color.a, 1) << c.text;
  }
}

TEST_F(EnemyTest, AHitBelowZeroKillsAndThePooledEnemyReadsOne) {
  qe::GameObject* e = PlaceEnemy(5, 3, 3);
  // Writes -2 straight into the label, past Behit. The enemy stays active until colorChange reads
  // the number and finds it dead.
  match::WriteNumber(Health(e), 3 - 5);
  EXPECT_EQ(Health(e)->text(), "-2");
  ASSERT_TRUE(e->activeInHierarchy());
  Ctl(e)->colorChange();
  EXPECT_FALSE(e->activeInHierarchy());
  EXPECT_EQ(e->parent(), pool()->gameObject());
  EXPECT_TRUE(InFreeList(e));
  // Pooling resets both the label and nowHealth, so the -2 does not go along to the enemy's next
  // use.
  EXPECT_EQ(Health(e)->text(), "1");
  EXPECT_EQ(Ctl(e)->nowHealth, 1);
}

TEST_F(EnemyTest, TheHitProtocolLowersTheNumberAndAFullHitKillsAtOnce) {
  qe::GameObject* e = PlaceEnemy(5, 3, 9);
  ASSERT_TRUE(match::HitEnemy(e, 4));
  EXPECT_EQ(Health(e)->text(), "5");
  EXPECT_TRUE(e->activeInHierarchy());
  // 9 - 4 leaves 5, so this hit lands exactly on zero. Death happens inside the call, with no
  // frame stepped.
  Ctl(e)->Behit(5);
  EXPECT_FALSE(e->activeInHierarchy());
  EXPECT_TRUE(InFreeList(e));
  EXPECT_FALSE(match::HitEnemy(board()->lineList[5]->GetChild(4), 1)) << "a slot is not an enemy";
}

TEST_F(EnemyTest, DeathOnALivingOrPooledEnemyChangesNothing) {
  qe::GameObject* e = PlaceEnemy(5, 3, 6);
  Ctl(e)->EnemyDeath();
  EXPECT_TRUE(e->activeInHierarchy());
  EXPECT_EQ(Health(e)->text(), "6");
  Ctl(e)->Behit(6);
  ASSERT_FALSE(e->activeInHierarchy());
  size_t freeBefore = pool()->Pool(2).freeList.size();
  // With "0" in the label the number no longer prevents a death, which leaves the inactive check
  // to do it. A second entry in the free list could hand the same enemy out twice.
  Health(e)->SetText("0");
  Ctl(e)->EnemyDeath();  // inactive: guarded
  EXPECT_EQ(pool()->Pool(2).freeList.size(), freeBefore);
}

TEST_F(EnemyTest, ALabelThatIsNotANumberLogsOnceAndCountsAsZero) {
  qe::GameObject* e = PlaceEnemy(5, 3, 6);
  test::LogCapture log;
  Health(e)->SetText("six");
  // The unreadable text counts as zero, so this call takes the same death path as a spent enemy
  // and resets the label to "1".
  Ctl(e)->colorChange();
  EXPECT_TRUE(log.Contains("\"six\" is not a number"));
  EXPECT_EQ(log.Count(qe::LogLevel::Warn), 1u);
  EXPECT_FALSE(e->activeInHierarchy()) << "an unreadable enemy leaves the board";
  EXPECT_EQ(Health(e)->text(), "1");
}

TEST_F(EnemyTest, ATakenEnemyTakesItsTintOneFrameAfterItsNumber) {
  qe::GameObject* e = rows()->CreateEnemy();
  Health(e)->SetText("110");  // as the generator writes it, in the frame the enemy comes out
  // No colorChange call here: the enemy has to pick up the tint for 110 by itself in the frames
  // after the number was written.
  Step(2);
  auto* sprite = e->Find("body")->GetComponent<qe::SpriteRenderer>();
  EXPECT_NEAR(sprite->color.g, 0.2f, 1e-3);
}

// Poison ------------------------------------------------------------------------------------------

TEST_F(EnemyTest, PoisonTicksThreeTimesAfterItsDelay) {
  qe::GameObject* e = PlaceEnemy(5, 3, 100);
  qe::PlayerPrefs::SetInt("fenshu", 0);
  double t0 = qe::Time::time;
  // Four damage a tick after a 2.2 s delay, three ticks, 1 s apart.
  e->GetComponent<Enemy_ZhongDu>()->Getzhongdu(4, 2.2f, 3, 1);
  std::vector<double> ticks;
  std::string last = Health(e)->text();
  // Watches the label for 8 s of game time, well past the last due tick, so a fourth tick would be
  // recorded too.
  while (qe::Time::time - t0 < 8) {
    Step(1);
    if (Health(e)->text() != last) {
      last = Health(e)->text();
      ticks.push_back(qe::Time::time - t0);
    }
  }
  ASSERT_EQ(ticks.size(), 3u);
  // Each tick counts its interval from the frame after the previous one, so tick k may come up
  // to k + 2 frames late; never early.
  const double frame = boardtest::kDt * 1.2;
  // The delay plus one, two and three intervals: 2.2 + 1 = 3.2, then 4.2 and 5.2.
  const double due[3] = {3.2, 4.2, 5.2};
  for (int k = 0; k < 3; ++k) {
    EXPECT_GE(ticks[k], due[k] - 1e-6) << k;
    EXPECT_LE(ticks[k], due[k] + (k + 2) * frame + 1e-6) << k;
  }
  // Three ticks of 4 take 100 down to 88, and "fenshu", zeroed above, rises by the same 12.
  EXPECT_EQ(Health(e)->text(), "88");
  EXPECT_EQ(Key("fenshu"), 12);
}

TEST_F(EnemyTest, AReusedEnemyCarriesNoPoison) {
  qe::GameObject* e = PlaceEnemy(5, 3, 50);
  auto* poison = e->GetComponent<Enemy_ZhongDu>();
  poison->Getzhongdu(1, 0.5f, 10, 0.5f);
  Step(120);
  ASSERT_NE(Health(e)->text(), "50");
  // More than the enemy can have left, so it dies however many ticks have landed, with poison
  // still pending.
  Ctl(e)->Behit(1000);
  ASSERT_FALSE(e->activeInHierarchy());
  qe::GameObject* again = pool()->GetEnemy(2);
  ASSERT_EQ(again, e) << "the last enemy back is the first out";
  EXPECT_EQ(poison->time, -1);
  Health(again)->SetText("50");
  // Long enough for several 0.5 s ticks, so leftover poison would show in the number.
  Step(240);
  EXPECT_EQ(Health(again)->text(), "50");
}

TEST_F(EnemyTest, PoisonWithoutAnIntervalIsRefused) {
  qe::GameObject* e = PlaceEnemy(5, 3, 50);
  test::LogCapture log;
  e->GetComponent<Enemy_ZhongDu>()->Getzhongdu(1, 0, 10, 0);
  EXPECT_TRUE(log.Contains("not positive"));
  Step(240);
  EXPECT_EQ(Health(e)->text(), "50");
}

}  // namespace
