// Verified runs, the game's side: the install key, the recording that goes with every
// leaderboard submit, the state of the player's own run on the panel, today's board on the start
// screen and a day's run going up at its end; through the real start screen and board, against a
// stand-in of the back end on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "board_fixture.h"
#include "engine/Animator.h"
#include "engine/App.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/Http.h"
#include "match/DailySeed.h"
#include "match/RunSave.h"
#include "online/Global.h"
#include "online/VerifiedRuns.h"
#include "online/VerifiedUi.h"
#include "online/WriteAndReadData.h"
#include "online/paiHangBangPanel.h"
#include "verified_fake.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace online;

// find_first_not_of returns npos when no character lies outside the set, so a single uppercase
// letter or a space fails the key. 64 hex digits are 32 bytes.
bool IsHexKey(const std::string& k) {
  return k.size() == 64 && k.find_first_not_of("0123456789abcdef") == std::string::npos;
}

/// A recording as the game writes it, ending on score (the stand-in only reads the last frame).
std::string Recording(int score, const std::string& day = "", int mode = 0) {
  std::string text = "quillo-replay 1\nversion test\nseed 5\nmode " + std::to_string(mode) + "\n";
  // The day belongs in the header, above the begin line. ReplayDay does not take a daily line that
  // comes after begin, as the packing test checks.
  if (!day.empty()) text += "daily " + day + "\n";
  return text + "begin\nf 0.0083333333 0 0 0\nf = " + std::to_string(score) + " 1 2\nend 00ff\n";
}

// Runs the board fixture against a back end of its own. Much of the online state is static and
// outlives a test, so SetUp and TearDown both clear it. Each test gets a new Fake, so the request
// counts start from zero.
class VerifiedTest : public boardtest::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // Made before the settings are overridden, because its url becomes the base URL of the game's
    // calls.
    fake_ = std::make_unique<verifiedfake::Fake>();
    qe::Settings::Override("online.baseUrl", fake_->url());
    // Quick retries and polls: the tests wait on them in real time.
    qe::Settings::Override("online.verifyRetrySeconds", "0.02");
    qe::Settings::Override("online.verifyPollSeconds", "0.02");
    qe::Settings::Override("online.dailySubmitDelaySeconds", "0");
    Global::Reset();
    // Drops the key held in memory, so that the first InstallKey call of the test goes to the file
    // and does not return the key of an earlier test.
    ForgetInstallKey();
    tipManager::qaq = nullptr;
    VerifiedRuns::lastSubmit = "none";
    VerifiedRuns::submitsSent = 0;
  }
  void TearDown() override {
    BoardTest::TearDown();
    // The client side is shut down while the fake still exists, so no request is left talking to a
    // server that has gone.
    qe::Http::Shutdown();
    fake_.reset();
    ForgetInstallKey();
    Global::Reset();
  }
  void LoadStart() {
    qe::World::Get().LoadScene(scenes::kStartScene);
    Step(2);
    Settle();
  }
  static void WriteRecording(int mode, const std::string& text) { test::WriteFile(match::RunSave::ReplayFile(mode), text); }
  static json Verified() { return qe::Diagnostics::Dump()["verified"]; }
  // Gives an empty string for a missing object, one without a Label and one that is inactive or
  // below an inactive parent. An expected "" therefore means that the player sees no text there.
  static std::string Shown(const char* path) {
    qe::GameObject* o = qe::World::Get().Find(path);
    auto* l = o ? o->GetComponent<qe::Label>() : nullptr;
    return l && o->activeInHierarchy() ? l->text() : std::string();
  }
  // Counts from the start of the test, so a second check in the same test has to expect the total
  // or compare with an earlier count.
  size_t Sent(std::string_view path) { return fake_->Bodies(path).size(); }

  std::unique_ptr<verifiedfake::Fake> fake_;
};

