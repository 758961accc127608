// The back end (quillo-server) as the game meets it: the real binary on a free loopback port
// with its own database, spoken to through the game's own Request code and records, plus raw
// cpp-httplib requests for what the game would never send.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/Http.h"
#include "engine/Settings.h"
#include "online/Aes128.h"
#include "online/BackEnd.h"
#include "online/Global.h"
#include "online/Request.h"
#include "app/Replay.h"
#include "match/DailySeed.h"
#include "support/ReplayPacking.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

#ifdef QUILLO_SERVER_BINARY

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using online::Global;
using online::Request;

// Cipher values of these tests only, so the server is seen to take them from its settings.
const json kOnline = {{"innerKey", "Tq3vW8pLm2Zx9KbR"},   {"innerIv", "4071958263514870"},
                      {"outerKey", "hG7nC2sYe5QwJ0aU"},   {"outerIv", "9182736450918273"},
                      {"responseKey", "Lr6dF1tMk8VbN4zE"}, {"responseIv", "5544332211009988"},
                      {"saltAlphabet", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXY"}};
constexpr const char* kRegion = "青羽区";

// at throws for a name that kOnline lacks, so a mistyped key stops the test and does not quietly
// encrypt with an empty value.
std::string Key(const char* name) { return kOnline.at(name).get<std::string>(); }

// The server binary with a settings file and data folder of its own; stopped by pid.
class ServerProcess {
 public:
  // Writes the settings file and starts the server at once. The port is picked first, since it is
  // used three times: in the server section, in the base URL and on the command line.
  explicit ServerProcess(const fs::path& dir, json server = json::object())
      : dir_(dir), port_(test::FreeLoopbackPort()) {
    const fs::path source = QUILLO_SOURCE_DIR;
    json s = {{"host", "127.0.0.1"},
              {"port", port_},
              {"staticDir", (source / "server" / "static").string()},
              {"systemCustomFile", (source / "server" / "system-custom.json").string()},
              {"regionName", kRegion},
              {"otherRegions", {"白羽区"}},
              {"passwordIterations", 100000},
              {"threads", 8},
              // The leaderboard's own contract, as the game met it before runs were verified;
              // the verified-run tests switch it on.
              {"verifyRuns", false},
              {"verifyWorkers", 1}};
    // update overwrites, so the settings of a test win over the defaults above. Passing verifyRuns
    // as true replaces the false, and members not listed here, such as store, are added.
    s.update(server);
    json doc = {{"online", kOnline}, {"server", s}};
    doc["online"]["baseUrl"] = url();
    test::WriteFile(dir_ / "settings.json", doc.dump(2));
    Start();
  }

  // A separate void method, because the ASSERT macros return from the function they stand in and
  // cannot be used in a constructor. A failure ends Start but not its caller. After Stop it can be
  // called again and runs a new process with the same port, settings file and data folder, which
  // the restart tests rely on.
  void Start() {
    const std::vector<std::string> args = {"--settings", (dir_ / "settings.json").string(), "--data-dir",
                                           (dir_ / "data").string(), "--port", std::to_string(port_)};
    ASSERT_TRUE(child_.Start(QUILLO_SERVER_BINARY, args, dir_ / "server.log", true));
    // Waits for the port for 20 seconds at most. The two checks that follow keep a server that
    // exited apart from one that never listened, and both print the log, where the reason is most
    // likely found.
    const auto ready = child_.WaitListening(port_, std::chrono::seconds(20));
    ASSERT_NE(ready, test::ServerChild::Ready::Exited) << "the server exited at start:\n" << Log();
    ASSERT_NE(ready, test::ServerChild::Ready::TimedOut) << "the server did not listen:\n" << Log();
  }

  /// Sends the signal and waits (bounded) for the process; its wait status, or -1.
  int Stop(int signal = SIGTERM) { return child_.Stop(signal, std::chrono::seconds(20)); }

  std::string Log() const {
    // The form of exists that takes an error_code does not throw. As long as there is no log file
    // the result is an empty string.
    std::error_code ec;
    return fs::exists(dir_ / "server.log", ec) ? test::ReadFile(dir_ / "server.log") : std::string();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  pid_t pid() const { return child_.pid(); }
  fs::path settingsFile() const { return dir_ / "settings.json"; }
  fs::path database() const { return dir_ / "data" / "quillo.db"; }

 private:
  fs::path dir_;
  int port_;
  test::ServerChild child_;  // killed when the object goes while it still runs
};

// Drivers of the game's request forms: a sequence form is awaited inside a task, like a panel's
// timed sequence; both are pumped the way the frame loop does it.
qe::Task<void> AwaitRoutine(qe::Routine routine, bool* done) {
  // done is set once the routine has ended, whether or not its callback was given an answer. It
  // points to a local of the caller, which must outlive the task.
  co_await routine;
  *done = true;
}
// A failed request comes out of co_await as an exception. Its message is kept and done is still
// set, so the caller gets an empty answer with an error text at once and does not sit out the time
// limit.
qe::Task<void> AwaitText(qe::Task<std::string> task, std::optional<std::string>* out, std::string* error,
                         bool* done) {
  try {
    *out = co_await task;
  } catch (const std::exception& e) {
    *error = e.what();
  }
  *done = true;
}

// done is taken by reference because it changes while the loop runs: Poll deals with the HTTP
// side, Tick resumes the waiting tasks, and one of these sets the flag. The sleep of 1 ms keeps
// the loop from using a whole core. The ASSERT returns from this function alone, so Send carries
// on to its end after a timeout.
void PumpUntil(const bool& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    qe::Http::Poll();
    qe::Scheduler::Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(done) << "the request never ended";
}

// The forms differ in two ways: the answer goes to a callback or is awaited, and the overloads
// with the extra false are the ones that send the token held in Global. TokenNoBody sends no body.
enum class Form { Plain, Token, TokenNoBody, AwaitPlain, AwaitToken };

/// One request in one of the game's forms; the decoded answer, or nothing when it ended without one.
std::optional<std::string> Send(Form form, std::string_view path, const std::string& body = {},
                                std::string* error = nullptr) {
  // The variables the task writes to are declared ahead of it. Locals are destroyed in reverse
  // order, so the task goes first and cannot reach a variable that is already dead.
  std::optional<std::string> answer;
  std::string failure;
  bool done = false;
  auto keep = [&answer](std::string text) { answer = std::move(text); };
  qe::Task<void> task;
  switch (form) {
    case Form::Plain:
      task = AwaitRoutine(Request::HttpRequestToIEnumerator(std::string(path), body, keep), &done);
      break;
    case Form::Token:
      task = AwaitRoutine(Request::HttpRequestToIEnumerator(std::string(path), body, false, keep), &done);
      break;
    case Form::TokenNoBody:
      task = AwaitRoutine(Request::HttpRequestToIEnumerator(std::string(path), false, keep), &done);
      break;
    case Form::AwaitPlain:
      task = AwaitText(Request::HttpRequest(std::string(path), body), &answer, &failure, &done);
      break;
    case Form::AwaitToken:
      task = AwaitText(Request::HttpRequest(std::string(path), body, false), &answer, &failure, &done);
      break;
  }
  PumpUntil(done);
  // Filled by the two awaited forms alone; after a callback form the caller's error text is empty
  // whatever happened.
  if (error) *error = failure;
  return answer;
}

template <class T>
T Parse(const std::optional<std::string>& text) {
  // An EXPECT, because the function has to return a value. A missing answer is reported here and
  // then read as an empty object, so the caller still gets a record and its own checks run too.
  EXPECT_TRUE(text.has_value()) << "no answer";
  return online::ParseAnswer<T>(text.value_or("{}"));
}

// Every store runs the same tests: the embedded SQLite file, and PostgreSQL in a cluster this
// test binary starts for itself (once, on first use) with a fresh database per test.
enum class StoreKind { Sqlite, Postgres };

// gtest adds this to the name of each test, as in
// Stores/ServerTest.CustomDataRoundTripsPerAccount/Sqlite, so one store can be picked with a
// filter.
std::string StoreName(const testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

// Both statics are set up on the first call, so the cluster is started once. Its error text, empty
// when the start worked, is kept and handed to each later caller; a start that failed is not tried
// again.
test::PostgresCluster& Cluster(std::string* failure) {
  static test::PostgresCluster cluster;
  static const std::string why = cluster.Start();
  *failure = why;
  return cluster;
}

/// A new empty PostgreSQL database; fails the test with the cluster's reason when there is none.
std::string FreshPostgresDatabase() {
  // Process id and counter go into the name, for example quillo_4711_0 and then quillo_4711_1, so
  // neither the tests of this run nor a second test process ask for the same database.
  static std::atomic<int> next{0};
  std::string failure;
  auto& cluster = Cluster(&failure);
  if (!failure.empty()) {
    // A machine without a usable cluster fails these tests and does not skip them. The empty
    // string tells SetUp to stop.
    ADD_FAILURE() << "PostgreSQL tests need a cluster: " << failure;
    return {};
  }
  return cluster.CreateDatabase("quillo_" + std::to_string(::getpid()) + "_" + std::to_string(next++));
}

// Each test gets its own folder, server process and, on PostgreSQL, database, so no stored data
// carries over. The game's Request code takes address, keys and token from the global Settings and
// Global. SetUp points these at the new server and TearDown puts them back.
class ServerTest : public test::EngineTest, public testing::WithParamInterface<StoreKind> {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    // UseServer replaces the whole settings document, so all of it is kept here for TearDown to
    // restore.
    saved_ = qe::Settings::Json();
    json settings = json::object();
    if (GetParam() == StoreKind::Postgres) {
      uri_ = FreshPostgresDatabase();
      ASSERT_FALSE(uri_.empty());
      settings["store"] = uri_;
    }
    server_.emplace(dir_.path(), settings);
    UseServer(*server_);
  }

  /// Rows of a query on the server's store, columns joined by '|'.
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    if (GetParam() == StoreKind::Postgres) {
      std::string failure;
      // The database name is whatever follows the last slash of the URI.
      return Cluster(&failure).Psql(uri_.substr(uri_.rfind('/') + 1), sql);
    }
    sqlite3* db = nullptr;
    // Opened read-only, because the server process has the same file in use and a check must not
    // change it.
    EXPECT_EQ(sqlite3_open_v2(server_->database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // A lambda without captures converts to the plain function pointer that sqlite3_exec takes, so
    // the vector is passed through the void pointer. NULL becomes empty text: the values 7, NULL
    // and x give 7||x. Returning 0 lets the query go on to the next row.
    auto collect = [](void* out, int n, char** values, char**) {
      std::string row;
      for (int i = 0; i < n; ++i) row += std::string(i ? "|" : "") + (values[i] ? values[i] : "");
      static_cast<std::vector<std::string>*>(out)->push_back(row);
      return 0;
    };
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), collect, &rows, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return rows;
  }
  void TearDown() override {
    // Requests are ended before the server they talk to goes away. The reset that follows also
    // works after a SetUp that gave up early, because resetting an empty optional does nothing.
    qe::Http::Shutdown();
    server_.reset();
    qe::Settings::Set(saved_);
    Global::Reset();
    test::EngineTest::TearDown();
  }

  // Makes this server the one the game talks to. Global is reset as well, so a token from an
  // earlier server is forgotten and the test has to log in again.
  static void UseServer(const ServerProcess& server) {
    json doc = {{"online", kOnline}};
    doc["online"]["baseUrl"] = server.url();
    doc["online"]["testBaseUrl"] = server.url();
    qe::Settings::Set(doc);
    Global::Reset();
  }

  // The account panel's steps, copying the token into the login state before looking at
  // success, as the panel does.
  online::LoginAndRegister Register(const std::string& account, const std::string& password) {
    online::RegisterJsonData r;
    r.confirmLoginPwd = password;
    r.userAccount = account;
    r.userLoginPwd = password;
    auto answer = Parse<online::LoginAndRegister>(Send(Form::Plain, online::kRegisterPath, online::ToJson(r)));
    // Copied from a refusal too. After a failed registration the login state holds that answer's
    // empty token, and a later token call is refused until someone logs in.
    Global::accessToken = answer.data.accessToken;
    Global::tokenType = answer.data.tokenType;
    return answer;
  }
  // Takes the place of whatever token was in use. The calls that follow act for this account, and
  // without a role until CreateRole or EnterRole has been called.
  online::LoginAndRegister Login(const std::string& account, const std::string& password) {
    online::LoginJsonData l;
    l.userLoginPwd = password;
    l.userAccount = account;
    auto answer = Parse<online::LoginAndRegister>(Send(Form::Plain, online::kLoginPath, online::ToJson(l)));
    Global::accessToken = answer.data.accessToken;
    Global::tokenType = answer.data.tokenType;
    return answer;
  }
  // Asked with the token that is in Global at the moment. The roles in the list are those of that
  // account; roles of other accounts do not show.
  online::RegionalInfo Regions() {
    return Parse<online::RegionalInfo>(Send(Form::TokenNoBody, online::kRegionRoleListPath));
  }
  // Looks the region up by name, since its id comes from the server. If it is missing, the empty
  // record has no roles, and a caller's at(0) throws, which gtest reports as a failure.
  online::RegionalInfoData OurRegion() {
    for (const auto& r : Regions().data)
      if (r.regionName == kRegion) return r;
    ADD_FAILURE() << "no region " << kRegion;
    return {};
  }
  // On success the answer's token names the new role and replaces the login token, so SetNickname
  // can follow directly.
  online::ResponseForToken CreateRole(const std::string& regionId) {
    auto answer = Parse<online::ResponseForToken>(
        Send(Form::Token, online::kAddUserRolePath, online::ToJson(online::RequestRole{regionId})));
    Global::accessToken = answer.data.accessToken;
    Global::tokenType = answer.data.tokenType;
    return answer;
  }
  // Makes the same exchange of tokens as CreateRole, for a role that exists already; afterwards
  // SetNickname applies to roleId.
  online::ResponseForToken EnterRole(const std::string& regionId, const std::string& roleId) {
    auto answer = Parse<online::ResponseForToken>(Send(
        Form::Token, online::kGoUserRolePath, online::ToJson(online::RequestRegionalData{regionId, roleId})));
    Global::accessToken = answer.data.accessToken;
    Global::tokenType = answer.data.tokenType;
    return answer;
  }
  online::ResponseForAll<std::string> SetNickname(const std::string& nickname) {
    return Parse<online::ResponseForAll<std::string>>(
        Send(Form::Token, online::kUpdateNicknamePath, online::ToJson(online::UpdataName{0, nickname})));
  }
  /// A registered account that has entered its role in our region; returns the region id.
  std::string PlayerWithRole(const std::string& account) {
    EXPECT_TRUE(Register(account, "secret12").success);
    const std::string region = OurRegion().id;
    EXPECT_TRUE(CreateRole(region).success);
    return region;
  }

  // The score is text because the submit record carries it as text. That lets a test send values
  // beyond 32 bits without a type of its own. The board defaults to 2, the one that most tests
  // here read back with Fetch.
  online::GetPaiHangDataInfo Submit(const std::string& outsideId, const std::string& name, const std::string& value,
                                    int32_t board = 2) {
    return Parse<online::GetPaiHangDataInfo>(Send(
        Form::Plain, online::kSubmitRankingPath, online::ToJson(online::SetPaiHangJsonData{board, name, outsideId, value})));
  }
  online::GetPaiHangDataInfo Fetch(int32_t ranking = 100, int32_t board = 2) {
    return Parse<online::GetPaiHangDataInfo>(
        Send(Form::Plain, online::kGetRankingPath, online::ToJson(online::RequestPaiHangData{board, ranking})));
  }

  test::TempDir dir_;
  std::optional<ServerProcess> server_;
  std::string uri_;  // the PostgreSQL database, when the store is PostgreSQL
  json saved_;
};

// Raw requests, for bodies and headers the game never sends.
struct RawAnswer {
  // Stays 0 when no HTTP answer came at all, so a check for 200 or 400 fails and does not pass by
  // accident.
  int status = 0;
  std::string body;
  std::string contentType;
  /// The answer JSON: decrypted when it is ciphertext, else the body as it came.
  json Json() const {
    // Decryption is tried first and tells the two kinds apart: a plain JSON body does not decrypt
    // and is parsed as it came. With exceptions switched off, text that is not JSON gives a
    // discarded value, for which is_object is false.
    auto plain = online::Aes128::AesDecrypt(body, Key("responseKey"), Key("responseIv"));
    return json::parse(plain.value_or(body), nullptr, false);
  }
  bool Encrypted() const { return online::Aes128::AesDecrypt(body, Key("responseKey"), Key("responseIv")).has_value(); }
};

// Wraps a request with this file's inner and outer keys, so a test can put a hand-written or
// broken record into a sound envelope.
std::string Envelope(const std::string& requestJson) {
  return online::Aes128::Ase128DoubleEncode(requestJson, Key("innerKey"), Key("innerIv"), Key("outerKey"),
                                            Key("outerIv"), Key("saltAlphabet"));
}

// Opens a connection of its own and uses neither Global nor the frame loop, so several threads may
// call it at once, as the racing tests do. A token has to be passed as a header by the caller.
RawAnswer RawPost(int port, const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(20, 0);
  auto res = client.Post(path.c_str(), headers, body, "application/json;charset=utf-8");
  if (!res) return {};
  return {res->status, res->body, res->get_header_value("Content-Type")};
}

// ---------------------------------------------------------------------------------------------

TEST_P(ServerTest, AccountRegionRoleAndNicknameFlowAsThePanelRunsIt) {
  // Walks through a player's first session and then a second one. The token that each step leaves
  // in Global is the one the next step uses, so the order of the calls matters.
  const auto reg = Register("quillo01", "secret12");
  ASSERT_TRUE(reg.success) << reg.msg;
  EXPECT_EQ(reg.data.tokenType, "Bearer");
  EXPECT_EQ(reg.data.accessToken.size(), 43u);
  EXPECT_FALSE(reg.data.expiresIn.empty());

  const auto login = Login("quillo01", "secret12");
  ASSERT_TRUE(login.success) << login.msg;
  EXPECT_NE(login.data.accessToken, reg.data.accessToken) << "every login gets a token of its own";

  // The configured region first, the others after it; no roles yet.
  const auto regions = Regions();
  // kRegion and the one entry of otherRegions, both from the settings that ServerProcess writes.
  ASSERT_EQ(regions.data.size(), 2u);
  EXPECT_EQ(regions.data[0].regionName, kRegion);
  EXPECT_EQ(regions.data[1].regionName, "白羽区");
  const auto region = regions.data[0];
  EXPECT_TRUE(region.usersRoleDtoList.empty());

  const auto created = CreateRole(region.id);
  ASSERT_TRUE(created.success) << created.msg;
  EXPECT_EQ(created.data.tokenType, "Bearer");
  EXPECT_EQ(created.data.loginType, 1);
  EXPECT_GT(created.data.expiresIn, 0);

  auto roles = OurRegion().usersRoleDtoList;
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_TRUE(roles[0].userNickname.empty());
  EXPECT_EQ(roles[0].regionId, region.id);

  const auto named = SetNickname("青羽玩家");
  ASSERT_TRUE(named.success) << named.msg;
  EXPECT_EQ(named.data, "青羽玩家");
  roles = OurRegion().usersRoleDtoList;
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_EQ(roles[0].userNickname, "青羽玩家");

  // A later session: log in again and enter the named role, as EnterRegional does.
  ASSERT_TRUE(Login("quillo01", "secret12").success);
  const auto entered = EnterRole(region.id, roles[0].id);
  ASSERT_TRUE(entered.success) << entered.msg;
  EXPECT_EQ(entered.data.tokenType, "Bearer");
  EXPECT_TRUE(SetNickname("新名字").success) << "the entered role's token names that role";
  EXPECT_EQ(OurRegion().usersRoleDtoList.at(0).userNickname, "新名字");
}

TEST_P(ServerTest, RegistrationChecksTheAccountRulesInTheGamesOrder) {
  // The cases fix the order of the checks: both lengths, then the characters of the account, then
  // those of the password. Lengths count characters and not bytes: six full-width letters are 18
  // bytes of UTF-8, yet they are refused for their characters and not for their length. Lengths 5
  // and 13 are refused for both members, and accounts of 6 and 12 are accepted.
  struct Case {
    const char* account;
    const char* password;
    const char* msg;  // nullptr: accepted
  } cases[] = {
      {"abcde", "secret12", "账号长度应在6-12"},
      {"abcdefghijklm", "secret12", "账号长度应在6-12"},
      {"abcdef", "12345", "密码长度应在6-12"},
      {"abcdef", "1234567890123", "密码长度应在6-12"},
      {"abcd青羽", "12345", "密码长度应在6-12"},  // right length, CJK, short password: length first
      {"abcd青羽", "secret12", "账号不能包含特殊字符"},
      {"abcdef", "secrét12", "密码不能包含特殊字符"},
      {"ａｂｃｄｅｆ", "secret12", "账号不能包含特殊字符"},  // full-width letters
      {"abcdef", "secret12", nullptr},
      {"abcdefghijkl", "123456789012", nullptr},
      {"a b!c?d", "p a s s!", nullptr},  // any 7-bit character, spaces and punctuation too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account + std::string(" / ") + c.password);
    const auto answer = Register(c.account, c.password);
    if (c.msg) {
      EXPECT_FALSE(answer.success);
      EXPECT_EQ(answer.msg, c.msg);
      EXPECT_TRUE(answer.data.accessToken.empty());
      EXPECT_FALSE(Login(c.account, c.password).success) << "a refused registration made no account";
    } else {
      EXPECT_TRUE(answer.success) << answer.msg;
      EXPECT_TRUE(Login(c.account, c.password).success);
    }
  }

  // A duplicate is refused and the first password still holds.
  const auto again = Register("abcdef", "another1");
  EXPECT_FALSE(again.success);
  EXPECT_EQ(again.msg, "该用户已存在");
  EXPECT_TRUE(Login("abcdef", "secret12").success);
  EXPECT_FALSE(Login("abcdef", "another1").success);

  // The two password members must agree.
  online::RegisterJsonData mismatch;
  mismatch.confirmLoginPwd = "secret12";
  mismatch.userAccount = "mismatch1";
  mismatch.userLoginPwd = "secret13";
  EXPECT_FALSE(Parse<online::LoginAndRegister>(Send(Form::Plain, online::kRegisterPath, online::ToJson(mismatch))).success);
  EXPECT_FALSE(Login("mismatch1", "secret12").success);
}

TEST_P(ServerTest, AWrongLoginNeverSaysWhichPartWasWrong) {
  ASSERT_TRUE(Register("player01", "secret12").success);
  // Wrong password, unknown account, an account no one could register: one answer for all.
  const std::pair<const char*, const char*> attempts[] = {
      {"player01", "secret13"}, {"player02", "secret12"}, {"pl", "secret12"}, {"player01", ""}};
  // The first refusal is the yardstick for the rest. Comparing the whole text, and not just msg,
  // also catches a difference in the code or in a data member.
  std::optional<std::string> first;
  for (const auto& [account, password] : attempts) {
    SCOPED_TRACE(account + std::string(" / ") + password);
    online::LoginJsonData l;
    l.userLoginPwd = password;
    l.userAccount = account;
    const auto text = Send(Form::Plain, online::kLoginPath, online::ToJson(l));
    ASSERT_TRUE(text);
    const auto answer = online::ParseAnswer<online::LoginAndRegister>(*text);
    EXPECT_FALSE(answer.success);
    EXPECT_TRUE(answer.data.accessToken.empty());
    if (!first) first = text;
    EXPECT_EQ(*text, *first);
  }
  // The refusal is an answer (status 200), so the login panel's awaitable form gets it too and
  // can clear its token fields and show the message.
  online::LoginJsonData wrong;
  wrong.userLoginPwd = "secret13";
  wrong.userAccount = "player01";
  std::string error;
  const auto refused = Send(Form::AwaitPlain, online::kLoginPath, online::ToJson(wrong), &error);
  ASSERT_TRUE(refused) << error;
  EXPECT_EQ(*refused, *first);
  EXPECT_EQ(online::ParseAnswer<online::LoginAndRegister>(*refused).msg, "账号或密码错误");
  online::LoginJsonData right;
  right.userLoginPwd = "secret12";
  right.userAccount = "player01";
  const auto ok = Send(Form::AwaitPlain, online::kLoginPath, online::ToJson(right));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(online::ParseAnswer<online::LoginAndRegister>(*ok).success);
}

TEST_P(ServerTest, TokenPathsRefuseAMissingMalformedOrUnknownToken) {
  ASSERT_TRUE(Register("tokens01", "secret12").success);
  const std::string good = Global::accessToken;
  // Swapping the first character for another letter keeps the length and the alphabet, so this
  // token is refused for being unknown and not for its form.
  std::string unknown = good;
  unknown[0] = unknown[0] == 'A' ? 'B' : 'A';
  struct Header {
    const char* what;
    std::string type, token;
  } headers[] = {
      {"before any login (a single space)", "", ""},
      {"a token without its type", "", good},
      {"another type", "Basic", good},
      {"a cut token", "Bearer", good.substr(0, 20)},
      {"a well-formed unknown token", "Bearer", unknown},
  };
  // One body serves all the calls that take one, although the role and nickname calls expect a
  // different record. The 401 expected below therefore also shows that the token is judged before
  // the members of the body.
  const std::string body = online::ToJson(online::GetCustomTypeJson{55555555});
  for (const auto& h : headers) {
    // Goes through the game's own table of calls, so a new call that needs a token is tested here
    // as soon as it is listed there.
    for (const auto& call : online::kBackEndCalls) {
      if (!call.tokenHeader) continue;
      SCOPED_TRACE(std::string(h.what) + " " + std::string(call.path));
      Global::tokenType = h.type;
      Global::accessToken = h.token;
      const auto text = call.requestRecord.empty() ? Send(Form::TokenNoBody, call.path) : Send(Form::Token, call.path, body);
      const auto answer = Parse<online::ResponseForAll<std::string>>(text);
      EXPECT_FALSE(answer.success);
      EXPECT_EQ(answer.code, "401");
    }
  }
  // The same token, whole, works.
  Global::tokenType = "Bearer";
  Global::accessToken = good;
  EXPECT_EQ(Regions().data.size(), 2u);

  // Over raw HTTP: no header at all, and the header twice; refused in the envelope (status 200,
  // code 401) like every refusal the game's awaitable forms must be able to read.
  for (const httplib::Headers& h : {httplib::Headers{},
                                    httplib::Headers{{"admin-auth", "Bearer " + good}, {"admin-auth", "Bearer " + good}}}) {
    const auto raw = RawPost(server_->port(), std::string(online::kRegionRoleListPath), "", h);
    EXPECT_EQ(raw.status, 200);
    EXPECT_TRUE(raw.Encrypted());
    EXPECT_EQ(raw.Json().value("code", ""), "401");
    EXPECT_EQ(raw.Json().value("success", true), false);
  }
}

TEST(ServerTokenExpiry, AnExpiredTokenIsRefused) {
  test::TempDir dir;
  // Has a server of its own because of the token lifetime of one second. It goes through RawPost
  // and Envelope throughout, so no game settings need to be prepared.
  ServerProcess server(dir.path(), {{"tokenLifetimeSeconds", 1}});
  const std::string reg = online::ToJson(online::RegisterJsonData{"secret12", "123", "expiry01", "secret12", 1});
  const auto answer = RawPost(server.port(), std::string(online::kRegisterPath), Envelope(reg)).Json();
  ASSERT_TRUE(answer.value("success", false));
  const std::string auth = "Bearer " + answer["data"]["accessToken"].get<std::string>();
  EXPECT_EQ(RawPost(server.port(), std::string(online::kRegionRoleListPath), "", {{"admin-auth", auth}}).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the one-second lifetime
  const auto late = RawPost(server.port(), std::string(online::kRegionRoleListPath), "", {{"admin-auth", auth}});
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.Json().value("code", ""), "401");
  EXPECT_EQ(late.Json().value("success", true), false);
}

TEST_P(ServerTest, RolesBelongToTheirAccountAndRegion) {
  const std::string region = PlayerWithRole("roles001");
  const std::string roleA = OurRegion().usersRoleDtoList.at(0).id;

  // One role per region: a second creation is refused and lists still show one.
  const auto second = CreateRole(region);
  EXPECT_FALSE(second.success);
  EXPECT_EQ(second.code, "409");
  ASSERT_TRUE(Login("roles001", "secret12").success);
  EXPECT_EQ(OurRegion().usersRoleDtoList.size(), 1u);

  // Another account can neither see nor enter it.
  PlayerWithRole("roles002");
  ASSERT_TRUE(Login("roles002", "secret12").success);
  const auto mine = OurRegion().usersRoleDtoList;
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_NE(mine[0].id, roleA);
  // The last row is the valid pair, and the others each spoil something about it. A role of
  // another account, an unknown one and one asked for in the wrong region all give 404, so the
  // answer does not reveal that a role exists elsewhere. An id that is not a number gives 400.
  struct Case {
    const char* what;
    std::string regionId, roleId;
    const char* code;
  } cases[] = {
      {"someone else's role", region, roleA, "404"},
      {"an unknown role", region, "999999", "404"},
      {"the right role in the wrong region", Regions().data.at(1).id, mine[0].id, "404"},
      {"an id that is not a number", region, "1 OR 1=1", "400"},
      {"an empty id", "", mine[0].id, "400"},
      {"own role", region, mine[0].id, "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // EnterRole leaves the token members of its answer in Global after a refusal as well, so each
    // case starts with a fresh login.
    ASSERT_TRUE(Login("roles002", "secret12").success);
    const auto answer = EnterRole(c.regionId, c.roleId);
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(answer.success, std::string(c.code) == "200");
  }
  ASSERT_TRUE(Login("roles002", "secret12").success);
  EXPECT_EQ(CreateRole("424242").code, "404") << "an unknown region";
}

TEST_P(ServerTest, NicknamesFollowTheRulesAndNeedARole) {
  ASSERT_TRUE(Register("nick0001", "secret12").success);
  const auto noRole = SetNickname("无角色");
  EXPECT_FALSE(noRole.success) << "a login token names no role";
  EXPECT_FALSE(noRole.msg.empty()) << "the form shows msg";

  const std::string region = OurRegion().id;
  ASSERT_TRUE(CreateRole(region).success);
  // The limit is 8 UTF-16 units. Seven and eight CJK characters pass and nine do not. An emoji
  // outside the BMP takes two units, so four of them make 8 and five make 10.
  struct Case {
    std::string nickname;
    bool ok;
  } cases[] = {
      {"", false},
      {"a", true},
      {"八个字的昵称好", true},         // 7
      {"八个字的昵称好的", true},       // 8
      {"九个字的昵称真的长", false},    // 9
      {"😀😀😀😀", true},              // 4 characters outside the BMP count 8
      {"😀😀😀😀😀", false},            // 10
      {"tab\there", false},            // control character
      {"abcdefgh", true},
  };
  std::string current;  // a refused nickname leaves the last accepted one
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nickname);
    const auto answer = SetNickname(c.nickname);
    EXPECT_EQ(answer.success, c.ok) << answer.msg;
    if (c.ok) {
      current = c.nickname;
    } else {
      EXPECT_FALSE(answer.msg.empty()) << "the form shows msg";
    }
    // Read back from the region list, so it covers what the store holds and not just what the
    // answer said.
    EXPECT_EQ(OurRegion().usersRoleDtoList.at(0).userNickname, current);
  }
}

TEST_P(ServerTest, CustomDataRoundTripsPerAccount) {
  ASSERT_TRUE(Register("custom01", "secret12").success);
  // Holds quotes, backslashes and CJK characters. The text is JSON itself and travels as a string
  // inside the JSON record, so a level of escaping lost or added on the way shows up in the
  // comparisons below.
  const std::string info = R"({"boss":[1,2,3],"text":"引号\"与\\反斜杠","time":"2026-12-22 10:00"})";
  const auto put = [&](int32_t type, const std::string& i, const std::string& name) {
    return Parse<online::ResponseForAll<online::GetCustomResponse>>(Send(
        Form::AwaitToken, online::kSubmitCustomInfoPath, online::ToJson(online::SendCostomTypeJson{type, i, name})));
  };
  const auto get = [&](int32_t type) {
    return Parse<online::ResponseForAll<online::GetCustomResponse>>(
        Send(Form::AwaitToken, online::kGetCustomInfoPath, online::ToJson(online::GetCustomTypeJson{type})));
  };

  const auto stored = put(55555555, info, "上次退出时间");
  ASSERT_TRUE(stored.success) << stored.msg;
  EXPECT_EQ(stored.data.customType, 55555555);
  EXPECT_EQ(stored.data.info, info);
  EXPECT_FALSE(stored.data.id.empty());

  auto back = get(55555555);
  ASSERT_TRUE(back.success);
  EXPECT_EQ(back.data.info, info);
  EXPECT_EQ(back.data.name, "上次退出时间");
  EXPECT_EQ(back.data.id, stored.data.id);

  // A second submit of the type replaces the record.
  ASSERT_TRUE(put(55555555, "{}", "again").success);
  back = get(55555555);
  EXPECT_EQ(back.data.info, "{}");
  EXPECT_EQ(back.data.name, "again");

  // A type never written: a normal answer without the record.
  const auto none = get(55555556);
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.code, "404");

  // Another account sees nothing of it.
  ASSERT_TRUE(Register("custom02", "secret12").success);
  EXPECT_FALSE(get(55555555).success);

  // Shared records come from the operator's file, whatever account asks.
  const auto sys = Parse<online::ResponseForAll<online::SendCostomTypeJson>>(
      Send(Form::Token, online::kGetSysCustomInfoPath, online::ToJson(online::GetCustomTypeJson{1})));
  ASSERT_TRUE(sys.success);
  EXPECT_EQ(sys.data.customType, 1);
  // info is JSON in text form, so it has to be parsed once more before its two entries can be
  // counted.
  EXPECT_EQ(json::parse(sys.data.info).size(), 2u);
  EXPECT_FALSE(Parse<online::ResponseForAll<online::SendCostomTypeJson>>(
                   Send(Form::Token, online::kGetSysCustomInfoPath, online::ToJson(online::GetCustomTypeJson{6})))
                   .success);
}

