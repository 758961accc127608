/*
 * Runs HTTP transfers on one worker thread and hands their results back on the thread that polls.
 * Start files the callback in pending_ and passes a Job through incoming_; the worker sets it up,
 * drives it through curl and puts a Finished into finished_, where Poll matches it to its callback
 * by id. Callbacks thus stay off the worker, and mutex_ guards the queues between the two sides. A
 * Transfer wraps one such callback for a coroutine, storing the result before it wakes the waiter.
 */
#include "engine/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/Log.h"
#include "engine/Settings.h"

namespace qe::Http {
namespace {

// One transfer as the background thread sees it. Owned by exactly one queue or map at a time.
struct Job {
  TransferId id = 0;
  Request request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string answer;
  bool tooLong = false;
  char errorText[CURL_ERROR_SIZE] = {};

  // The easy handle goes first because it still refers to the header list, which curl does not
  // copy.
  ~Job() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

// Carries only the id: the callback stays with the main thread, which may have dropped it by the
// time this arrives.
struct Finished {
  TransferId id;
  Result result;
};

// Ignores case, so a caller's "accept" counts as "Accept". The cast to uint8_t is needed because
// tolower is undefined for negative char values.
bool HasHeader(const Request& r, std::string_view name) {
  return std::any_of(r.headers.begin(), r.headers.end(), [&](const auto& h) {
    return std::equal(h.first.begin(), h.first.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
  });
}

// A line break or NUL would let a value (a token from an answer) smuggle in headers.
bool IsSafeHeader(const std::pair<std::string, std::string>& h) {
  auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  if (h.first.empty() || std::any_of(h.first.begin(), h.first.end(), bad)) return false;
  if (h.first.find_first_of(":; \t") != std::string::npos) return false;
  return std::none_of(h.second.begin(), h.second.end(), bad);
}

bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Checks only the leading signature, 8 bytes for PNG or 3 for JPEG; the size test keeps a shorter
// answer from being read past its end.
bool LooksLikeImage(const std::string& b) {
  static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto starts = [&](const unsigned char* sig, size_t n) {
    return b.size() >= n && std::equal(sig, sig + n, reinterpret_cast<const unsigned char*>(b.data()));
  };
  static constexpr unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
  return starts(kPng, sizeof kPng) || starts(kJpeg, sizeof kJpeg);
}

// The limit is checked before appending, so the stored answer never exceeds it: with a limit of 10
// and 8 bytes held, a chunk of 2 fits, while 3 would make 11 and end the transfer.
size_t WriteAnswer(char* data, size_t size, size_t count, void* user) {
  auto* job = static_cast<Job*>(user);
  const size_t n = size * count;
  if (job->answer.size() + n > job->request.maxBodyBytes) {
    job->tooLong = true;
    return 0;  // makes curl end the transfer with CURLE_WRITE_ERROR
  }
  job->answer.append(data, n);
  return n;
}

// Returns an empty text when the handle is ready, otherwise why it could not be set up.
std::string SetUp(Job& job) {
  job.easy = curl_easy_init();
  if (!job.easy) return "could not create a transfer";
  CURL* e = job.easy;
  const Request& r = job.request;
  // Leads Run from a finished easy handle back to its Job. curl keeps the raw pointer, so the Job
  // must stay at one address; moving its unique_ptr does not move it.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &job);
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  if (curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) return "http(s) unsupported";
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // we run on a worker thread
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job.errorText);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteAnswer);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &job);
  if (r.followRedirects) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  if (r.timeoutSeconds) {
    // curl reads 0 as no time-out at all, so a tiny limit is raised to 1 ms: 0.0004 s gives 0.4,
    // which truncates to 0.
    const long ms = std::max(1L, static_cast<long>(*r.timeoutSeconds * 1000.0));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms);
  }
  if (r.method == Method::Post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // The explicit size lets the body hold NUL bytes. curl does not copy the body, so it has to
    // stay unchanged in the Job until the transfer ends.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }

  std::vector<std::string> lines;
  for (const auto& [name, value] : r.headers) {
    // "Name;" is curl's way to send an empty value; "Name:" alone would remove the header.
    lines.push_back(IsBlank(value) ? name + ";" : name + ": " + value);
  }
  // Send only what the caller asked for: drop curl's own defaults.
  for (const char* name : {"Accept", "Expect", "Content-Type"})
    if (!HasHeader(r, name)) lines.push_back(std::string(name) + ":");
  for (const auto& line : lines) {
    // Saved after each append so that ~Job frees the partial list when a later append fails.
    curl_slist* next = curl_slist_append(job.headers, line.c_str());
    if (!next) return "out of memory";
    job.headers = next;
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, job.headers);
  return {};
}

Result Classify(Job& job, CURLcode code) {
  Result out;
  curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &out.status);
  if (code != CURLE_OK) {
    // An overlong answer arrives as a plain CURLE_WRITE_ERROR, so it takes tooLong to tell it from
    // a lost connection.
    const bool dataFault = job.tooLong || code == CURLE_BAD_CONTENT_ENCODING ||
                           code == CURLE_FILESIZE_EXCEEDED || code == CURLE_OUT_OF_MEMORY;
    out.outcome = dataFault ? Outcome::DataProcessingError : Outcome::ConnectionError;
    if (job.tooLong) {
      out.error = "the answer is longer than " + std::to_string(job.request.maxBodyBytes) + " bytes";
    } else {
      out.error = curl_easy_strerror(code);
      if (job.errorText[0]) out.error += std::string(": ") + job.errorText;
    }
    return out;
  }
  out.body = std::move(job.answer);
  // Tested before the image check, so a 404 with an HTML page is an HttpError even for an image
  // request. A 302 that was not followed counts as success.
  if (out.status >= 400) {
    out.outcome = Outcome::HttpError;
    out.error = "HTTP status " + std::to_string(out.status);
  } else if (job.request.wantImage && !LooksLikeImage(out.body)) {
    out.outcome = Outcome::DataProcessingError;
    out.error = "the answer is not a PNG or JPEG image";
  } else {
    out.outcome = Outcome::Success;
    if (job.request.wantImage) {
      out.image.assign(out.body.begin(), out.body.end());
      out.body.clear();
    }
  }
  return out;
}

