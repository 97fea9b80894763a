#pragma once
// Threads, locks, events and lists shaped like the original's, on std::thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace compat {

// Recursive critical section, as the original's (a thread may enter twice).
class TCriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  // std::lock_guard compatibility
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

using CsGuard = std::lock_guard<TCriticalSection>;

// A thread whose body is Execute. Terminate asks it to stop (it polls
// Terminated()); WaitFor joins. The destructor of a subclass must call
// TerminateAndWait() before its members go away.
class TThread {
 public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();  // no-op when already started
  void Terminate();
  void WaitFor();  // joins; no-op when called from the thread itself or not started
  void TerminateAndWait();
  bool Terminated() const { return terminated_.load(); }
  bool Running() const { return running_.load(); }
  bool IsCurrentThread() const;
  // Sleeps up to ms, waking early when Terminate is called. Answers !Terminated().
  bool SleepUnlessTerminated(unsigned ms);

 protected:
  virtual void Execute() = 0;

 private:
  std::mutex join_m_;  // serialises Start and WaitFor
  std::thread thread_;
  std::atomic<std::thread::id> id_{};  // set by the thread itself before Execute
  std::atomic<bool> terminated_{false};
  std::atomic<bool> running_{false};
  std::mutex wait_m_;
  std::condition_variable wait_cv_;
};

// A thread running a function (for short background work).
class TFuncThread : public TThread {
 public:
  explicit TFuncThread(std::function<void(TFuncThread&)> body) : body_(std::move(body)) {}
  ~TFuncThread() override { TerminateAndWait(); }

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(TFuncThread&)> body_;
};

// Manual- or auto-reset event.
class TEvent {
 public:
  explicit TEvent(bool manualReset = true, bool initialState = false);
  void SetEvent();
  void ResetEvent();
  // Waits up to ms (UINT32_MAX = forever); true when signalled.
  bool WaitFor(std::uint32_t ms);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool signalled_;
};

// A list guarded by its own lock, as the original's thread-safe list.
template <typename T>
class TThreadList {
 public:
  class Locked {
   public:
    explicit Locked(TThreadList& l) : l_(l), g_(l.m_) {}
    std::vector<T>& operator*() { return l_.items_; }
    std::vector<T>* operator->() { return &l_.items_; }

   private:
    TThreadList& l_;
    std::lock_guard<std::recursive_mutex> g_;
  };
  Locked LockList() { return Locked(*this); }
  void Add(const T& v) {
    std::lock_guard g(m_);
    items_.push_back(v);
  }
  bool Remove(const T& v) {
    std::lock_guard g(m_);
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (*it == v) {
        items_.erase(it);
        return true;
      }
    return false;
  }
  void Clear() {
    std::lock_guard g(m_);
    items_.clear();
  }
  std::size_t Count() {
    std::lock_guard g(m_);
    return items_.size();
  }
  std::vector<T> Snapshot() {
    std::lock_guard g(m_);
    return items_;
  }

 private:
  std::recursive_mutex m_;
  std::vector<T> items_;
};

// Periodic millisecond timer on its own thread, in place of the multimedia
// timer. The callback runs on the timer thread. Stop() waits for a callback
// in flight unless called from that callback. Start while running restarts
// the timer with the new interval and callback. Ticks missed while a callback
// ran long are skipped, not bunched.
class TMMTimer {
 public:
  TMMTimer() = default;
  ~TMMTimer();
  TMMTimer(const TMMTimer&) = delete;
  TMMTimer& operator=(const TMMTimer&) = delete;
  // Starts a periodic timer; answers false when it cannot be started.
  bool Start(unsigned intervalMs, std::function<void()> onTick);
  void Stop();
  bool Active() const { return active_.load(); }
  bool OnTimerThread() const;

 private:
  // One run of the timer thread; it outlives the timer when Stop is called
  // from the callback, so the thread never touches the timer after that.
  struct RunState;
  static void Run(std::shared_ptr<RunState> run, unsigned intervalMs);
  mutable std::mutex m_;
  std::thread thread_;
  std::shared_ptr<RunState> run_;
  std::atomic<bool> active_{false};
};

void Sleep(unsigned ms);

}  // namespace compat
