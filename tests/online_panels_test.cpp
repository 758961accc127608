// The account panel, the custom data store, the leaderboard and the more-games list, played
// through the real start screen and board against the real quillo-server on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "board_fixture.h"
#include "engine/Animator.h"
#include "engine/App.h"
#include "engine/Controls.h"
#include "engine/Diagnostics.h"
#include "engine/Http.h"
#include "engine/Sprite.h"
#include "l10n/LanguageManager.h"
#include "engine/Time.h"
#include "online/Calls.h"
#include "online/Global.h"
#include "online/OnlineUi.h"
#include "online/LoginPanel1.h"
#include "online/MoreGamePanel.h"
#include "online/Request.h"
#include "online/WriteAndReadData.h"
#include "online/paiHangBangPanel.h"
#include "online_loopback.h"
#include "platform/UrlOpener.h"
#include "support/ServerProcess.h"

#ifdef QUILLO_SERVER_BINARY

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using online::Global;
using online::LoginPanel1;
using online::MoreGamePanel;
using online::paiHangBangPanel;

// Reads the shipped settings file anew on each call. GameServer changes a few server keys in the
// copy and leaves the rest as shipped. A missing or broken file makes json::parse throw.
json ShippedSettings() {
  std::ifstream in(fs::path(QUILLO_SOURCE_DIR) / "config" / "settings.json");
  return json::parse(in);
}

// quillo-server with its own settings, database and more-games folder; stopped by pid.
class GameServer {
 public:
  // The port is chosen before the process exists, because url() already goes into the icon links
  // of the list and the port into the settings file. Everything the server reads must be on disk
  // before Start() at the end. A later Start() would use the same port, settings and data folder.
  GameServer() : port_(test::FreeLoopbackPort()) {
    const fs::path icons = fs::path(QUILLO_SOURCE_DIR) / "server" / "static" / "more-games" / "icons";
    fs::create_directories(dir_.path() / "static" / "more-games");
    // fs::copy makes the icons folder itself but not its parents, so create_directories has to
    // come first. Without the recursive option it takes the files directly inside icons and no
    // deeper folders.
    fs::copy(icons, dir_.path() / "static" / "more-games" / "icons");
    // Three games, the last one closed; the icons below our own port.
    json list = json::array();
    // The first element spells out std::tuple, and the braced ones after it take their type from
    // there. "orbit", for example, gives the image url() + "/more-games/icons/orbit.png" and the
    // share link ending in /games/orbit.
    for (auto [icon, name, open] : {std::tuple{"orbit", "环轨", true}, {"starfall", "星落", true},
                                    {"stacker", "叠叠高", false}})
      list.push_back({{"androidLink", ""},
                      {"image", url() + "/more-games/icons/" + icon + ".png"},
                      {"name", name},
                      {"shareLink", std::string("https://example.com/games/") + icon},
                      {"isOpen", open},
                      {"des", std::string(name) + "的介绍"},
                      {"appleId", ""}});
    // The file has no extension and its name must match the end of the address that UseServer()
    // puts into online.moreGamesUrl.
    test::WriteFile(dir_.path() / "static" / "more-games" / "gengDuoYouXi", list.dump(2));
    json doc = ShippedSettings();
    // update() replaces just the keys named here; other keys of the server section keep their
    // shipped values. The static folder is the temporary one filled above, while the shared
    // records come from the source tree.
    doc["server"].update({{"host", "127.0.0.1"},
                          {"port", port_},
                          {"staticDir", (dir_.path() / "static").string()},
                          {"systemCustomFile", (fs::path(QUILLO_SOURCE_DIR) / "server" / "system-custom.json").string()},
                          {"passwordIterations", 100000},
                          // The panels' own contract: a submit is listed at once, with no run sent.
                          {"verifyRuns", false}});
    test::WriteFile(dir_.path() / "settings.json", doc.dump(2));
    Start();
  }
  // A separate void method, because the ASSERT macros return from the function they stand in and a
  // constructor cannot hold them. A failed start is reported, but the constructor still completes.
  void Start() {
    const std::vector<std::string> args = {"--settings", (dir_.path() / "settings.json").string(), "--data-dir",
                                           (dir_.path() / "data").string(), "--port", std::to_string(port_)};
    ASSERT_TRUE(child_.Start(QUILLO_SERVER_BINARY, args, dir_.path() / "server.log", true));
    // Blocks until the port is listening, so the first request of a test does not race the start
    // of the process. The server's log is added to the message when this fails.
    ASSERT_EQ(child_.WaitListening(port_), test::ServerChild::Ready::Listening) << Log();
  }
  void Stop() { child_.Stop(SIGTERM); }
  // The error_code overload keeps exists() from throwing; with no log file yet the result is an
  // empty string.
  std::string Log() const {
    std::error_code ec;
    return fs::exists(dir_.path() / "server.log", ec) ? test::ReadFile(dir_.path() / "server.log") : "";
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Members are destroyed in reverse order, so child_ goes before the directory that holds its
  // log, settings and database. Keep dir_ first.
  test::TempDir dir_;
  int port_;
  test::ServerChild child_;
};

// Starts one server per test suite and points the client at it before each test. Accounts and
// scores therefore stay in its database from test to test, which is why tests use new account
// names and player ids. LeaderboardTest is a suite of its own: it runs the same suite set-up again
// and gets a new server with an empty data folder.
class OnlinePanelsTest : public boardtest::BoardTest {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<GameServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  // Besides the base fixture's work, this clears what static objects would carry over from the
  // test before: the login state, the remembered form, the current tip and the URL opener.
  void SetUp() override {
    BoardTest::SetUp();
    // The panels' messages are compared as the Chinese texts they are.
    setenv("QUILLO_LANGUAGE", "zh_CN", 1);
    // The variable is set before this reset, so a language chosen from here on is chosen with
    // zh_CN in place.
    LanguageManager::Instance()->Reset();
    UseServer(server_->url());
    Global::Reset();
    LoginPanel1::Forget();
    tipManager::qaq = nullptr;
    platform::SetUrlOpener(nullptr);
  }
  // Undoes the language and login state, so that later suites in the same program do not inherit
  // them.
  void TearDown() override {
    Global::Reset();
    LanguageManager::Instance()->Reset();
    unsetenv("QUILLO_LANGUAGE");
    BoardTest::TearDown();
    qe::Http::Shutdown();
  }
  // Sets the base address and the address of the games list, then drops any login made with
  // another server. Call it before loading a scene, since the panels begin fetching when their
  // scene loads.
  static void UseServer(const std::string& url) {
    qe::Settings::Override("online.baseUrl", url);
    qe::Settings::Override("online.moreGamesUrl", url + "/more-games/gengDuoYouXi");
    Global::Reset();
  }
  // Panels are rebuilt by the load, so look them up again afterwards instead of keeping a pointer
  // from the earlier scene.
  void LoadStart() {
    qe::World::Get().LoadScene(scenes::kStartScene);
    Step(2);
  }

