// The tip bubble, the rotating gameplay hint, the hint list and the statistics panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Animator.h"
#include "engine/App.h"
#include "engine/Audio.h"
#include "engine/Controls.h"
#include "engine/Coroutine.h"
#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Random.h"
#include "engine/Text.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/World.h"
#include "support/TestSupport.h"
#include "ui/AudioManager.h"
#include "ui/DataPanel.h"
#include "ui/LittleTip.h"
#include "ui/LittleTipPanel.h"
#include "ui/tipManager.h"

namespace {

using qe::GameObject;

// A sixteenth is exact in binary, so frame counts turn into real time without drift: 8 frames are
// 0.5 s and 48 are 3 s. At the time scale of 1.2 one such frame moves game time by 0.075 s.
constexpr float kDt = 1.0f / 16;

class TipsTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    qe::Time::timeScale = 1.2f;
    // The language hook is static and would carry over from one test to the next.
    LittleTip::currentLanguage = nullptr;
  }
  void TearDown() override {
    // Dropped before the last frames run: a test's hook may refer to a local variable that no
    // longer exists.
    LittleTip::currentLanguage = nullptr;
    // A hint's cycle is a task nobody owns: let it see its label gone and end, rather than
    // leave its frame behind when the scheduler is reset.
    qe::World::Get().Clear();
    // A test may end with the game held, and a wait in game time would then never finish. Twenty
    // frames of 0.1 s give two game seconds, longer than the cycle's one-second wait.
    qe::Time::timeScale = 1;
    Frames(20, 0.1f);
    EngineTest::TearDown();
  }
  // Needs a time scale above zero: with game time standing still the loop would not end.
  void RunToGameTime(double t) {
    while (qe::Time::time < t) Frames(1, kDt);
  }
  // Down and up each get a frame of their own, so every call is one whole press and leaves the key
  // released for the next.
  void PressTab() {
    qe::Input::NewFrame();
    qe::Input::KeyDown(qe::Key::Tab);
    qe::World::Get().Frame(kDt);
    qe::Input::NewFrame();
    qe::Input::KeyUp(qe::Key::Tab);
    qe::World::Get().Frame(kDt);
  }
  static std::string TextOf(GameObject* obj) { return obj->GetComponent<qe::Label>()->text(); }
  // A seed whose first draw of the hint index is `value`.
  static uint64_t SeedDrawing(int value) {
    // Trying a seed uses up its first draw, so callers must pass the returned seed to InitState
    // again to have that draw repeated.
    for (uint64_t seed = 1; seed < 100000; ++seed) {
      qe::Random::InitState(seed);
      if (qe::Random::Range(0, 14) == value) return seed;
    }
    // A fatal assertion cannot be used in a function that returns a value; the failure is recorded
    // and the 1 only lets the test run on.
    ADD_FAILURE() << "no seed draws " << value;
    return 1;
  }
};

// The bubble -------------------------------------------------------------------------------------

class TipBubbleTest : public TipsTest {
 protected:
  void SetUp() override {
    TipsTest::SetUp();
    // The final 0 keeps a driver already set in the environment. It has to be set before
    // Audio::Init.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    saved_ = qe::App::AssetsDir();
    qe::App::SetAssetsDir(QUILLO_DEFAULT_ASSET_DIR);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with canvas_ still
    // null; TearDown runs all the same.
    ASSERT_TRUE(qe::Audio::Init()) << "the tests need the dummy sound device (SDL_AUDIODRIVER=dummy)";
    canvas_ = GameObject::Create("canvas");
    canvas_->AddComponent<qe::Canvas>();
    AudioManager::Instance()->Init();
  }
  void TearDown() override {
    // The base goes first: it clears the world and runs its last frames while sound is still open.
    TipsTest::TearDown();
    qe::Audio::Shutdown();
    qe::App::SetAssetsDir(saved_);
  }
  GameObject* canvas_ = nullptr;
  std::filesystem::path saved_;
};

TEST_F(TipBubbleTest, ATipShowsItsTextPopsUpWithItsSoundAndGoesAway) {
  GameObject* bubble = MakeTipBubble(canvas_);
  Frames(1, kDt);
  auto* rt = bubble->GetComponent<qe::RectTransform>();
  // The resting place is read before any tip and compared exactly at the end, so the slide must
  // return to this very value.
  const qe::Vec2 rest = rt->anchoredPosition;

  // Tips come while the game is held too (an advert missing while a panel is open).
  qe::Time::timeScale = 0;
  tipManager::qaq->tip("广告还未加载完毕,请检查网络");
  ASSERT_EQ(bubble->GetChild(0)->GetComponent<qe::Label>()->text(), "广告还未加载完毕,请检查网络");
  Frames(8, kDt);  // half a second of real time
  EXPECT_TRUE(AudioManager::Instance()->IsPlaySoundEff("气泡提示音"));
  EXPECT_NE(rt->anchoredPosition.y, rest.y) << "the bubble is on screen";
  EXPECT_GT(bubble->localScale().x, 0.9f);

  // With the 8 frames above, 3.5 s have passed since the tip. The time scale is still 0, so the
  // bubble has to move and leave on real time.
  Frames(48, kDt);  // three seconds
  EXPECT_EQ(rt->anchoredPosition.y, rest.y) << "the bubble is away again";
}

