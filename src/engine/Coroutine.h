#pragma once
// Coroutines of the game: routines owned by a component (Component::StartCoroutine) and awaited
// tasks owned by nobody (Task<T>). Both suspend on the same waits: WaitSeconds (game time),
// WaitRealSeconds, NextFrame, WaitUntil, or any awaiter built on Wakeup (HTTP transfers).
//
// Contract: everything resumes on the main thread inside Scheduler::Tick(), called once per
// frame after Update. A coroutine frame is never destroyed while any coroutine is executing;
// routines stopped from inside a routine are destroyed right after the current resume returns.
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qe {

class Component;

/// Resumption slot for one suspended coroutine. Fire() queues the resumption for the next
/// Tick; a Wakeup destroyed while queued (its frame went away) withdraws itself.
class Wakeup {
 public:
  Wakeup() = default;
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  ~Wakeup();
  void Arm(std::coroutine_handle<> h) { handle_ = h; }
  /// Queues the armed coroutine; safe to call from main-thread callbacks at any time.
  void Fire();
  bool Queued() const { return queued_; }

 private:
  friend struct SchedulerAccess;
  std::coroutine_handle<> handle_;
  bool queued_ = false;
};

/// A wait that the scheduler polls each Tick; fires its Wakeup when Due().
class PolledWait {
 public:
  PolledWait() = default;
  PolledWait(const PolledWait&) = delete;
  PolledWait& operator=(const PolledWait&) = delete;
  virtual ~PolledWait();
  bool await_ready() { return Due(); }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() {}
  virtual bool Due() = 0;

 protected:
  Wakeup wakeup_;
  bool registered_ = false;
  friend struct SchedulerAccess;
};

/// Waits this many seconds of game time (stands still while timeScale is 0).
class WaitSeconds final : public PolledWait {
 public:
  explicit WaitSeconds(double seconds);
  bool Due() override;
  void await_suspend(std::coroutine_handle<> h);

 private:
  double seconds_;
  double until_ = 0;
};
/// Awaitable delay for tasks; the same game-time wait.
using Delay = WaitSeconds;

/// Waits real seconds, whatever the time scale.
class WaitRealSeconds final : public PolledWait {
 public:
  explicit WaitRealSeconds(double seconds);
  bool Due() override;
  void await_suspend(std::coroutine_handle<> h);

 private:
  double seconds_;
  double until_ = 0;
};

/// Resumes in the next frame.
class NextFrame final : public PolledWait {
 public:
  bool await_ready() { return false; }
  bool Due() override;
  void await_suspend(std::coroutine_handle<> h);

 private:
  int64_t frame_ = 0;
};

/// Resumes in the first frame whose Tick finds the condition true.
class WaitUntil final : public PolledWait {
 public:
  explicit WaitUntil(std::function<bool()> condition) : condition_(std::move(condition)) {}
  bool Due() override { return condition_(); }

 private:
  std::function<bool()> condition_;
};

namespace Scheduler {
/// Fires due waits and resumes every queued coroutine. Called by the frame loop.
void Tick();
/// True while a coroutine is executing (frames must not be destroyed then).
bool Resuming();
/// Destroys a frame now, or right after the running coroutine suspends.
void DestroyWhenSafe(std::coroutine_handle<> h);
/// Number of waits and queued wakeups (diagnostics and leak checks in tests).
size_t PendingCount();
/// Drops every wait and destroys the frames of tasks nobody owns (exit and tests; routines
/// belong to their components, which must be gone first).
void Reset();
/// Tasks that were dropped while still running are tracked so Reset can free them.
void TrackDetached(std::coroutine_handle<> h);
void ForgetDetached(std::coroutine_handle<> h);
}  // namespace Scheduler

/// Raises the running-coroutine depth for the lifetime of the guard.
struct ResumeGuard {
  ResumeGuard();
  ~ResumeGuard();
};

void LogCoroutineFailure(const char* what, std::exception_ptr error);

namespace detail {
// Routine frames are kept for reuse by size (effects start a routine on every hit, and a
// frame freed is usually the size of the next one asked for). Per thread; any thread may free.
void* TakeRoutineFrame(std::size_t size);
void GiveRoutineFrame(void* frame, std::size_t size) noexcept;
/// The size of the last frame taken on this thread.
std::size_t LastRoutineFrameSize();
/// Adds `count` new free frames of the kept size that holds `size` (up to 256 free of a size).
void AddRoutineFrames(std::size_t size, std::size_t count);
}  // namespace detail

/// Keeps free routine frames of every kept size ready (many of the small ones, a few of the
/// large): a scene that starts routines in play calls it when built, so the first routine of a
/// size not seen yet does not allocate mid-frame. Never frees any.
void ReserveRoutineFrames();

/// Adds `count` free frames of the size of the routine `make` returns (made once to learn its
/// size; its body does not run). For a routine that many run at once in play (a death bomb's
/// fuse, a bolt's life): routines of one size share the frames, so each adds what it needs.
template <class Make>
void ReserveRoutineFrames(std::size_t count, Make make);

// ---------------------------------------------------------------------------------------------
// Routine: a coroutine owned by a component. Returned by a member function, handed to
// Component::StartCoroutine, or awaited inside another routine (`co_await Other();`).
class Routine {
 public:
  struct promise_type {
    static void* operator new(std::size_t size) { return detail::TakeRoutineFrame(size); }
    static void operator delete(void* frame, std::size_t size) noexcept { detail::GiveRoutineFrame(frame, size); }
    std::coroutine_handle<> continuation;
    bool done = false;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        h.promise().done = true;
        if (auto c = h.promise().continuation) return c;
        return std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { LogCoroutineFailure("routine", std::current_exception()); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Release();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  ~Routine() { Release(); }

  bool Done() const { return !handle_ || handle_.promise().done; }

  // Awaiting a routine runs it as a child; the parent resumes when the child ends.
  bool await_ready() { return Done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) {
    handle_.promise().continuation = parent;
    return handle_;
  }
  void await_resume() {}

 private:
  friend class Component;
  void Release() {
    if (handle_) Scheduler::DestroyWhenSafe(std::exchange(handle_, {}));
  }
  Handle handle_;
};

template <class Make>
void ReserveRoutineFrames(std::size_t count, Make make) {
  { Routine sample = make(); }
  detail::AddRoutineFrames(detail::LastRoutineFrameSize(), count);
}

/// Identifies a routine started on a component, for StopCoroutine.
struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
};

// ---------------------------------------------------------------------------------------------
// Task<T>: an awaited task owned by nobody. It starts at once; dropping the Task object lets it
// run on to its end. A failure inside it ends it; if nobody awaits it, the failure is logged.
template <class T = void>
class Task;

namespace detail {
template <class Derived>
struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  bool detached = false;
  bool observed = false;  // someone received the result or the failure
  std::suspend_never initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto& p = h.promise();
      if (p.continuation) return p.continuation;
      if (p.detached) {
        if (p.error) LogCoroutineFailure("task", p.error);
        Scheduler::ForgetDetached(h);
        Scheduler::DestroyWhenSafe(h);
      }
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};
}  // namespace detail

template <class T>
class Task {
 public:
  struct promise_type : detail::TaskPromiseBase<promise_type> {
    std::optional<T> value;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    template <class U>
    void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Release();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  ~Task() { Release(); }

  bool Done() const { return handle_ && handle_.done(); }
  /// Lets the task run on by itself (the same as dropping it).
  void Forget() { Release(); }

  bool await_ready() { return handle_.done(); }
  void await_suspend(std::coroutine_handle<> awaiting) { handle_.promise().continuation = awaiting; }
  T await_resume() {
    auto& p = handle_.promise();
    p.observed = true;
    if (p.error) std::rethrow_exception(p.error);
    return std::move(*p.value);
  }

 private:
  void Release() {
    if (!handle_) return;
    auto h = std::exchange(handle_, {});
    if (h.done()) {
      if (h.promise().error && !h.promise().observed) LogCoroutineFailure("task", h.promise().error);
      Scheduler::DestroyWhenSafe(h);
    } else {
      h.promise().detached = true;
      h.promise().continuation = nullptr;
      Scheduler::TrackDetached(h);
    }
  }
  Handle handle_;
};

template <>
class Task<void> {
 public:
  struct promise_type : detail::TaskPromiseBase<promise_type> {
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    void return_void() {}
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Release();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  ~Task() { Release(); }

  bool Done() const { return handle_ && handle_.done(); }
  void Forget() { Release(); }

  bool await_ready() { return handle_.done(); }
  void await_suspend(std::coroutine_handle<> awaiting) { handle_.promise().continuation = awaiting; }
  void await_resume() {
    handle_.promise().observed = true;
    if (auto e = handle_.promise().error) std::rethrow_exception(e);
  }

 private:
  void Release() {
    if (!handle_) return;
    auto h = std::exchange(handle_, {});
    if (h.done()) {
      if (h.promise().error && !h.promise().observed) LogCoroutineFailure("task", h.promise().error);
      Scheduler::DestroyWhenSafe(h);
    } else {
      h.promise().detached = true;
      h.promise().continuation = nullptr;
      Scheduler::TrackDetached(h);
    }
  }
  Handle handle_;
};

}  // namespace qe
