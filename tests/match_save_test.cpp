// The mode-1 match in the run save, on the real board: what a save holds comes back on a fresh
// board exactly (captured again, it is the same save), a save that does not fit is refused before
// anything changes, and what a match allows once stays used, or stays free, across a continue.
#include <gmock/gmock.h>

#include "board_fixture.h"
#include "boss/bossController.h"
#include "engine/Animator.h"
#include "engine/App.h"
#include "elements/ElementSave.h"
#include "elements/Tools.h"
#include "elements/ballInfo.h"
#include "engine/Diagnostics.h"
#include "match/RunSave.h"
#include "upgrades/LvlDataManager.h"
#include "upgrades/Lvlup.h"
#include "upgrades/lvlupPanel.h"

namespace {

using boardtest::BoardTest;
using json = nlohmann::json;
using match::RunSave;

class SaveTest : public BoardTest {
 protected:
  void TearDown() override {
    RunSave::pendingResume = -1;
    BoardTest::TearDown();
  }
  static lvlupPanel* panel() { return lvlupPanel::Instance.get(); }
  static Lvlup* up() { return Lvlup::Instance.get(); }
  static bossController* boss() { return qe::World::Get().FindObjectOfType<bossController>(); }

  /// A mode-1 match well under way: cards taken (elemental balls, records, lasting rare
  /// effects, the portal), statistics, a big ball, tools spent, a poisoned enemy, a raging and
  /// poisoned boss, the revive and the ball reward used, and a regular draw on show.
  void PlayAMatch() {
    LoadBoard(scenes::kBoardSceneMode1);
    ASSERT_EQ(Key("gamemode"), 1);
    panel()->GetFireBall(0);
    panel()->GetDuBall(1);
    panel()->GetLightingBall(2);
    panel()->BallDoubleDamage();
    panel()->FreeShuaXin();
    panel()->GetPortal();
    panel()->LvlGetBall();
    panel()->picked = {6, 10, 23, 15};
    panel()->rarePicked = {9, 7};
    panel()->rareDraws = 1;
    auto* stats = LvlDataManager::Instance.get();
    stats->AddDamageData(LvlDataManager::火球伤害, 41);
    stats->ItemLvlup(LvlDataManager::物理暴击);
    stats->AddDamageData(LvlDataManager::小球伤害, 77);
    up()->lvl = 12;
    WaitAllHome();
    balls()[0]->gameObject()->SetTag("bigball");
    balls()[0]->gameObject()->SetLocalScale({1.2f, 1.2f});
    qe::PlayerPrefs::SetInt("CZCount", 0);
    qe::PlayerPrefs::SetInt("ZDCount", 4);
    // The boss, landed, below half health, poisoned.
    board()->bossLvl = 1;
    board()->bossGetCount = 20;
    board()->flag = true;
    Step(150);
    ASSERT_NE(boss(), nullptr);
    boss()->beHit(boss()->maxhealth * 0.6f + 0.25f);
    boss()->gameObject()->GetComponent<Enemy_ZhongDu>()->Getzhongdu(3, 0.4f, 5, 0.8f);
    qe::GameObject* sick = PlaceEnemy(3, 2, 57, 1);
    sick->GetComponent<Enemy_ZhongDu>()->Getzhongdu(2, 0.5f, 3, 0.8f);
    Step(40);  // the poison partly spent
    board()->fuhuoBtn->SetActive(false);
    state()->ballRewardUsed = true;
    // A draw on show.
    up()->num = up()->needFlag - 1;
    up()->Addlvl();
    Step(5);
    ASSERT_EQ(panel()->shown(), lvlupPanel::Shown::regular);
    ASSERT_TRUE(board()->bossLiveFlag);
  }

  /// The save, continued on a fresh board through "继续" (the new board's first frame).
  void ContinueOnAFreshBoard(const json& save) {
    ASSERT_TRUE(RunSave::Write(1, save));
    RunSave::pendingResume = 1;
    qe::World::Get().LoadScene(scenes::kBoardSceneMode1);
    Step(1);
    ASSERT_EQ(RunSave::pendingResume, -1);
  }