TEST_P(ServerTest, LeaderboardKeepsOneEntryPerPlayerInRankOrder) {
  // Player ids are the game's 16 digits; one starts with zeros.
  struct Upload {
    const char* id;
    const char* name;
    const char* value;
  } uploads[] = {
      {"1111111111111111", "alpha", "300"}, {"2222222222222222", "bravo", "900"},
      {"0000333333333333", "charlie", "500"}, {"4444444444444444", "delta", "500"},
      {"1111111111111111", "alpha2", "1200"},  // newer name and value replace the entry
      {"5555555555555555", "echo", "0"},
      {"0000333333333333", "查理", "500"},      // a rename at the same value keeps its place
  };
  // Seven uploads for five players: ids 1111111111111111 and 0000333333333333 are each sent twice,
  // and five rows are expected.
  for (const auto& s : uploads) {
    const auto answer = Submit(s.id, s.name, s.value);
    ASSERT_TRUE(answer.success) << s.id << " " << answer.msg;
    ASSERT_EQ(answer.data.size(), 1u);
    EXPECT_EQ(answer.data[0].info, s.name);
    EXPECT_EQ(answer.data[0].rankingValue, s.value);
  }

  const auto list = Fetch();
  ASSERT_TRUE(list.success);
  EXPECT_EQ(list.code, 200);
  struct Row {
    const char* name;
    const char* value;
    // The list carries the id as a number, so leading zeros are gone: 0000333333333333 is sent and
    // 333333333333 comes back. On the equal 500 the player who got there first stands higher, and
    // the later rename does not move that entry below delta.
    int64_t outsideId;
  } expected[] = {{"alpha2", "1200", 1111111111111111}, {"bravo", "900", 2222222222222222},
                  {"查理", "500", 333333333333}, {"delta", "500", 4444444444444444},
                  {"echo", "0", 5555555555555555}};
  // An ASSERT, because the loop below indexes expected with the size of the list and would run
  // past the array if there were more rows.
  ASSERT_EQ(list.data.size(), std::size(expected));
  for (size_t i = 0; i < list.data.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list.data[i].info, expected[i].name);
    EXPECT_EQ(list.data[i].rankingValue, expected[i].value);
    EXPECT_EQ(list.data[i].outsideId, expected[i].outsideId);
    EXPECT_EQ(list.data[i].customTypr, 2);
  }
  EXPECT_EQ(Fetch(2).data.size(), 2u) << "the asked length";

  // Numeric order, not text order.
  ASSERT_TRUE(Submit("6666666666666666", "foxtrot", "10000").success);
  EXPECT_EQ(Fetch(1).data.at(0).info, "foxtrot");

  // Boards are apart; an unknown board is refused.
  EXPECT_TRUE(Fetch(100, 1).data.empty());
  EXPECT_FALSE(Fetch(100, 77).success);
  EXPECT_FALSE(Submit("7777777777777777", "golf", "1", 77).success);
}