  // Searches the world on each call, so it follows a scene change. The helpers below use the
  // result without a null check and need the start scene to be loaded.
  static LoginPanel1* Account() { return qe::World::Get().FindObjectOfType<LoginPanel1>(); }
  static std::string Message() { return Account()->tishiContent->text(); }
  static bool FormOpen(const qe::ObjectRef& form) { return form->activeSelf(); }
  // The counter is static, so the shared server sees a fresh name each time: player100, then
  // player101. At nine characters these fit the 6 to 12 rule.
  static std::string NewAccount() {
    static int n = 0;
    return "player" + std::to_string(100 + n++);
  }
  /// Opens the login form and types an account and a password.
  void Fill(const std::string& account, const std::string& password) {
    // The tap opens the form first; the texts are then set directly and replace whatever the
    // fields held.
    Tap("canvas/Account");
    Account()->account->SetText(account);
    Account()->password->SetText(password);
  }
  /// Registers, names the role and waits until everything has settled.
  void RegisterNamed(const std::string& account, const std::string& nickname) {
    // The nickname has to keep the panel's rule of 1 to 8 UTF-16 units, or the greeting checked at
    // the end does not come. A failed ASSERT here leaves this helper but not the test that called
    // it.
    Fill(account, "secret99");
    Tap("canvas/LoginPanel1/loginPanel/Card/regBtn");
    Settle();
    ASSERT_EQ(Message(), "注册成功!");
    Account()->nickName->SetText(nickname);
    Tap("canvas/LoginPanel1/setNamePanel/Card/enterGameBtn");
    Settle();
    ASSERT_EQ(Message(), nickname + ",欢迎你!");
  }
  // Takes a new dump on each call and returns a copy of its online part. A value held from it does
  // not change with later frames, so call again after a step.
  static json OnlineDump() { return qe::Diagnostics::Dump()["online"]; }