std::atomic<bool> g_offline{false};

class Client {
 public:
  TransferId Start(Request request, Callback done) {
    const TransferId id = nextId_++;
    pending_.emplace(id, std::move(done));
    auto job = std::make_unique<Job>();
    job->id = id;
    job->request = std::move(request);
    const auto bad = std::find_if_not(job->request.headers.begin(), job->request.headers.end(), IsSafeHeader);
    if (bad != job->request.headers.end() || g_offline) {
      // Delivered from the next Poll like every other result.
      Result r;
      r.error = g_offline ? std::string("not sent: offline")
                          : "not sent: header \"" + bad->first.substr(0, 40) + "\" holds a line break or bad name";
      std::lock_guard lock(mutex_);
      finished_.push_back({id, std::move(r)});
      return id;
    }
    EnsureRunning();
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(job));
    }
    // Ends the worker's curl_multi_poll early; without it the job could wait up to a second. A
    // wakeup sent between polls makes the next one return at once.
    curl_multi_wakeup(multi_);
    return id;
  }

  // Erasing the callback takes effect at once; the worker is told only so that it stops the
  // traffic. A result already queued is skipped by Poll.
  bool Cancel(TransferId id) {
    if (pending_.erase(id) == 0) return false;
    if (multi_) {
      {
        std::lock_guard lock(mutex_);
        cancels_.push_back(id);
      }
      curl_multi_wakeup(multi_);
    }
    return true;
  }

  void Poll() {
    std::vector<Finished> done;
    {
      // Swapping leaves the lock free while callbacks run: one that calls Start or Cancel would
      // otherwise lock mutex_ twice. Results that arrive meanwhile wait for the next Poll.
      std::lock_guard lock(mutex_);
      done.swap(finished_);
    }
    for (auto& f : done) {
      auto it = pending_.find(f.id);
      if (it == pending_.end()) continue;  // cancelled after it ended
      // Taken out of the map before the call, because a callback that starts a transfer can rehash
      // pending_ and invalidate the iterator.
      Callback cb = std::move(it->second);
      pending_.erase(it);
      if (!cb) continue;
      try {
        cb(std::move(f.result));
      } catch (const std::exception& e) {
        Log::Error(std::string("HTTP callback failed: ") + e.what());
      } catch (...) {
        Log::Error("HTTP callback failed with an unknown error");
      }
    }
  }

  size_t InFlight() const { return pending_.size(); }

  void Shutdown() {
    if (worker_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      curl_multi_wakeup(multi_);
      worker_.join();
    }
    if (multi_) curl_multi_cleanup(multi_);
    multi_ = nullptr;
    std::lock_guard lock(mutex_);
    // Reset so that a worker started later does not leave its loop at once. nextId_ is kept, so
    // old ids cannot match new transfers.
    stop_ = false;
    incoming_.clear();
    cancels_.clear();
    finished_.clear();
    pending_.clear();
  }

 private:
  void EnsureRunning() {
    if (worker_.joinable()) return;
    static std::once_flag globalInit;
    std::call_once(globalInit, [] {
      curl_global_init(CURL_GLOBAL_DEFAULT);
      std::atexit([] { Http::Shutdown(); });
    });
    multi_ = curl_multi_init();
    worker_ = std::thread([this] { Run(); });
  }

  // Background thread: owns every easy handle and the multi handle's transfers.
  void Run() {
    std::unordered_map<TransferId, std::unique_ptr<Job>> running;
    auto finish = [&](TransferId id, Result r) {
      std::lock_guard lock(mutex_);
      finished_.push_back({id, std::move(r)});
    };
    for (;;) {
      std::vector<std::unique_ptr<Job>> incoming;
      std::vector<TransferId> cancels;
      {
        std::lock_guard lock(mutex_);
        if (stop_) break;
        incoming.swap(incoming_);
        cancels.swap(cancels_);
      }
      for (auto& job : incoming) {
        std::string why = SetUp(*job);
        if (why.empty() && curl_multi_add_handle(multi_, job->easy) != CURLM_OK) why = "could not start";
        if (!why.empty()) {
          Result r;
          r.error = "not sent: " + why;
          finish(job->id, std::move(r));
          continue;
        }
        running.emplace(job->id, std::move(job));
      }
      // Handled after the new jobs: a transfer started and cancelled between two rounds is in both
      // batches and must be in running to be found.
      for (TransferId id : cancels) {
        auto it = running.find(id);
        if (it == running.end()) continue;
        curl_multi_remove_handle(multi_, it->second->easy);
        running.erase(it);
      }

      int active = 0;
      curl_multi_perform(multi_, &active);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Job* job = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &job);
        // Copied now because msg is no longer valid once its handle is removed.
        const CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi_, msg->easy_handle);
        if (!job) continue;
        finish(job->id, Classify(*job, code));
        running.erase(job->id);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    for (auto& [id, job] : running) curl_multi_remove_handle(multi_, job->easy);
  }

  // Main thread only.
  std::unordered_map<TransferId, Callback> pending_;
  // Begins at 1 because Transfer takes id 0 to mean that nothing was started.
  TransferId nextId_ = 1;
  std::thread worker_;
  CURLM* multi_ = nullptr;

  // Shared with the worker, under mutex_.
  std::mutex mutex_;
  std::vector<std::unique_ptr<Job>> incoming_;
  std::vector<TransferId> cancels_;
  std::vector<Finished> finished_;
  bool stop_ = false;
};