TEST_P(ServerTest, LeaderboardRefusesBadSubmitsAndKeepsTheList) {
  ASSERT_TRUE(Submit("1234567890123456", "kept", "42").success);
  struct Case {
    // Apart from the last, each body is a valid record spoiled in one place. They are written as
    // text because the game's record types cannot express a missing member or a score sent as a
    // number.
    const char* what;
    std::string body;
  } cases[] = {
      {"score with letters", R"({"customType":2,"info":"x","outsideId":"1","rankingValue":"12a"})"},
      {"negative score", R"({"customType":2,"info":"x","outsideId":"1","rankingValue":"-5"})"},
      {"empty score", R"({"customType":2,"info":"x","outsideId":"1","rankingValue":""})"},
      {"score as a number", R"({"customType":2,"info":"x","outsideId":"1","rankingValue":5})"},
      {"score too long", R"({"customType":2,"info":"x","outsideId":"1","rankingValue":"1234567890123456789"})"},
      {"id with letters", R"({"customType":2,"info":"x","outsideId":"12ab","rankingValue":"5"})"},
      {"id as SQL", R"({"customType":2,"info":"x","outsideId":"1' OR '1'='1","rankingValue":"5"})"},
      {"empty name", R"({"customType":2,"info":"","outsideId":"1","rankingValue":"5"})"},
      {"name too long", R"({"customType":2,"info":")" + std::string(25, 'n') + R"(","outsideId":"1","rankingValue":"5"})"},
      {"name of markup only", R"({"customType":2,"info":"<b></b>","outsideId":"1","rankingValue":"5"})"},
      {"score beyond 32 bits", R"({"customType":2,"info":"x","outsideId":"1","rankingValue":"2147483648"})"},
      {"board as text", R"({"customType":"2","info":"x","outsideId":"1","rankingValue":"5"})"},
      {"missing name", R"({"customType":2,"outsideId":"1","rankingValue":"5"})"},
      {"not an object", R"([2,"x","1","5"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = Parse<online::GetPaiHangDataInfo>(Send(Form::Plain, online::kSubmitRankingPath, c.body));
    EXPECT_FALSE(answer.success);
    // The leaderboard record holds its code as a number. The account and role answers hold theirs
    // as text, hence the quoted 401 and 409 in other tests.
    EXPECT_EQ(answer.code, 400);
  }
  const auto list = Fetch();
  ASSERT_EQ(list.data.size(), 1u);
  EXPECT_EQ(list.data[0].info, "kept");
  EXPECT_EQ(list.data[0].rankingValue, "42");
  // A fetch that asks for nothing is refused; one that asks for too much gets the longest list.
  EXPECT_FALSE(Fetch(0).success);
  EXPECT_EQ(Fetch(1000000).data.size(), 1u);
}

TEST_P(ServerTest, MalformedEnvelopesAndJsonGetAnErrorAndTheServerGoesOn) {
  const int port = server_->port();
  const std::string login = std::string(online::kLoginPath);
  const std::string outerKey = Key("outerKey"), outerIv = Key("outerIv");
  std::string tampered = Envelope(R"({"userType":1,"userLoginPwd":"x","userAccount":"y","deviceToken":"123"})");
  // Flip a character of the outer ciphertext's last block: bad padding, or garbage after it.
  const size_t at = tampered.size() - 8;
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';

  struct Case {
    // plain tells how far the server got. While the envelope cannot be opened, or its content is
    // not JSON, the answer is unencrypted and the same each time. Once a JSON value has been read,
    // the refusal is encrypted like other answers. Many bodies contain the word marker, so that
    // the log can be searched for it at the end.
    const char* what;
    std::string body;
    bool plain;  // answered without encryption: the envelope itself was unreadable
  } cases[] = {
      {"not JSON", "marker-not-json{", true},
      {"no json member", R"({"other":"marker"})", true},
      {"json member not Base64", R"({"json":"!!!marker!!!"})", true},
      {"Base64 of no ciphertext", R"({"json":"bWFya2Vy"})", true},
      {"outer text not a salted wrapper",
       json{{"json", online::Aes128::AesEncrypt("marker", outerKey, outerIv)}}.dump(), true},
      {"apple not ciphertext",
       json{{"json", online::Aes128::AesEncrypt(R"({"tangerine":"x","apple":"bWFya2Vy"})", outerKey, outerIv)}}.dump(),
       true},
      {"tampered ciphertext", tampered, true},
      {"request not JSON", Envelope("marker-not-json{"), true},
      {"request not an object", Envelope(R"(["marker"])"), false},
      {"member missing", Envelope(R"({"userType":1,"userLoginPwd":"marker1","deviceToken":"123"})"), false},
      {"member of the wrong kind", Envelope(R"({"userType":"1","userLoginPwd":"marker1","userAccount":"abcdef","deviceToken":"123"})"), false},
      {"empty body", "", true},
  };
  std::optional<std::string> plainAnswer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = RawPost(port, login, c.body);
    // These refusals carry the HTTP status 400. A wrong password or a name already taken is
    // answered with status 200 and has its code inside the envelope.
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.Encrypted(), !c.plain);
    const json j = answer.Json();
    ASSERT_TRUE(j.is_object()) << "a JSON error answer";
    EXPECT_EQ(j.value("success", true), false);
    EXPECT_EQ(j.value("code", ""), "400");
    // Every unreadable envelope gets the same bytes, so a tampered body learns nothing.
    if (c.plain) {
      if (!plainAnswer) plainAnswer = answer.body;
      EXPECT_EQ(answer.body, *plainAnswer);
    }
  }

  // Limits of the transport: too large, chunked, compressed, no length, unknown path, GET.
  const std::string big = json{{"json", std::string(70 * 1024, 'A')}}.dump();
  EXPECT_EQ(RawPost(port, login, big).status, 413);
  {
    httplib::Client client("127.0.0.1", port);
    // No length given: the client sends the body in chunks.
    httplib::ContentProviderWithoutLength provider = [](size_t offset, httplib::DataSink& sink) {
      // The text is 17 bytes long. It is written once, at offset 0, and done then ends the body.
      if (offset == 0) sink.write("{\"json\":\"marker\"}", 17);
      sink.done();
      return true;
    };
    // The server answers before reading the body and closes; on a busy machine the client can
    // still be writing then and lose the answer to the reset, so give the race a few tries.
    auto chunked = client.Post(login, provider, "application/json");
    for (int attempt = 0; !chunked && attempt < 5; ++attempt) chunked = client.Post(login, provider, "application/json");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 411);
  }
  EXPECT_EQ(RawPost(port, login, "x", {{"Content-Encoding", "gzip"}}).status, 415);
  EXPECT_EQ(RawPost(port, "/qorv-auth/app/login/v3/nothing", Envelope("{}")).status, 404);
  {
    httplib::Client client("127.0.0.1", port);
    auto get = client.Get(login.c_str());
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    EXPECT_TRUE(json::parse(get->body, nullptr, false).is_object());
  }

  // Still serving, through the game's own code; and nothing of any body reached the log.
  EXPECT_TRUE(Register("after001", "secret12").success);
  const std::string log = server_->Log();
  EXPECT_EQ(log.find("marker"), std::string::npos) << log;
  EXPECT_NE(log.find("400"), std::string::npos) << "each refusal has a log line";
}