  // Belongs to the base class, so LeaderboardTest shares the variable. It is null between suites,
  // as TearDownTestSuite() resets it.
  static inline std::unique_ptr<GameServer> server_;
};

// Account -------------------------------------------------------------------------------------

TEST_F(OnlinePanelsTest, InputRulesApplyInOrderAndCountUtf16Units) {
  // The order tested is account length, password length, account characters, password characters.
  // The account "abc青羽d" shows it: with "12345" the password's length is reported, and with
  // "secret99" the account's characters are.
  LoadStart();
  struct Case {
    const char* account;
    const char* password;
    const char* message;  // null: the rules pass and a request goes out
  } cases[] = {
      {"abcde", "secret99", "账号长度应在6-12"},
      {"abcdef", "secret99", nullptr},
      {"abcdefghijkl", "secret99", nullptr},
      {"abcdefghijklm", "secret99", "账号长度应在6-12"},
      {"abcdef", "12345", "密码长度应在6-12"},
      {"abc青羽d", "12345", "密码长度应在6-12"},  // right length with a CJK character: the password first
      {"abc青羽d", "secret99", "账号不能包含特殊字符"},
      {"ａbcdef", "secret99", "账号不能包含特殊字符"},  // a full-width letter
      {"abcdef", "密码secret", "密码不能包含特殊字符"},
      {"a b!c~", "p w?x.y", nullptr},  // any 7-bit character, spaces and punctuation too
      {"abcd😀", "secret99", "账号不能包含特殊字符"},  // 6 UTF-16 units: the length passes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    Fill(c.account, c.password);
    // Emptied before the check, so a case that passes can be told by an empty message and not by
    // text left from the case before.
    Account()->tishiContent->SetText("");
    // Check() is called directly and no button is tapped, so the accepted cases send nothing to
    // the server.
    EXPECT_EQ(Account()->Check(), c.message == nullptr);
    EXPECT_EQ(Message(), c.message ? c.message : "");
  }
}

// Follows one account through sign-up, naming and a second login. The first half shows which files
// a registration writes, the second that the login gets the role's name back from the server.
TEST_F(OnlinePanelsTest, RegistrationNamesTheRoleAndALaterLoginGreetsAndSavesTheFiles) {
  LoadStart();
  const std::string account = NewAccount();
  Fill(account, "secret99");
  Tap("canvas/LoginPanel1/loginPanel/Card/regBtn");
  Settle();
  LoginPanel1* p = Account();
  EXPECT_EQ(Message(), "注册成功!");
  EXPECT_TRUE(FormOpen(p->setNamePanel));
  EXPECT_TRUE(fs::exists(qe::App::DataDir() / "loginAndRegisterToken.txt"));
  EXPECT_FALSE(fs::exists(qe::App::DataDir() / "LastZhuangHao.txt")) << "written by a login only";

  // The nickname rule counts UTF-16 units: 8 pass, 9 and none fail.
  for (const char* bad : {"", "一二三四五六七八九"}) {
    p->nickName->SetText(bad);
    Tap("canvas/LoginPanel1/setNamePanel/Card/enterGameBtn");
    // Read straight after the tap with no Settle(), because the refusal is made in the panel and
    // needs no answer.
    EXPECT_EQ(Message(), "昵称长度不符合要求") << bad;
  }
  EXPECT_EQ(qe::Http::InFlight(), 0u) << "a refused nickname is not sent";
  p->nickName->SetText("一二三四五六七八");
  Tap("canvas/LoginPanel1/setNamePanel/Card/enterGameBtn");
  Settle();
  EXPECT_EQ(Message(), "一二三四五六七八,欢迎你!");
  EXPECT_FALSE(FormOpen(p->setNamePanel));
  EXPECT_FALSE(FormOpen(p->loginPanel));

  // A new start: the login finds the named role, greets at once and enters it.
  qe::World::Get().LoadScene(scenes::kStartScene);
  Step(2);
  // Forgets the token and role in memory, so the greeting below has to come from the new login and
  // not from the registration.
  Global::Reset();
  Fill(account, "secret99");
  Tap("canvas/LoginPanel1/loginPanel/Card/logBtn");
  // Stops at the greeting instead of waiting for everything, to show that the form is closed by
  // then. The saved files are read after Settle(), when the remaining requests have ended.
  ASSERT_TRUE(Until([] { return Account()->tishiContent->text() == "一二三四五六七八,欢迎你!"; }));
  EXPECT_FALSE(FormOpen(Account()->loginPanel));
  Settle();
  EXPECT_EQ(*online::WriteAndReadData::ReadData("LastZhuangHao.txt"), account);
  const auto token = json::parse(*online::WriteAndReadData::ReadData("token.txt"));
  EXPECT_EQ(token["accessToken"], Global::accessToken);
  EXPECT_EQ(token["expiresIn"], 0);
  EXPECT_EQ(token["loginType"], 1);
  const json dump = OnlineDump();
  EXPECT_EQ(dump["loggedIn"], true);
  EXPECT_EQ(dump["account"], account);
  EXPECT_EQ(dump["region"], "青羽区");
  EXPECT_EQ(dump["nickname"], "一二三四五六七八");
  EXPECT_NE(dump["role"], "");
  // Searches the text of the whole online section, so a password under any key would be found.
  EXPECT_EQ(dump.dump().find("secret99"), std::string::npos) << "no password in the dump";
}

TEST_F(OnlinePanelsTest, RefusalsShowTheirMessagesAndAFailedLoginStillReplacesTheToken) {
  LoadStart();
  const std::string account = NewAccount();
  // A token planted by hand makes the replacement visible; after the reset in SetUp() an empty
  // token would prove nothing.
  Global::accessToken = "stale";
  Global::tokenType = "Bearer";
  Fill(account, "wrongpw1");
  Tap("canvas/LoginPanel1/loginPanel/Card/logBtn");
  Settle();
  EXPECT_EQ(Message(), "账号或密码错误!");
  EXPECT_EQ(Global::accessToken, "") << "the failure answer's (empty) token replaces the old one";
  EXPECT_TRUE(FormOpen(Account()->loginPanel));

  // Two taps on register before any answer: one registration wins, the other is refused
  // (the panel logs the back end's message of each answer).
  test::LogCapture log;
  // The failed login left this account unregistered, so one of the two registrations below can
  // still win.
  Fill(account, "secret99");
  Tap("canvas/LoginPanel1/loginPanel/Card/regBtn");
  Tap("canvas/LoginPanel1/loginPanel/Card/regBtn");
  Settle();
  size_t won = 0, refused = 0;
  for (const auto& l : log.lines()) {
    // Each comparison adds 0 or 1. Counting lines keeps the check independent of which answer
    // comes first.
    won += l.find("注册成功") != std::string::npos;
    refused += l.find("该用户已存在") != std::string::npos;
  }
  EXPECT_EQ(won, 1u);
  EXPECT_EQ(refused, 1u);
  // The label holds the message of whichever answer was handled last, so either text is right.
  EXPECT_TRUE(Message() == "注册成功!" || Message() == "该用户已存在!") << Message();
}

TEST_F(OnlinePanelsTest, WithoutTheConfiguredRegionTheLoginStopsButRegistrationStillAsksForANickname) {
  // Set before the scene loads, so the steps that follow the sign-up look for a region the server
  // does not list.
  qe::Settings::Override("online.regionName", "没有的区");
  LoadStart();
  Fill(NewAccount(), "secret99");
  Tap("canvas/LoginPanel1/loginPanel/Card/regBtn");
  Settle();
  EXPECT_EQ(Message(), "注册成功!");
  EXPECT_TRUE(FormOpen(Account()->setNamePanel)) << "opened at once, whatever the region steps find";
  // With no region found, no role can be entered either, so both stay empty although the account
  // exists.
  EXPECT_EQ(OnlineDump()["region"], "");
  EXPECT_EQ(OnlineDump()["role"], "");
}

TEST_F(OnlinePanelsTest, TheQuietLoginPanelLogsInWithoutMessagesAndRestoresTheLastLogin) {
  LoadStart();
  const std::string account = NewAccount();
  RegisterNamed(account, "安静");
  Global::Reset();

  // The panel is put together by hand from a bare object and the two fields that its check and
  // login read.
  auto* root = qe::GameObject::Create("LoginPanel");
  auto* quiet = root->AddComponent<online::LoginPanel>();
  quiet->account = online::MakeTextField(root, "account", "", {0.5f, 0.5f}, {}, {300, 60}, qe::ContentType::Standard, 0);
  quiet->password = online::MakeTextField(root, "password", "", {0.5f, 0.5f}, {}, {300, 60}, qe::ContentType::Password, 0);
  // "short" has five characters, one below the minimum, so the check fails on the account while
  // the password is already valid.
  quiet->account->SetText("short");
  quiet->password->SetText("secret99");
  EXPECT_FALSE(quiet->Check());
  quiet->account->SetText(account);
  ASSERT_TRUE(quiet->Check());
  quiet->login(nullptr);
  Settle();
  EXPECT_NE(Global::accessToken, "");
  EXPECT_EQ(*online::WriteAndReadData::ReadData("LastZhuangHao.txt"), account);

  // Shown again later: the account comes back from its file, the token from token.txt.
  Global::tokenType = "Bearer";
  // A made-up token that differs from the one the login stored. CreateToken() writes it to
  // token.txt and the reset clears memory, so finding it again after OnShow() proves that it was
  // read from the file.
  Global::accessToken = "role-token";
  Global::CreateToken();
  Global::Reset();
  quiet->account->SetText("");
  quiet->OnShow(nullptr);
  EXPECT_EQ(quiet->account->text(), account);
  EXPECT_EQ(Global::accessToken, "role-token");
  EXPECT_EQ(qe::Application::targetFrameRate, 60);
}

// Custom data store ---------------------------------------------------------------------------

TEST_F(OnlinePanelsTest, CustomDataTypesHaveTheirNames) {
  // The flag picks the lookup function. A number with no entry, such as 0 in the one or 3 and 7 in
  // the other, gives the fallback text and not an error.
  struct Case {
    int32_t value;
    bool system;
    const char* name;
  } cases[] = {
      {55555555, false, "上次退出时间"},     {55555556, false, "已通关关卡"},
      {0, false, "没有这一类型的备注"},      {1, true, "地图怪物副本信息"},
      {2, true, "进入游戏主界面加载资源"}, {3, true, "没有这一类型的备注"},
      {7, true, "没有这一类型的备注"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.system ? Global::GetSystemCustomTypeEnum(c.value) : Global::GetCustomTypeEnumName(c.value), c.name)
        << c.value;
}

// Stands in for a game type filled from a shared record; it keeps the value under "k" as raw JSON
// so that it can be compared whole.
struct Boss {
  json k;
};
// Found by argument-dependent lookup, so it must stay in the same namespace as Boss. at() throws
// when "k" is absent.
void from_json(const json& j, Boss& b) { b.k = j.at("k"); }

TEST_F(OnlinePanelsTest, CustomRecordsRoundTripAndSystemPayloadsUnpackUnchanged) {
  LoadStart();
  RegisterNamed(NewAccount(), "存档");
  // The quotes and backslashes inside note are there to expose a layer that escapes or unescapes
  // once too often.
  const std::string info = R"({"boss":[1,2],"note":"say \"hi\" \\ bye"})";
  Global::PustCustomData(55555556, info, "已通关关卡");
  Settle();
  EXPECT_TRUE(Global::iSPustCustomDataSuccess);

