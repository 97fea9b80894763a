#pragma once
// A PTZ tour: a camera visits preset positions in turn, dwelling a given
// number of seconds at each, over and over. Steps run on the timer thread.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/MSTime.h"

struct TCruisePoint {
  int Preset = 0;  // 0 or more
  int Dwell = 0;   // seconds
};

class TCruise {
 public:
  using TCruiseEvent = std::function<void(TCruise* sender, int preset)>;

  TCruise();
  // Waits for a step in flight on the timer thread, unless called from it.
  ~TCruise();
  TCruise(const TCruise&) = delete;
  TCruise& operator=(const TCruise&) = delete;

  // Runs the tour of a definition text (6 characters a point: 3 digits of
  // preset, 3 of dwell seconds); a text of 5 characters or fewer stops it.
  // Always answers true.
  bool Start(const std::string& definition);
  bool Running() const { return timer_->Enabled(); }
  void ClearPoints();

  // Fired at each step with the preset to go to. Set it before Start.
  TCruiseEvent OnCruise;

  std::vector<TCruisePoint> Points();
  int Position();
  TMSTimer& Timer() { return *timer_; }

  static std::vector<TCruisePoint> ParseDefinition(const std::string& definition);

 private:
  void Step();

  // Shared with a step in flight, so that a tour freed from inside its own
  // step leaves the step a lock to release and the news that it is gone.
  struct TShared {
    std::recursive_mutex lock;
    bool destroyed = false;
  };
  std::shared_ptr<TShared> shared_;
  std::unique_ptr<TMSTimer> timer_;
  std::vector<TCruisePoint> points_;
  int position_ = 0;
  int id_;
};