  /// A save without what a continued run makes anew (object ids, where balls rest).
  static json Comparable(json j) {
    for (auto& row : j["dump"]["board"]["rows"])
      for (auto& slot : row)
        if (slot.is_object()) slot.erase("id");
    std::vector<std::string> kinds;
    for (auto& b : j["dump"]["balls"]["list"]) kinds.push_back(b["kind"]);
    std::sort(kinds.begin(), kinds.end());
    j["dump"]["balls"] = {{"count", j["dump"]["balls"]["count"]}, {"kinds", kinds}};
    return j;
  }
};

TEST_F(SaveTest, AMode1MatchComesBackExactlyOnAFreshBoard) {
  PlayAMatch();
  const json saved = RunSave::Capture(*board(), 1);
  ASSERT_FALSE(saved["boss"]["health"].is_null());
  ASSERT_FALSE(saved["boss"]["poison"].is_null());
  ASSERT_EQ(saved["upgrades"]["panel"]["shown"], "regular");
  // The text a turn boundary writes is that document's own text, member for member.
  std::string text;
  RunSave::CaptureText(*board(), 1, text);
  EXPECT_EQ(json::parse(text).dump(-1, ' ', false, json::error_handler_t::replace), text);

  ContinueOnAFreshBoard(saved);
  const json again = RunSave::Capture(*board(), 1);
  EXPECT_EQ(Comparable(again), Comparable(saved));

  // What the fresh board shows of it.
  EXPECT_EQ(panel()->shown(), lvlupPanel::Shown::regular);
  EXPECT_TRUE(aim()->stopAim) << "the draw on show holds the launcher";
  EXPECT_TRUE(board()->strongBoss);
  EXPECT_TRUE(boss()->gameObject()->Find("rage") != nullptr);
  EXPECT_FALSE(boss()->gameObject()->Find("start")->activeSelf()) << "the entrance would strike again";
  EXPECT_FALSE(board()->fuhuoBtn->activeSelf());
  EXPECT_TRUE(panel()->portal->activeSelf());
  // A card taken after the continue works on the restored records.
  const int fireBefore = again["records"]["fire"]["damage"];
  panel()->GetFireBall(0);
  EXPECT_EQ(qe::Resources::Load<ballInfo>(elements::kFireBallData)->damage, fireBefore + 1);
}

// The boss and tool parts are written as text; a save's bytes must stay those of the documents
// they were built as before, or old saves and new ones would differ for the same match.
TEST_F(SaveTest, TheBossAndToolPartsAreWrittenAsTheirDocumentsWouldBe) {
  auto bossDoc = [&] {
    json j;
    j["countdown"] = board()->bossGetCount;
    j["level"] = board()->bossLvl;
    j["kills"] = board()->bossKills;
    j["summoned"] = board()->bossSummoned;
    j["strong"] = board()->strongBoss;
    bossController* b = board()->bossLiveFlag ? boss() : nullptr;
    j["summonPending"] = board()->bossSummonPending && b;
    if (b) {
      j["health"] = b->nowhealth;
      j["maxHealth"] = b->maxhealth;
      j["poison"] = elements::CapturePoison(b->gameObject());
    } else {
      j["health"] = nullptr;
    }
    return j;
  };
  auto bossSection = [&] {
    bossController* b = board()->bossLiveFlag ? boss() : nullptr;
    const bool present = b && !b->dead();
    return json{{"present", present},
                {"level", board()->bossLvl},
                {"health", present ? b->nowhealth : 0.0f},
                {"maxHealth", present ? b->maxhealth : 0.0f},
                {"phase", !board()->bossLiveFlag ? "counting" : board()->strongBoss ? "strong" : "alive"},
                {"summons", board()->bossSummoned},
                {"countdown", board()->bossGetCount},
                {"killed", board()->bossKills},
                {"summonFlying", board()->bossEnemyMoveFlag}};
  };
  auto tools = [&](bool section) {
    json j;
    for (const char* k : {"CZCount", "ZDCount", "JGCount"}) j[k] = Key(k);
    if (section) j["held"] = elements::HeldTool() ? json(elements::HeldTool()) : json(nullptr);
    return j;
  };
  auto dumped = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
  auto expectParts = [&] {
    std::string text;
    RunSave::CaptureText(*board(), 1, text);
    EXPECT_THAT(text, testing::HasSubstr("\"boss\":" + dumped(bossDoc()) + ","));
    EXPECT_THAT(text, testing::HasSubstr("\"boss\":" + dumped(bossSection()) + ","));
    EXPECT_THAT(text, testing::HasSubstr("\"tools\":" + dumped(tools(true)) + ","));
    EXPECT_THAT(text, testing::HasSubstr("\"tools\":" + dumped(tools(false)) + ","));
    EXPECT_EQ(qe::Diagnostics::DumpSection("boss"), bossSection());
  };
  {
    SCOPED_TRACE("no boss yet, no tool held");
    LoadBoard(scenes::kBoardSceneMode1);
    ASSERT_TRUE(WaitAllHome());
    qe::PlayerPrefs::SetInt("JGCount", 7);
    expectParts();
  }
  {
    SCOPED_TRACE("a raging, poisoned boss, a tool held");
    PlayAMatch();
    Tap("Canvas/Board UI/tools/ZhaDan");
    Step(1);
    ASSERT_NE(elements::HeldTool(), nullptr);
    expectParts();
  }
}

TEST_F(SaveTest, ABossSummonStillToComeAtTheTurnEndComesOutAfterTheContinue) {
  LoadBoard(scenes::kBoardSceneMode1);
  board()->bossGetCount = 20;
  board()->flag = true;
  Step(150);
  ASSERT_TRUE(board()->bossLiveFlag);
  ClearBoard();
  board()->flag = true;  // a turn end while it lives: its summon comes a second later
  Step(1);
  ASSERT_TRUE(board()->bossSummonPending);
  const json save = RunSave::Capture(*board(), 1);
  EXPECT_TRUE(save["boss"]["summonPending"].get<bool>());
  ContinueOnAFreshBoard(save);
  EXPECT_EQ(Pieces().size(), 0u);
  ASSERT_TRUE(StepUntil([&] { return !board()->bossSummonPending && !board()->bossEnemyMoveFlag; }, 5));
  EXPECT_EQ(static_cast<int>(Pieces().size()), LevelMove::SummonCount(1, false));
  EXPECT_EQ(board()->bossSummoned, LevelMove::SummonCount(1, false));
}

TEST_F(SaveTest, ADrawStillToBeMadeOffersTheSameCardsAfterTheContinue) {
  LoadBoard(scenes::kBoardSceneMode1);
  up()->num = up()->needFlag - 1;
  // A save taken as the panel starts to slide in, before its draw: the full progress and the
  // random state the draw is made from.
  json beforeDraw = RunSave::Capture(*board(), 1);
  beforeDraw["upgrades"]["lvlup"]["num"] = up()->needFlag;
  beforeDraw["upgrades"]["panel"]["shown"] = "pending";
  up()->Addlvl();
  Step(5);
  ASSERT_EQ(panel()->shown(), lvlupPanel::Shown::regular);
  const auto drawn = panel()->offered;
  ContinueOnAFreshBoard(beforeDraw);
  Step(5);
  EXPECT_EQ(panel()->shown(), lvlupPanel::Shown::regular);
  EXPECT_EQ(panel()->offered, drawn);
}

TEST_F(SaveTest, TheRareDrawOnShowComesBackWithItsCardsAndItsRedraw) {
  LoadBoard(scenes::kBoardSceneMode1);
  panel()->RareLvlGet();
  Step(5);
  ASSERT_EQ(panel()->shown(), lvlupPanel::Shown::rare);
  const auto offered = panel()->offered;
  const json save = RunSave::Capture(*board(), 1);
  EXPECT_TRUE(save["once"]["rareDraw"].get<bool>());
  ContinueOnAFreshBoard(save);
  Step(5);
  EXPECT_EQ(panel()->shown(), lvlupPanel::Shown::rare);
  EXPECT_EQ(panel()->offered, offered);
  EXPECT_TRUE(panel()->shuaxinRareBtn->activeSelf());
  EXPECT_FALSE(panel()->rareOBJ->activeInHierarchy()) << "the rare draw is offered once a match";
  EXPECT_EQ(panel()->rareDraws, 1);
  // Taking a card works as it would have.
  panel()->Pick(0);
  EXPECT_EQ(panel()->rarePicked, std::vector<int>{offered[0]});
}

TEST_F(SaveTest, ARefreshPaidForBetweenVolleysIsSavedSoItIsNotPaidTwice) {
  LoadBoard(scenes::kBoardSceneMode1);
  up()->num = up()->needFlag - 1;
  up()->Addlvl();
  Step(5);
  ASSERT_TRUE(RunSave::Exists(1));
  const auto first = (*RunSave::Read(1))["upgrades"]["panel"]["offered"];
  ASSERT_EQ(first, json(panel()->offered));
  qe::PlayerPrefs::SetInt("coinCount", 100);
  panel()->CoinShuaXin();
  Step(1);
  const json after = *RunSave::Read(1);
  EXPECT_EQ(after["upgrades"]["panel"]["offered"], json(panel()->offered));
  EXPECT_NE(after["upgrades"]["panel"]["offered"], first);
  EXPECT_EQ(after["upgrades"]["panel"]["needCoin"], 20);
  ContinueOnAFreshBoard(after);
  Step(5);
  EXPECT_EQ(json(panel()->offered), after["upgrades"]["panel"]["offered"]);
  EXPECT_EQ(panel()->needCoinText->text(), "20");
  EXPECT_EQ(Key("coinCount"), 90) << "coins are the player's, not the run's";
}

// Between volleys a card taken or a tool used is saved as soon as the match settles: a kill then
// continues after it, not before it with the offer or the tool back.
TEST_F(SaveTest, ACardTakenOrAToolUsedBetweenVolleysIsSavedAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> act;
  } cases[] = {
      {"a card taken",
       [this] {
         up()->num = up()->needFlag - 1;
         up()->Addlvl();
         Step(5);
         ASSERT_EQ(panel()->shown(), lvlupPanel::Shown::regular);
         ASSERT_TRUE(RunSave::Exists(1));
         int k = 0;
         while (k < 2 && (panel()->offered[k] == 1 || panel()->offered[k] == 4)) ++k;  // a grant, not a redraw
         panel()->Pick(k);
       }},
      {"the hammer used",
       [this] {
         qe::GameObject* e = PlaceEnemy(4, 3, 500);
         Tap("Canvas/Board UI/tools/ChuiZi");
         Step(1);
         Down(e->position());
         Up();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadBoard(scenes::kBoardSceneMode1);
    ASSERT_TRUE(WaitAllHome());
    Step(5);
    ASSERT_TRUE(RunSave::Exists(1));
    const json before = *RunSave::Read(1);
    c.act();
    Step(5);
    ASSERT_FALSE(board()->flag) << "no volley went";
    const json after = *RunSave::Read(1);
    EXPECT_NE(after["dump"], before["dump"]);
    EXPECT_EQ(after["dump"]["upgrades"], qe::Diagnostics::DumpSection("upgrades"));
    EXPECT_EQ(after["dump"]["tools"], qe::Diagnostics::DumpSection("tools"));
    EXPECT_EQ(after["dump"]["board"], qe::Diagnostics::DumpSection("board"));
    EXPECT_EQ(after["lvlCount"], before["lvlCount"]) << "the same turn's boundary";
  }
}

TEST_F(SaveTest, ASaveThatDoesNotFitIsRefusedNamingWhy) {
  PlayAMatch();
  const json good = RunSave::Capture(*board(), 1);
  std::string why;
  ASSERT_TRUE(RunSave::Fits(good, *board(), &why)) << why;
  struct Case {
    const char* name;
    std::function<void(json&)> spoil;
    const char* why;
  } cases[] = {
      {"a card on show that does not exist", [](json& j) { j["upgrades"]["panel"]["offered"][1] = 16; }, "offer"},
      {"a statistics kind twice",
       [](json& j) { j["upgrades"]["stats"].push_back(j["upgrades"]["stats"][0]); }, "statistics kind"},
      {"poison that never runs out",
       [](json& j) {
         for (auto& r : j["rows"])
           for (auto& s : r["slots"])
             if (s["piece"].contains("poison") && !s["piece"]["poison"].is_null()) s["piece"]["poison"]["flagTime"] = 0;
       },
       "poison interval"},
      {"a ball of no known kind", [](json& j) { j["balls"][0]["kind"] = "plasma"; }, "ball kind"},
      {"a dead boss", [](json& j) { j["boss"]["health"] = 0; }, "boss health"},
      {"tools counted below zero", [](json& j) { j["tools"]["ZDCount"] = -1; }, "ZDCount"},
      {"no upgrades on a mode-1 board", [](json& j) { j["upgrades"] = nullptr; }, "upgrades"},
      {"a once-per-match flag missing", [](json& j) { j["once"].erase("revive"); }, "revive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json bad = good;
    c.spoil(bad);
    EXPECT_FALSE(RunSave::Fits(bad, *board(), &why));
    EXPECT_THAT(why, testing::HasSubstr(c.why));
  }
}

TEST_F(SaveTest, ReviveAndTheBallRewardStayFreeAcrossAContinueUntilUsed) {
  LoadBoard(scenes::kBoardSceneMode1);
  WaitAllHome();
  const json save = RunSave::Capture(*board(), 1);
  ASSERT_EQ(save["once"], json({{"ballReward", false}, {"rareDraw", false}, {"revive", false}}));
  ContinueOnAFreshBoard(save);
  ASSERT_TRUE(StepUntil([] { return match::RewardVideoReady(); }, 3));
  // Lost, then revived: the revive was still there.
  ClearBoard();
  PlaceEnemy(1, 3, 5);
  board()->flag = true;
  Step(1);
  ASSERT_EQ(qe::Time::timeScale, 0);
  ASSERT_TRUE(board()->fuhuoBtn->activeSelf());
  EXPECT_FALSE(RunSave::Exists(1)) << "a lost run could be continued";
  board()->GameFuhuo();
  EXPECT_FALSE(board()->failedAni->GetBool("pause"));
  std::string why;
  platform::DesktopAds::CloseVideo(&why);
  // The revived run is saved again once it rests, with its revive used.
  ASSERT_TRUE(StepUntil([] { return RunSave::Exists(1); }, 5));
  auto after = RunSave::Read(1);
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE((*after)["once"]["revive"].get<bool>());
  EXPECT_FALSE((*after)["once"]["ballReward"].get<bool>());
}

// A save queued at a turn boundary is written off the frame; whatever comes after it in the
// game sees it as if it had been written at once: a read finds the newest, a removal (the run
// lost) is not undone by a save still on its way, and a save that cannot be written says so.
class QueuedSaveTest : public test::EngineTest {};

TEST_F(QueuedSaveTest, ReadsRemovalsAndFailuresComeAfterTheQueuedWrites) {
  auto queue = [](int turn) {
    std::string text = json{{"version", RunSave::kVersion}, {"mode", 0}, {"lvlCount", turn}}.dump();
    RunSave::WriteLater(0, RunSave::File(0).string(), text, turn);
  };
  for (int turn = 1; turn <= 20; ++turn) queue(turn);
  auto read = RunSave::Read(0);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ((*read)["lvlCount"], 20) << "a read came before the queued saves landed";

  queue(21);
  RunSave::Remove(0);
  ASSERT_TRUE(RunSave::Flush());
  EXPECT_FALSE(std::filesystem::exists(RunSave::File(0))) << "a save still queued brought a lost run back";
  EXPECT_FALSE(std::filesystem::exists(RunSave::File(0).string() + ".tmp"));

  // A data folder that went away: the failure is logged once, and the queue goes on.
  test::LogCapture log;
  const auto gone = dataDir_.path() / "gone";
  qe::App::SetDataDir(gone);
  std::filesystem::remove_all(gone);
  queue(22);
  EXPECT_FALSE(RunSave::Flush());
  EXPECT_TRUE(log.Contains("cannot save the run")) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(RunSave::Flush()) << "one failure reported twice";
  qe::App::SetDataDir(dataDir_.path());
  queue(23);
  read = RunSave::Read(0);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ((*read)["lvlCount"], 23);
}

}  // namespace
