#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "Internal.h"
#include "vcl/Backend.h"
#include "vcl/ExtCtrls.h"

namespace vcl {
namespace {

std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};

// How long a side of a hand-off keeps looking before it parks. The UI thread
// answers a call in microseconds, and a worker's calls of one hand-off come
// back to back: neither side sleeps for these. Between drive commands, which
// take milliseconds, the UI thread parks; its wake-up, some tens of
// microseconds, is small beside a command.
constexpr auto kSpinBeforeParking = std::chrono::microseconds(50);

// True once ready() is; false after kSpinBeforeParking. Yields between looks.
template <class Ready>
bool SpinBriefly(Ready ready) {
  auto end = detail::Clock::now() + kSpinBeforeParking;
  while (!ready()) {
    if (detail::Clock::now() >= end) return false;
    std::this_thread::yield();
  }
  return true;
}

struct SyncRequest {
  std::function<void()> method;
  std::atomic<bool> done{false};
  std::exception_ptr error;  // written before done
};

// Calls for the UI thread, from any thread.
class Queue {
 public:
  static Queue& Get() {
    static auto* queue = new Queue;
    return *queue;
  }

  // The queue lives as long as the process, so its waiters are notified
  // after the lock is released: a woken thread does not block on it at once.
  void Post(std::function<void()> call) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      posted_.push_back(std::move(call));
      hasWork_ = true;
    }
    changed_.notify_all();
  }

  void Synchronize(SyncRequest& request) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      sync_.push_back(&request);
      hasWork_ = true;
      // Woken while the request waits in the queue, which the UI thread cannot
      // take meanwhile: once it has run, the UI thread may replace or free the
      // backend. WakeUp therefore must never wait for the UI thread.
      Backend().WakeUp();
    }
    changed_.notify_all();
    if (SpinBriefly([&] { return request.done.load(std::memory_order_acquire); })) return;
    std::unique_lock<std::mutex> guard(lock_);
    finished_.wait(guard, [&] { return request.done.load(std::memory_order_acquire); });
  }

  bool RunSynchronized() {
    std::deque<SyncRequest*> batch;
    {
      std::lock_guard<std::mutex> guard(lock_);
      batch.swap(sync_);
      hasWork_ = !posted_.empty();
    }
    for (SyncRequest* request : batch) {
      std::exception_ptr error;
      try {
        request->method();
      } catch (...) {
        error = std::current_exception();
      }
      request->error = error;
      {
        // Under the lock, so that a worker about to park cannot miss it.
        std::lock_guard<std::mutex> guard(lock_);
        request->done.store(true, std::memory_order_release);
      }
      finished_.notify_all();
    }
    return !batch.empty();
  }

  bool RunPosted() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> guard(lock_);
      batch.swap(posted_);
      hasWork_ = !sync_.empty();
    }
    for (auto& call : batch) detail::RunGuarded(call);
    return !batch.empty();
  }

  void Wait(detail::Clock::time_point deadline) {
    if (SpinBriefly([&] { return hasWork_.load(std::memory_order_acquire) || detail::Clock::now() >= deadline; })) {
      return;
    }
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_until(guard, deadline, [&] { return !sync_.empty() || !posted_.empty(); });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable finished_;
  std::deque<SyncRequest*> sync_;
  std::deque<std::function<void()>> posted_;
  std::atomic<bool> hasWork_{false};  // either deque holds a call; written under lock_
};

std::vector<TThread*>& PendingStarts() {
  static auto* pending = new std::vector<TThread*>;
  return *pending;
}

std::mutex startLock;

bool StartPendingThreads() {
  std::vector<TThread*> batch;
  {
    std::lock_guard<std::mutex> guard(startLock);
    batch.swap(PendingStarts());
  }
  for (TThread* thread : batch) thread->Start();
  return !batch.empty();
}

}  // namespace

// The timers of the process; UI thread only.
class TTimerList {
 public:
  static TTimerList& Get() {
    static auto* list = new TTimerList;
    return *list;
  }

  void Add(TTimer* timer) { timers_.push_back(timer); }
  void Remove(TTimer* timer) { timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end()); }

  // Arms the timers that became active, disarms the others; the earliest due time.
  std::optional<detail::Clock::time_point> Update(detail::Clock::time_point now) {
    std::optional<detail::Clock::time_point> earliest;
    for (TTimer* timer : timers_) {
      if (!Active(timer)) {
        timer->armed_ = false;
        continue;
      }
      if (!timer->armed_ || timer->armedInterval_ != timer->Interval) Arm(timer, now);
      if (!earliest || timer->due_ < *earliest) earliest = timer->due_;
    }
    return earliest;
  }

  bool FireDue(detail::Clock::time_point now) {
    Update(now);
    bool fired = false;
    std::vector<TTimer*> snapshot = timers_;
    for (TTimer* timer : snapshot) {
      // A handler may free other timers, or enable and disable them.
      if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) continue;
      if (!timer->armed_ || !Active(timer) || timer->due_ > now) continue;
      Arm(timer, now);
      fired = true;
      TNotifyEvent handler = timer->OnTimer;
      detail::RunGuarded([&] { handler(timer); });
    }
    return fired;
  }

 private:
  static bool Active(const TTimer* timer) { return timer->Enabled && timer->Interval > 0 && timer->OnTimer; }
  static void Arm(TTimer* timer, detail::Clock::time_point now) {
    timer->armed_ = true;
    timer->armedInterval_ = timer->Interval;
    timer->due_ = now + std::chrono::milliseconds(timer->Interval);
  }

  std::vector<TTimer*> timers_;
};

bool IsMainThread() { return std::this_thread::get_id() == mainThread.load(); }

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { TTimerList::Get().Add(this); }
TTimer::~TTimer() { TTimerList::Get().Remove(this); }

namespace detail {

void SetMainThread() { mainThread = std::this_thread::get_id(); }

void PostCall(std::function<void()> call) {
  Queue::Get().Post(std::move(call));
  Backend().WakeUp();
}

void RunSynchronized(const std::function<void()>& method) {
  if (IsMainThread()) return method();
  SyncRequest request{method, false, nullptr};
  Queue::Get().Synchronize(request);
  if (request.error) std::rethrow_exception(request.error);
}

bool CheckSynchronize() { return Queue::Get().RunSynchronized(); }

bool ProcessPending() {
  bool ran = CheckSynchronize();
  ran = Queue::Get().RunPosted() || ran;
  ran = StartPendingThreads() || ran;
  ran = TTimerList::Get().FireDue(Clock::now()) || ran;
  return ran;
}

void WaitForWork() {
  auto now = Clock::now();
  auto due = TTimerList::Get().Update(now);
  Backend().WaitForWork(due ? *due : now + std::chrono::hours(1));
}

std::optional<Clock::time_point> NextTimerDue() { return TTimerList::Get().Update(Clock::now()); }

void DefaultWait(Clock::time_point deadline) { Queue::Get().Wait(deadline); }

void ScheduleStart(TThread* thread) {
  {
    std::lock_guard<std::mutex> guard(startLock);
    PendingStarts().push_back(thread);
  }
  PostCall([] {});
}

bool CancelStart(TThread* thread) {
  std::lock_guard<std::mutex> guard(startLock);
  auto& pending = PendingStarts();
  auto found = std::find(pending.begin(), pending.end(), thread);
  if (found == pending.end()) return false;
  pending.erase(found);
  return true;
}

void RunGuarded(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    Application->HandleException(nullptr);
  }
}

}  // namespace detail
}  // namespace vcl
