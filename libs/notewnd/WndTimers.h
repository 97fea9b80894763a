#pragma once
// Numbered timers of one window, as the windows' timer steps are numbered:
// starting a number again restarts it, and a tick names its number.
#include <QBasicTimer>
#include <QObject>
#include <map>

namespace notewnd {

class WndTimers {
 public:
  explicit WndTimers(QObject* owner) : owner_(owner) {}
  void Set(int id, int ms) { timers_[id].start(ms < 0 ? 0 : ms, owner_); }
  void Kill(int id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) it->second.stop();
  }
  void KillAll() {
    for (auto& [id, t] : timers_) t.stop();
  }
  bool Active(int id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second.isActive();
  }
  // The number of the timer behind a Qt timer event, or 0.
  int IdOf(int qtTimerId) const {
    for (const auto& [id, t] : timers_)
      if (t.isActive() && t.timerId() == qtTimerId) return id;
    return 0;
  }

 private:
  QObject* owner_;
  std::map<int, QBasicTimer> timers_;
};

}  // namespace notewnd
