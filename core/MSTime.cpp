/*
 * Calls a handler periodically through a replaceable timer source. The source is chosen once, at
 * construction, so a factory set later affects only timers built after it. Changed settings go
 * through Update, which stops a running source and starts it again only if the timer can run.
 */
#include "core/MSTime.h"

#include "compat/thread.h"

namespace {

class TMMTimerSource : public TTimerSource {
 public:
  bool Start(unsigned intervalMs, std::function<void()> tick) override {
    return timer_.Start(intervalMs, std::move(tick));
  }
  void Stop() override { timer_.Stop(); }

 private:
  compat::TMMTimer timer_;
};

std::mutex factoryLock;
TTimerSourceFactory sourceFactory;

std::unique_ptr<TTimerSource> NewTimerSource() {
  // Held while the factory runs, so a factory must not call SetTimerSourceFactory.
  std::lock_guard g(factoryLock);
  if (sourceFactory) return sourceFactory();
  return std::make_unique<TMMTimerSource>();
}

}  // namespace

void SetTimerSourceFactory(TTimerSourceFactory factory) {
  std::lock_guard g(factoryLock);
  sourceFactory = std::move(factory);
}

TMSTimer::TMSTimer() : source_(NewTimerSource()) {}

TMSTimer::~TMSTimer() {
  if (started_) source_->Stop();
}

void TMSTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Update();
}

void TMSTimer::SetInterval(int value) {
  if (value == interval_) return;
  interval_ = value;
  Update();
}

void TMSTimer::SetOnTimer(TTimerEvent event) {
  onTimer_ = std::move(event);
  Update();
}

void TMSTimer::Update() {
  if (started_) {
    source_->Stop();
    started_ = false;
  }
  // Interval 0 just leaves the timer idle, but -5 on an enabled timer with a handler throws below,
  // with the new setting already stored and the source stopped.
  if (interval_ == 0 || !enabled_ || !onTimer_) return;
  // The platform timer takes no negative period.
  if (interval_ < 0 || !source_->Start(static_cast<unsigned>(interval_.load()), [this] { DoTimer(); }))
    throw EOutOfResources("定时器太多");
  started_ = true;
}

void TMSTimer::DoTimer() {
  // The handler may free this timer: work on a copy and touch nothing after.
  TTimerEvent handler = onTimer_;
  if (!handler) return;
  try {
    handler(this);
  } catch (...) {
  }
}
