#pragma once
// Runs an action inside a wait of the window thread (compat::PumpUntil: a
// worker waited for, a timed wait) the first time a condition holds at one of
// its turns. The action comes as the operator's input does: among the events
// the wait handles. The wait is held open until the action has run and one
// turn more has handled what it let go, so that nothing depends on how long
// the wait would have lasted.
#include <QCoreApplication>
#include <QMetaObject>
#include <functional>
#include <memory>

#include "compat/qt/qtsink.h"

namespace testsupport {

class InsideWait {
 public:
  InsideWait(std::function<bool()> when, std::function<void()> action)
      : state_(std::make_shared<State>()) {
    state_->when = std::move(when);
    state_->action = std::move(action);
    compat::WhileWaiting = [s = state_](int waits) {
      if (s->stage == kBefore) {
        if (!s->when()) return false;
        s->level = waits;
        s->stage = kPosted;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [s] {
              s->action();
              s->stage = kRan;
            },
            Qt::QueuedConnection);
      }
      if (waits != s->level || s->stage == kAfter) return false;
      if (s->stage == kRan) s->stage = kAfter;
      return true;
    };
  }
  ~InsideWait() { compat::WhileWaiting = nullptr; }
  InsideWait(const InsideWait&) = delete;
  InsideWait& operator=(const InsideWait&) = delete;

  // True once the action has run inside the wait and the wait went on past it.
  bool Ran() const { return state_->stage == kAfter; }

 private:
  enum Stage { kBefore, kPosted, kRan, kAfter };
  struct State {
    std::function<bool()> when;
    std::function<void()> action;
    Stage stage = kBefore;
    int level = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