TEST_F(TipBubbleTest, TheStaticReachesTheCurrentBubbleAndNothingCrashesWithoutOne) {
  test::LogCapture log;
  // With no bubble present the tip's text must end up in the log instead of being lost.
  tipManager::qaq->tip("before any bubble");
  EXPECT_TRUE(log.Contains("before any bubble"));

  GameObject* bubble = MakeTipBubble(canvas_);
  EXPECT_EQ(tipManager::qaq.get(), bubble->GetComponent<tipManager>());
  bubble->Destroy();
  Frames(1, kDt);
  EXPECT_EQ(tipManager::qaq.get(), nullptr);
  tipManager::qaq->tip("after the bubble");
  EXPECT_TRUE(log.Contains("after the bubble"));
}

// The rotating hint --------------------------------------------------------------------------------

TEST_F(TipsTest, TheHintsAreWrittenWithTheirSpacesAndHearts) {
  ASSERT_EQ(LittleTip::littleTips.size(), 14u);
  ASSERT_EQ(LittleTip::littleTipsEng.size(), 14u);
  // Positions of the English hints that end in a space. Comparing the whole list catches a space
  // that was added as well as one that was trimmed.
  const std::vector<size_t> endInSpace = {1, 2, 4, 6, 7, 8, 9, 12};
  std::vector<size_t> found;
  for (size_t i = 0; i < 14; ++i)
    if (LittleTip::littleTipsEng[i].back() == ' ') found.push_back(i);
  EXPECT_EQ(found, endInSpace);
  const std::string heart = "\u2764\uFE0F";
  for (auto hints : {LittleTip::littleTips, LittleTip::littleTipsEng}) {
    std::string last(hints[13]);
    EXPECT_EQ(last.find("<color=red>" + heart + "</color>"), 0u);
    // The search from the end must land somewhere other than the start, which proves a second
    // heart. A result of "not found" would pass here too, but the line above rules it out.
    EXPECT_NE(last.rfind("<color=red>" + heart + "</color>"), 0u);
  }
  EXPECT_EQ(LittleTip::littleTips[0], "你知道吗?激光可以消除两行的砖块");
}

TEST_F(TipsTest, ThePickNeverRepeatsTheLastHint) {
  struct Case {
    int drawn, last, shown;
  };
  // A draw equal to the last hint moves on by one and wraps at the end: 6 after 6 gives 7, 13
  // after 13 gives 0. Other draws stand, as 6 after 2 does.
  for (Case c : {Case{0, 0, 1}, Case{13, 13, 0}, Case{6, 6, 7}, Case{6, 2, 6}, Case{0, 13, 0}, Case{13, 0, 13}})
    EXPECT_EQ(LittleTip::NextTip(c.drawn, c.last), c.shown) << c.drawn << " after " << c.last;
}

TEST_F(TipsTest, ANewHintWhoseFirstDrawIsZeroShowsHintOne) {
  // Seeded before the hint is made, so that its very first pick gets the 0. That counts as a
  // repeat even though nothing has been shown yet, hence hint 1.
  qe::Random::InitState(SeedDrawing(0));
  GameObject* tip = MakeLittleTip(nullptr);
  Frames(1, kDt);
  EXPECT_EQ(tip->GetComponent<LittleTip>()->r, 1);
  EXPECT_EQ(TextOf(tip), "<color=yellow>Tip:</color>" + std::string(LittleTip::littleTips[1]));
  EXPECT_EQ(LittleTip::Instance, tip->GetComponent<LittleTip>());
}

TEST_F(TipsTest, ARepeatOfTheLastHintAtThirteenShowsHintZeroInEnglish) {
  LittleTip::currentLanguage = [] { return 2; };
  GameObject* tip = MakeLittleTip(nullptr);
  Frames(1, kDt);
  auto* lt = tip->GetComponent<LittleTip>();
  // This and the seed come after the first frame, so that frame's own pick neither replaces the 13
  // nor uses up the draw.
  lt->r = 13;
  qe::Random::InitState(SeedDrawing(13));
  lt->ChangeRandomLittleTip();
  EXPECT_EQ(lt->r, 0);
  EXPECT_EQ(TextOf(tip), "<color=yellow>Tip:</color>" + std::string(LittleTip::littleTipsEng[0]));
}

