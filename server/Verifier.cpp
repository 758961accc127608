/*
 * Runs an external checker on queued jobs and reports what it answered. Enqueue puts a job in the
 * queue, a worker thread in Work takes it, prepare_ turns it into input text, RunVerifier feeds
 * that to a child process, and done_ gets the result. RunChild does the process handling for both
 * RunVerifier and VerifierVersion. The queue, the set of live children, the busy count and the
 * stop flag are shared under mutex_, which is not held while prepare_, the child or done_ runs.
 */
#include "Verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "Log.h"

namespace qserver {
namespace {

using Clock = std::chrono::steady_clock;
// Niceness of a verifier process (the server runs at 0).
constexpr int kVerifierNice = 10;
// The answer is one short line; anything longer is cut here.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// Only async-signal-safe calls between fork and exec: the server has many threads.
[[noreturn]] void BecomeVerifier(int in, int out, int devNull, const VerifierLimits& limits, char* const* argv) {
  sigset_t none;
  sigemptyset(&none);
  // The signal mask and ignored signals survive exec, so both are reset here, before the new
  // program starts.
  sigprocmask(SIG_SETMASK, &none, nullptr);  // the server blocks its stop signals in every thread
  signal(SIGPIPE, SIG_DFL);
  // dup2 leaves close-on-exec off on the copies, so 0, 1 and 2 stay open through exec while the
  // pipe originals do not.
  dup2(in, 0);
  dup2(out, 1);
  dup2(devNull, 2);
  // No socket or database file of the server may reach the child.
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
    for (int fd = 3; fd < 65536; ++fd) close(fd);
  // At the soft limit the child gets SIGXCPU, one second later SIGKILL: with 60, at 60 and 61
  // seconds of CPU time. RunVerifier reports either death as Killed.
  const rlimit cpu{static_cast<rlim_t>(limits.cpuSeconds), static_cast<rlim_t>(limits.cpuSeconds) + 1};
  const rlimit memory{static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CPU, &cpu);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space for its shadow: an address-space cap
  // stops the sanitizer build's verifier before main. The CPU and wall-clock limits still hold.
  (void)memory;
#else
  setrlimit(RLIMIT_AS, &memory);
#endif
  setrlimit(RLIMIT_CORE, &noCore);
  // Replaying is batch work: the server's own threads, which answer the players, go first.
  setpriority(PRIO_PROCESS, 0, kVerifierNice);
  execv(argv[0], argv);
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from the
  // server; RunVerifier turns 127 into Failed.
  _exit(127);
}

// Fields that are missing or of another type keep their defaults: a score of "12" in quotes leaves
// -1. Parsing does not throw; bad JSON gives a value that is not an object.
void ParseAnswer(const std::string& out, VerifyAnswer* a) {
  const std::string line = out.substr(0, out.find('\n'));
  const auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) {
    a->error = "no answer";
    return;
  }
  auto get = [&j](const char* k) -> const nlohmann::json* {
    auto it = j.find(k);
    return it == j.end() ? nullptr : &*it;
  };
  if (auto* v = get("ok"); v && v->is_boolean()) a->ok = v->get<bool>();
  if (auto* v = get("score"); v && v->is_number_integer()) a->score = v->get<int64_t>();
  if (auto* v = get("frames"); v && v->is_number_integer()) a->frames = v->get<int64_t>();
  if (auto* v = get("firstDiff"); v && v->is_number_integer()) a->firstDiff = v->get<int64_t>();
  if (auto* v = get("hash"); v && v->is_string()) a->hash = v->get<std::string>();
  if (auto* v = get("version"); v && v->is_string()) a->version = v->get<std::string>();
  if (auto* v = get("error"); v && v->is_string()) a->error = v->get<std::string>();
}

}  // namespace