TEST_F(VerifiedTest, TheInstallKeyIsMadeOnceKeptEncryptedAndRemadeWhenDamaged) {
  test::LogCapture log;
  const std::string key = InstallKey();
  ASSERT_TRUE(IsHexKey(key)) << "64 lowercase hex characters";
  const fs::path file = WriteAndReadData::FullPath(kInstallKeyFile);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(test::ReadFile(file).find(key), std::string::npos) << "kept in the clear";
  ForgetInstallKey();
  EXPECT_EQ(InstallKey(), key) << "a new start reads the same key back";
  EXPECT_NE(NewInstallKey(), NewInstallKey());

  test::WriteFile(file, "not a key at all");
  // Without this the key in memory would be returned and the damaged file would not be read at
  // all.
  ForgetInstallKey();
  const std::string fresh = InstallKey();
  EXPECT_TRUE(IsHexKey(fresh));
  EXPECT_NE(fresh, key);
  EXPECT_TRUE(fs::exists(file.string() + ".damaged")) << "the damaged file is kept aside";
  EXPECT_TRUE(log.Contains("install key file is damaged"));
  ForgetInstallKey();
  EXPECT_EQ(InstallKey(), fresh);
  // Both keys are searched for in each line, so the report about the damaged file may not quote
  // the old or the new one.
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(key), std::string::npos) << line;
    EXPECT_EQ(line.find(fresh), std::string::npos) << line;
  }
}

TEST_F(VerifiedTest, RecordingsPackIntoZlibAndBadStreamsInflateToNothing) {
  const std::string big(1 << 20, 'f');
  for (const std::string& text : {std::string(), std::string("quillo-replay 1\n"), big}) {
    const std::string z = Deflate(text);
    ASSERT_GE(z.size(), 2u);
    // The low four bits of the first byte name the compression method, and 8 is deflate.
    EXPECT_EQ(static_cast<unsigned char>(z[0]) & 0x0f, 8) << "a zlib stream (RFC 1950, deflate)";
    // The limit equals the text's length here and is enough; one byte less is refused in the table
    // below.
    EXPECT_EQ(Inflate(z, text.size()), text);
  }
  const std::string z = Deflate(big);
  EXPECT_LT(z.size(), big.size() / 100);
  // z is the packed form of 1048576 letters. The first case lowers the limit to 1048575, so a
  // sound stream is refused for its size alone; the others have the full limit and fail because of
  // the stream itself.
  struct Case {
    const char* name;
    std::string stream;
    size_t limit;
  } cases[] = {
      {"past the cap", z, big.size() - 1},
      {"truncated", z.substr(0, z.size() / 2), big.size()},
      {"not zlib", "plain text, not a stream", big.size()},
      {"empty", "", big.size()},
  };
  for (const Case& c : cases) EXPECT_FALSE(Inflate(c.stream, c.limit)) << c.name;

  EXPECT_FALSE(PackReplay(match::RunSave::ReplayFile(0))) << "no recording";
  WriteRecording(0, Recording(12, "2026-12-25"));
  auto packed = PackReplay(match::RunSave::ReplayFile(0));
  ASSERT_TRUE(packed);
  EXPECT_EQ(Inflate(*Aes128::Base64Decode(*packed), 1 << 20), Recording(12, "2026-12-25"));
  EXPECT_EQ(ReplayDay(match::RunSave::ReplayFile(0)), "2026-12-25");
  // Three recordings that give no day: one without a daily line, one with a date that does not
  // exist, and one whose daily line stands after begin.
  for (const std::string& text : {Recording(12), Recording(12, "2026-02-30"),
                                  std::string("quillo-replay 1\nbegin\ndaily 2026-12-25\n")}) {
    WriteRecording(1, text);
    EXPECT_EQ(ReplayDay(match::RunSave::ReplayFile(1)), "") << text;
  }
}

