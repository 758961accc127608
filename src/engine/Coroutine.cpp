#include "engine/Coroutine.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Time.h"

namespace qe {

struct SchedulerAccess {
  // Room for a busy frame's waits up front: effects start routines by the dozen in play.
  static std::vector<Wakeup*>& Queue() {
    static std::vector<Wakeup*> queue = Reserved<Wakeup*>(256);
    return queue;
  }
  static std::vector<PolledWait*>& Waits() {
    static std::vector<PolledWait*> waits = Reserved<PolledWait*>(256);
    return waits;
  }
  template <class T>
  static std::vector<T> Reserved(size_t n) {
    std::vector<T> v;
    v.reserve(n);
    return v;
  }
  // Routines that end while another runs wait here: a turn's end stops a row's worth at once.
  static std::vector<std::coroutine_handle<>>& Graveyard() {
    static std::vector<std::coroutine_handle<>> graveyard = Reserved<std::coroutine_handle<>>(64);
    return graveyard;
  }
  static std::vector<std::coroutine_handle<>>& Detached() {
    static std::vector<std::coroutine_handle<>> detached;
    return detached;
  }
  static int& Depth() {
    static int depth = 0;
    return depth;
  }
  static void Tick();
  static void Reset();
  static void BuryDead() {
    auto& g = Graveyard();
    // Destroying a frame can bury more frames (a routine that owned a child routine).
    while (!g.empty()) {
      auto h = g.back();
      g.pop_back();
      h.destroy();
    }
  }
};

Wakeup::~Wakeup() {
  if (!queued_) return;
  auto& q = SchedulerAccess::Queue();
  auto it = std::find(q.begin(), q.end(), this);
  if (it != q.end()) *it = nullptr;  // the pump may be walking the queue: leave a hole
}

void Wakeup::Fire() {
  if (queued_ || !handle_) return;
  queued_ = true;
  SchedulerAccess::Queue().push_back(this);
}

PolledWait::~PolledWait() {
  if (!registered_) return;
  auto& w = SchedulerAccess::Waits();
  auto it = std::find(w.begin(), w.end(), this);
  if (it != w.end()) *it = nullptr;
}

void PolledWait::await_suspend(std::coroutine_handle<> h) {
  wakeup_.Arm(h);
  registered_ = true;
  SchedulerAccess::Waits().push_back(this);
}

WaitSeconds::WaitSeconds(double seconds) : seconds_(seconds) {}
bool WaitSeconds::Due() { return registered_ ? Time::time >= until_ : seconds_ <= 0; }
void WaitSeconds::await_suspend(std::coroutine_handle<> h) {
  until_ = Time::time + seconds_;
  PolledWait::await_suspend(h);
}

WaitRealSeconds::WaitRealSeconds(double seconds) : seconds_(seconds) {}
bool WaitRealSeconds::Due() { return registered_ ? Time::realtimeSinceStartup >= until_ : seconds_ <= 0; }
void WaitRealSeconds::await_suspend(std::coroutine_handle<> h) {
  until_ = Time::realtimeSinceStartup + seconds_;
  PolledWait::await_suspend(h);
}

bool NextFrame::Due() { return Time::frameCount > frame_; }
void NextFrame::await_suspend(std::coroutine_handle<> h) {
  frame_ = Time::frameCount;
  PolledWait::await_suspend(h);
}

ResumeGuard::ResumeGuard() { ++SchedulerAccess::Depth(); }
ResumeGuard::~ResumeGuard() {
  if (--SchedulerAccess::Depth() == 0) SchedulerAccess::BuryDead();
}

void SchedulerAccess::Tick() {
  auto& waits = Waits();
  // Waits registered while firing belong to the next Tick, so walk only what is here now.
  const size_t n = waits.size();
  for (size_t i = 0; i < n; ++i) {
    PolledWait* w = waits[i];
    if (w && w->Due()) {
      w->registered_ = false;
      waits[i] = nullptr;
      w->wakeup_.Fire();
    }
  }
  std::erase(waits, nullptr);

  auto& queue = Queue();
  // Resumed code may fire more wakeups; they run in this same pump, in order.
  for (size_t i = 0; i < queue.size(); ++i) {
    Wakeup* w = queue[i];
    if (!w) continue;
    queue[i] = nullptr;
    w->queued_ = false;
    auto h = std::exchange(w->handle_, {});
    if (!h) continue;
    ResumeGuard guard;
    h.resume();
  }
  queue.clear();
}

void SchedulerAccess::Reset() {
  for (auto* w : Waits())
    if (w) w->registered_ = false;
  for (auto* w : Queue())
    if (w) w->queued_ = false;
  Waits().clear();
  Queue().clear();
  // Destroying a task frame drops the tasks it awaited, which detach and join the list.
  auto& detached = Detached();
  while (!detached.empty()) {
    auto h = detached.back();
    detached.pop_back();
    h.destroy();
  }
  Waits().clear();
  Queue().clear();
}

namespace Scheduler {

void Tick() { SchedulerAccess::Tick(); }

bool Resuming() { return SchedulerAccess::Depth() > 0; }

void DestroyWhenSafe(std::coroutine_handle<> h) {
  if (!h) return;
  if (Resuming()) {
    SchedulerAccess::Graveyard().push_back(h);
  } else {
    h.destroy();
  }
}

void TrackDetached(std::coroutine_handle<> h) { SchedulerAccess::Detached().push_back(h); }

void ForgetDetached(std::coroutine_handle<> h) { std::erase(SchedulerAccess::Detached(), h); }

size_t PendingCount() {
  size_t n = 0;
  for (auto* w : SchedulerAccess::Waits()) n += w != nullptr;
  for (auto* w : SchedulerAccess::Queue()) n += w != nullptr;
  return n;
}

void Reset() { SchedulerAccess::Reset(); }

}  // namespace Scheduler

void LogCoroutineFailure(const char* what, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Log::Error(std::string(what) + " failed: " + e.what());
  } catch (...) {
    Log::Error(std::string(what) + " failed with an unknown error");
  }
}

