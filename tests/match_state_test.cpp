// The match state on the real board: the coin per 1000 points, the reward buttons, the score
// pulse and the banner poll.
#include "board_fixture.h"
#include "engine/Animator.h"
#include "engine/Diagnostics.h"
#include "match/MatchServices.h"

namespace {

using boardtest::BoardTest;

// Runs the match state on a loaded board by writing the stored score "fenshu" and "coinCount"
// directly, stepping frames, and reading back keys, labels and the state's own fields. SetUp loads
// the board; a test that needs an ad format without fill switches the fill off and loads the board
// again. The reward tests follow one path: wait for a ready video, call addCoin or addBall, then
// close the video and check what changed.
class StateTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    LoadBoard();
  }
  // "ball" picks the ball label and other names pick the coin label. A null label reads as "", so
  // the text comparison fails instead of the test crashing.
  static std::string LabelOf(const char* which) {
    qe::Label* l = std::string(which) == "ball" ? state()->ball : state()->coin;
    return l ? l->text() : "";
  }
  void WaitVideo() { ASSERT_TRUE(StepUntil([] { return match::RewardVideoReady(); }, 3)); }
};

TEST_F(StateTest, EveryThousandPointsPayOneCoinAtMostOneAFrame) {
  EXPECT_EQ(Key("ballCount"), 3);
  EXPECT_EQ(LabelOf("ball"), "3");
  qe::PlayerPrefs::SetInt("coinCount", 10);
  qe::PlayerPrefs::SetInt("fenshu", 2999);
  // 2999 holds two full thousands, so 10 coins become 12. Five frames are more than the two
  // payments need, which shows that paying stops.
  Step(5);
  EXPECT_EQ(Key("coinCount"), 12);
  EXPECT_EQ(state()->getACoin, 2);
  // Two thousands are paid already, so landing exactly on 3000 pays the third: the boundary is
  // inclusive.
  qe::PlayerPrefs::SetInt("fenshu", 3000);
  Step(1);
  EXPECT_EQ(Key("coinCount"), 13);
  EXPECT_EQ(LabelOf("coin"), "13");
  // A jump to 5000 pays one coin a frame.
  qe::PlayerPrefs::SetInt("fenshu", 5000);
  Step(1);
  EXPECT_EQ(Key("coinCount"), 14);
  Step(1);
  EXPECT_EQ(Key("coinCount"), 15);
  Step(5);
  EXPECT_EQ(Key("coinCount"), 15);
}

TEST_F(StateTest, ANewMatchStartsTheScoreAtZeroAndKeepsTheCoins) {
  qe::PlayerPrefs::SetInt("fenshu", 777);
  qe::PlayerPrefs::SetInt("coinCount", 40);
  qe::World::Get().LoadScene(scenes::kBoardScene);  // nothing has started the match yet
  Step(30);
  EXPECT_EQ(Key("fenshu"), 0);
  EXPECT_EQ(Key("coinCount"), 40);
  EXPECT_EQ(state()->getACoin, 0);
  EXPECT_EQ(state()->levelState, LevelState::pause);
}

TEST_F(StateTest, TheCoinRewardWithoutAVideoSaysSoAndPaysNothing) {
  platform::DesktopAds::SetFill(platform::AdFormat::Rewarded, false);
  LoadBoard();
  Step(60);
  qe::PlayerPrefs::SetInt("coinCount", 5);
  state()->addCoin();
  Step(2);
  EXPECT_EQ(TipText(), "广告还未加载完毕,请检查网络");
  EXPECT_EQ(Key("coinCount"), 5);
  EXPECT_FALSE(state()->addCoinFlag);
}