TEST_P(ServerTest, ConcurrentClaimsOfOneNameOrRoleSlotHaveOneWinner) {
  const int port = server_->port();
  // Equal to the threads setting that ServerProcess writes, so the server can work on all the
  // attempts at the same time.
  constexpr int kThreads = 8;
  auto race = [&](const std::function<RawAnswer()>& attempt) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0}, refused{0};
    // The threads spin on this flag until all of them exist, so that their attempts overlap.
    // Started without it, the first could be finished before the last one begins.
    std::atomic<bool> go{false};
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        // RawPost is used because the game's Send works with one frame loop and one set of
        // globals, which the threads would have to share.
        const RawAnswer a = attempt();
        (a.Json().value("success", false) ? ok : refused)++;
      });
    go = true;
    for (auto& t : threads) t.join();
    // Read after the joins, when both counters are final. Each attempt adds one to either of them,
    // so together they make kThreads.
    return std::pair<int, int>(ok, refused);
  };

  const std::string reg = online::ToJson(online::RegisterJsonData{"secret12", "123", "racer001", "secret12", 1});
  // Eight equal registrations: one makes the account and the other seven are refused as
  // duplicates.
  const auto [registered, duplicates] =
      race([&] { return RawPost(port, std::string(online::kRegisterPath), Envelope(reg)); });
  EXPECT_EQ(registered, 1);
  EXPECT_EQ(duplicates, kThreads - 1);

  Login("racer001", "secret12");
  // Copied out of Global before the threads start; from then on they just read this string.
  const std::string auth = "Bearer " + Global::accessToken;
  const std::string region = OurRegion().id;
  const std::string role = online::ToJson(online::RequestRole{region});
  const auto [created, limited] = race([&] {
    return RawPost(port, std::string(online::kAddUserRolePath), Envelope(role), {{"admin-auth", auth}});
  });
  EXPECT_EQ(created, 1);
  EXPECT_EQ(limited, kThreads - 1);
  EXPECT_EQ(OurRegion().usersRoleDtoList.size(), 1u);
}

TEST_P(ServerTest, StoresOnlySaltedPasswordHashesAndHashedTokens) {
  ASSERT_TRUE(Register("hashed01", "secret12").success);
  // Uses the password of the first account, so equal hashes would show that no salt went into
  // them. The token looked for below is the one from this second registration.
  ASSERT_TRUE(Register("hashed02", "secret12").success);
  const std::string token = Global::accessToken;
  const std::string log = server_->Log();
  EXPECT_EQ(log.find("secret12"), std::string::npos);
  EXPECT_EQ(log.find(token), std::string::npos);

  auto rows = Rows("SELECT password_hash FROM accounts");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0], rows[1]) << "the same password hashes differently under two salts";
  for (const auto& r : rows) {
    // The stored text names its method and its number of rounds, and 100000 is the
    // passwordIterations value from the settings file.
    EXPECT_EQ(r.rfind("pbkdf2-sha256$100000$", 0), 0u) << r;
    EXPECT_EQ(r.find("secret12"), std::string::npos);
  }
  rows = Rows("SELECT * FROM tokens");
  // One token row for each of the two registrations. All columns are read, so the token may not
  // stand in readable form in any of them.
  EXPECT_EQ(rows.size(), 2u);
  for (const auto& r : rows) EXPECT_EQ(r.find(token), std::string::npos);
}

TEST_P(ServerTest, ARestartKeepsEveryAcknowledgedWrite) {
  const std::string region = PlayerWithRole("durable1");
  ASSERT_TRUE(SetNickname("长存").success);
  ASSERT_TRUE(Parse<online::ResponseForAll<online::GetCustomResponse>>(
                  Send(Form::AwaitToken, online::kSubmitCustomInfoPath,
                       online::ToJson(online::SendCostomTypeJson{55555556, "[20,40]", "已通关关卡"})))
                  .success);
  constexpr int kEntries = 40;
  for (int i = 0; i < kEntries; ++i) {
    char id[17];
    // Pads to the 16 digits of a player id, and the array has a 17th place for the closing zero.
    // For i = 0 the id is 0000000000001000.
    std::snprintf(id, sizeof id, "%016d", 1000 + i);
    std::string name = "p";
    name += std::to_string(i);
    ASSERT_TRUE(Submit(id, name, std::to_string(i * 10)).success);
  }

  // The harshest stop first: no chance to flush anything after the answers.
  EXPECT_TRUE(WIFSIGNALED(server_->Stop(SIGKILL)));
  server_->Start();
  // Forgets the token, so what follows depends on a new login and not on the session from before
  // the stop.
  Global::Reset();
  // Runs after the kill and once more after the clean stop. An ASSERT in it returns from the
  // lambda alone. The 40 entries fit into the 100 that Fetch asks for, and the best of them is 39
  // * 10 = 390.
  auto check = [&] {
    ASSERT_TRUE(Login("durable1", "secret12").success);
    const auto roles = OurRegion().usersRoleDtoList;
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0].userNickname, "长存");
    ASSERT_TRUE(EnterRole(region, roles[0].id).success);
    const auto custom = Parse<online::ResponseForAll<online::GetCustomResponse>>(
        Send(Form::AwaitToken, online::kGetCustomInfoPath, online::ToJson(online::GetCustomTypeJson{55555556})));
    EXPECT_EQ(custom.data.info, "[20,40]");
    const auto list = Fetch();
    ASSERT_EQ(list.data.size(), static_cast<size_t>(kEntries));
    EXPECT_EQ(list.data.front().rankingValue, std::to_string((kEntries - 1) * 10));
  };
  check();

  // A clean stop exits 0 and says so; the data is still there after it.
  const int status = server_->Stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string log = server_->Log();
  EXPECT_NE(log.find("listening on 127.0.0.1:" + std::to_string(server_->port())), std::string::npos);
  EXPECT_NE(log.find("stopped"), std::string::npos);
  server_->Start();
  check();
}

TEST_P(ServerTest, ServesTheMoreGamesListAndItsIcons) {
  httplib::Client client("127.0.0.1", server_->port());
  auto list = client.Get("/more-games/gengDuoYouXi");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->status, 200);
  const json games = json::parse(list->body, nullptr, false);
  ASSERT_TRUE(games.is_array());
  ASSERT_FALSE(games.empty());
  for (const auto& g : games) {
    for (const char* text : {"androidLink", "image", "name", "shareLink", "des", "appleId"})
      EXPECT_TRUE(g.contains(text) && g[text].is_string()) << text;
    EXPECT_TRUE(g.contains("isOpen") && g["isOpen"].is_boolean());
    // The icon path below whatever host the list names.
    // The list names the server it came from, whatever port that is.
    const std::string image = g["image"];
    EXPECT_EQ(image.rfind(server_->url() + "/more-games/icons/", 0), 0u) << image;
    // Keeps the path and drops scheme and host, since the client is already bound to this server.
    const auto path = image.substr(image.find("/more-games/"));
    auto icon = client.Get(path.c_str());
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->status, 200) << path;
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
    ASSERT_GT(icon->body.size(), 24u);
    // The eight bytes with which a PNG file begins. The length is given, so exactly these are
    // compared.
    EXPECT_EQ(icon->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  }
  // One icon that does not exist and two paths that climb up with dot-dot. The second would lead
  // to the list and the third towards the settings file, and both must end in a 404.
  for (const char* missing : {"/more-games/icons/none.png", "/more-games/icons/../gengDuoYouXi",
                              "/more-games/../../settings.json"}) {
    auto res = client.Get(missing);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << missing;
  }
}

// Leaderboard honesty ----------------------------------------------------------------------------

TEST_P(ServerTest, ARankingEntryKeepsItsBestScore) {
  const std::string id = "1212121212121212";
  struct Step {
    // The steps act on one entry and build on each other. 300 after 500 is accepted but leaves 500
    // in place. 2147483648 is one more than the largest signed 32-bit number; it is refused and
    // the entry is left untouched.
    const char* what;
    const char* name;
    const char* value;
    bool accepted;
    const char* kept;  // the entry's value afterwards
  } steps[] = {
      {"first", "alpha", "500", true, "500"},
      {"a lower score, under a new name", "alpha2", "300", true, "500"},
      {"the same score replayed", "alpha3", "500", true, "500"},
      {"a higher score", "alpha4", "900", true, "900"},
      {"the largest 32-bit score", "alpha5", "2147483647", true, "2147483647"},
      {"one past 32 bits", "alpha6", "2147483648", false, "2147483647"},
      {"far past 32 bits", "alpha7", "99999999999", false, "2147483647"},
      {"a lower one after the largest", "alpha8", "1", true, "2147483647"},
  };
  // The name of the last accepted submit. It moves on to alpha2 although 300 did not count, and it
  // stays alpha5 through the two refused steps.
  std::string name;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const auto answer = Submit(id, step.name, step.value);
    EXPECT_EQ(answer.success, step.accepted) << answer.msg;
    if (step.accepted) {
      name = step.name;
      ASSERT_EQ(answer.data.size(), 1u);
      EXPECT_EQ(answer.data[0].rankingValue, step.kept) << "the answer shows the entry as stored";
    } else {
      EXPECT_EQ(answer.code, 400);
      EXPECT_FALSE(answer.msg.empty());
    }
    const auto list = Fetch();
    ASSERT_EQ(list.data.size(), 1u);
    EXPECT_EQ(list.data[0].rankingValue, step.kept);
    EXPECT_EQ(list.data[0].info, name) << "a rename is kept even when the score is not";
  }
}

