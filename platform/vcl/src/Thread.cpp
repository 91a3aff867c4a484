#include "Internal.h"
#include "vcl/Classes.h"

namespace vcl {

// Without a hook after construction, a thread not created suspended is
// started by the message loop, once its constructors have all run.
TThread::TThread(bool CreateSuspended) {
  if (!CreateSuspended) detail::ScheduleStart(this);
}

TThread::~TThread() {
  detail::CancelStart(this);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // freeing itself at the end of its run
    return;
  }
  terminated_ = true;
  WaitFor();
}

void TThread::Start() {
  detail::CancelStart(this);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  if (!terminated_) {
    try {
      Execute();
    } catch (...) {
      FatalException = std::current_exception();
    }
  }
  bool freeItself = FreeOnTerminate;
  try {
    DoTerminate();
  } catch (...) {
    if (!FatalException) FatalException = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    finished_ = true;
  }
  done_.notify_all();
  if (freeItself) delete this;
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

int TThread::WaitFor() {
  if (detail::CancelStart(this)) Start();
  std::unique_lock<std::mutex> guard(lock_);
  while (!finished_) {
    if (IsMainThread()) {
      // The thread may be waiting for the UI thread in Synchronize.
      guard.unlock();
      detail::CheckSynchronize();
      guard.lock();
      done_.wait_for(guard, std::chrono::milliseconds(5), [&] { return finished_.load(); });
    } else {
      done_.wait(guard, [&] { return finished_.load(); });
    }
  }
  guard.unlock();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return ReturnValue;
}

void TThread::Synchronize(TThread*, const TThreadMethod& method) { detail::RunSynchronized(method); }

}  // namespace vcl