namespace detail {
namespace {
constexpr std::size_t kFrameGrain = 64, kFrameClasses = 32;  // frames up to 2 KiB are kept
struct FreeFrames {
  std::vector<void*> lists[kFrameClasses];
  ~FreeFrames() {
    for (auto& l : lists)
      for (void* p : l) ::operator delete(p);
  }
};
thread_local FreeFrames t_free;
thread_local std::size_t t_lastSize = 0;
std::size_t FrameClass(std::size_t size) { return (size + kFrameGrain - 1) / kFrameGrain; }
}  // namespace

std::size_t LastRoutineFrameSize() { return t_lastSize; }

void AddRoutineFrames(std::size_t size, std::size_t count) {
  const std::size_t c = FrameClass(size);
  if (c == 0 || c > kFrameClasses) return;  // not kept: such frames are made and freed each time
  auto& list = t_free.lists[c - 1];
  // Every new board adds its own; past this many free frames of a size the earlier boards'
  // are enough, and the lists stop growing from match to match.
  constexpr std::size_t kMostFree = 256;
  count = std::min(count, list.size() < kMostFree ? kMostFree - list.size() : 0);
  list.reserve(list.size() + count + 64);  // and room for frames in use now to come back
  for (std::size_t i = 0; i < count; ++i) list.push_back(::operator new(c * kFrameGrain));
}

void* TakeRoutineFrame(std::size_t size) {
  t_lastSize = size;
  const std::size_t c = FrameClass(size);
  if (c == 0 || c > kFrameClasses) return ::operator new(size);
  auto& list = t_free.lists[c - 1];
  if (list.empty()) return ::operator new(c * kFrameGrain);
  void* frame = list.back();
  list.pop_back();
  return frame;
}

void GiveRoutineFrame(void* frame, std::size_t size) noexcept {
  const std::size_t c = FrameClass(size);
  if (c == 0 || c > kFrameClasses) {
    ::operator delete(frame);
    return;
  }
  try {
    auto& list = t_free.lists[c - 1];
    if (list.capacity() == 0) list.reserve(64);  // once, not step by step as effects pile up
    list.push_back(frame);
  } catch (...) {
    ::operator delete(frame);
  }
}
}  // namespace detail

void ReserveRoutineFrames() {
  for (std::size_t c = 1; c <= detail::kFrameClasses; ++c) {
    auto& list = detail::t_free.lists[c - 1];
    // Up to 256 bytes: a whole board's enemies start a small routine each at once (coming out
    // of the pool, a hit's refresh); up to 1 KiB: most other routines.
    const std::size_t want = c <= 4 ? 96 : c <= 16 ? 16 : 4;
    if (list.capacity() < 2 * want + 64) list.reserve(2 * want + 64);
    while (list.size() < want) list.push_back(::operator new(c * detail::kFrameGrain));
  }
}

}  // namespace qe
