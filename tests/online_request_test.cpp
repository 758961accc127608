// The request envelope end to end: every form of Request against a server on loopback, what
// the server sees, how answers are decoded and delivered, and the failure rules of each kind.
#include "online/Request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "engine/Object.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "online/Aes128.h"
#include "online/Global.h"
#include "online_loopback.h"
#include "support/TestSupport.h"

namespace {

using online::Aes128;
using online::Global;
using online::Request;
using online::RequestError;

// The inner pair, the outer pair and the response pair all differ, so a mix-up of roles shows up
// as a failed decode. Every key and IV is 16 characters long, the size AES-128 needs.
const std::string kInnerKey = "Ab3dEf6hIj9kLm2n", kInnerIv = "9081726354453627";
const std::string kOuterKey = "Op4qRs7tUv0wXy3z", kOuterIv = "1357924680135792";
const std::string kRespKey = "Qr8sTu1vWx4yZa7b", kRespIv = "2468013579246801";
const std::string kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWYZ";  // no X

// What a caller sends and the back end answers; the password and token must never be logged.
const std::string kData = "{\"userType\":1,\"userLoginPwd\":\"Pw-987654\",\"userAccount\":\"player01\",\"deviceToken\":\"123\"}";
const std::string kAnswer = "{\"code\":\"200\",\"data\":{\"accessToken\":\"tok-abc\"},\"msg\":\"ok\",\"success\":true}";
const std::string kPlain = "{\"code\":\"500\",\"msg\":\"server busy\",\"success\":false}";

// Mimics the back end's way of sending ciphertext: a JSON string, so the base64 text stands
// between double quotes.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Stands in for a game screen that starts requests. Its frame counter shows whether the game kept
// running, and its lists keep what the handlers received.
struct Panel : qe::Component {
  int frames = 0;
  std::vector<std::string> answers;
  std::vector<std::thread::id> threads;
  std::vector<std::string> order;
  void Update() override { ++frames; }
  // The way the region steps wait for the list: the answer's handler runs before the next step.
  qe::Routine AwaitList() {
    co_await Request::HttpRequestToIEnumerator("/ok", false, [this](std::string text) {
      order.push_back(text == kAnswer ? "answer" : "wrong answer");
    });
    order.push_back("next step");
  }
  // The handler captures this panel, so the panel has to be alive when it runs. Text and thread id
  // are pushed together, so answers[i] and threads[i] belong to the same call.
  Request::Action Collect() {
    return [this](std::string text) {
      answers.push_back(std::move(text));
      threads.push_back(std::this_thread::get_id());
    };
  }
};

// Awaits an awaitable form like a caller would and keeps the outcome.
struct Awaited {
  // After a finished request exactly one of text and error is set; done tells a finished request
  // from one still on its way.
  std::optional<std::string> text;
  std::optional<RequestError> error;
  bool done = false;
};
// The outcome is written through a raw pointer, so the Awaited must stay at its address until done
// is set. Only RequestError is caught: another exception leaves the coroutine before done is set,
// and a test waiting on done then runs into its deadline.
qe::Task<void> Await(qe::Task<std::string> task, Awaited* out) {
  try {
    out->text = co_await task;
  } catch (const RequestError& e) {
    out->error = e;
  }
  out->done = true;
}

class OnlineRequestTest : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    // Kept so that TearDown can put the settings back for the tests that follow. Until a test
    // names its own server, both base addresses point at port 1 of this machine.
    savedSettings_ = qe::Settings::Json();
    SetSettings("http://127.0.0.1:1", "http://127.0.0.1:1");
    Global::Reset();
    panel_ = qe::GameObject::Create("panel")->AddComponent<Panel>();
  }
  void TearDown() override {
    // Transfers are ended first, while the settings, the globals and the engine they may report to
    // still exist.
    qe::Http::Shutdown();
    qe::Settings::Set(savedSettings_);
    Global::Reset();
    test::EngineTest::TearDown();
  }

  // Takes the two base addresses separately so that a test can tell by the path which of them a
  // form used. Callers follow it with Global::Reset, so that no address or token from before stays
  // in force.
  static void SetSettings(const std::string& base, const std::string& testBase) {
    qe::Settings::Set({{"online",
                        {{"baseUrl", base},
                         {"testBaseUrl", testBase},
                         {"innerKey", kInnerKey},
                         {"innerIv", kInnerIv},
                         {"outerKey", kOuterKey},
                         {"outerIv", kOuterIv},
                         {"responseKey", kRespKey},
                         {"responseIv", kRespIv},
                         {"saltAlphabet", kAlphabet}}}});
  }

  // Game frames: transfer results, then the frame with its routines.
  int PumpUntil(const std::function<bool()>& done) {
    // The limit keeps a lost answer from hanging the run. Reaching it is not reported here: the
    // loop just ends, so callers have to check their condition again afterwards.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int frames = 0;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      qe::Http::Poll();
      Frames(1);
      ++frames;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return frames;
  }
  // For tests that expect nothing to happen and so have no condition to wait for. It gives a late
  // answer 30 rounds of at least 2 ms, some 60 ms, to turn up.
  void Settle() {
    for (int i = 0; i < 30; ++i) {
      qe::Http::Poll();
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  nlohmann::json savedSettings_;
  // Points to a component of the engine's object, not owned here; a test that destroys the object
  // clears it.
  Panel* panel_ = nullptr;
  std::vector<qe::Task<void>> tasks_;
};

// A back end that answers by path.
loopback::Server::Handler Backend(loopback::Gate* gate = nullptr) {
  // The handler keeps the bare gate pointer and runs on the server's threads. The gate must
  // outlive the server, which is why tests declare the gate first: locals are destroyed in reverse
  // order.
  return [gate](const httplib::Request& req, httplib::Response& res) {
    const std::string& p = req.path;
    // Compares the end of the path, so "/f3/held" and "/test-backend/f6/held" both count as
    // "/held". The length check comes first because for "/ok" against "/plain" 3 - 6 would wrap
    // around. "/err-empty" does not match "/empty", as its last six characters are "-empty".
    auto ends = [&](const char* tail) { return p.size() >= strlen(tail) && p.compare(p.size() - strlen(tail), std::string::npos, tail) == 0; };
    // Holds the server's thread, not the game's. Once the gate opens, the path falls through to
    // the last branch and gets the encrypted answer.
    if (ends("/held") && gate) gate->Wait();
    if (ends("/plain")) {
      res.set_content(kPlain, "application/json");
    } else if (ends("/empty")) {
      res.status = 200;
    } else if (ends("/err")) {
      res.status = 500;
      res.set_content("oops", "text/plain");
    } else if (ends("/err-empty")) {
      res.status = 502;
    } else {
      res.set_content(Quoted(Aes128::AesEncrypt(kAnswer, kRespKey, kRespIv)), "application/json");
    }
  };
}

// One way of calling Request, with what the server must see for it: whether admin-auth is sent,
// whether there is a body, and which base address is used.
struct Form {
  const char* name;
  bool tokenHeader;
  bool hasData;
  bool testBase;
  // Starts the form on panel (sequence) or as a task (awaitable) for path.
  std::function<void(Panel&, std::vector<qe::Task<void>>&, std::vector<Awaited>&, const std::string&)> start;
};

// Three sequence forms, whose answers land in the panel, and four awaitable ones, whose answers
// land in the Awaited list. In the forms that take a bool, its presence selects the token header:
// admin-auth is expected for false as well as for true.
std::vector<Form> AllForms() {
  return {
      {"sequence, data", false, true, false,
       [](Panel& p, auto&, auto&, const std::string& path) {
         p.StartCoroutine(Request::HttpRequestToIEnumerator(path, kData, p.Collect()));
       }},
      {"sequence, data, token", true, true, false,
       [](Panel& p, auto&, auto&, const std::string& path) {
         p.StartCoroutine(Request::HttpRequestToIEnumerator(path, kData, false, p.Collect()));
       }},
      {"sequence, token, no data", true, false, false,
       [](Panel& p, auto&, auto&, const std::string& path) {
         p.StartCoroutine(Request::HttpRequestToIEnumerator(path, false, p.Collect()));
       }},
      {"awaitable, data", false, true, false,
       [](Panel&, auto& tasks, auto& out, const std::string& path) {
         // The task keeps the address of the new element, so the caller must have reserved enough
         // room in out beforehand.
         tasks.push_back(Await(Request::HttpRequest(path, kData), &out.emplace_back()));
       }},
      {"awaitable, data, token", true, true, false,
       [](Panel&, auto& tasks, auto& out, const std::string& path) {
         tasks.push_back(Await(Request::HttpRequest(path, kData, false), &out.emplace_back()));
       }},
      {"awaitable, token, no data", true, false, false,
       [](Panel&, auto& tasks, auto& out, const std::string& path) {
         tasks.push_back(Await(Request::HttpRequest(path, true), &out.emplace_back()));
       }},
      {"awaitable, test back end", true, false, true,
       [](Panel&, auto& tasks, auto& out, const std::string& path) {
         tasks.push_back(Await(Request::HttpRequestALIYUN(path, false), &out.emplace_back()));
       }},
  };
}

TEST_F(OnlineRequestTest, EveryFormSendsWhatTheBackEndExpectsAndAnswersOnTheMainThread) {
  loopback::Gate gate;
  loopback::Server server(Backend(&gate));
  SetSettings(server.url(), server.url() + "/test-backend");
  Global::Reset();
  Global::tokenType = "Bearer";
  Global::accessToken = "tok-123";

  const auto forms = AllForms();
  std::vector<Awaited> awaited;
  // Tasks hold pointers to these elements. Without the reserve, a growing vector would move them
  // and leave the earlier tasks writing to freed memory.
  awaited.reserve(forms.size());
  // The index in the path, "/f0/held" to "/f6/held", lets the server's record be matched to its
  // form later.
  for (size_t i = 0; i < forms.size(); ++i) forms[i].start(*panel_, tasks_, awaited, "/f" + std::to_string(i) + "/held");

  // Every request reaches the server and is held there, and the game keeps its frames.
  std::atomic<bool> arrived{false};
  // WaitArrivals blocks, so it waits on a thread of its own while this one goes on pumping frames;
  // the flag is atomic because both threads use it.
  std::thread waiter([&] { arrived = gate.WaitArrivals(static_cast<int>(forms.size())); });
  PumpUntil([&] { return arrived.load(); });
  waiter.join();
  ASSERT_TRUE(arrived);
  // With all seven requests held, 20 frames must give exactly 20 updates and no answer. A form
  // that waited for its transfer on the game's thread would get stuck here.
  const int before = panel_->frames;
  for (int i = 0; i < 20; ++i) {
    qe::Http::Poll();
    Frames(1);
  }
  EXPECT_EQ(panel_->frames, before + 20);
  EXPECT_TRUE(panel_->answers.empty());
  // The highest number waiting at one time equals the number of forms, so the requests were in
  // flight together and not queued one behind another.
  EXPECT_EQ(gate.MaxWaiting(), static_cast<int>(forms.size()));

  gate.Open();
  PumpUntil([&] {
    if (panel_->answers.size() < 3) return false;
    for (auto& a : awaited)
      if (!a.done) return false;
    return true;
  });
  ASSERT_EQ(panel_->answers.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(panel_->answers[i], kAnswer);
    EXPECT_EQ(panel_->threads[i], std::this_thread::get_id());
  }
  for (auto& a : awaited) {
    EXPECT_FALSE(a.error.has_value()) << a.error->what();
    EXPECT_EQ(a.text, kAnswer);
  }

  // The four ADDR and PORT names are added by httplib on the server side and do not travel.
  // Anything else a client library might add by itself, such as User-Agent or Accept, fails the
  // check.
  const std::set<std::string> allowed = {"Host", "Content-Length", "Content-Type", "admin-auth",
                                         "LOCAL_ADDR", "LOCAL_PORT", "REMOTE_ADDR", "REMOTE_PORT"};
  // A multiset keeps equal bodies, a set merges them. Four forms send the same kData, so two
  // bodies with the same salt would leave three in the set against four here.
  std::multiset<std::string> bodiesSeen;
  const auto seen = server.Requests();
  ASSERT_EQ(seen.size(), forms.size());
  for (size_t i = 0; i < forms.size(); ++i) {
    const auto& f = forms[i];
    SCOPED_TRACE(f.name);
    const std::string path = (f.testBase ? "/test-backend/f" : "/f") + std::to_string(i) + "/held";
    // The requests ran at the same time and may be recorded in any order, so they are looked up by
    // path and not by position.
    const auto it = std::find_if(seen.begin(), seen.end(), [&](const loopback::Seen& s) { return s.path == path; });
    ASSERT_NE(it, seen.end()) << path;
    const auto& s = *it;
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.Header("Content-Type"), "application/json;charset=utf-8");
    EXPECT_EQ(s.Has("admin-auth"), f.tokenHeader);
    if (f.tokenHeader) {
      EXPECT_EQ(s.Header("admin-auth"), "Bearer tok-123");
    }
    for (const auto& [name, value] : s.headers) EXPECT_TRUE(allowed.count(name)) << "unexpected header " << name;
    if (f.hasData) {
      EXPECT_EQ(Aes128::DoubleDecode(s.body, kInnerKey, kInnerIv, kOuterKey, kOuterIv), kData);
      EXPECT_EQ(s.body.rfind("{\"json\":\"", 0), 0u);
      bodiesSeen.insert(s.body);
    } else {
      EXPECT_TRUE(s.body.empty());
      EXPECT_EQ(s.Header("Content-Length"), "0");
    }
  }
  EXPECT_EQ(std::set<std::string>(bodiesSeen.begin(), bodiesSeen.end()).size(), bodiesSeen.size())
      << "each body has its own salt";
}

