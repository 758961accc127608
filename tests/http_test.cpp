// The engine's HTTP client against a server on loopback: what goes out, how each way a transfer
// can end is reported, results only on the main thread from Poll(), cancellation, concurrency.
#include "engine/Http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "engine/Coroutine.h"
#include "engine/Object.h"
#include "engine/World.h"
#include "online_loopback.h"
#include "support/TestSupport.h"

namespace {

using qe::Http::Method;
using qe::Http::Outcome;
using qe::Http::Result;

// Sends requests through qe::Http to small servers on loopback and compares what the server saw
// with what the caller got back. A request goes out through Fetch, a coroutine that stores its
// result, or through Start with a callback; either way the result is handed over only while the
// test pumps frames, which is why the tests wait with PumpUntil. Gates hold the server's answers
// back where transfers must still be pending at a known moment. TearDown shuts the client down
// before the engine, so no transfer runs on into the next test.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Takes the request by value, so the coroutine owns it while suspended. The target of out must
// outlive the transfer, since it is written when the coroutine resumes.
qe::Task<void> Fetch(qe::Http::Request request, std::optional<Result>* out) {
  *out = co_await qe::Http::Send(std::move(request));
}

class HttpTest : public test::EngineTest {
 protected:
  void TearDown() override {
    qe::Http::Shutdown();
    test::EngineTest::TearDown();
  }

  // Runs one transfer to its end. If it never ends, the test fails and gets an empty Result
  // instead of reading an empty optional.
  Result Run(qe::Http::Request request) {
    std::optional<Result> out;
    auto task = Fetch(std::move(request), &out);
    loopback::PumpUntil([&] { return out.has_value(); });
    EXPECT_TRUE(out.has_value()) << "the transfer never ended";
    return out ? std::move(*out) : Result{};
  }
};

TEST_F(HttpTest, SendsMethodHeadersAndRawBodyAsGiven) {
  loopback::Server server([](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/octet-stream");
  });
  // Thirteen bytes with a zero, a line break and 0xFF, which no UTF-8 text contains. The explicit
  // length keeps the string from ending at the zero; a client that handled the body as text would
  // cut or change it.
  const std::string body("a\0b\r\n{\"x\":1}\xff", 13);
  struct Case {
    Method method;
    std::string body;
    const char* seenMethod;
  } cases[] = {{Method::Post, body, "POST"}, {Method::Post, "", "POST"}, {Method::Get, "", "GET"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seenMethod + std::string(" ") + std::to_string(c.body.size()));
    qe::Http::Request req;
    req.method = c.method;
    req.url = server.url() + "/echo";
    req.headers = {{"X-One", "1"}, {"Content-Type", "text/plain"}};
    req.body = c.body;
    const Result r = Run(req);
    EXPECT_EQ(r.outcome, Outcome::Success) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);

    // One server serves all the cases, so the last request it recorded is the one just sent.
    const auto seen = server.Requests().back();
    EXPECT_EQ(seen.method, c.seenMethod);
    EXPECT_EQ(seen.path, "/echo");
    EXPECT_EQ(seen.body, c.body);
    EXPECT_EQ(seen.Header("X-One"), "1");
    EXPECT_EQ(seen.Header("Content-Type"), "text/plain");
    // Nothing of curl's own: no Accept, no Expect, no form content type.
    EXPECT_FALSE(seen.Has("Accept"));
    EXPECT_FALSE(seen.Has("Expect"));
    // This covers the empty POST too, which must announce a length of 0.
    if (c.method == Method::Post) {
      EXPECT_EQ(seen.Header("Content-Length"), std::to_string(c.body.size()));
    }
  }
}

TEST_F(HttpTest, BlankHeaderValueStillGoesOut) {
  // HTTP trims white space around values, so " " goes out as an empty value, which a parsing
  // server drops: look at the bytes.
  loopback::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  qe::Http::Request req;
  req.method = Method::Post;
  req.url = server.url() + "/";
  req.headers = {{"admin-auth", " "}, {"X-Empty", ""}};
  const Result r = Run(req);
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.body, "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string raw = server.Requests()[0];
  // The pattern holds the line breaks on both sides, so it matches only a whole header line with
  // nothing after the colon.
  EXPECT_NE(raw.find("\r\nadmin-auth:\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nX-Empty:\r\n"), std::string::npos) << raw;
  // A POST without a type of its own gets none (curl would claim a form).
  EXPECT_EQ(raw.find("Content-Type"), std::string::npos) << raw;
}