TEST_F(VerifiedTest, EveryUploadSendsItsRunAndThePanelFollowsTheStateUntilTheServerDecides) {
  LoadStart();
  paiHangBangPanel* p = paiHangBangPanel::Instance.get();
  ASSERT_NE(p, nullptr);
  qe::PlayerPrefs::SetString("name", "青羽");
  qe::PlayerPrefs::SetInt("fenshu", 900);
  WriteRecording(0, Recording(900));
  // Two polls are answered with pending and the third with the result, which is why at least 3
  // polls are expected below.
  fake_->pendingPolls = 2;
  Tap("canvas/Leaderboard");  // opening runs the automatic check, which uploads
  EXPECT_EQ(Shown("canvas/paiHangBangPanel/RunState/Label"), "待验证");
  ASSERT_TRUE(Until([] { return RunStateLine::Instance->state == "verified"; })) << Verified().dump();
  EXPECT_EQ(Shown("canvas/paiHangBangPanel/RunState/Label"), "已验证");
  EXPECT_GE(RunStateLine::Instance->polls, 3) << "asked until it left pending";
  Settle();

  // The leaderboard's own submit keeps its form; our call goes beside it with the recording.
  auto submits = fake_->Bodies(kSubmitRankingPath);
  ASSERT_EQ(submits.size(), 1u);
  EXPECT_EQ(submits[0].dump(), "{\"customType\":2,\"info\":\"青羽\",\"outsideId\":\"" + p->randomId +
                                   "\",\"rankingValue\":\"900\"}");
  auto runs = fake_->Bodies(kRunSubmitPath);
  ASSERT_EQ(runs.size(), 1u);
  const auto& run = runs[0];
  std::vector<std::string> names;
  // The names are compared in the order in which they were sent. Bodies must therefore keep that
  // order: copied into a plain json object, the members would be sorted by name and this check
  // would fail.
  for (auto& [k, v] : run.items()) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"customType", "outsideId", "info", "rankingValue", "installKey", "mode",
                                             "daily", "replay"}));
  EXPECT_EQ(run["outsideId"], p->randomId);
  EXPECT_EQ(run["rankingValue"], "900");
  EXPECT_EQ(run["installKey"], InstallKey());
  EXPECT_EQ(run["mode"], 0);
  EXPECT_EQ(run["daily"], "");
  EXPECT_EQ(Inflate(*Aes128::Base64Decode(run["replay"].get<std::string>()), 1 << 20), Recording(900));
  // Listed once verified: the next opening shows it (and uploads nothing more).
  Tap("canvas/paiHangBangPanel/Close");
  Tap("canvas/Leaderboard");
  Settle();
  EXPECT_EQ(Shown("canvas/paiHangBangPanel/List/Content/1/分数"), "900");
  EXPECT_EQ(Sent(kRunSubmitPath), 1u);

  // An edited score with a run that ends elsewhere: refused, and the panel says why.
  qe::PlayerPrefs::SetInt("fenshu", 950);
  // The claim is 950 and the recording ends on 920, so the run cannot back the score and the fake
  // refuses it.
  WriteRecording(0, Recording(920));
  Tap("canvas/paiHangBangPanel/Close");
  Tap("canvas/Leaderboard");
  ASSERT_TRUE(Until([] { return RunStateLine::Instance->state == "refused"; }));
  EXPECT_EQ(Shown("canvas/paiHangBangPanel/RunState/Label"), "未通过");
  EXPECT_EQ(TipText(), "回放的结果与上传的分数不符");
  EXPECT_EQ(fake_->Bodies(kRunSubmitPath).back()["rankingValue"], "950");

  // A name change confirms itself with the same key.
  p->name->SetText("白羽");
  Tap("canvas/paiHangBangPanel/setName");
  Settle();
  auto renames = fake_->Bodies(kRunRenamePath);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].dump(), "{\"customType\":2,\"outsideId\":\"" + p->randomId + "\",\"installKey\":\"" +
                                   InstallKey() + "\",\"info\":\"白羽\"}");
}

TEST_F(VerifiedTest, WithoutARecordingTheScoreStillGoesUpAndNothingElseIsSent) {
  LoadStart();
  qe::PlayerPrefs::SetString("name", "青羽");
  qe::PlayerPrefs::SetInt("fenshu", 300);
  Tap("canvas/Leaderboard");
  Settle();
  EXPECT_EQ(Sent(kSubmitRankingPath), 1u);
  EXPECT_EQ(Sent(kRunSubmitPath), 0u);
}