  std::optional<online::ResponseForAll<online::GetCustomResponse>> got;
  // The lambda captures nothing and takes the target as a parameter: parameters are kept in the
  // coroutine frame, while captures would live in the lambda object. The optional it points to
  // must outlive the task.
  auto fetch = [](std::optional<online::ResponseForAll<online::GetCustomResponse>>* out) -> qe::Task<void> {
    *out = co_await Global::GetCustomData(55555556);
  };
  auto task = fetch(&got);
  ASSERT_TRUE(Until([&] { return got.has_value(); }));
  EXPECT_TRUE(got->success);
  EXPECT_EQ(got->data.info, info);

  // A shared record: before any fetch there is nothing to unpack.
  Boss head;
  EXPECT_THROW(Global::GetSystemCustomData(head, "k"), online::WireError);
  online::ResponseForAll<online::SendCostomTypeJson> answer;
  answer.data = {1, info, "map"};
  answer.success = true;
  // Stores an answer as if a fetch had brought it, with info as a string inside the JSON.
  // GetSystemCustomData() then parses that string and offers it under the given key, which is why
  // head.k equals json::parse(info).
  Global::resResult = online::ToJson(answer);
  Global::GetSystemCustomData(head, "k");
  EXPECT_EQ(head.k, json::parse(info)) << "the info comes back as it was stored";