TEST_F(TipsTest, TheHintChangesEveryElevenSecondsOfGameTimeAndStandsStillWhilePaused) {
  // The game's own frame rate: each one-second wait ends within a frame of its time.
  const float dt = 1.0f / 120;
  GameObject* tip = MakeLittleTip(nullptr);
  Frames(1, dt);
  auto* lt = tip->GetComponent<LittleTip>();
  double changedAt = qe::Time::time;
  std::string shown = TextOf(tip);
  ASSERT_FALSE(shown.empty());
  // Runs frames until the hint changes; the game time it took.
  auto nextChange = [&] {
    // Measured from the previous change, not from this call, so the six seconds run before the
    // pause count towards the first eleven. The limit of 30 ends the loop if no change comes, and
    // the upper bound below then fails.
    const double from = changedAt;
    while (TextOf(tip) == shown && qe::Time::time < from + 30) Frames(1, dt);
    shown = TextOf(tip);
    changedAt = qe::Time::time;
    return changedAt - from;
  };

  while (qe::Time::time < changedAt + 6) Frames(1, dt);
  // Held: a minute of frames, no game time, no countdown.
  qe::Time::timeScale = 0;
  // Taken in the middle of a countdown, so a pause that reset it would show as well as one that
  // let it run.
  const int held = lt->delayTime;
  Frames(7200, dt);
  EXPECT_EQ(lt->delayTime, held);
  EXPECT_EQ(TextOf(tip), shown);
  qe::Time::timeScale = 1.2f;

  for (int i = 0; i < 2; ++i) {
    double took = nextChange();
    EXPECT_GE(took, 11.0 - 0.02) << "change " << i;
    // A frame is 0.01 s of game time here (1.2 / 120). Eleven one-second waits that each end up to
    // a frame late add at most 0.11 s, which fits within 0.15.
    EXPECT_LE(took, 11.0 + 0.15) << "change " << i;
  }
}

TEST_F(TipsTest, AnotherLanguageKeepsTheTextWhileTheCycleRuns) {
  LittleTip::currentLanguage = [] { return 1; };
  GameObject* tip = MakeLittleTip(nullptr);
  // Written before the first frame, so the first pick would already overwrite it if this language
  // had hints to show.
  tip->GetComponent<qe::Label>()->SetText("as written in the scene");
  Frames(1, kDt);
  auto* lt = tip->GetComponent<LittleTip>();
  const int picked = lt->r;
  RunToGameTime(qe::Time::time + 11.5);
  // Only one change fits into 11.5 s, and a pick never repeats the one before, so an equal value
  // means that no change came.
  EXPECT_NE(lt->r, picked) << "the cycle stopped";
  EXPECT_EQ(TextOf(tip), "as written in the scene");
}

TEST_F(TipsTest, TheCycleEndsQuietlyWhenTheLabelGoesWithItsScene) {
  GameObject* tip = MakeLittleTip(nullptr);
  Frames(1, kDt);
  // Shows that the cycle really is waiting, without which the zero further down would prove
  // nothing.
  ASSERT_GT(qe::Scheduler::PendingCount(), 0u);
  test::LogCapture log;
  tip->Destroy();
  Frames(1, kDt);
  EXPECT_EQ(LittleTip::Instance, nullptr);
  // Two seconds outlast the one-second wait, so the cycle wakes once, finds its label gone and
  // ends.
  RunToGameTime(qe::Time::time + 2);
  EXPECT_EQ(qe::Scheduler::PendingCount(), 0u) << "the cycle still waits";
  EXPECT_EQ(log.Count(qe::LogLevel::Error), 0u);
}

// The hint list --------------------------------------------------------------------------------------

class HintListTest : public TipsTest {
 protected:
  void SetUp() override {
    TipsTest::SetUp();
    // The registration survives World::Clear: the language test below clears the world and fills a
    // new panel without repeating it.
    RegisterLittleTipItemTemplate();
    panel_ = MakeLittleTipPanel(nullptr)->GetComponent<LittleTipPanel>();
    Frames(1, kDt);
  }
  std::vector<std::string> Items() const {
    std::vector<std::string> out;
    GameObject* c = panel_->content.get();
    for (size_t i = 0; i < c->childCount(); ++i)
      out.push_back(c->GetChild(i)->GetComponentInChildren<qe::Label>(true)->text());
    return out;
  }
  static std::string Numbered(size_t i, std::string_view hint) {
    // Players count from one: index 0 is written as "<color=yellow>1</color>:" and then the hint.
    return "<color=yellow>" + std::to_string(i + 1) + "</color>:" + std::string(hint);
  }
  LittleTipPanel* panel_ = nullptr;
};