TEST_F(VerifiedTest, ABusyServerIsAskedAgainLaterAndOnlyAnUnknownBuildIsToldToThePlayer) {
  LoadStart();
  WriteRecording(0, Recording(40));
  // One first attempt and up to three retries: two busy answers make 3 sends, and ten make 4
  // before the outcome stays busy. A refusal is not retried. Code 422 shows its message to the
  // player, while 400 leaves the tip empty.
  struct Case {
    const char* name;
    int busy;
    bool httpStatus;
    int refuse;
    size_t sends;
    const char* outcome;
    const char* tip;
  } cases[] = {
      {"busy twice, then taken", 2, false, 0, 3, "accepted", ""},
      {"busy as an HTTP status", 1, true, 0, 2, "accepted", ""},
      {"busy beyond the retries", 10, false, 0, 4, "busy", ""},
      {"a build the server cannot verify", 0, false, 422, 1, "refused", "这个版本的成绩无法验证,请更新游戏"},
      {"a malformed replay is quiet", 0, false, 400, 1, "refused", ""},
  };
  qe::Settings::Override("online.verifyRetries", "3");
  int score = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Raises the score first, so the cases run with 41 to 45 and each sends a recording that
    // differs from the last; SubmitRun below uses the same value.
    WriteRecording(0, Recording(++score));
    fake_->busyAnswers = c.busy;
    fake_->busyAsHttpStatus = c.httpStatus;
    fake_->refuseCode = c.refuse;
    fake_->refuseMsg = c.tip;
    const size_t before = Sent(kRunSubmitPath);
    // Clears the tip of the case before, so that an empty text afterwards means nothing was shown.
    tipManager::qaq->tip("");
    std::optional<VerifyReply> reply;
    ASSERT_TRUE(VerifiedRuns::SubmitRun(2, 0, std::to_string(score), "n", "1234567890123456", "",
                                        [&reply](const VerifyReply& r) { reply = r; }));
    ASSERT_TRUE(Until([&] { return reply.has_value(); }));
    EXPECT_EQ(Sent(kRunSubmitPath) - before, c.sends);
    EXPECT_EQ(VerifiedRuns::lastSubmit, c.outcome);
    EXPECT_EQ(TipText(), c.tip);
    fake_->busyAnswers = 0;
  }
}

TEST_F(VerifiedTest, TodaysBoardShowsThePlayersPlaceAndTheTopOfEachMode) {
  const std::string today = match::TodayUtc();
  LoadStart();
  // Two players' day runs, straight through our call.
  int done = 0;
  // The lower score goes up first and is waited for before the second is sent. The player with 500
  // must then be pushed to second place by the 800, which the summary shows as #2.
  for (auto [id, name, score] : {std::tuple{"1111222233334444", "甲", 500}, {"5555666677778888", "乙", 800}}) {
    WriteRecording(0, Recording(score, today));
    ASSERT_TRUE(VerifiedRuns::SubmitRun(2, 0, std::to_string(score), name, id, today, [&done](const VerifyReply&) { ++done; }));
    ASSERT_TRUE(Until([&] { return done == (score == 500 ? 1 : 2); }));
  }
  qe::PlayerPrefs::SetString("id", "1111222233334444");
  // The scene is loaded again because the strip has to ask with the id that was just set.
  LoadStart();
  ASSERT_TRUE(Until([] { return DailyBoardPanel::Instance && DailyBoardPanel::Instance->answers > 0; }));
  EXPECT_EQ(Shown("canvas/DailyBoard/Summary"), "#2 · 500");
  auto asked = fake_->Bodies(kDailyBoardPath).back();
  EXPECT_EQ(asked.dump(), "{\"day\":\"" + today + "\",\"mode\":0,\"outsideId\":\"1111222233334444\",\"limit\":10}");

  Tap("canvas/DailyBoard");
  ASSERT_TRUE(Until([] { return DailyBoardPanel::Instance->answers > 1; }));
  const char* rows = "canvas/DailyBoardPanel/List/Content/";
  EXPECT_EQ(Shown((std::string(rows) + "1/姓名").c_str()), "乙");
  EXPECT_EQ(Shown((std::string(rows) + "2/分数").c_str()), "500");
  EXPECT_EQ(Shown("canvas/DailyBoardPanel/Mine/Value"), "#2 · 500");
  EXPECT_EQ(Shown("canvas/DailyBoardPanel/Empty"), "");

  // The other mode has no runs today: the rows go, the panel says so.
  Tap("canvas/DailyBoardPanel/Mode1");
  ASSERT_TRUE(Until([] { return DailyBoardPanel::Instance->answers > 2; }));
  EXPECT_EQ(fake_->Bodies(kDailyBoardPath).back()["mode"], 1);
  EXPECT_EQ(Shown((std::string(rows) + "1/姓名").c_str()), "");
  EXPECT_EQ(Shown("canvas/DailyBoardPanel/Empty"), "还没有人完成今天的挑战");
  EXPECT_EQ(Shown("canvas/DailyBoard/Summary"), "未上榜");
}