  // A failed fetch keeps the last good answer.
  const std::string kept = Global::resResult;
  // The server has no shared record 999, so this fetch fails, while record 1 below succeeds and
  // replaces the text.
  Global::RequestSystemCustomData(999);
  Settle();
  EXPECT_EQ(Global::resResult, kept);
  Global::RequestSystemCustomData(1);
  Settle();
  EXPECT_NE(Global::resResult, kept) << "the server's shared record for type 1";
}

// Leaderboard ---------------------------------------------------------------------------------

class LeaderboardTest : public OnlinePanelsTest {
 protected:
  // Scores that a test wants in the first list must be published before this call, because the
  // fetch happens while the scene loads and settles.
  paiHangBangPanel* Open() {
    LoadStart();
    Settle();  // the first fetch, which uploads nothing
    return paiHangBangPanel::Instance.get();
  }
  static json Rows() { return OnlineDump()["leaderboard"]["rows"]; }
  static void Put(const std::string& key, int v) { qe::PlayerPrefs::SetInt(key, v); }
  /// Somebody else's score on board 2.
  void Publish(const std::string& id, const std::string& name, int score) {
    // Sends the score straight through the request layer, without a panel or its upload rules. The
    // wait ends when the transfer does; the answer itself is ignored, so a refused score would
    // show up only in the later checks. The flag lives on this stack frame and must outlast the
    // coroutine.
    bool done = false;
    auto run = [](std::string body, bool* done) -> qe::Task<void> {
      co_await online::Request::HttpRequestToIEnumerator(std::string(online::kSubmitRankingPath), body,
                                                         [](std::string) {});
      *done = true;
    };
    auto t = run(online::ToJson(online::SetPaiHangJsonData{2, name, id, std::to_string(score)}), &done);
    ASSERT_TRUE(Until([&] { return done; }));
  }
};

TEST_F(LeaderboardTest, RowsEndAtAZeroEntryAndNamesStayPlainText) {
  // Answers are fed to the panel by hand here, so the rows do not depend on what the server holds.
  paiHangBangPanel* p = Open();
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* answer;
    size_t rows;
    int lowest;
  } cases[] = {
      {R"({"success":true,"data":[]})", 0, 0},
      {R"({"success":true,"data":[{"info":"甲","rankingValue":"900"},{"info":"乙","rankingValue":"500"},
         {"info":"丙","rankingValue":"0"},{"info":"丁","rankingValue":"100"}]})", 2, 0},
      {R"({"success":false,"data":[{"info":"x","rankingValue":"1"}]})", 2, 0},
      {R"(<html>bad gateway</html>)", 2, 0},
      {R"({"success":true,"data":[{"info":"<color=red>红</color>\n第二行","rankingValue":"950"},
         {"info":"乙","rankingValue":"700"},{"info":"丙","rankingValue":"300"}]})", 3, 300},
      {R"({"success":true,"data":[{"info":"甲","rankingValue":"990"},{"info":"乙","rankingValue":"abc"}]})", 3, 300},
  };
  // The cases share one panel and build on each other. The second draws 900 and 500 and stops at
  // 0, so two rows remain. The failed and the unreadable answer change nothing. The fifth draws
  // three rows with 300 as the lowest. The last ends at "abc", which leaves the third row and the
  // 300 of the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    p->DrawAnswer(c.answer);
    EXPECT_EQ(Rows().size(), c.rows) << "rows of a longer earlier list stay";
    EXPECT_EQ(p->flagFenshu, c.lowest);
  }
  // The tagged name shows as typed, its line break as a space, on the podium and in the row.
  qe::GameObject* first = p->qiansan->GetChild(0)->GetChild(0);
  auto* podium = first->GetComponent<qe::Text>();
  // The last case put 甲 back in first place, so the tagged name is tested through PlainName()
  // below. There the tags stay as text, and the line break and the direction mark U+202E each
  // become a space.
  EXPECT_EQ(podium->text(), "甲");
  EXPECT_FALSE(podium->richText);
  EXPECT_EQ(online::PlainName("<color=red>红</color>\n第二行\u202E"), "<color=red>红</color> 第二行 ");
  auto* row = p->phContent->Find("1/姓名")->GetComponent<qe::Text>();
  EXPECT_FALSE(row->richText);
  EXPECT_EQ(Rows()[1]["score"], "abc") << "the rows are drawn before the bad score ends the drawing";
}