// Never destroyed: a coroutine frame torn down late at exit may still cancel its transfer.
Client* theClient = nullptr;  // made on the first transfer, so frames without HTTP pay nothing

Client& TheClient() {
  if (!theClient) theClient = new Client;
  return *theClient;
}

}  // namespace

double DefaultTimeoutSeconds() {
  double limit = Settings::GetNumber("http.timeoutSeconds", kDefaultTimeoutSeconds);
  // Written as a negation so that NaN is rejected too. The warning appears once per process,
  // though the setting is read on each call.
  if (!(limit > 0)) {
    static bool said = false;
    if (!said) Log::Warn("http.timeoutSeconds must be above 0; using " + std::to_string(kDefaultTimeoutSeconds));
    said = true;
    limit = kDefaultTimeoutSeconds;
  }
  return limit;
}

TransferId Start(Request request, Callback done) {
  // A server that stops answering must not hold a connection and its waiting routine forever.
  if (!request.timeoutSeconds) request.timeoutSeconds = DefaultTimeoutSeconds();
  return TheClient().Start(std::move(request), std::move(done));
}
bool Cancel(TransferId id) { return TheClient().Cancel(id); }
void SetOffline(bool offline) { g_offline = offline; }
void Poll() {
  if (theClient) theClient->Poll();
}
size_t InFlight() { return theClient ? theClient->InFlight() : 0; }
void Shutdown() {
  if (theClient) theClient->Shutdown();
}

// The callback holds this, so it must not outlive the Transfer. Once result_ is set it has already
// run.
Transfer::~Transfer() {
  if (id_ && !result_) Cancel(id_);
}

void Transfer::await_suspend(std::coroutine_handle<> h) {
  // Armed before the start; the callback runs only from a later Poll, so id_ is set by then.
  // result_ must be filled before Fire, as await_resume dereferences it.
  wakeup_.Arm(h);
  id_ = Start(std::move(request_), [this](Result r) {
    result_ = std::move(r);
    wakeup_.Fire();
  });
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Success: return "success";
    case Outcome::ConnectionError: return "connection error";
    case Outcome::HttpError: return "HTTP error";
    case Outcome::DataProcessingError: return "data processing error";
  }
  return "unknown";
}

}  // namespace qe::Http