TEST_F(VerifiedTest, ADayRunGoesUpAtItsEndAndOneThatCouldNotIsSentAtTheNextStart) {
  const std::string today = match::TodayUtc();
  LoadBoard();
  qe::PlayerPrefs::SetInt("fenshu", 640);
  WriteRecording(0, Recording(640, today));
  board()->failedAni->SetBool("pause", true);  // the run is lost
  ASSERT_TRUE(Until([this] { return Sent(kRunSubmitPath) == 1; }));
  Settle();
  auto run = fake_->Bodies(kRunSubmitPath)[0];
  EXPECT_EQ(run["daily"], today);
  EXPECT_EQ(run["rankingValue"], "640");
  // rfind with position 0 looks at the start of the text alone, so this is a test for the prefix.
  EXPECT_EQ(run["info"].get<std::string>().rfind("玩家", 0), 0u) << "a player without a name still shows";
  EXPECT_EQ(qe::PlayerPrefs::GetString("dailyRunPending"), "") << "forgotten once the server answered";
  Step(10);
  EXPECT_EQ(Sent(kRunSubmitPath), 1u) << "once per ending";

  // An ending of the normal board's run goes nowhere.
  LoadBoard();
  // This recording has no daily line, and that alone makes it a run of the normal board.
  WriteRecording(0, Recording(700));
  board()->failedAni->SetBool("pause", true);
  Step(5);
  Settle();
  EXPECT_EQ(Sent(kRunSubmitPath), 1u);

  // The game closed at the ending: the next start sends it, and the strip shows the result.
  qe::PlayerPrefs::SetString("name", "青羽");
  // Written by hand in the form the game leaves behind: mode and score as JSON. The recording
  // itself is read from the mode's replay file, so it is written as well.
  qe::PlayerPrefs::SetString("dailyRunPending", json({{"mode", 0}, {"score", 660}}).dump());
  WriteRecording(0, Recording(660, today));
  LoadStart();
  ASSERT_TRUE(Until([this] { return Sent(kRunSubmitPath) == 2; }));
  Settle();
  EXPECT_EQ(fake_->Bodies(kRunSubmitPath)[1]["info"], "青羽");
  EXPECT_EQ(qe::PlayerPrefs::GetString("dailyRunPending"), "");
  ASSERT_TRUE(Until([] { return Shown("canvas/DailyBoard/Summary") == "#1 · 660"; })) << Verified().dump();

  // A damaged memory of an ending is dropped with a log line.
  test::LogCapture log;
  // Cut off after the colon, so it is not valid JSON. It has to be cleared, or each later start
  // would meet it again.
  qe::PlayerPrefs::SetString("dailyRunPending", "{\"mode\":");
  SendPendingDayRun();
  EXPECT_EQ(qe::PlayerPrefs::GetString("dailyRunPending"), "");
  EXPECT_TRUE(log.Contains("damaged"));
}

}  // namespace