TEST_F(StateTest, TheCoinRewardPaysAtOnceAndBurstsCoinsWhenTheVideoCloses) {
  WaitVideo();
  qe::PlayerPrefs::SetInt("coinCount", 5);
  // The request count may not start at zero, so the test compares against its value before the
  // reward.
  int sounds = match::SoundRequests("获取金币后提示音");
  state()->addCoin();
  EXPECT_EQ(Key("coinCount"), 1005) << "paid before the video has played";
  EXPECT_TRUE(state()->addCoinFlag);
  // The coins are already stored, but game time stands still and the burst waits until the video
  // closes.
  Step(2);
  EXPECT_EQ(qe::Time::timeScale, 0);
  EXPECT_FALSE(state()->coinBurst->playing());
  std::string why;
  ASSERT_TRUE(platform::DesktopAds::CloseVideo(&why)) << why;
  Step(1);
  EXPECT_FALSE(state()->addCoinFlag);
  EXPECT_TRUE(state()->coinBurst->playing());
  EXPECT_EQ(match::SoundRequests("获取金币后提示音"), sounds + 1);
  EXPECT_EQ(qe::Time::timeScale, 1.2f);
  // The next video is asked for 2 s of game time later.
  EXPECT_TRUE(StepUntil([] { return match::RewardVideoReady(); }, 4));
}

TEST_F(StateTest, TheBallRewardWithoutAVideoShowsTheLocalBanner) {
  platform::DesktopAds::SetFill(platform::AdFormat::Rewarded, false);
  LoadBoard();
  Step(60);
  test::LogCapture log;
  size_t count = balls().size();
  state()->addBall();
  EXPECT_EQ(state()->tipText->text(), "广告还未加载完毕,请检查网络");
  EXPECT_TRUE(log.Contains("广告还未加载完毕,请检查网络"));
  Step(1);
  EXPECT_EQ(balls().size(), count);
}

TEST_F(StateTest, TheBallRewardAddsFiveBallsOnceAMatch) {
  WaitVideo();
  state()->addBall();
  auto all = balls();
  // Three starting balls plus five. The new ones sit at the end of the list, hence the loop from
  // index 3.
  ASSERT_EQ(all.size(), 8u);
  qe::Vec2 at = state()->addBallPos->position();
  for (size_t i = 3; i < all.size(); ++i) EXPECT_NEAR((all[i]->gameObject()->position() - at).Length(), 0, 1e-3);
  EXPECT_FALSE(state()->gameObject()->Find("看视频")->activeSelf());
  std::string why;
  ASSERT_TRUE(platform::DesktopAds::CloseVideo(&why)) << why;
  // The volley can be fired once the balls are home.
  ASSERT_TRUE(WaitAllHome());
  Fire({0, 5});
  EXPECT_EQ(Key("ballCount"), 8) << "they join the next volley";
}

TEST_F(StateTest, TheScorePulsesWhileItGrows) {
  qe::Animator* ani = qe::World::Get().FindObjectOfType<score_controller>()->score_ani;
  ASSERT_NE(ani, nullptr);
  Step(3);
  EXPECT_FALSE(ani->GetBool("big2"));
  qe::PlayerPrefs::SetInt("fenshu", 12);
  ASSERT_TRUE(StepUntil([&] { return ani->GetBool("big2"); }, 0.05));
  EXPECT_EQ(ani->CurrentClip(), "big");
  EXPECT_TRUE(StepUntil([&] { return !ani->GetBool("big2"); }, 0.05)) << "the next look finds no growth";
}

TEST_F(StateTest, TheBannerIsLookedForEveryTenSecondsOfGameTimeUntilItShows) {
  platform::DesktopAds::SetFill(platform::AdFormat::Banner, false);
  LoadBoard();
  auto shown = [] { return qe::Diagnostics::Dump()["ads"]["bannerShown"] == true; };
  // The condition is never true, so this runs out the full 20 seconds, long enough for a look that
  // finds no banner.
  StepUntil([] { return false; }, 20);
  EXPECT_FALSE(shown());
  // A banner that loads late is shown at the next look.
  platform::DesktopAds::SetFill(platform::AdFormat::Banner, true);
  match::LoadBanner();
  // 11 seconds is longer than one ten-second interval, so a look must fall inside it.
  ASSERT_TRUE(StepUntil(shown, 11));
}

}  // namespace
