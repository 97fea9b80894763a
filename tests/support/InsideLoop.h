#pragma once
// Runs an action from inside whatever event loop the code under test is in
// when a condition first holds: a modal dialog's exec(), a message box, a
// modeless dialog or panel left open, or a wait that pumps events. Tests use
// it to delete a record while a window still refers to it, and then to finish
// the window (press its OK), so that what the window does afterwards runs on
// a record that is gone.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace testsupport {

class InsideLoop {
 public:
  // Polls `when` every few milliseconds while this object lives; the first
  // time it holds, runs `action` once.
  InsideLoop(std::function<bool()> when, std::function<void()> action)
      : when_(std::move(when)), action_(std::move(action)) {
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (done_ || !when_()) return;
      done_ = true;
      timer_.stop();
      action_();
    });
    timer_.start();
  }
  // True once the action has run.
  bool Ran() const { return done_; }

 private:
  std::function<bool()> when_;
  std::function<void()> action_;
  bool done_ = false;
  QTimer timer_;
};

// The first visible top-level window of type W (the active modal one first),
// or nullptr.
template <class W>
W* ShownWindow() {
  if (auto* modal = qobject_cast<W*>(QApplication::activeModalWidget())) return modal;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
  }
  return nullptr;
}

// Runs `action` with the window of type W once one shows.
template <class W>
std::unique_ptr<InsideLoop> OnceShown(std::function<void(W*)> action) {
  return std::make_unique<InsideLoop>([] { return ShownWindow<W>() != nullptr; },
                        [action] { action(ShownWindow<W>()); });
}

}  // namespace testsupport