// S is the current score in "fenshu", W the week's best under the key in week, and the third
// number is flagFenshu, the lowest listed score. SetPaiHang() is the button's path and
// GetPaiHang() the automatic one.
TEST_F(LeaderboardTest, UploadRulesFollowTheWeekBestAndTheLowestListedScore) {
  Publish("1000000000000001", "甲", 900);
  Publish("1000000000000002", "乙", 600);
  paiHangBangPanel* p = Open();
  // Of 900 and 600 the lower counts. The exact value needs a board without lower scores, and the
  // name change test leaves a 450 on the shared server, so it has to run after this one.
  ASSERT_EQ(p->flagFenshu, 600) << "the lowest listed score";
  const std::string week = "2WeekMaxFenshu0";

  // Without a name nothing goes up, and the button says why.
  Put("fenshu", 700);
  p->SetPaiHang();
  EXPECT_EQ(TipText(), "请输入昵称!");
  qe::PlayerPrefs::SetString("name", "青羽");

  // S <= W on the button: the tip names W.
  Put(week, 800);
  p->SetPaiHang();
  EXPECT_EQ(TipText(), "本周历史最高分为800,请提高分数后再上传!");
  EXPECT_EQ(qe::Http::InFlight(), 0u);

  // S equal to the lowest listed score: the automatic check refuses it (and raises W)...
  Put(week, 100);
  Put("fenshu", 600);
  p->GetPaiHang();
  // W rises from 100 to 600 within the call itself, before the fetch has been given time to
  // answer.
  EXPECT_EQ(qe::PlayerPrefs::GetInt(week), 600);
  EXPECT_NE(OnlineDump()["leaderboard"]["upload"], "sent");
  Settle();
  EXPECT_FALSE(p->shangChuanFlag);
  // ...the button takes it.
  Put(week, 100);
  // W was put back to 100 first. At the 600 left by the automatic check, S <= W would stop the
  // button as well.
  p->SetPaiHang();
  Settle();
  EXPECT_EQ(TipText(), "分数上传成功!");
  EXPECT_TRUE(p->shangChuanFlag);
  EXPECT_EQ(OnlineDump()["leaderboard"]["upload"], "uploaded");
  // The flag set by the upload stops a second press before the scores are compared.
  p->SetPaiHang();
  EXPECT_EQ(TipText(), "分数已上传!");

  // Below the lowest listed score the button refuses, after raising W.
  p->shangChuanFlag = false;
  Put(week, 100);
  Put("fenshu", 300);
  // S = 300 beats W = 100, so the first rule passes and W becomes 300. Then 300 is below the
  // listed 600 and the upload is refused.
  p->SetPaiHang();
  EXPECT_EQ(TipText(), "请提高分数后再上传!");
  EXPECT_EQ(qe::PlayerPrefs::GetInt(week), 300);
}

TEST_F(LeaderboardTest, ANameChangeRepublishesTheWeekBestAndAZeroWeekBestTakesAnyScore) {
  Publish("1000000000000011", "丙", 950);
  Publish("1000000000000012", "丁", 700);
  paiHangBangPanel* p = Open();
  // At least, not exactly: scores from earlier tests of this suite are still on the server, such
  // as the 600 of the test above.
  ASSERT_GE(p->flagFenshu, 600);
  qe::PlayerPrefs::SetString("name", "旧名");

  // A new name goes up with W, not with the (higher) current score; the check after the
  // fetch that follows finds S at or below the lowest listed score and uploads nothing more.
  Put("2WeekMaxFenshu0", 450);
  Put("fenshu", 500);
  p->name->SetText("新名字");
  p->setName();
  Settle();
  EXPECT_EQ(TipText(), "修改成功!");
  EXPECT_EQ(qe::PlayerPrefs::GetString("name"), "新名字");
  p->GetPaiHang();
  Settle();
  bool found = false;
  // Looks through the whole list, as the place of the row depends on the other scores. A 500
  // beside the new name would mean that S was published instead of W.
  for (const auto& r : Rows()) found |= r["name"] == "新名字" && r["score"] == "450";
  EXPECT_TRUE(found) << Rows().dump();
  EXPECT_FALSE(p->shangChuanFlag) << "a name change is not an upload";

  // Names the server cannot keep are refused here, before anything is sent.
  p->name->SetText("");
  p->setName();
  EXPECT_EQ(TipText(), "请输入昵称!");
  // One character over the limit of 24.
  p->name->SetText(std::string(25, 'n'));
  p->setName();
  EXPECT_EQ(TipText(), "昵称不能超过24个字!");
  EXPECT_EQ(qe::Http::InFlight(), 0u);
  EXPECT_EQ(qe::PlayerPrefs::GetString("name"), "新名字");

  // W = 0: even a score of 0 goes up, once (a stored best of 0 must not upload for ever).
  Put("2WeekMaxFenshu0", 0);
  Put("fenshu", 0);
  // By the plain rule S <= W, 0 against 0 would be refused; a week's best of 0 is the exception
  // that lets it through.
  p->SetPaiHang();
  Settle();
  EXPECT_EQ(OnlineDump()["leaderboard"]["upload"], "uploaded");
  EXPECT_EQ(TipText(), "分数上传成功!");
}