TEST_P(ServerTest, RacingSubmitsOfOneEntryKeepTheHighest) {
  const int port = server_->port();
  const std::string path(online::kSubmitRankingPath);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Fifteen digits and the round's number make a 16-digit id, so each round works on a new
    // entry.
    const std::string id = "900000000000000" + std::to_string(round);
    constexpr int kClients = 12;
    std::vector<std::thread> clients;
    std::atomic<bool> go{false};
    std::atomic<int> answered{0};
    for (int i = 0; i < kClients; ++i)
      clients.emplace_back([&, i] {
        // The highest score is sent by a client in the middle, so it is neither first nor last.
        const int value = i == kClients / 2 ? 10000 : 100 + i;
        // Encrypted before the wait, so that once go is set the threads have little more than the
        // request itself left to do.
        const std::string body = Envelope(online::ToJson(online::SetPaiHangJsonData{2, "racer", id, std::to_string(value)}));
        while (!go) std::this_thread::yield();
        if (RawPost(port, path, body).Json().value("success", false)) ++answered;
      });
    go = true;
    for (auto& c : clients) c.join();
    // All twelve are accepted, the lower ones included: a score below the stored best is not an
    // error.
    EXPECT_EQ(answered, kClients);
    bool found = false;
    // The list also holds the entries of the earlier rounds, so this round's id is searched for.
    for (const auto& e : Fetch().data)
      if (e.outsideId == std::stoll(id)) {
        found = true;
        EXPECT_EQ(e.rankingValue, "10000");
      }
    EXPECT_TRUE(found);
  }
}

TEST_P(ServerTest, RankingNamesLoseControlsOverridesAndTags) {
  // Names are cleaned before their length is checked: 41 characters with tags leave 20 and pass,
  // 40 plain ones are refused, and so is a name that is empty after cleaning. In the row of
  // control characters the literal is split before the d, because a hex escape takes in every hex
  // digit that follows and would swallow it.
  struct Case {
    const char* what;
    std::string sent;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"rich-text tags", "<color=#ff0000>红</color><b>名</b><size=90>字</size>", "红名字"},
      {"a right-to-left override and isolates", "\u202Egnp.exe\u2066x\u2069\u200F", "gnp.exex"},
      {"control characters", "a\nb\tc\xC2\x85" "d\x7F", "abcd"},
      {"a lone angle bracket stays", "3 < 5 > 1", "3 < 5 > 1"},
      {"40 characters", std::string(40, 'n'), nullptr},
      {"24 CJK characters", "一二三四五六七八九十一二三四五六七八九十一二三四", "一二三四五六七八九十一二三四五六七八九十一二三四"},
      {"41 characters with markup, 20 without",
       "<i>" + std::string(20, 'm') + "</i><u></u><s></s>", "mmmmmmmmmmmmmmmmmmmm"},
      {"only markup and controls", "<b>\u202E</b>\n", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new id for each row, so no row overwrites the entry of another and all accepted names can
    // be looked at together in the end.
    const std::string id = std::to_string(3000000000000000 + n++);
    json record = {{"customType", 2}, {"info", c.sent}, {"outsideId", id}, {"rankingValue", "7"}};
    const auto answer = Parse<online::GetPaiHangDataInfo>(Send(Form::Plain, online::kSubmitRankingPath, record.dump()));
    EXPECT_EQ(answer.success, c.stored != nullptr) << answer.msg;
    if (c.stored) {
      ASSERT_EQ(answer.data.size(), 1u);
      EXPECT_EQ(answer.data[0].info, c.stored);
    }
  }
  for (const auto& e : Fetch().data) {
    // One stored name may keep its angle bracket, at index 2 of 3 < 5 > 1. In all the others the
    // search has to find none.
    EXPECT_EQ(e.info.find('<'), e.info == "3 < 5 > 1" ? 2u : std::string::npos) << e.info;
    // These three bytes are U+202E, the right-to-left override, in UTF-8.
    EXPECT_EQ(e.info.find("\xE2\x80\xAE"), std::string::npos);
  }
}

