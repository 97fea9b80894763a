#pragma once
// A periodic millisecond timer whose events run on a timer thread, never on
// the GUI thread. PTZ tours are stepped by it.
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <atomic>

// Where the periods come from. The program uses the platform's millisecond
// timer; tests put a source they tick by hand in its place.
class TTimerSource {
 public:
  virtual ~TTimerSource() = default;
  // Starts a periodic timer calling tick every intervalMs; false when it cannot.
  virtual bool Start(unsigned intervalMs, std::function<void()> tick) = 0;
  // Stops it; waits for a tick in flight unless called from that tick.
  virtual void Stop() = 0;
};

using TTimerSourceFactory = std::function<std::unique_ptr<TTimerSource>()>;
// Replaces the source of every timer created afterwards (empty: the platform's).
void SetTimerSourceFactory(TTimerSourceFactory factory);

// Raised when no further timer can be started.
class EOutOfResources : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TMSTimer {
 public:
  using TTimerEvent = std::function<void(TMSTimer* sender)>;

  TMSTimer();
  ~TMSTimer();
  TMSTimer(const TMSTimer&) = delete;
  TMSTimer& operator=(const TMSTimer&) = delete;

  int Interval() const { return interval_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  void SetInterval(int value);
  void SetOnTimer(TTimerEvent event);
  // Stops the running timer and starts a new one when Interval, Enabled and
  // OnTimer allow. Raises EOutOfResources when the start fails.
  void Update();
  // The timer routine: fires OnTimer; anything it raises is swallowed.
  void DoTimer();

 private:
  std::unique_ptr<TTimerSource> source_;
  TTimerEvent onTimer_;
  // Read by Running() from other threads while a step re-arms the timer.
  std::atomic<int> interval_{1000};
  std::atomic<bool> enabled_{true};
  bool started_ = false;
};