TEST_F(LeaderboardTest, OpeningOutsideAndInsideAMatch) {
  paiHangBangPanel* p = Open();
  qe::PlayerPrefs::SetString("name", "青羽");
  Put("fenshu", 1200);
  Put("MaxFenshu0", 800);
  Tap("canvas/Leaderboard");
  EXPECT_EQ(qe::Time::timeScale, 0);
  EXPECT_TRUE(p->ani->GetBool("pause"));
  EXPECT_EQ(p->name->text(), "青羽");
  // Opening the panel compares the score 1200 with the stored best 800, then shows and saves the
  // higher one.
  EXPECT_EQ(p->max_score->text(), "1200");
  EXPECT_EQ(qe::PlayerPrefs::GetInt("MaxFenshu0"), 1200);
  EXPECT_EQ(p->firstFlag, false);
  Settle();
  Tap("canvas/paiHangBangPanel/Close");
  // Outside a match, closing sets the running speed to 1.2 after opening had stopped time.
  EXPECT_FLOAT_EQ(qe::Time::timeScale, 1.2f);
  EXPECT_FALSE(p->ani->GetBool("pause"));

  // On the board: the button opens the panel without a fetch and without holding the game.
  LoadBoard();
  Settle();
  auto* panel = paiHangBangPanel::Instance.get();
  ASSERT_NE(panel, nullptr);
  Put("2WeekMaxFenshu0", 640);
  // Kept for two uses: to show that opening in a match leaves the speed alone, and to restore it
  // after the hold below.
  const float scale = qe::Time::timeScale;
  Tap("Canvas/Board UI/TopBar/PaiHangBang");
  EXPECT_TRUE(panel->ani->GetBool("pause"));
  EXPECT_EQ(qe::Http::InFlight(), 0u) << "opening in a match fetches nothing";
  EXPECT_EQ(qe::Time::timeScale, scale);
  auto* week = qe::World::Get().Find("Canvas/paiHangBangPanel/week_max_score/Value")->GetComponent<qe::Text>();
  EXPECT_EQ(week->text(), "640");
  // Set by hand as if an upload had gone through, so that the reset on closing can be seen.
  panel->shangChuanFlag = true;
  Tap("Canvas/paiHangBangPanel/Close");
  EXPECT_FALSE(panel->ani->GetBool("pause"));
  EXPECT_FALSE(panel->shangChuanFlag) << "closing from the board allows the next upload";

  // While the game is held, a tap on the button does nothing.
  qe::Time::timeScale = 0;
  Tap("Canvas/Board UI/TopBar/PaiHangBang");
  EXPECT_FALSE(panel->ani->GetBool("pause"));
  qe::Time::timeScale = scale;
}

// More games ----------------------------------------------------------------------------------

TEST_F(OnlinePanelsTest, MoreGamesListsEveryEntryWithItsIconAndOpensItsLink) {
  // Capturing starts before the scene loads, because the list is fetched during the load and that
  // request is counted at the end.
  test::LogCapture log;
  LoadStart();
  auto* p = MoreGamePanel::Instance.get();
  ASSERT_TRUE(Until([&] { return p->Describe()["built"] == true; }));
  const json d = p->Describe();
  EXPECT_EQ(d["entries"], json({"环轨", "星落", "叠叠高"})) << "a closed game is listed too";
  EXPECT_EQ(d["status"], "");
  // The third entry is the closed game, so this also shows that a closed game keeps its
  // description and its link.
  qe::GameObject* last = p->content->GetChild(2);
  EXPECT_EQ(last->GetChild(2)->GetComponent<qe::Text>()->text(), "叠叠高的介绍");
  Tap("canvas/MoreGames");
  EXPECT_TRUE(p->ani->GetBool("pause"));
  qe::Diagnostics::Tap(*last);
  // The cast relies on SetUp() having set no opener of its own, which leaves the desktop one in
  // use.
  auto& opener = static_cast<platform::DesktopUrlOpener&>(platform::UrlOpener());
  EXPECT_EQ(opener.lastOpened(), "https://example.com/games/stacker");
  Tap("canvas/MoreGamePanel/Close");
  Tap("canvas/MoreGames");
  Step(10);
  EXPECT_EQ(p->content->childCount(), 3u) << "opening again builds nothing new";
  size_t fetches = 0;
  for (const auto& l : log.lines()) fetches += l.find("未加密请求") != std::string::npos;
  // Counts the log lines of plain requests over the whole test; a second fetch on reopening would
  // make it 2.
  EXPECT_EQ(fetches, 1u);
}

