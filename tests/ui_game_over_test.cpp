// The end of a match as the player sees it: the game-over card's score, best and turn, the
// best kept in a stored key of our own, the leaderboard's best when it is higher, play-again of
// the same mode; the turn counter in the top bar; the score pop of a kill.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "engine/Animator.h"
#include "ui/GameOverCard.h"
#include "ui/ScorePops.h"

namespace {

using namespace boardtest;

class GameOverTest : public BoardTest {
 protected:
  static qe::GameObject* Ui(const char* path) { return qe::World::Get().Find(std::string("Canvas/Board UI/") + path); }
  static std::string Text(const char* path) {
    qe::GameObject* o = Ui(path);
    return o ? o->GetComponent<qe::Label>()->text() : "(missing)";
  }
  void LoseNow() {
    Ui("failedPanel")->GetComponent<qe::Animator>()->SetBool("pause", true);
    qe::Time::timeScale = 0;
    Step(2);
  }
};

struct BestCase {
  int score, kept, leaderboard;
  const char* shown;
  int keptAfter;
};

TEST_F(GameOverTest, TheCardTellsScoreBestAndTurnAndKeepsTheBestOfTheMode) {
  const BestCase cases[] = {
      {120, 80, 0, "120", 120},   // a new best is stored and shown
      {50, 80, 0, "80", 80},      // a lower score keeps the old best
      {50, 80, 300, "300", 80},   // the leaderboard's higher best is shown, ours stays ours
      {0, 0, 0, "0", 0},          // a first match that scored nothing
  };
  for (int mode : {0, 1}) {
    for (const BestCase& c : cases) {
      SCOPED_TRACE(std::to_string(mode) + ": score " + std::to_string(c.score));
      LoadBoard(mode == 1 ? scenes::kBoardSceneMode1 : scenes::kBoardScene);
      qe::PlayerPrefs::SetInt(GameOverCard::BestKey(mode), c.kept);
      qe::PlayerPrefs::SetInt("MaxFenshu" + std::to_string(mode), c.leaderboard);
      qe::PlayerPrefs::SetInt("fenshu", c.score);
      qe::PlayerPrefs::SetInt(GameOverCard::BestKey(1 - mode), 7);  // the other mode's best is left alone
      LoseNow();
      EXPECT_EQ(Text("failedPanel/Card/Score/Value"), std::to_string(c.score));
      EXPECT_EQ(Text("failedPanel/Card/Best/Value"), c.shown);
      EXPECT_EQ(Text("failedPanel/Card/Turn/Value"), std::to_string(rows()->lvlCount));
      EXPECT_EQ(Key(GameOverCard::BestKey(mode).c_str()), c.keptAfter);
      EXPECT_EQ(Key(GameOverCard::BestKey(1 - mode).c_str()), 7);
    }
  }
}

TEST_F(GameOverTest, ARevivedMatchThatLosesAgainShowsTheNewScore) {
  LoadBoard();
  qe::PlayerPrefs::SetInt("fenshu", 40);
  LoseNow();
  EXPECT_EQ(Text("failedPanel/Card/Score/Value"), "40");
  Ui("failedPanel")->GetComponent<qe::Animator>()->SetBool("pause", false);  // revived
  Step(2);
  qe::PlayerPrefs::SetInt("fenshu", 95);
  LoseNow();
  EXPECT_EQ(Text("failedPanel/Card/Score/Value"), "95");
  EXPECT_EQ(Key(GameOverCard::BestKey(0).c_str()), 95);
}

TEST_F(GameOverTest, PlayAgainStartsTheSameModeAfresh) {
  for (int scene : {scenes::kBoardScene, scenes::kBoardSceneMode1}) {
    SCOPED_TRACE(scene);
    LoadBoard(scene);
    Step(60);
    LoseNow();
    Tap("Canvas/Board UI/failedPanel/Card/playAgain");
    Step(3);
    EXPECT_EQ(qe::World::Get().activeScene(), scene);
    ASSERT_NE(rows(), nullptr);
    EXPECT_EQ(Key("fenshu"), 0);
    EXPECT_FALSE(Ui("failedPanel")->GetComponent<qe::Animator>()->GetBool("pause"));
  }
}

TEST_F(GameOverTest, TheTurnCounterFollowsTheRowsAndAKillPopsItsScore) {
  LoadBoard();
  EXPECT_EQ(Text("TopBar/turn/count"), std::to_string(rows()->lvlCount));
  ++rows()->lvlCount;
  Step(1);
  EXPECT_EQ(Text("TopBar/turn/count"), std::to_string(rows()->lvlCount));

  // The first enemy on the board, hit once to be seen, then killed.
  qe::GameObject* enemy = nullptr;
  for (auto& [height, piece] : Pieces())
    if (piece->GetComponent<EnemyController>()) enemy = piece;
  ASSERT_NE(enemy, nullptr);
  auto* label = enemy->Find("health")->GetComponent<qe::Label>();
  int worth = std::stoi(label->text());
  Step(1);
  int before = ScorePops::Instance->shownCount();
  match::HitEnemy(enemy, worth + 3);
  Step(1);
  EXPECT_EQ(ScorePops::Instance->shownCount(), before + 1);
  bool shown = false;
  for (size_t i = 0; i < ScorePops::Instance->gameObject()->childCount(); ++i) {
    qe::GameObject* pop = ScorePops::Instance->gameObject()->GetChild(i);
    if (pop->activeSelf() && pop->GetComponent<qe::Label>()->text() == "+" + std::to_string(worth)) shown = true;
  }
  EXPECT_TRUE(shown);
  // A board cleared for a new match is not a kill: nothing pops.
  int now = ScorePops::Instance->shownCount();
  pool()->RecycleAllEnemy();
  Step(1);
  EXPECT_EQ(ScorePops::Instance->shownCount(), now);
}

}  // namespace