TEST_F(HttpTest, TellsTheWaysATransferEndsApart) {
  loopback::Server server([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/missing") {
      res.status = 404;
      res.set_content("no such thing", "text/plain");
    } else if (req.path == "/boom") {
      res.status = 500;
      res.set_content("{\"msg\":\"down\"}", "application/json");
    } else if (req.path == "/png") {
      res.set_content(kPng, "image/png");
    } else if (req.path == "/big") {
      res.set_content(std::string(5000, 'x'), "text/plain");
    } else if (req.path == "/moved") {
      res.set_redirect("/png");
    } else {
      // Any other path, such as /page, gets a good status with a body that is no image.
      res.set_content("<html>not an image</html>", "text/html");
    }
  });
  const std::string base = server.url();
  struct Case {
    const char* name;
    std::string url;
    bool wantImage;
    // /big sends 5000 bytes against a limit of 1000; the other cases allow 1 MiB, far more than
    // they receive.
    size_t maxBytes;
    // A redirect that is not followed counts as a success with status 302. When followed, it ends
    // at /png, so that case can ask for an image as well.
    bool follow;
    Outcome outcome;
    // 0 where no HTTP answer came at all, as for the closed port and the file URL. An answer that
    // arrived but could not be used keeps its 200.
    long status;
    // Empty here means that the body is not compared, not that it has to be empty.
    std::string body;
  } cases[] = {
      {"404 keeps its body", base + "/missing", false, 1 << 20, false, Outcome::HttpError, 404, "no such thing"},
      {"500 keeps its body", base + "/boom", false, 1 << 20, false, Outcome::HttpError, 500, "{\"msg\":\"down\"}"},
      {"refused", "http://127.0.0.1:" + std::to_string(loopback::ClosedPort()) + "/", false, 1 << 20, false,
       Outcome::ConnectionError, 0, ""},
      {"image that is not one", base + "/page", true, 1 << 20, false, Outcome::DataProcessingError, 200, ""},
      {"answer too long", base + "/big", false, 1000, false, Outcome::DataProcessingError, 200, ""},
      {"redirect not followed", base + "/moved", false, 1 << 20, false, Outcome::Success, 302, ""},
      {"redirect followed", base + "/moved", true, 1 << 20, true, Outcome::Success, 200, ""},
      {"not http", "file:///etc/hostname", false, 1 << 20, false, Outcome::ConnectionError, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qe::Http::Request req;
    req.url = c.url;
    req.wantImage = c.wantImage;
    req.maxBodyBytes = c.maxBytes;
    req.followRedirects = c.follow;
    const Result r = Run(req);
    EXPECT_EQ(r.outcome, c.outcome) << r.error;
    EXPECT_EQ(r.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
    // Every outcome but success must come with an error text.
    if (r.outcome != Outcome::Success) {
      EXPECT_FALSE(r.error.empty());
    }
    EXPECT_EQ(r.ok(), c.outcome == Outcome::Success);
  }
}

TEST_F(HttpTest, ImageAnswerComesAsRawBytes) {
  loopback::Server server([](const httplib::Request&, httplib::Response& res) { res.set_content(kPng, "image/png"); });
  qe::Http::Request req;
  req.url = server.url() + "/icon.png";
  req.wantImage = true;
  const Result r = Run(req);
  ASSERT_TRUE(r.ok()) << r.error;
  // Compared by length, not as a C string, because kPng holds zeros. With wantImage the bytes
  // arrive in image and body stays empty.
  EXPECT_EQ(std::string(r.image.begin(), r.image.end()), kPng);
  EXPECT_TRUE(r.body.empty());
}

TEST_F(HttpTest, TimeOutOnlyWhenTheRequestSetsOne) {
  // Declared before the server, so it is destroyed after it and outlives the handlers waiting on
  // it. While it is closed, the limited transfer can end only by its time-out.
  loopback::Gate gate;
  loopback::Server server([&](const httplib::Request&, httplib::Response& res) {
    gate.Wait();
    res.set_content("late", "text/plain");
  });
  qe::Http::Request limited;
  limited.url = server.url() + "/slow";
  limited.timeoutSeconds = 0.2;
  std::optional<Result> timedOut, patient;
  auto a = Fetch(limited, &timedOut);
  qe::Http::Request unlimited;
  unlimited.url = server.url() + "/slow";
  auto b = Fetch(unlimited, &patient);

  loopback::PumpUntil([&] { return timedOut.has_value(); });
  ASSERT_TRUE(timedOut.has_value());
  // A time-out has no outcome of its own; it is reported as a connection error.
  EXPECT_EQ(timedOut->outcome, Outcome::ConnectionError);
  EXPECT_FALSE(patient.has_value());  // the other one is still waiting for its answer
  gate.Open();
  loopback::PumpUntil([&] { return patient.has_value(); });
  ASSERT_TRUE(patient.has_value());
  EXPECT_TRUE(patient->ok());
  EXPECT_EQ(patient->body, "late");
}

TEST_F(HttpTest, ResultsArriveOnlyFromPollOnTheMainThread) {
  // Written on the server's thread and read here, hence atomic.
  std::atomic<bool> answered{false};
  loopback::Server server([&](const httplib::Request&, httplib::Response& res) {
    res.set_content("hi", "text/plain");
    answered = true;
  });
  const auto mainThread = std::this_thread::get_id();
  // A plain int is enough, because the callback runs on the thread that pumps the frames.
  int calls = 0;
  std::thread::id callbackThread;
  qe::Http::Request req;
  req.url = server.url() + "/";
  qe::Http::Start(req, [&](Result r) {
    ++calls;
    callbackThread = std::this_thread::get_id();
    EXPECT_EQ(r.body, "hi");
  });
  while (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the transfer finish in the background
  // The answer was sent a while ago, but no frame has run since: no callback yet, and the transfer
  // counts as in flight until its result is handed over.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(qe::Http::InFlight(), 1u);
  loopback::PumpUntil([&] { return calls > 0; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(callbackThread, mainThread);
  EXPECT_EQ(qe::Http::InFlight(), 0u);
  // More frames must not deliver the same result a second time.
  for (int i = 0; i < 5; ++i) loopback::Frame();
  EXPECT_EQ(calls, 1);
}

TEST_F(HttpTest, ManyTransfersRunAtOnce) {
  constexpr int kCount = 12;
  loopback::Gate gate;
  loopback::Server server([&](const httplib::Request& req, httplib::Response& res) {
    gate.Wait();
    res.set_content(req.path, "text/plain");
  });
  // Given its full size up front: Fetch keeps pointers to the elements, and a vector that grew
  // would move them.
  std::vector<std::optional<Result>> results(kCount);
  std::vector<qe::Task<void>> tasks;
  for (int i = 0; i < kCount; ++i) {
    qe::Http::Request req;
    // The server answers with the path, so each result can be matched to its own request.
    req.url = server.url() + "/n" + std::to_string(i);
    tasks.push_back(Fetch(req, &results[i]));
  }
  // Every request reaches the server while none has been answered: they are all in flight.
  std::atomic<bool> arrived{false};
  // WaitArrivals blocks, so it gets a thread of its own while this one keeps pumping frames.
  std::thread waiter([&] { arrived = gate.WaitArrivals(kCount); });
  loopback::PumpUntil([&] { return arrived.load(); });
  waiter.join();
  EXPECT_TRUE(arrived);
  EXPECT_EQ(gate.MaxWaiting(), kCount);
  gate.Open();
  loopback::PumpUntil([&] {
    for (auto& r : results)
      if (!r) return false;
    return true;
  });
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(results[i].has_value()) << i;
    EXPECT_EQ(results[i]->body, "/n" + std::to_string(i));
  }
}

// Its routine suspends on a transfer, so destroying the object can be tested as a way to cancel.
struct Downloader : qe::Component {
  bool resumed = false;
  qe::Routine Get(std::string url) {
    qe::Http::Request req;
    req.url = std::move(url);
    Result r = co_await qe::Http::Send(std::move(req));
    resumed = true;
    (void)r;
  }
};

TEST_F(HttpTest, CancelledTransfersNeverCallBack) {
  loopback::Gate gate;
  loopback::Server server([&](const httplib::Request&, httplib::Response& res) {
    gate.Wait();
    res.set_content("x", "text/plain");
  });
  // By id.
  int calls = 0;
  qe::Http::Request req;
  req.url = server.url() + "/a";
  const auto id = qe::Http::Start(req, [&](Result) { ++calls; });
  EXPECT_TRUE(qe::Http::Cancel(id));
  // The first call already ended the transfer, so the id no longer names one that could be
  // cancelled.
  EXPECT_FALSE(qe::Http::Cancel(id));

  // By destroying the object whose routine waits on the transfer.
  auto* obj = qe::GameObject::Create("downloader");
  auto* d = obj->AddComponent<Downloader>();
  d->StartCoroutine(d->Get(server.url() + "/b"));
  // Only the new transfer counts; the one cancelled by id is gone from the number at once.
  EXPECT_EQ(qe::Http::InFlight(), 1u);
  obj->Destroy();
  // The destruction is given a frame to take effect before the transfer is expected to be gone.
  Frames(1);
  EXPECT_EQ(qe::Http::InFlight(), 0u);

  gate.Open();
  // The handlers may answer now. This pause and the frames below give a late result every chance
  // to show up if a cancellation had missed it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 20; ++i) {
    loopback::Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(calls, 0);
  // The destroyed object's routine must not stay behind in the scheduler.
  EXPECT_EQ(qe::Scheduler::PendingCount(), 0u);
}

TEST_F(HttpTest, HeaderWithALineBreakIsNotSent) {
  loopback::Server server([](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  qe::Http::Request req;
  req.method = Method::Post;
  req.url = server.url() + "/";
  // Sent as it stands, this value would become two header lines, the second one named X-Injected.
  req.headers = {{"admin-auth", "Bearer t\r\nX-Injected: 1"}};
  const Result r = Run(req);
  EXPECT_EQ(r.outcome, Outcome::ConnectionError);
  // The request is refused on this side: the server never gets it, not even without the bad
  // header.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpTest, ServerCertificateIsChecked) {
  test::TempDir dir;
  const auto key = dir.path() / "key.pem", cert = dir.path() / "cert.pem";
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                          key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  // Needs the openssl command line tool; without it the test stops here and not at a server that
  // has no key.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  loopback::Server server([](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); },
                          std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
  qe::Http::Request req;
  req.url = server.url("https") + "/";
  const Result r = Run(req);
  EXPECT_EQ(r.outcome, Outcome::ConnectionError);  // self-signed: refused
  // The refusal comes before any of the answer reaches the caller.
  EXPECT_TRUE(r.body.empty());
}

}  // namespace