TEST_F(OnlinePanelsTest, MoreGamesStopsWhereADownloadFails) {
  struct Case {
    std::string list;  // {url} stands for the loopback server
    std::vector<std::string> entries;
    std::string status;
  } cases[] = {
      {"[]", {}, "暂无更多游戏"},
      {"<html>not found</html>", {}, "游戏列表加载失败,请检查网络"},
      {R"([{"name":"甲","image":"{url}/missing.png","isOpen":true},{"name":"乙","image":"{url}/b.png"}])",
       {"甲"},
       "图标加载失败,请检查网络"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    // A copy, since the address to put in is known only once the server runs. The handler holds it
    // by reference, so it is declared before fake and outlives the server's threads.
    std::string list = c.list;
    loopback::Server fake([&list](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/list") res.set_content(list, "application/json");
      else res.status = 404;
    });
    // Each round replaces one five-character {url}. This must finish before LoadStart(), when the
    // first request makes a server thread read the list.
    for (size_t at; (at = list.find("{url}")) != std::string::npos;) list.replace(at, 5, fake.url());
    qe::Settings::Override("online.moreGamesUrl", fake.url() + "/list");
    LoadStart();
    auto* p = MoreGamePanel::Instance.get();
    ASSERT_TRUE(Until([&] { return p->Describe()["built"] == true; }));
    // In the last case the icon of 甲 answers 404 and building stops there, so 乙 is not listed
    // although it is in the answer.
    EXPECT_EQ(p->Describe()["entries"], json(c.entries));
    EXPECT_EQ(p->Describe()["status"], c.status);
    if (!c.entries.empty()) {
      // The entry whose icon failed keeps its title only: no picture, no description, no link.
      qe::GameObject* entry = p->content->GetChild(0);
      EXPECT_EQ(entry->GetChild(0)->GetComponent<qe::Image>()->color.a, 0);
      EXPECT_EQ(entry->GetChild(2)->GetComponent<qe::Text>()->text(), "");
      EXPECT_EQ(entry->GetComponent<qe::Button>()->onClick.listenerCount(), 0u);
    }
  }
}

// Network faults ------------------------------------------------------------------------------

TEST_F(OnlinePanelsTest, WithTheServerStoppedEveryPanelSaysSoAndTheMatchGoesOn) {
  // A server of its own, so that stopping it leaves the suite's shared one running for the other
  // tests.
  GameServer lost;
  UseServer(lost.url());
  LoadBoard();
  Settle();
  auto* panel = paiHangBangPanel::Instance.get();
  qe::PlayerPrefs::SetString("name", "青羽");
  // Stopped after the board has loaded and settled, so the failures below begin in the middle of a
  // match.
  lost.Stop();

  // In the middle of the match: the leaderboard's upload and name change fail politely.
  Tap("Canvas/Board UI/TopBar/PaiHangBang");
  // The new server's board is empty and lists no lowest score, so 50 passes the upload rules and
  // the request really goes out to fail.
  qe::PlayerPrefs::SetInt("fenshu", 50);
  panel->SetPaiHang();
  Settle();
  EXPECT_EQ(TipText(), online::kNetworkTip);
  EXPECT_EQ(OnlineDump()["leaderboard"]["upload"], "failed");
  panel->name->SetText("新名");
  panel->setName();
  Settle();
  EXPECT_EQ(TipText(), online::kNetworkTip);
  Tap("Canvas/paiHangBangPanel/Close");
  // The match plays on: a volley goes out and the turn ends.
  ASSERT_TRUE(WaitReady());
  Fire({1.5f, 4.0f});
  EXPECT_TRUE(WaitTurnEnd(30));
  EXPECT_TRUE(WaitReady());

  // The start screen: the account, the leaderboard and the list each say what failed.
  LoadStart();
  Fill(NewAccount(), "secret99");
  Tap("canvas/LoginPanel1/loginPanel/Card/logBtn");
  Settle();
  EXPECT_EQ(Message(), online::kNetworkTip);
  EXPECT_TRUE(FormOpen(Account()->loginPanel)) << "the form stays as it was";
  Tap("canvas/LoginPanel1/loginPanel/Card/Close");
  Tap("canvas/Leaderboard");
  Settle();
  EXPECT_EQ(TipText(), online::kNetworkTip);
  auto* games = MoreGamePanel::Instance.get();
  ASSERT_TRUE(Until([&] { return games->Describe()["built"] == true; }));
  EXPECT_EQ(games->Describe()["status"], "游戏列表加载失败,请检查网络");
}

// Uses no fixture, so it saves and restores the settings and shuts the HTTP layer down itself.
TEST(OnlineHttp, ATransferWithoutItsOwnLimitEndsAfterTheDefaultTimeOut) {
  const json saved = qe::Settings::Json();
  qe::Settings::Override("http.timeoutSeconds", "0.5");
  // Declared before the server, whose handlers use it, so it is destroyed after them.
  loopback::Gate gate;
  loopback::Server slow([&gate](const httplib::Request&, httplib::Response& res) {
    gate.Wait();
    res.set_content("late", "text/plain");
  });
  std::optional<qe::Http::Result> result;
  qe::Http::Request get;
  get.url = slow.url() + "/";
  qe::Http::Start(get,
                  [&result](qe::Http::Result r) { result = std::move(r); });
  // Pumps for up to 15 seconds, longer than the 10 after which the gate lets go by itself. If the
  // half-second limit did not work, the late answer would arrive in that time and fail the outcome
  // check.
  loopback::PumpUntil([&] { return result.has_value(); });
  // Opened before the ASSERT, which may leave the test: the server's destructor joins its thread
  // and would otherwise wait for the held handler.
  gate.Open();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->outcome, qe::Http::Outcome::ConnectionError);
  // Puts the saved settings back; the 60 seconds read next show that the override is gone.
  qe::Settings::Set(saved);
  EXPECT_DOUBLE_EQ(qe::Http::DefaultTimeoutSeconds(), 60);
  qe::Http::Shutdown();
}

}  // namespace

#endif  // QUILLO_SERVER_BINARY
