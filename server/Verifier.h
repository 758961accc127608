#pragma once
// Replaying submitted runs in worker processes: a bounded queue and a fixed number of worker
// threads, each of which runs quillo-verify as a child process per run, with the replay on its
// standard input, its answer read from its standard output, and a CPU-time limit, an
// address-space limit and a wall-clock deadline after which it is killed. The request threads
// only ever add to the queue (or are told it is full); they never wait on a worker.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qserver {

struct VerifierLimits {
  std::string binary;             ///< quillo-verify
  int workers = 2;
  size_t queue = 64;              ///< runs waiting for a worker; more are refused
  int cpuSeconds = 60;            ///< RLIMIT_CPU of each child
  size_t memoryBytes = size_t{1} << 30;  ///< RLIMIT_AS of each child
  int wallSeconds = 120;          ///< a child still running after this is killed
};

/// What one child said.
struct VerifyAnswer {
  enum class End { Answered, Killed, Failed } end = End::Failed;
  int exitCode = -1;     ///< the child's exit status when it exited
  bool ok = false;
  int64_t score = -1;
  int64_t frames = 0;
  int64_t firstDiff = -1;
  std::string hash, version, error;
};

/// Runs the verifier once, limits applied, with `input` on its standard input. `track` is told
/// the child's pid when it starts (true) and when it has been reaped (false).
VerifyAnswer RunVerifier(const VerifierLimits& limits, const std::vector<std::string>& args, std::string_view input,
                         const std::function<void(pid_t, bool)>& track = {});
/// The build version the verifier names with --version, or nothing when it does not answer.
std::optional<std::string> VerifierVersion(const VerifierLimits& limits);

class Verifier {
 public:
  struct Job {
    int64_t runId = 0;
    int64_t claimed = 0;     ///< the score the run must end with
    std::string compressed;  ///< the zlib bytes; inflated by the worker, so the queue stays small
  };
  using Done = std::function<void(const Job& job, const VerifyAnswer&)>;
  /// `prepare` inflates a job's replay (nothing: the job is dropped as unreadable).
  using Prepare = std::function<std::optional<std::string>(const Job&)>;

  Verifier(VerifierLimits limits, Prepare prepare, Done done);
  /// Kills the children still running (their runs stay pending) and joins the workers.
  ~Verifier();
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;

  /// False when the queue is full (force: taken anyway, for runs already stored as pending).
  bool Enqueue(Job job, bool force = false);
  /// The queue has room for another run.
  bool HasRoom() const;
  size_t waiting() const;
  int busy() const;

 private:
  void Work();

  const VerifierLimits limits_;
  Prepare prepare_;
  Done done_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::set<pid_t> children_;
  int busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qserver