TEST_F(OnlineRequestTest, BeforeLoginTheTokenFormsSendABlankAdminAuth) {
  // Type and token are joined by a space; with both still blank after the reset, only that space
  // is left.
  EXPECT_EQ(Request::AdminAuthValue(), " ");
  const auto built = Request::Build("http://x/p", std::nullopt, true);
  ASSERT_EQ(built.headers.size(), 2u);
  EXPECT_EQ(built.headers[1], (std::pair<std::string, std::string>("admin-auth", " ")));

  const std::string answer = Quoted(Aes128::AesEncrypt(kAnswer, kRespKey, kRespIv));
  // A raw server keeps the request as the bytes that arrived, so the header line can be checked
  // exactly, before any HTTP library has parsed it.
  loopback::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) +
                             "\r\nConnection: close\r\n\r\n" + answer);
  SetSettings(server.url(), server.url());
  Global::Reset();
  const auto forms = AllForms();
  std::vector<Awaited> awaited;
  awaited.reserve(forms.size());
  for (const auto& f : forms) {
    f.start(*panel_, tasks_, awaited, "/p");
    // All forms post to "/p", so only their order tells them apart. Waiting for request number
    // index + 1, for example 2 + 1 = 3 for the third form, before starting the next makes raw[i]
    // belong to forms[i]. f has to be a reference for the pointer difference to give the index.
    PumpUntil([&] { return server.Requests().size() == static_cast<size_t>(&f - forms.data() + 1); });
  }
  PumpUntil([&] {
    for (auto& a : awaited)
      if (!a.done) return false;
    return panel_->answers.size() == 3;
  });
  for (auto& a : awaited) EXPECT_EQ(a.text, kAnswer);
  const auto raw = server.Requests();
  ASSERT_EQ(raw.size(), forms.size());
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i].name);
    // HTTP trims the space around a value, so " " travels as an empty value.
    EXPECT_EQ(raw[i].find("\r\nadmin-auth:\r\n") != std::string::npos, forms[i].tokenHeader) << raw[i];
    EXPECT_EQ(raw[i].rfind("POST /p HTTP/1.1\r\n", 0), 0u) << raw[i];
  }
  EXPECT_EQ(panel_->answers, std::vector<std::string>(3, kAnswer));
}