namespace {

struct ChildEnd {
  bool started = false, killed = false;
  int status = 0;
  std::string out;  // what it wrote to its standard output, cut at kMaxAnswerBytes
  std::string error;
};

// Starts one child, feeds it and collects its output until it ends or the deadline passes. The
// status means something only when started is true.
ChildEnd RunChild(const VerifierLimits& limits, const std::vector<std::string>& args, std::string_view input,
                  const std::function<void(pid_t, bool)>& track) {
  ChildEnd a;
  std::vector<std::string> words{limits.binary};
  words.insert(words.end(), args.begin(), args.end());
  // Built before fork, because allocating memory is not allowed in the child. The pointers refer
  // into words, which must not change from here on.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) {
    a.error = "no pipe";
    return a;
  }
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    a.error = "no pipe";
    return a;
  }
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) BecomeVerifier(toChild[0], fromChild[1], devNull, limits, argv.data());
  // The parent must drop the child's ends: otherwise its read would never see end of file, and its
  // write would never learn that the child stopped reading.
  close(toChild[0]);
  close(fromChild[1]);
  if (devNull >= 0) close(devNull);
  if (pid < 0) {
    close(toChild[1]);
    close(fromChild[0]);
    a.error = "cannot start the verifier";
    return a;
  }
  a.started = true;
  if (track) track(pid, true);
  const auto deadline = Clock::now() + std::chrono::seconds(limits.wallSeconds);
  int in = toChild[1], out = fromChild[0];
  // Writing must not block: a child stuck on a full output pipe would stop reading, and each side
  // would wait for the other.
  fcntl(in, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  // Closing at once gives the child end of file, as in the --version call.
  if (input.empty()) {
    close(in);
    in = -1;
  }
  std::string& answer = a.out;
  bool& killed = a.killed;
  while (out >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    fds[n++] = {out, POLLIN, 0};
    if (in >= 0) fds[n++] = {in, POLLOUT, 0};
    // The wait is at most a second, so the deadline is looked at again even when nothing happens.
    // After EINTR the revents are still 0 and both branches below are skipped.
    if (poll(fds, n, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) break;
    if (in >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = write(in, input.data() + written, std::min<size_t>(input.size() - written, 1 << 16));
      if (put > 0) written += static_cast<size_t>(put);
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close(in);  // all of it, or the child stopped reading
        in = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      char buf[4096];
      const ssize_t got = read(out, buf, sizeof buf);
      if (got > 0) {
        // Output past the cap is still read but dropped, so a talkative child does not block on a
        // full pipe.
        if (answer.size() < kMaxAnswerBytes) answer.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(out);
        out = -1;
      }
    }
  }
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  // The output closed: the child has ended or is about to; it gets what is left of its deadline.
  siginfo_t info{};
  while (!killed) {
    // With WNOHANG, waitid also returns 0 when the child is still running; si_pid staying 0 tells
    // the two apart.
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // WNOWAIT left the ended child unreaped, so its pid cannot be reused yet. Untracking before
  // waitpid keeps the destructor from killing an unrelated process that got the same number.
  if (track) track(pid, false);
  while (waitpid(pid, &a.status, 0) < 0 && errno == EINTR) {
  }
  return a;
}

}  // namespace

VerifyAnswer RunVerifier(const VerifierLimits& limits, const std::vector<std::string>& args, std::string_view input,
                         const std::function<void(pid_t, bool)>& track) {
  const ChildEnd child = RunChild(limits, args, input, track);
  VerifyAnswer a;
  if (!child.started) {
    a.error = child.error;
    return a;
  }
  // Checked before the output is looked at: a child that was killed counts as Killed even if it
  // had already written an answer.
  if (child.killed || WIFSIGNALED(child.status)) {
    a.end = VerifyAnswer::End::Killed;
    a.error = child.killed ? "over its time" : "ended by signal " + std::to_string(WTERMSIG(child.status));
    return a;
  }
  a.exitCode = WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
  ParseAnswer(child.out, &a);
  // 127: it could not be started; no JSON line: it broke before it could answer.
  a.end = a.exitCode == 127 || a.version.empty() ? VerifyAnswer::End::Failed : VerifyAnswer::End::Answered;
  return a;
}

std::optional<std::string> VerifierVersion(const VerifierLimits& limits) {
  VerifierLimits quick = limits;
  // A version query gets 30 seconds at most, less when the configured limit is shorter: 120
  // becomes 30, 10 stays 10.
  quick.wallSeconds = std::min(quick.wallSeconds, 30);
  const ChildEnd child = RunChild(quick, {"--version"}, {}, {});
  if (!child.started || child.killed || !WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) return std::nullopt;
  std::string line = child.out.substr(0, child.out.find('\n'));
  if (line.empty()) return std::nullopt;
  return line;
}

Verifier::Verifier(VerifierLimits limits, Prepare prepare, Done done)
    : limits_(std::move(limits)), prepare_(std::move(prepare)), done_(std::move(done)) {
  // A setting of 0 or less still gives one worker. The threads start in the body, once the members
  // they use have been built.
  for (int i = 0; i < std::max(1, limits_.workers); ++i) threads_.emplace_back([this] { Work(); });
}

Verifier::~Verifier() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Workers waiting on a child return soon after it dies, so join does not last until the
    // deadline. A child not yet in the set is killed by track in Work.
    for (pid_t pid : children_) kill(pid, SIGKILL);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

bool Verifier::Enqueue(Job job, bool force) {
  {
    std::lock_guard lock(mutex_);
    // Jobs already running do not count: with a limit of 64 and 64 waiting, the next is refused,
    // while force makes it 65. Once stopping, force does not help either.
    if (stopping_ || (!force && queue_.size() >= limits_.queue)) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

// Only a snapshot: another thread may take the last place before the caller enqueues, so the
// result of Enqueue still counts.
bool Verifier::HasRoom() const {
  std::lock_guard lock(mutex_);
  return !stopping_ && queue_.size() < limits_.queue;
}

size_t Verifier::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

int Verifier::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

void Verifier::Work() {
  auto track = [this](pid_t pid, bool started) {
    std::lock_guard lock(mutex_);
    if (started) {
      children_.insert(pid);
      // Covers a child started after the destructor went through children_; without it, join could
      // wait for the whole deadline.
      if (stopping_) kill(pid, SIGKILL);
    } else {
      children_.erase(pid);
    }
  };
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;  // what is left stays pending in the store
      job = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    VerifyAnswer answer;
    if (auto text = prepare_(job)) {
      answer = RunVerifier(limits_, {"-"}, *text, track);
    } else {
      // done_ is still called for an unreadable job, with ok false and no version, though no child
      // ran.
      answer.end = VerifyAnswer::End::Answered;
      answer.exitCode = 2;
      answer.error = "the stored replay cannot be read";
    }
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      // Lowered before done_ runs, so busy() does not count a worker that is still reporting.
      --busy_;
      stopping = stopping_;
    }
    // A child killed because the server stops says nothing about the run.
    if (!stopping) done_(job, answer);
  }
}

}  // namespace qserver
