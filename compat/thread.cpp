/*
 * Runs a body on a std::thread with a cooperative stop, and adds an event to wait on and a
 * periodic timer with its own thread. TThread's Start and WaitFor share join_m_, while Terminate
 * only sets a flag and wakes SleepUnlessTerminated. TMMTimer hands each run a shared RunState, so
 * its thread can finish after Stop has let go of it.
 */
#include "compat/thread.h"

#include <chrono>
#include <exception>

#include "compat/debuglog.h"

namespace compat {

TThread::~TThread() {
  Terminate();
  std::lock_guard g(join_m_);
  if (!thread_.joinable()) return;
  if (IsCurrentThread())
    thread_.detach();
  else
    thread_.join();
}

void TThread::Start() {
  std::lock_guard g(join_m_);
  if (thread_.joinable() || running_.load()) return;
  running_.store(true);
  thread_ = std::thread([this] {
    id_.store(std::this_thread::get_id());
    try {
      Execute();
    } catch (const std::exception& e) {
      OutputDebugString(std::string("thread ended by exception: ") + e.what());
    } catch (...) {
      OutputDebugString("thread ended by exception");
    }
    running_.store(false);
    id_.store(std::thread::id());  // ids of ended threads are handed out again
  });
}

void TThread::Terminate() {
  terminated_.store(true);
  {
    // Taking and releasing the lock keeps the notify from falling between a sleeper's check of the
    // flag and its wait, where it would be lost and the sleep would last its full time.
    std::lock_guard g(wait_m_);
  }
  wait_cv_.notify_all();
}

void TThread::WaitFor() {
  // Checked before the lock: another thread may hold join_m_ while joining this one, and both
  // would then wait forever.
  if (IsCurrentThread()) return;
  std::lock_guard g(join_m_);
  if (thread_.joinable()) thread_.join();
}

void TThread::TerminateAndWait() {
  Terminate();
  WaitFor();
}

bool TThread::IsCurrentThread() const {
  return id_.load() == std::this_thread::get_id();
}

bool TThread::SleepUnlessTerminated(unsigned ms) {
  std::unique_lock lk(wait_m_);
  wait_cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return terminated_.load(); });
  return !terminated_.load();
}

TEvent::TEvent(bool manualReset, bool initialState) : manual_(manualReset), signalled_(initialState) {}

void TEvent::SetEvent() {
  std::lock_guard g(m_);
  signalled_ = true;
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard g(m_);
  signalled_ = false;
}

bool TEvent::WaitFor(std::uint32_t ms) {
  std::unique_lock lk(m_);
  auto ready = [this] { return signalled_; };
  if (ms == UINT32_MAX)
    cv_.wait(lk, ready);
  else if (!cv_.wait_for(lk, std::chrono::milliseconds(ms), ready))
    return false;
  // Consumed under the same lock, so one signal of an auto-reset event lets one waiter through;
  // two SetEvent calls before a wait still count as one.
  if (!manual_) signalled_ = false;
  return true;
}

struct TMMTimer::RunState {
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::thread::id id;
  std::function<void()> onTick;
};

TMMTimer::~TMMTimer() { Stop(); }

bool TMMTimer::Start(unsigned intervalMs, std::function<void()> onTick) {
  if (!onTick || intervalMs == 0) return false;
  // Called before m_ is taken, since Stop locks it too. Arguments refused above leave a running
  // timer as it is.
  Stop();
  std::lock_guard g(m_);
  auto run = std::make_shared<RunState>();
  run->onTick = std::move(onTick);
  {
    // The thread waits for this lock before its first tick, so the id is set
    // before any callback can ask OnTimerThread.
    std::lock_guard rg(run->m);
    try {
      thread_ = std::thread(&TMMTimer::Run, run, intervalMs);
    } catch (const std::system_error&) {
      return false;
    }
    run->id = thread_.get_id();
  }
  run_ = std::move(run);
  active_.store(true);
  return true;
}

void TMMTimer::Stop() {
  std::thread t;
  {
    std::lock_guard g(m_);
    active_.store(false);
    if (run_) {
      {
        std::lock_guard rg(run_->m);
        run_->stop = true;
      }
      run_->cv.notify_all();
      run_.reset();
    }
    // Moved out so that the join below runs without m_; a callback that asks OnTimerThread needs
    // that lock to finish.
    t = std::move(thread_);
  }
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id())
    t.detach();  // stopped from its own callback: the thread ends when the callback returns
  else
    t.join();
}

bool TMMTimer::OnTimerThread() const {
  std::lock_guard g(m_);
  return run_ && run_->id == std::this_thread::get_id();
}

void TMMTimer::Run(std::shared_ptr<RunState> run, unsigned intervalMs) {
  using clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(intervalMs);
  std::unique_lock lk(run->m);
  auto next = clock::now() + interval;
  for (;;) {
    if (run->cv.wait_until(lk, next, [&] { return run->stop; })) return;
    // Unlocked so that Stop can set the flag during a callback.
    lk.unlock();
    try {
      run->onTick();
    } catch (...) {
      OutputDebugString("timer callback raised an exception");
    }
    lk.lock();
    if (run->stop) return;
    next += interval;
    const auto now = clock::now();
    // With 10 ms ticks, one due at 100 whose callback ends at 105 leaves the next at 110; ending
    // at 125 moves it to 135.
    if (next <= now) next = now + interval;
  }
}

void Sleep(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace compat