TEST_F(OnlineRequestTest, AnswersDecodeWithOrWithoutQuotesAndPlainTextPassesThrough) {
  const auto keys = Request::Keys();
  const std::string b64 = Aes128::AesEncrypt(kAnswer, kRespKey, kRespIv);
  struct Case {
    const char* name;
    std::string body;
    std::string text;
    // Tells a decoded answer from a body handed on as it came. In the second case the text must
    // equal the body to the byte, quotes included, even when it is ciphertext under another key.
    bool decrypted;
  } cases[] = {
      {"quoted", Quoted(b64), kAnswer, true},
      {"bare", b64, kAnswer, true},
      {"leading quote only", "\"" + b64, kAnswer, true},
      {"trailing quote only", b64 + "\"", kAnswer, true},
      {"plain JSON", kPlain, kPlain, false},
      {"quoted plain text keeps its quotes", "\"hello\"", "\"hello\"", false},
      {"HTML error page", "<html><body>502</body></html>", "<html><body>502</body></html>", false},
      {"a lone quote", "\"", "\"", false},
      {"other key", Quoted(Aes128::AesEncrypt(kAnswer, kInnerKey, kInnerIv)),
       Quoted(Aes128::AesEncrypt(kAnswer, kInnerKey, kInnerIv)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = Request::DecodeAnswer(c.body, keys);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->text, c.text);
    EXPECT_EQ(d->decrypted, c.decrypted);
  }
  // An empty body is no answer at all, which differs from an answer with empty text.
  EXPECT_FALSE(Request::DecodeAnswer("", keys).has_value());
}

TEST_F(OnlineRequestTest, SequenceFormsDecodeAnyAnswerAwaitableFormsFailOnErrors) {
  loopback::Server server(Backend());
  const std::string closed = "http://127.0.0.1:" + std::to_string(loopback::ClosedPort());
  struct Case {
    const char* name;
    bool reachable;
    std::string path;
    std::optional<std::string> sequenceGets;  // nothing: action not called
    std::optional<std::string> awaitedGets;   // nothing: fails with RequestError
    // Read only where awaitedGets is empty, so the first two cases leave it at its default. For
    // the empty answer it is Success: the transfer itself went well, yet the awaitable form still
    // fails because there is nothing to return.
    qe::Http::Outcome failure;
  } cases[] = {
      {"encrypted answer", true, "/ok", kAnswer, kAnswer, {}},
      {"plain JSON answer", true, "/plain", kPlain, kPlain, {}},
      {"error status with a body", true, "/err", "oops", std::nullopt, qe::Http::Outcome::HttpError},
      {"error status, empty", true, "/err-empty", std::nullopt, std::nullopt, qe::Http::Outcome::HttpError},
      {"empty answer", true, "/empty", std::nullopt, std::nullopt, qe::Http::Outcome::Success},
      {"nobody listening", false, "/ok", std::nullopt, std::nullopt, qe::Http::Outcome::ConnectionError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Global::urlRoot() = c.reachable ? server.url() : closed;
    panel_->answers.clear();
    const size_t seenBefore = server.Requests().size();
    test::LogCapture log;
    Awaited a;
    panel_->StartCoroutine(Request::HttpRequestToIEnumerator(c.path, kData, panel_->Collect()));
    auto task = Await(Request::HttpRequest(c.path, kData, true), &a);
    // Waits for the routine to end and not for an answer, as in half of the cases the action is
    // never called.
    PumpUntil([&] { return a.done && panel_->RunningCoroutines() == 0; });
    ASSERT_TRUE(a.done);
    if (c.sequenceGets) {
      EXPECT_EQ(panel_->answers, std::vector<std::string>{*c.sequenceGets});
    } else {
      EXPECT_TRUE(panel_->answers.empty());
      // Both requests run under this capture, so one warning is the total for the pair: the
      // awaitable form reports its failure by the exception instead of a second line.
      EXPECT_EQ(log.Count(qe::LogLevel::Warn), 1u) << "one line for the request that got nothing";
    }
    if (c.awaitedGets) {
      EXPECT_EQ(a.text, *c.awaitedGets);
    } else {
      ASSERT_TRUE(a.error.has_value());
      EXPECT_FALSE(a.text.has_value());
      EXPECT_EQ(a.error->outcome, c.failure);
    }
    // One request per form, in the failing cases too, so an error status or an empty answer leads
    // to no second try.
    EXPECT_EQ(server.Requests().size(), seenBefore + (c.reachable ? 2 : 0));
  }
}

TEST_F(OnlineRequestTest, DiagnosticLinesAndNothingSecretInTheLog) {
  loopback::Server server(Backend());
  Global::urlRoot() = server.url();
  Global::tokenType = "Bearer";
  Global::accessToken = "tok-secret-42";
  test::LogCapture log;
  Awaited a, b;
  panel_->StartCoroutine(Request::HttpRequestToIEnumerator("/ok", kData, false, panel_->Collect()));
  // Waiting here keeps the requests one after another, so their log lines cannot mix. This form
  // runs twice, on "/ok" and "/plain"; a diagnostic line of its own would break the once-each list
  // below.
  PumpUntil([&] { return panel_->answers.size() == 1; });
  panel_->StartCoroutine(Request::HttpRequestToIEnumerator("/plain", kData, false, panel_->Collect()));
  PumpUntil([&] { return panel_->answers.size() == 2; });
  auto t1 = Await(Request::HttpRequest("/ok", kData), &a);
  auto t2 = Await(Request::HttpRequest("/ok", kData, false), &b);
  PumpUntil([&] { return a.done && b.done; });
  panel_->StartCoroutine(Request::HttpRequestToIEnumerator("/ok", kData, panel_->Collect()));
  panel_->StartCoroutine(Request::HttpRequestToIEnumerator("/empty", false, panel_->Collect()));
  PumpUntil([&] { return panel_->RunningCoroutines() == 0; });

  const std::vector<std::string> expected = {"调用1", "调用", "url" + server.url() + "/ok++++++"};
  std::vector<std::string> info;
  for (const auto& line : log.lines())
    if (line == "调用1" || line == "调用" || line.rfind("url", 0) == 0) info.push_back(line);
  EXPECT_EQ(info, expected);  // once each: the other forms log none of these

  // Covers what goes out (password, token), what comes back (the token in the decoded answer, the
  // message of the plain one) and two of the keys.
  std::vector<std::string> secrets = {"Pw-987654", "tok-secret-42", "tok-abc", "server busy", kRespKey, kInnerKey};
  // The first 9 characters of a body are the fixed {"json":" opening, so this takes 40 characters
  // of the ciphertext behind it: encrypted bodies must stay out of the log as well. Bodies over 60
  // characters are sure to hold those 49.
  for (const auto& s : server.Requests())
    if (s.body.size() > 60) secrets.push_back(s.body.substr(9, 40));
  for (const auto& line : log.lines())
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(OnlineRequestTest, SequenceFormCanBeAwaitedAndNeedsNoAction) {
  loopback::Server server(Backend());
  Global::urlRoot() = server.url();
  panel_->StartCoroutine(panel_->AwaitList());
  // A null action is allowed: the request is still sent and its routine ends normally, so the
  // server counts two.
  panel_->StartCoroutine(Request::HttpRequestToIEnumerator("/ok", kData, nullptr));
  PumpUntil([&] { return panel_->RunningCoroutines() == 0; });
  EXPECT_EQ(panel_->order, (std::vector<std::string>{"answer", "next step"}));
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(OnlineRequestTest, TokenIsReadWhenTheRequestIsBuilt) {
  loopback::Gate gate;
  loopback::Server server(Backend(&gate));
  Global::urlRoot() = server.url();
  Global::tokenType = "Bearer";
  Global::accessToken = "first";
  Awaited a;
  auto task = Await(Request::HttpRequest("/held", false), &a);  // built now
  auto routine = Request::HttpRequestToIEnumerator("/held", false, panel_->Collect());  // built when run
  Global::accessToken = "second";
  // The routine runs up to its send inside StartCoroutine, without waiting for a frame. It
  // therefore picks up "second", and the change to "third" on the next line comes too late.
  panel_->StartCoroutine(std::move(routine));
  Global::accessToken = "third";  // both are in flight: too late for them
  std::atomic<bool> arrived{false};
  std::thread waiter([&] { arrived = gate.WaitArrivals(2); });
  PumpUntil([&] { return arrived.load(); });
  waiter.join();
  gate.Open();
  PumpUntil([&] { return a.done && panel_->answers.size() == 1; });
  // The two requests may arrive in either order, so the tokens are compared without regard to it.
  std::multiset<std::string> tokens;
  for (const auto& s : server.Requests()) tokens.insert(s.Header("admin-auth"));
  EXPECT_EQ(tokens, (std::multiset<std::string>{"Bearer first", "Bearer second"}));
}

TEST_F(OnlineRequestTest, ClosingThePanelMidRequestDropsTheAnswer) {
  loopback::Gate gate;
  loopback::Server server(Backend(&gate));
  Global::urlRoot() = server.url();
  int calls = 0;
  panel_->StartCoroutine(Request::HttpRequestToIEnumerator("/held", kData, [&](std::string) { ++calls; }));
  // The request must have reached the server before the panel goes, or the test would show a
  // request that was not sent instead of a dropped answer.
  ASSERT_TRUE(gate.WaitArrivals(1));
  panel_->gameObject()->Destroy();
  Frames(1);
  panel_ = nullptr;
  gate.Open();
  // No answer is expected, so there is no condition to wait for; the rounds give a wrongly
  // delivered one time to reach the handler.
  Settle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(qe::Http::InFlight(), 0u);
}

TEST_F(OnlineRequestTest, TokenWithALineBreakIsNeverSent) {
  loopback::Server server(Backend());
  Global::urlRoot() = server.url();
  Global::tokenType = "Bearer";
  // Sent as it is, the line break would end the admin-auth line and turn the rest into a header of
  // its own. Both token forms must fail before anything reaches the server, and the awaitable one
  // reports ConnectionError.
  Global::accessToken = "abc\r\nX-Injected: yes";
  Awaited a;
  auto task = Await(Request::HttpRequest("/ok", false), &a);
  panel_->StartCoroutine(Request::HttpRequestToIEnumerator("/ok", kData, false, panel_->Collect()));
  PumpUntil([&] { return a.done && panel_->RunningCoroutines() == 0; });
  ASSERT_TRUE(a.error.has_value());
  EXPECT_EQ(a.error->outcome, qe::Http::Outcome::ConnectionError);
  EXPECT_TRUE(panel_->answers.empty());
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(OnlineRequestTest, BadCipherSettingsFailTheRequestAndNameTheSetting) {
  loopback::Server server(Backend());
  auto doc = qe::Settings::Json();
  // Works on a copy of the settings; the missing key takes effect with the Set call that follows.
  doc["online"].erase("outerKey");
  qe::Settings::Set(doc);
  Global::urlRoot() = server.url();
  test::LogCapture log;
  bool failed = false;
  // The flag is passed as a parameter and not captured: the lambda object is gone after this
  // statement, while parameters live on in the coroutine's own frame. Await is not used because it
  // catches only RequestError, and this test looks for any runtime_error that names the setting.
  auto task = [](bool* failed) -> qe::Task<void> {
    try {
      co_await Request::HttpRequest("/ok", kData);
    } catch (const std::runtime_error& e) {
      *failed = std::string(e.what()).find("online.outerKey") != std::string::npos;
    }
  }(&failed);
  panel_->StartCoroutine(Request::HttpRequestToIEnumerator("/ok", kData, panel_->Collect()));
  Settle();
  EXPECT_TRUE(failed);
  EXPECT_TRUE(panel_->answers.empty());
  // The sequence form hands its caller no exception, and its action stays uncalled, so the log is
  // where the setting's name has to appear.
  EXPECT_TRUE(log.Contains("online.outerKey"));
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