// Refusals the game's awaitable forms must read: status 200, success false, the message.
TEST_P(ServerTest, RefusalsAreAnswersInTheEnvelope) {
  const int port = server_->port();
  ASSERT_TRUE(Register("owner001", "secret12").success);
  const std::string auth = "Bearer " + Global::accessToken;
  // Types 0 to 63 fill the 64 records an account may have, so type 64 in the table below meets the
  // limit.
  for (int type = 0; type < 64; ++type)
    ASSERT_TRUE(RawPost(port, std::string(online::kSubmitCustomInfoPath),
                        Envelope(online::ToJson(online::SendCostomTypeJson{type, "[]", "r"})), {{"admin-auth", auth}})
                    .Json()
                    .value("success", false));
  struct Case {
    const char* what;
    std::string path, body;
    httplib::Headers headers;
    const char* code;
    const char* msg;
  } cases[] = {
      {"failed login", std::string(online::kLoginPath),
       Envelope(online::ToJson(online::LoginJsonData{1, "secret13", "owner001", "123"})), {}, "401", "账号或密码错误"},
      {"account taken", std::string(online::kRegisterPath),
       Envelope(online::ToJson(online::RegisterJsonData{"secret12", "123", "owner001", "secret12", 1})), {}, "409",
       "该用户已存在"},
      {"bad lengths", std::string(online::kRegisterPath),
       Envelope(online::ToJson(online::RegisterJsonData{"12", "123", "own", "12", 1})), {}, "400", "账号长度应在6-12"},
      {"record limit", std::string(online::kSubmitCustomInfoPath),
       Envelope(online::ToJson(online::SendCostomTypeJson{64, "[]", "r"})), {{"admin-auth", auth}}, "409",
       "自定义数据数量已达上限"},
      {"unknown token", std::string(online::kGetCustomInfoPath), Envelope(online::ToJson(online::GetCustomTypeJson{1})),
       {{"admin-auth", "Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}}, "401", "登录已失效,请重新登录"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto raw = RawPost(port, c.path, c.body, c.headers);
    EXPECT_EQ(raw.status, 200);
    EXPECT_TRUE(raw.Encrypted());
    const json answer = raw.Json();
    EXPECT_EQ(answer.value("success", true), false);
    EXPECT_EQ(answer.value("code", ""), c.code);
    EXPECT_EQ(answer.value("msg", ""), c.msg);
  }
}

// Verified runs -----------------------------------------------------------------------------------
// Real recorded runs (the bot's, made once per test binary) go to the run paths; the server keeps
// them pending until quillo-verify has replayed them in a worker process.

constexpr const char* kDay = "2026-12-25";
constexpr std::string_view kRunSubmit = "/quillo/v1/run-submit";
constexpr std::string_view kRunState = "/quillo/v1/run-state";
constexpr std::string_view kRunRename = "/quillo/v1/run-rename";
constexpr std::string_view kDailyBoard = "/quillo/v1/daily-board";
// Two keys in the form of an install key, 64 lowercase hex digits. Where a test is about
// ownership, A is the owner's and B belongs to somebody else.
const std::string kKeyA(64, 'a'), kKeyB(64, 'b');

struct RecordedRuns {
  std::string plain[2];  // one run of each mode
  std::string daily[2];  // two of the day's runs of mode 0, of different lengths
};

// Making a recording means running the game, so it is done on first use and shared by the tests
// that follow. The folder is static as well and declared first, so it exists for as long as the
// runs do.
const RecordedRuns& Recorded() {
  static test::TempDir dir;
  static const RecordedRuns runs = [] {
    RecordedRuns r;
    // Lets the bot play the given number of turns, without a window and with a fixed frame time,
    // and returns the text of the recording. Each tag gets its own data folder, so a run does not
    // find what another one saved.
    auto record = [](uint64_t seed, int mode, int turns, const std::string& tag) {
      const fs::path file = dir.path() / (tag + ".txt");
      const auto run = test::RunGame({"--headless", "--seed", std::to_string(seed), "--mode", std::to_string(mode),
                                      "--fixed-dt", "0.0083333333", "--size", "270x480", "--bot", std::to_string(turns),
                                      "--data-dir", (dir.path() / tag).string(), "--record", file.string()});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      return test::ReadFile(file);
    };
    r.plain[0] = record(31, 0, 3, "p0");
    r.plain[1] = record(32, 1, 3, "p1");
    // The bot plays 2 + 2 * i turns, so 2 and 4. The runs use the seed of kDay, and the header
    // line that names the day is put in afterwards.
    for (int i = 0; i < 2; ++i)
      r.daily[i] = test::ReplayWithHeaderLine(record(*match::DailySeed(kDay), 0, 2 + 2 * i, "d" + std::to_string(i)),
                                              std::string("daily ") + kDay);
    return r;
  }();
  return runs;
}

using test::Compressed;
std::string Packed(const std::string& text) { return test::PackedReplay(text); }

// Adds to ServerTest a server that verifies runs and has small limits for replays. The run paths
// are called with JSON written out here, not with the game's own records, so their member names
// are fixed by these tests.
class RunTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // An ASSERT in the base SetUp returns from that function alone, so its failure has to be asked
    // for here before a second server is started.
    if (HasFatalFailure()) return;
    Restart(json::object());
  }
  /// A server on the same store with runs verified and these settings added.
  void Restart(const json& extra) {
    // The running server is ended before another is started on the same data. The folder verified
    // is not the one of the base fixture, so on SQLite a test begins with an empty database but
    // finds again what it stored before a later Restart.
    server_.reset();
    json settings = {{"verifyRuns", true}, {"verifyWorkers", 2}, {"maxReplayBytes", 65536},
                     {"maxReplayInflatedBytes", 1 << 20}};
    if (!uri_.empty()) settings["store"] = uri_;
    // Applied last, so a test can override the two workers and the replay limits set above.
    settings.update(extra);
    server_.emplace(dir_.path() / "verified", settings);
    UseServer(*server_);
  }
  // No token is sent: on these paths it is the install key in the record that identifies the
  // owner. code is a number here, with 0 for success.
  json Call(std::string_view path, const json& record) {
    return RawPost(server_->port(), std::string(path), Envelope(record.dump())).Json();
  }
  json SubmitRun(const std::string& id, const std::string& replay, int64_t score, const std::string& key = kKeyA,
                 int mode = 0, const std::string& day = "", const std::string& name = "runner") {
    return Call(kRunSubmit, {{"customType", 2}, {"outsideId", id}, {"info", name},
                             {"rankingValue", std::to_string(score)}, {"installKey", key}, {"mode", mode},
                             {"daily", day}, {"replay", replay}});
  }
  json State(const std::string& id, const std::string& key = kKeyA, const std::string& day = "") {
    return Call(kRunState, {{"customType", 2}, {"outsideId", id}, {"installKey", key}, {"daily", day}});
  }
  /// The state once the run is no longer pending (bounded wait).
  json Decided(const std::string& id, const std::string& key = kKeyA, const std::string& day = "") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    json s;
    do {
      // Asks at least once. Anything but pending ends the wait, including a refusal that carries
      // no state, because a missing member reads as null.
      s = State(id, key, day);
      if (s["data"]["state"] != "pending") return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "the run of " << id << " is still pending";
    return s;
  }
  // Gives the entries in the order of the list, each as id=score, for example
  // 1000000000000001=120, so that one comparison covers order, ids and scores.
  std::vector<std::string> Listed() {
    std::vector<std::string> ids;
    for (const auto& e : Fetch().data) ids.push_back(std::to_string(e.outsideId) + "=" + e.rankingValue);
    return ids;
  }
};

TEST_P(RunTest, ARealRunVerifiesAndRanksAndOthersSeeOnlyVerifiedEntries) {
  const auto& runs = Recorded();
  // The score of the last frame is what the run ended on, and so it is the claim that an honest
  // player would send.
  const int s0 = test::ReplayLastScore(runs.plain[0]), s1 = test::ReplayLastScore(runs.plain[1]);
  ASSERT_GT(s0, 0);

  // The leaderboard's own submit first: a claim, not listed until its run verifies.
  ASSERT_TRUE(Submit("1000000000000001", "first", std::to_string(s0)).success);
  EXPECT_TRUE(Listed().empty());
  const json sent = SubmitRun("1000000000000001", Packed(runs.plain[0]), s0);
  ASSERT_EQ(sent["code"], 0) << sent;
  EXPECT_EQ(sent["data"]["state"], "pending");
  EXPECT_GT(sent["data"]["runId"].get<int64_t>(), 0);
  const json state = Decided("1000000000000001");
  EXPECT_EQ(state["data"]["state"], "verified") << state;
  EXPECT_EQ(state["data"]["verifiedScore"], s0);
  EXPECT_EQ(state["data"]["rank"], 1);
  EXPECT_EQ(Listed(), std::vector<std::string>{"1000000000000001=" + std::to_string(s0)});

  // The run first and the claim after: ranked when the claim comes.
  ASSERT_EQ(SubmitRun("1000000000000003", Packed(runs.plain[1]), s1, kKeyB, 1)["code"], 0);
  EXPECT_EQ(Decided("1000000000000003", kKeyB)["data"]["state"], "verified");
  EXPECT_EQ(Listed().size(), 1u);
  ASSERT_TRUE(Submit("1000000000000003", "third", std::to_string(s1)).success);
  EXPECT_EQ(Listed().size(), 2u);

  // A score with no run behind it is never shown to anyone.
  ASSERT_TRUE(Submit("1000000000000002", "cheat", "2000000000").success);
  for (const auto& listed : Listed()) EXPECT_EQ(listed.find("1000000000000002"), std::string::npos);
  // A key is bound to each of the two ids with a verified run; the claim without a run binds none.
  EXPECT_EQ(Rows("SELECT count(*) FROM entry_keys"), std::vector<std::string>{"2"});
}

TEST_P(RunTest, AnEditedScoreOrEditedInputsAreRefusedAndLoggedWithTheirFrame) {
  const auto& runs = Recorded();
  const int s0 = test::ReplayLastScore(runs.plain[0]);
  // Both replays are well formed and are accepted at first with code 0, so it takes the replaying
  // to refuse them. The first is an untouched run under a score 500 too high. In the second the
  // pointer is moved while the claimed score stays as it was.
  struct Case {
    const char* name;
    std::string id, replay;
    int score;
    const char* reason;
  } cases[] = {
      {"claimed score raised", "2000000000000001", runs.plain[0], s0 + 500, "得分"},
      {"inputs changed", "2000000000000002", test::ReplayWithPointerMoved(runs.plain[0]), s0, "帧与记录不符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Submit(c.id, "edited", std::to_string(c.score)).success);
    ASSERT_EQ(SubmitRun(c.id, Packed(c.replay), c.score)["code"], 0);
    const json state = Decided(c.id);
    EXPECT_EQ(state["data"]["state"], "refused") << state;
    EXPECT_NE(state["data"]["reason"].get<std::string>().find(c.reason), std::string::npos) << state;
    // A refused run has no place on the board, which is shown as rank 0.
    EXPECT_EQ(state["data"]["rank"], 0);
  }
  EXPECT_TRUE(Listed().empty());
  // The log names the first frame that differs; for changed inputs it is inside the run.
  const std::string log = server_->Log();
  const size_t at = log.find("differs from its recording (first differing frame ");
  ASSERT_NE(at, std::string::npos) << log;
  // Skips the six characters of the word frame and its space, then reads the number behind them.
  EXPECT_GT(std::stoll(log.substr(log.find("frame ", at) + 6)), 0);
  EXPECT_NE(log.find("not the claimed " + std::to_string(s0 + 500)), std::string::npos) << log;
  // A refused run binds nothing.
  EXPECT_EQ(Rows("SELECT count(*) FROM entry_keys"), std::vector<std::string>{"0"});
}

TEST_P(RunTest, BadReplaysAreRefusedWithoutAWorker) {
  const auto& runs = Recorded();
  const int s0 = test::ReplayLastScore(runs.plain[0]);
  std::string noise(100000, '\0');
  // Scatters the bytes by a multiplication, in the same way on every run. They are sent
  // uncompressed, so the 100000 bytes exceed the maxReplayBytes of 65536 that Restart sets.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string packed = Compressed(runs.plain[0]);
  // Rewrites the version line of the header, so the recording names a build that this server
  // cannot verify. The rest of it stays as it was.
  const std::string otherBuild =
      std::regex_replace(runs.plain[0], std::regex("\nversion [^\n]*"), "\nversion 0.0-elsewhere");
  // Each replay fails in a different way: by its size as sent, its size once inflated, its Base64,
  // its zlib stream, its form, its mode or its build. 8 MiB of a single letter compress to very
  // little and get past the first limit, but they inflate to more than the 1 MiB of
  // maxReplayInflatedBytes.
  struct Case {
    const char* name;
    std::string replay;
    int mode;
    int code;
  } cases[] = {
      {"compressed beyond the limit", online::Aes128::Base64Encode(noise), 0, 413},
      {"inflates beyond the limit", Packed(std::string(8 << 20, 'f')), 0, 413},
      {"not Base64", "%%%", 0, 400},
      {"not zlib", online::Aes128::Base64Encode(runs.plain[0]), 0, 400},
      {"cut short", online::Aes128::Base64Encode(packed.substr(0, packed.size() / 2)), 0, 400},
      {"not a replay", Packed("hello\n"), 0, 400},
      {"of the other mode", Packed(runs.plain[0]), 1, 400},
      {"another build", Packed(otherBuild), 0, 422},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json answer = SubmitRun("3000000000000001", c.replay, s0, kKeyA, c.mode);
    EXPECT_EQ(answer["code"], c.code) << answer;
    EXPECT_EQ(answer["success"], false);
    if (c.code == 422) {
      EXPECT_EQ(answer["msg"], "这个版本的成绩无法验证,请更新游戏");
    }
  }
  // The refusals came before anything was stored, so they leave no rows that a worker could pick
  // up.
  EXPECT_EQ(Rows("SELECT count(*) FROM runs"), std::vector<std::string>{"0"});

  // Sent twice: the second is refused before it is stored.
  ASSERT_EQ(SubmitRun("3000000000000001", Packed(runs.plain[0]), s0)["code"], 0);
  // Sent under a different id, so it is the replay that is recognised and not the player.
  EXPECT_EQ(SubmitRun("3000000000000009", Packed(runs.plain[0]), s0)["code"], 409);
  EXPECT_EQ(Decided("3000000000000001")["data"]["state"], "verified");
  EXPECT_EQ(Rows("SELECT count(*) FROM runs"), std::vector<std::string>{"1"});
}

TEST_P(RunTest, ABoundEntryTakesRunsRenamesAndStateQuestionsOnlyWithItsKey) {
  const auto& runs = Recorded();
  const int s0 = test::ReplayLastScore(runs.plain[0]), s1 = test::ReplayLastScore(runs.plain[1]);
  const std::string id = "4000000000000001";
  ASSERT_TRUE(Submit(id, "owner", std::to_string(s0)).success);
  ASSERT_EQ(SubmitRun(id, Packed(runs.plain[0]), s0, kKeyA, 0, "", "owner")["code"], 0);
  ASSERT_EQ(Decided(id)["data"]["state"], "verified");

  // The other recording is used here, one that has not been sent before, so the 403 cannot be
  // mixed up with the 409 for a replay sent twice.
  EXPECT_EQ(SubmitRun(id, Packed(runs.plain[1]), s1, kKeyB, 1)["code"], 403);
  EXPECT_EQ(State(id, kKeyB)["code"], 403);
  const json rename = {{"customType", 2}, {"outsideId", id}, {"info", "thief"}, {"installKey", kKeyB}};
  EXPECT_EQ(Call(kRunRename, rename)["code"], 403);

  // The leaderboard's own rename republishes the best: it renames nothing on a bound entry.
  ASSERT_TRUE(Submit(id, "renamed", std::to_string(s0)).success);
  ASSERT_EQ(Fetch().data.size(), 1u);
  EXPECT_EQ(Fetch().data[0].info, "owner");
  // The refused record once more, now with the owner's key and the new name.
  json confirmed = rename;
  confirmed["installKey"] = kKeyA;
  confirmed["info"] = "renamed";
  EXPECT_EQ(Call(kRunRename, confirmed)["code"], 0);
  EXPECT_EQ(Fetch().data[0].info, "renamed");
}

TEST_P(RunTest, TheDaysBoardRanksVerifiedDailyRuns) {
  const auto& runs = Recorded();
  const int d0 = test::ReplayLastScore(runs.daily[0]), d1 = test::ReplayLastScore(runs.daily[1]);
  ASSERT_EQ(SubmitRun("5000000000000001", Packed(runs.daily[0]), d0, kKeyA, 0, kDay, "early")["code"], 0);
  ASSERT_EQ(SubmitRun("5000000000000002", Packed(runs.daily[1]), d1, kKeyB, 0, kDay, "late")["code"], 0);
  // A day's run sent for the normal board (or for another day) is not that board's run.
  EXPECT_EQ(SubmitRun("5000000000000003", Packed(runs.daily[0] + "\n"), d0, kKeyA, 0, "")["code"], 400);
  EXPECT_EQ(SubmitRun("5000000000000003", Packed(runs.daily[0] + "\n"), d0, kKeyA, 0, "2026-12-24")["code"], 400);
  // An edited score on the day's board is refused and never listed.
  ASSERT_EQ(SubmitRun("5000000000000004", Packed(runs.daily[0] + "\n\n"), d0 + 9, kKeyA, 0, kDay, "cheat")["code"], 0);
  EXPECT_EQ(Decided("5000000000000001", kKeyA, kDay)["data"]["state"], "verified");
  EXPECT_EQ(Decided("5000000000000002", kKeyB, kDay)["data"]["state"], "verified");
  EXPECT_EQ(Decided("5000000000000004", kKeyA, kDay)["data"]["state"], "refused");

  const json board = Call(kDailyBoard, {{"day", kDay}, {"mode", 0}, {"outsideId", "5000000000000001"}, {"limit", 10}});
  ASSERT_EQ(board["code"], 0) << board;
  const auto& entries = board["data"]["entries"];
  ASSERT_EQ(entries.size(), 2u) << board;
  // Which of the two recordings scores more is not fixed, so the expected order is worked out from
  // the scores. With equal scores the run sent first is expected on top.
  const bool earlyFirst = d0 >= d1;
  EXPECT_EQ(entries[0]["name"], earlyFirst ? "early" : "late");
  EXPECT_EQ(entries[0]["rank"], 1);
  EXPECT_EQ(entries[1]["score"], earlyFirst ? d1 : d0);
  EXPECT_EQ(board["data"]["mine"]["rank"], earlyFirst ? 1 : 2);
  EXPECT_EQ(board["data"]["mine"]["score"], d0);
  EXPECT_EQ(board["data"]["mine"]["state"], "verified");
  // Searches the whole answer as text, so the id may not turn up in any of its members.
  EXPECT_EQ(board.dump().find("5000000000000002"), std::string::npos) << "another player's id was shown";
  // An empty outsideId asks for the board without a player of one's own, and a limit of 1 cuts it
  // down to the leader.
  EXPECT_EQ(Call(kDailyBoard, {{"day", kDay}, {"mode", 0}, {"outsideId", ""}, {"limit", 1}})["data"]["entries"].size(), 1u);
  EXPECT_TRUE(Call(kDailyBoard, {{"day", kDay}, {"mode", 1}, {"outsideId", ""}, {"limit", 10}})["data"]["entries"].empty());
  // The normal board is untouched by the day's runs.
  EXPECT_TRUE(Listed().empty());
}

// Part of ServerTest and not of RunTest, because the two entries have to be written while
// verifyRuns is off, when a submit is ranked and listed straight away.
TEST_P(ServerTest, ADatabaseOfTheLastSchemaIsMigratedAndItsUnverifiedEntriesAreNotListed) {
  const auto& runs = Recorded();
  const int s0 = test::ReplayLastScore(runs.plain[0]);
  // An entry ranked the old way, then the database taken back to the schema before runs.
  ASSERT_TRUE(Submit("8000000000000001", "old", "999999").success);
  ASSERT_TRUE(Submit("8000000000000002", "older", "5").success);
  // The path is copied out first, since the object that knows it is destroyed on the next line.
  // The server has to be stopped before its tables are taken away.
  const fs::path database = server_->database();
  server_.reset();
  // Removes the four tables and the column that belong to verified runs. Below, each store also
  // has its version set back to 1, so that the next start finds a database to migrate.
  const std::string downgrade =
      "DROP TABLE runs; DROP TABLE entry_keys; DROP TABLE claims; DROP TABLE daily; "
      "ALTER TABLE ranking DROP COLUMN verified; ";
  if (GetParam() == StoreKind::Postgres) {
    // Cluster wants somewhere to put its error text. Nothing looks at it here, because SetUp has
    // already made a database in this cluster.
    std::string failure;
    Cluster(&failure).Psql(uri_.substr(uri_.rfind('/') + 1), downgrade + "UPDATE quillo_schema SET version = 1");
  } else {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, (downgrade + "PRAGMA user_version = 1").c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  json settings = {{"verifyRuns", true}};
  if (!uri_.empty()) settings["store"] = uri_;
  // The folder is the same as before, so on SQLite the new process opens the altered file. On
  // PostgreSQL it is the URI in store that leads to the same data.
  server_.emplace(dir_.path(), settings);
  UseServer(*server_);
  EXPECT_TRUE(Fetch().data.empty()) << "an entry nobody verified is listed";

  // A verified run of that id replaces the old entry's score; it does not raise on it.
  ASSERT_TRUE(Submit("8000000000000001", "old", std::to_string(s0)).success);
  // Written out in full because SubmitRun belongs to RunTest.
  const json record = {{"customType", 2}, {"outsideId", "8000000000000001"}, {"info", "old"},
                       {"rankingValue", std::to_string(s0)}, {"installKey", kKeyA}, {"mode", 0}, {"daily", ""},
                       {"replay", Packed(runs.plain[0])}};
  ASSERT_EQ(RawPost(server_->port(), std::string(kRunSubmit), Envelope(record.dump())).Json()["code"], 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // Watches the list and does not ask for the run's state: the entry appears once its run has been
  // verified.
  while (Fetch().data.empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto listed = Fetch().data;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].rankingValue, std::to_string(s0));
}

// gtest joins suites and parameters when the program starts its tests, so the RunTest test further
// down runs on both stores as well.
INSTANTIATE_TEST_SUITE_P(Stores, RunTest, testing::Values(StoreKind::Sqlite, StoreKind::Postgres), StoreName);

// A stand-in verifier: it names a version, and does `work` (a shell line) with each run.
fs::path StandInVerifier(const fs::path& dir, const std::string& work) {
  const fs::path script = dir / "stand-in.sh";
  test::WriteFile(script, "#!/bin/sh\n[ \"$1\" = --version ] && { echo x; exit 0; }\n" + work + "\n");
  // Gives the owner the right to execute the file, without which it could not be started as a
  // program.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// On both stores: what is pending is in the store, not only in the queue.
TEST_P(RunTest, AFullQueueAnswers503WhileFetchesAnswerAndPendingRunsSurviveARestart) {
  const auto& runs = Recorded();
  const int s0 = test::ReplayLastScore(runs.plain[0]);
  // One worker and one waiting place, so two runs fill the queue. exec puts sleep in the place of
  // the shell, so ending the verifier's process ends the sleep too and leaves no child behind.
  const json slow = {{"verifyWorkers", 1}, {"verifyQueue", 1},
                     {"verifyBinary", StandInVerifier(dir_.path(), "exec sleep 60").string()},
                     {"verifyBuilds", {app::BuildVersion()}}};
  Restart(slow);
  // Id and score are the same for all calls. The line feeds added to the text below keep the
  // replays apart, as a replay sent twice would be refused.
  auto submit = [&](const std::string& text) { return SubmitRun("6000000000000001", Packed(text), s0); };
  // One run on the worker and one waiting; then the queue is full. (The worker may not have
  // taken the first one yet: the second then waits for room.)
  ASSERT_EQ(submit(runs.plain[0])["code"], 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  json second;
  // After a 503 the same text is sent again. That works because a run turned away by a full queue
  // is not stored and so does not count as sent before.
  do {
    second = submit(runs.plain[0] + "\n");
  } while (second["code"] == 503 && std::chrono::steady_clock::now() < until);
  ASSERT_EQ(second["code"], 0) << second;
  const json third = submit(runs.plain[0] + "\n\n");
  EXPECT_EQ(third["code"], 503);
  EXPECT_EQ(third["msg"], "验证繁忙,请稍后再试");
  // Refused runs leave nothing behind; the two accepted ones are stored as pending.
  EXPECT_EQ(Rows("SELECT count(*) FROM runs WHERE state = 'pending'"), std::vector<std::string>{"2"});
  // The single worker is held up all this time, so these answers show that fetching the board does
  // not wait for verification.
  for (int i = 0; i < 20; ++i) {
    const json list = RawPost(server_->port(), std::string(online::kGetRankingPath),
                              Envelope(online::ToJson(online::RequestPaiHangData{2, 100})))
                          .Json();
    ASSERT_EQ(list["success"], true);
  }

  // Stopped with runs pending; started again with the real verifier, they are verified.
  EXPECT_EQ(server_->Stop(SIGTERM), 0);
  // Without these two members the server goes back to its default verifier. Everything else stays,
  // so the worker count and queue are as tight as before.
  json real = slow;
  real.erase("verifyBinary");
  real.erase("verifyBuilds");
  Restart(real);
  EXPECT_NE(server_->Log().find("2 pending runs queued again"), std::string::npos) << server_->Log();
  // Both runs were sent for this id, so the count below makes sure that neither of them is left
  // pending.
  EXPECT_EQ(Decided("6000000000000001")["data"]["state"], "verified") << server_->Log();
  EXPECT_EQ(Rows("SELECT count(*) FROM runs WHERE state = 'pending'"), std::vector<std::string>{"0"});
}

TEST(ServerRuns, AVerifierPastItsCpuTimeOrWallClockIsEndedAndTheRunRefused) {
  const auto& runs = Recorded();
  const int s0 = test::ReplayLastScore(runs.plain[0]);
  // Sleeping uses next to no CPU time, so the first verifier can only be stopped by the wall
  // clock. The second spins and has 60 seconds of wall time, so its one second of CPU time runs
  // out first. The log text tells the two endings apart.
  struct Case {
    const char* name;
    const char* work;  // what the stand-in verifier does with a run
    json limits;
    const char* logged;
  } cases[] = {
      {"waits past the wall clock", "exec sleep 60", {{"verifyWallSeconds", 1}}, "(over its time)"},
      {"spins past its CPU time", "while :; do :; done", {{"verifyCpuSeconds", 1}, {"verifyWallSeconds", 60}},
       "(ended by signal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder and a server for each case: both send the same replay, and a shared store would
    // refuse the second one as a duplicate.
    test::TempDir dir;
    json settings = {{"verifyRuns", true},
                     {"verifyBinary", StandInVerifier(dir.path(), c.work).string()},
                     {"verifyBuilds", {app::BuildVersion()}}};
    settings.update(c.limits);
    ServerProcess server(dir.path(), settings);
    const json record = {{"customType", 2}, {"outsideId", "7000000000000001"}, {"info", "slow"},
                         {"rankingValue", std::to_string(s0)}, {"installKey", kKeyA}, {"mode", 0}, {"daily", ""},
                         {"replay", Packed(runs.plain[0])}};
    ASSERT_EQ(RawPost(server.port(), std::string(kRunSubmit), Envelope(record.dump())).Json()["code"], 0);
    const json ask = {{"customType", 2}, {"outsideId", "7000000000000001"}, {"installKey", kKeyA}, {"daily", ""}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    json state;
    do {
      state = RawPost(server.port(), std::string(kRunState), Envelope(ask.dump())).Json();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (state["data"]["state"] == "pending" && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(state["data"]["state"], "refused") << state;
    EXPECT_NE(server.Log().find(std::string("over the verifier's limits ") + c.logged), std::string::npos)
        << server.Log();
  }
}

// RunTest derives from ServerTest but is a suite of its own for gtest, so each of the two needs
// its own instantiation.
INSTANTIATE_TEST_SUITE_P(Stores, ServerTest, testing::Values(StoreKind::Sqlite, StoreKind::Postgres), StoreName);

// The HTTP engine, over raw sockets ---------------------------------------------------------------

/// A blocking loopback connection; reads give up after the timeout.
class RawConnection {
 public:
  // Connects at once and keeps the outcome in connected_ for the test to look at, since a
  // constructor cannot use ASSERT.
  explicit RawConnection(int port, std::chrono::milliseconds readTimeout = std::chrono::seconds(15)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Switches off Nagle's algorithm, so that each small Send goes out at once. The tests that
    // drip single bytes or send a request in parts depend on it.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // timeval wants seconds and microseconds apart: 1500 ms become 1 second and 500000
    // microseconds.
    timeval tv{static_cast<time_t>(readTimeout.count() / 1000), static_cast<suseconds_t>(readTimeout.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawConnection() { ::close(fd_); }
  // A copy would close the same descriptor a second time, so copying is ruled out; the containers
  // below hold these objects through unique_ptr.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  // send may take just a part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
  // writing to a closed connection into an error, returned as false, where SIGPIPE would otherwise
  // end the test program.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  /// Everything until the server closes (closed() then true) or the read timeout passes.
  std::string ReadToClose() {
    std::string all;
    char buf[8192];
    while (true) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 is an orderly close by the server, and an error such as a reset counts as closed too. A
      // read that timed out reports EAGAIN or EWOULDBLOCK and leaves closed() false. Bytes that
      // ReadAnswers has already taken in stay in pending_ and are not part of this result.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closed_ = true;
        break;
      }
      if (n < 0) break;  // timed out, still open
      all.append(buf, static_cast<size_t>(n));
    }
    return all;
  }
  /// Reads until `count` whole answers (head and Content-Length body) have come.
  std::vector<std::string> ReadAnswers(size_t count) {
    std::vector<std::string> answers;
    char buf[8192];
    // Bytes collect in pending_, which lasts from call to call: if one recv brings an answer and a
    // half, the half waits for the next round. Fewer than count answers come back when the
    // connection closes or the read times out, so callers check the number first.
    while (answers.size() < count) {
      const size_t head = pending_.find("\r\n\r\n");
      if (head != std::string::npos) {
        const size_t at = pending_.find("Content-Length: ");
        // 16 is the length of the header's name with its colon and space, and stoul stops at the
        // end of the line. A head without this header, such as the 100 answer, counts as having no
        // body. The name is searched for in exactly this spelling.
        const size_t length = at < head ? std::stoul(pending_.substr(at + 16)) : 0;
        // The 4 takes in the blank line that ends the head. If that line starts at offset 100 and
        // the body has 20 bytes, the answer is whole at 124 bytes.
        if (pending_.size() >= head + 4 + length) {
          answers.push_back(pending_.substr(0, head + 4 + length));
          pending_.erase(0, head + 4 + length);
          continue;
        }
      }
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      pending_.append(buf, static_cast<size_t>(n));
    }
    return answers;
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false, closed_ = false;
  std::string pending_;
};

// Nine characters of version and space come first, then three digits. Any other start, an empty
// string included, gives 0.
int StatusOf(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}
// Counts the places where a status line begins, so two answers on one connection give 2.
size_t CountAnswers(const std::string& bytes) {
  size_t n = 0;
  for (size_t at = bytes.find("HTTP/1.1 "); at != std::string::npos; at = bytes.find("HTTP/1.1 ", at + 1)) ++n;
  return n;
}

TEST(ServerHttp, AmbiguousFramingIsRefusedAndNothingRunsAsAHiddenRequest) {
  test::TempDir dir;
  ServerProcess server(dir.path());
  const std::string login(online::kLoginPath);
  // What follows each head: the start of a body, then in a later segment a whole request that
  // must never be answered.
  const std::string hidden = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    const char* what;
    std::string head;
    int status;
  } cases[] = {
      {"two different lengths", "Content-Length: 5\r\nContent-Length: 44\r\n", 400},
      {"the same length twice", "Content-Length: 5\r\nContent-Length: 5\r\n", 400},
      {"a list of lengths", "Content-Length: 5, 5\r\n", 400},
      {"a signed length", "Content-Length: +5\r\n", 400},
      {"a space before the coding's colon", "Transfer-Encoding : chunked\r\n", 400},
      {"a coding that is not chunked", "Transfer-Encoding: xchunked\r\n", 400},
      {"chunked not last", "Transfer-Encoding: chunked, identity\r\n", 400},
      {"a coding twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400},
      {"a coding beside a length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400},
      {"a folded header line", "Content-Length: 5\r\nX-Note: one\r\n two\r\n", 400},
      {"a bare LF", "Content-Length: 5\nX-Note: one\r\n", 400},
      {"chunked alone: well formed, but we need the length", "Transfer-Encoding: chunked\r\n", 411},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection conn(server.port());
    ASSERT_TRUE(conn.connected());
    // The five letters match the length of 5 that several heads give, so in those cases the body
    // itself is no reason for a refusal.
    ASSERT_TRUE(conn.Send("POST " + login + " HTTP/1.1\r\nHost: x\r\n" + c.head + "\r\nabcde"));
    // Gives the server time to read the bad head, so that the next request really arrives apart
    // from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    conn.Send(hidden);  // may fail once the server has closed
    const std::string bytes = conn.ReadToClose();
    EXPECT_TRUE(conn.closed()) << "the connection is closed after the refusal";
    EXPECT_EQ(StatusOf(bytes), c.status) << bytes;
    EXPECT_EQ(CountAnswers(bytes), 1u) << "nothing after the refused head ran:\n" << bytes;
  }
  EXPECT_EQ(test::AcceptsOnLoopback(server.port()), true);
}

TEST(ServerHttp, PipelinedRequestsAreAnsweredInOrderAndAnExpectingClientIsToldToGoOn) {
  test::TempDir dir;
  ServerProcess server(dir.path());
  const std::string body = Envelope(online::ToJson(online::SetPaiHangJsonData{2, "pipe", "4444000044440000", "77"}));
  const std::string requests =
      "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST " + std::string(online::kSubmitRankingPath) + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
      "GET /more-games/gengDuoYouXi HTTP/1.1\r\nHost: x\r\n\r\n";
  RawConnection conn(server.port());
  ASSERT_TRUE(conn.Send(requests));  // one write: the three arrive together
  const auto answers = conn.ReadAnswers(3);
  ASSERT_EQ(answers.size(), 3u);
  for (const auto& a : answers) EXPECT_EQ(StatusOf(a), 200) << a;
  EXPECT_NE(answers[0].find(R"({"status":"ok"})"), std::string::npos);
  // The answer to the submit is encrypted, so the part after the blank line is decrypted before
  // the name is looked for.
  const std::string submitted = answers[1].substr(answers[1].find("\r\n\r\n") + 4);
  const auto plain = online::Aes128::AesDecrypt(submitted, Key("responseKey"), Key("responseIv"));
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("pipe"), std::string::npos);
  EXPECT_TRUE(json::parse(answers[2].substr(answers[2].find("\r\n\r\n") + 4), nullptr, false).is_array());

  // A client that asks before it sends the body is told to go on, then answered.
  RawConnection asking(server.port());
  // Sends the head alone, with the true length of the body, and holds the body back until the
  // interim answer has come.
  ASSERT_TRUE(asking.Send("POST " + std::string(online::kSubmitRankingPath) + " HTTP/1.1\r\nHost: x\r\n"
                          "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  const auto go = asking.ReadAnswers(1);
  ASSERT_EQ(go.size(), 1u);
  EXPECT_EQ(StatusOf(go[0]), 100);
  ASSERT_TRUE(asking.Send(body));
  const auto done = asking.ReadAnswers(1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(StatusOf(done[0]), 200);
}

TEST(ServerHttp, IdleAndSlowConnectionsHoldUpNoOneAndSlowOnesAreCut) {
  test::TempDir dir;
  // All of them come from loopback, so the per-address limit is off here.
  ServerProcess server(dir.path(),
                       {{"requestTimeoutSeconds", 2}, {"idleTimeoutSeconds", 30}, {"maxConnectionsPerAddress", 0}});
  // unique_ptr, because a growing vector moves its elements and a RawConnection can be neither
  // moved nor copied.
  std::vector<std::unique_ptr<RawConnection>> idle;
  // 600 open connections against a threads setting of 8: if each of them held a thread, the
  // fetches below would go unanswered.
  for (int i = 0; i < 600; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  // Slowloris: heads that never end, a byte at a time.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port(), std::chrono::seconds(1)));
    // The blank line that would end the head is missing, so the request stays unfinished however
    // many bytes follow.
    slow.back()->Send("POST / HTTP/1.1\r\n");
  }
  std::atomic<bool> dripping{true};
  // Sends one byte on each slow connection every 200 ms, for 100 rounds or about 20 seconds at
  // most, so these connections are slow but not idle. A Send that fails after the server has cut
  // the connection is ignored.
  std::thread drip([&] {
    for (int tick = 0; dripping && tick < 100; ++tick) {
      for (auto& c : slow) c->Send("X");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  // A player fetching the ranking all the while.
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(10, 0);
  const std::string fetch = Envelope(online::ToJson(online::RequestPaiHangData{2, 100}));
  for (int i = 0; i < 20; ++i) {
    auto res = client.Post(std::string(online::kGetRankingPath), fetch, "application/json;charset=utf-8");
    ASSERT_TRUE(res) << "fetch " << i;
    EXPECT_EQ(res->status, 200);
  }
  // The request deadline counts from the first byte, not per byte: the slow heads are cut.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  for (auto& c : slow) {
    // The other thread may still be sending while this reads. The two methods share nothing but
    // the descriptor, and a socket can be written and read at the same time.
    c->ReadToClose();
    EXPECT_TRUE(c->closed());
  }
  dripping = false;
  // Joined before the connections it uses are destroyed at the end of the test.
  drip.join();
  // Tells this cut apart from one by the idle timeout, which is 30 seconds in this test.
  EXPECT_NE(server.Log().find("request deadline passed"), std::string::npos);
}

TEST(ServerHttp, ConnectionLimitsAnswer503AndIdleKeptAliveConnectionsClose) {
  test::TempDir dir;
  ServerProcess server(dir.path(), {{"maxConnectionsPerAddress", 4}, {"idleTimeoutSeconds", 2}});
  // Four connections that the server has taken (each answered once). The start-up probe of the
  // test may still count for a moment, so a 503 here is tried again.
  std::vector<std::unique_ptr<RawConnection>> held;
  // A connection is kept once it has been answered with 200, since the server must have counted it
  // by then. Any other is closed at the end of its round, and the next try follows 20 ms later.
  for (int attempt = 0; held.size() < 4 && attempt < 100; ++attempt) {
    auto c = std::make_unique<RawConnection>(server.port());
    c->Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto answers = c->ReadAnswers(1);
    if (answers.size() == 1 && StatusOf(answers[0]) == 200) {
      held.push_back(std::move(c));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_EQ(held.size(), 4u);
  {
    // Sends no request: the fifth connection from this address is answered with 503 and closed as
    // it arrives.
    RawConnection over(server.port());
    const std::string bytes = over.ReadToClose();
    EXPECT_EQ(StatusOf(bytes), 503) << bytes;
    EXPECT_TRUE(over.closed());
  }
  // A kept-alive connection that goes quiet is closed by the server after the idle time.
  held[0]->ReadToClose();
  // The server's idle time is 2 seconds and the client's own read limit is 15, so a connection
  // seen as closed here was closed by the server.
  EXPECT_TRUE(held[0]->closed());
  // Waits until all four have been closed, so that the next connection finds the address below its
  // limit again.
  for (auto& c : held) c->ReadToClose();
  held.clear();
  RawConnection again(server.port());
  ASSERT_TRUE(again.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto answers = again.ReadAnswers(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(StatusOf(answers[0]), 200) << "room again once the others went";
}

TEST(ServerHttp, StopDrainsInFlightRequestsAndEndsSlowClients) {
  test::TempDir dir;
  std::optional<ServerProcess> server;
  // The request and idle limits of 60 seconds are too long to matter here, so a connection cut
  // during this test was cut by the stop and its drain time of 2 seconds.
  server.emplace(dir.path(), json{{"drainSeconds", 2}, {"requestTimeoutSeconds", 60}, {"idleTimeoutSeconds", 60}});
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server->port()));
    slow.back()->Send("POST / HTTP/1.1\r\nHost: x\r\n");
  }
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<RawConnection>(server->port()));
  // A submit whose body is still on its way when the stop comes.
  const std::string body = Envelope(online::ToJson(online::SetPaiHangJsonData{2, "late", "5555000055550000", "321"}));
  // The head and the first 10 bytes of the body go out now and the rest after the signal, so the
  // request has begun but is not complete when the stop comes.
  RawConnection submit(server->port());
  ASSERT_TRUE(submit.Send("POST " + std::string(online::kSubmitRankingPath) + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // kill and not Stop, because Stop also waits for the exit, and there are things to check while
  // the server is still draining.
  ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(test::AcceptsOnLoopback(server->port())) << "a stopping server takes no new connections";
  // About 200 ms into the 2 seconds of draining, which leaves the request time to be completed and
  // answered.
  ASSERT_TRUE(submit.Send(body.substr(10)));
  const auto answers = submit.ReadAnswers(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(StatusOf(answers[0]), 200);
  // The slow ones are cut at the drain deadline, and the server exits cleanly.
  const int status = server->Stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status)) << server->Log();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (auto& c : idle) {
    c->ReadToClose();
    EXPECT_TRUE(c->closed());
  }
  for (auto& c : slow) {
    c->ReadToClose();
    EXPECT_TRUE(c->closed());
  }
  EXPECT_NE(server->Log().find("drain deadline passed"), std::string::npos);
  // The acknowledged submit is stored.
  server->Start();
  httplib::Client client("127.0.0.1", server->port());
  auto res = client.Post(std::string(online::kGetRankingPath), Envelope(online::ToJson(online::RequestPaiHangData{2, 100})),
                         "application/json;charset=utf-8");
  ASSERT_TRUE(res);
  const auto plain = online::Aes128::AesDecrypt(res->body, Key("responseKey"), Key("responseIv"));
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("late"), std::string::npos);
}

TEST(ServerHttp, ASecondServerOnATakenPortFailsToStartAndSaysWhy) {
  test::TempDir dir, other;
  ServerProcess first(dir.path());
  test::ServerChild second;
  // The second server gets a log and a data folder of its own, so the port is the one thing that
  // the two contend for.
  const auto log = other.path() / "second.log";
  ASSERT_TRUE(second.Start(QUILLO_SERVER_BINARY,
                           {"--settings", first.settingsFile().string(), "--data-dir", (other.path() / "data").string(),
                            "--port", std::to_string(first.port())},
                           log, false));
  const int status = second.Stop(0, std::chrono::seconds(20));  // signal 0: only wait for it
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(test::ReadFile(log).find("address is in use"), std::string::npos) << test::ReadFile(log);
  // The path answers GET requests, so a POST to it gets 405; any status at all shows that the
  // first server is still answering.
  EXPECT_EQ(RawPost(first.port(), "/healthz", "").status, 405) << "the first one still serves";
}

TEST(ServerHttp, HealthReadinessAccessLogOverridesAndFileModes) {
  test::TempDir dir;
  ::setenv("QUILLO_SET_server__rankingMax", "2", 1);
  // The child takes over the environment as it is when it starts. The variable is therefore set
  // just before and removed right after, so that servers of later tests do not get it. In its name
  // two underscores part the section server from the member rankingMax.
  ServerProcess server(dir.path());
  ::unsetenv("QUILLO_SET_server__rankingMax");
  httplib::Client client("127.0.0.1", server.port());
  for (const char* path : {"/healthz", "/readyz"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
  }
  const std::string fetch = Envelope(online::ToJson(online::RequestPaiHangData{2, 100}));
  std::string submit;
  // Four entries against a rankingMax of 2: the list below has 2 rows although 100 are asked for.
  for (int i = 0; i < 4; ++i) {
    submit = Envelope(online::ToJson(online::SetPaiHangJsonData{2, "p", std::to_string(6000000000000000 + i), "5"}));
    ASSERT_EQ(RawPost(server.port(), std::string(online::kSubmitRankingPath), submit).status, 200);
  }
  const json list = RawPost(server.port(), std::string(online::kGetRankingPath), fetch).Json();
  EXPECT_EQ(list["data"].size(), 2u) << "QUILLO_SET_server__rankingMax is honoured";

  const std::string log = server.Log();
  EXPECT_NE(log.find("GET /healthz 200"), std::string::npos) << log;
  EXPECT_NE(log.find("POST " + std::string(online::kSubmitRankingPath) + " 200"), std::string::npos);
  // Takes 40 characters from inside the last body sent, a stretch of ciphertext that would not
  // stand in the log by chance.
  EXPECT_EQ(log.find(submit.substr(10, 40)), std::string::npos) << "no body in the log";

  struct stat st{};
  ASSERT_EQ(::stat(server.database().c_str(), &st), 0);
  // The mask 0777 leaves the permission bits: reading and writing for the owner and nothing for
  // anyone else. For the folder, 0077 picks out the bits of group and others, and none of them may
  // be set.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(server.database().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(ServerHttp, ABurstOfWrongPasswordsIsSlowedAndTheOwnerStillGetsIn) {
  test::TempDir dir;
  // The first three failures cost nothing. After them the waiting time starts from 300 ms and is
  // capped at 1000, short enough for the test to sit it out.
  ServerProcess server(dir.path(), {{"loginFreeFailures", 3}, {"loginDelayBaseMs", 300}, {"loginDelayMaxMs", 1000}});
  const int port = server.port();
  const std::string reg = online::ToJson(online::RegisterJsonData{"secret12", "123", "victim01", "secret12", 1});
  ASSERT_TRUE(RawPost(port, std::string(online::kRegisterPath), Envelope(reg)).Json().value("success", false));
  const std::string wrong = Envelope(online::ToJson(online::LoginJsonData{1, "guess123", "victim01", "123"}));
  int slowed = 0;
  std::string message;
  for (int i = 0; i < 12; ++i) {
    const json answer = RawPost(port, std::string(online::kLoginPath), wrong).Json();
    EXPECT_FALSE(answer.value("success", true));
    if (answer.value("code", "") == "429") {
      ++slowed;
      message = answer.value("msg", "");
    }
  }
  // No exact number is expected, because how many of the twelve attempts fall into a waiting time
  // depends on how long each request takes.
  EXPECT_GT(slowed, 0) << "past three failures, attempts must wait";
  EXPECT_NE(message.find("秒后再试"), std::string::npos) << message;
  // Once the capped delay has passed, the right password works again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const std::string right = Envelope(online::ToJson(online::LoginJsonData{1, "secret12", "victim01", "123"}));
  EXPECT_TRUE(RawPost(port, std::string(online::kLoginPath), right).Json().value("success", false));
}

TEST(ServerPostgres, TwoServersShareOneDatabaseAndAKilledOneLosesNothingAcknowledged) {
  const std::string uri = FreshPostgresDatabase();
  ASSERT_FALSE(uri.empty());
  test::TempDir dirA, dirB;
  // Two processes with folders and ports of their own; the store URI is all the data they have in
  // common.
  ServerProcess a(dirA.path(), {{"store", uri}, {"rankingMax", 10000}});
  ServerProcess b(dirB.path(), {{"store", uri}, {"rankingMax", 10000}});

  // A login on one is good on the other: the token is in the database.
  const std::string reg = online::ToJson(online::RegisterJsonData{"secret12", "123", "shared01", "secret12", 1});
  const json made = RawPost(a.port(), std::string(online::kRegisterPath), Envelope(reg)).Json();
  ASSERT_TRUE(made.value("success", false));
  const std::string auth = "Bearer " + made["data"]["accessToken"].get<std::string>();
  EXPECT_TRUE(RawPost(b.port(), std::string(online::kRegionRoleListPath), "", {{"admin-auth", auth}})
                  .Json()
                  .value("success", false));

  // Clients submit to both; one server is killed in the middle of it.
  std::mutex mutex;
  std::set<std::string> acknowledged;
  std::atomic<bool> killed{false};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        // i stays below 150, so steps of 1000 for each client keep the 600 ids apart: client 2
        // with i = 4 sends 7000000000002004.
        const std::string id = std::to_string(7000000000000000 + t * 1000 + i);
        // Even submits go to a until killed is set, and odd ones go to b. The flag is set after
        // the kill, so for a moment some still go to the dead server; they get status 0, are not
        // repeated and do not count as acknowledged.
        const int port = (i % 2 == 0 && !killed) ? a.port() : b.port();
        const auto raw = RawPost(port, std::string(online::kSubmitRankingPath),
                                 Envelope(online::ToJson(online::SetPaiHangJsonData{2, "k", id, std::to_string(i + 1)})));
        if (raw.status == 200 && raw.Json().value("success", false)) {
          // A set may not be changed by several threads at once, so each insert holds the mutex.
          // The reads further down come after the joins and need no lock.
          std::lock_guard lock(mutex);
          acknowledged.insert(id);
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(WIFSIGNALED(a.Stop(SIGKILL)));
  killed = true;
  for (auto& c : clients) c.join();
  // The odd submits are 4 times 75, so b alone can acknowledge 300 of them. More than that means
  // that part of the even ones got through as well.
  ASSERT_GT(acknowledged.size(), 300u);

  std::string failure;
  const auto rows = Cluster(&failure).Psql(uri.substr(uri.rfind('/') + 1), "SELECT outside_id FROM ranking");
  const std::set<std::string> stored(rows.begin(), rows.end());
  // Checked in one direction alone: a submit may be stored although its answer was lost in the
  // kill, and that is no error. An acknowledged one that is not stored is.
  for (const auto& id : acknowledged) EXPECT_TRUE(stored.count(id)) << id << " was acknowledged but is not stored";
}


}  // namespace

#endif  // QUILLO_SERVER_BINARY