TEST_F(HintListTest, OpeningTwiceBuildsTheNumberedListOnce) {
  panel_->Open();
  EXPECT_TRUE(panel_->ani->GetBool("pause"));
  panel_->close();
  EXPECT_FALSE(panel_->ani->GetBool("pause"));
  panel_->Open();
  std::vector<std::string> expected;
  for (size_t i = 0; i < 14; ++i) expected.push_back(Numbered(i, LittleTip::littleTips[i]));
  // A second build on reopening would leave 28 items instead of 14.
  EXPECT_EQ(Items(), expected);
  EXPECT_EQ(Items().front(), "<color=yellow>1</color>:" + std::string(LittleTip::littleTips[0]));
}

TEST_F(HintListTest, TheListTakesTheLanguageOfItsFirstOpening) {
  struct Case {
    int lang;
    const std::array<std::string_view, 14>* hints;
  };
  // Language 1 gets the Chinese list here, whereas the rotating hint leaves its label untouched
  // for it.
  for (Case c : {Case{2, &LittleTip::littleTipsEng}, Case{1, &LittleTip::littleTips}}) {
    SCOPED_TRACE(c.lang);
    qe::World::Get().Clear();
    // Each case needs a new panel, since a list is built only once; the clearing has also
    // destroyed the one panel_ pointed to.
    panel_ = MakeLittleTipPanel(nullptr)->GetComponent<LittleTipPanel>();
    int lang = c.lang;
    // Captured by reference, so the assignment after the first opening changes what the hook
    // reports.
    LittleTip::currentLanguage = [&lang] { return lang; };
    panel_->Open();
    lang = c.lang == 2 ? 0 : 2;  // a later change is not followed
    panel_->close();
    panel_->Open();
    ASSERT_EQ(Items().size(), 14u);
    // One item is enough to tell the two languages apart; the last one also shows that the
    // numbering reaches 14.
    EXPECT_EQ(Items()[13], Numbered(13, (*c.hints)[13]));
  }
}

TEST_F(HintListTest, ItDoesNotOpenWhileTheGameIsHeld) {
  qe::Time::timeScale = 0;
  panel_->Open();
  EXPECT_FALSE(panel_->ani->GetBool("pause"));
  EXPECT_FALSE(panel_->showFlag);
  // A refused opening must build nothing, or it would already have settled the list's language.
  EXPECT_EQ(panel_->content->childCount(), 0u);
}

// The statistics panel -------------------------------------------------------------------------------

TEST_F(TipsTest, TabOpensAndClosesTheStatisticsPanelAndAimingWaitsMeanwhile) {
  GameObject* obj = MakeDataPanel(nullptr);
  auto* panel = obj->GetComponent<DataPanel>();
  ASSERT_TRUE(panel->content);
  EXPECT_NE(panel->content->GetComponent<qe::VerticalLayoutGroup>(), nullptr);
  Frames(1, kDt);

  // The steps share one panel, so each starts from what the one before left: the third press
  // closes, while held, what the second opened.
  struct Step {
    float timeScale;
    bool shownAfter;
  };
  // Held: Tab does not open. In play: it opens. Held again: Tab still closes.
  for (Step s : {Step{0, false}, Step{1.2f, true}, Step{0, false}, Step{1.2f, true}, Step{1.2f, false}}) {
    qe::Time::timeScale = s.timeScale;
    PressTab();
    EXPECT_EQ(panel->shown(), s.shownAfter) << "time scale " << s.timeScale;
    EXPECT_EQ(panel->ani->GetBool("pause"), s.shownAfter);
    // The panel, its animator and the static query that aiming relies on must agree after every
    // press.
    EXPECT_EQ(DataPanel::isOpen(), s.shownAfter);
  }
}

TEST_F(TipsTest, AStatisticsPanelThatGoesAwayNoLongerBlocksAiming) {
  GameObject* obj = MakeDataPanel(nullptr);
  Frames(1, kDt);
  obj->GetComponent<DataPanel>()->Open();
  ASSERT_TRUE(DataPanel::isOpen());
  // The static answer outlives any panel, so it has to be withdrawn on deactivation as well as on
  // destruction, or aiming would stay blocked.
  obj->SetActive(false);
  EXPECT_FALSE(DataPanel::isOpen());
  obj->SetActive(true);
  // Opened again so that Destroy, too, is tried on an open panel.
  obj->GetComponent<DataPanel>()->Open();
  obj->Destroy();
  Frames(1, kDt);
  EXPECT_FALSE(DataPanel::isOpen());
}

}  // namespace
