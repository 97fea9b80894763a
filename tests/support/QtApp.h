#pragma once
// The Qt application object a test program needs, and bounded waits on the
// GUI thread that keep handling its events, since what the test waits for
// is often delivered by them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace testsupport {

// The program's widget application, made on first use; offscreen unless
// whoever runs the test chose a platform.
inline QApplication& WidgetApp() {
  static int argc = 1;
  static char name[] = "vistamon_test";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Never destroyed: other Qt globals (the icon themes a file tree loads)
  // also die before a function's static at exit, and the application's
  // destructor would reach for them. What it owns, such as the mouse test
  // events come from, stays reachable through it.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The main of a test program whose widget application lives on main's stack,
// offscreen unless whoever runs the test chose a platform: it goes before
// the exit handlers run, since Qt's input-device registry (made by the first
// simulated mouse event or focused edit) is torn down among them.
inline int RunTestsWithWidgetApp(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// An event loop for the GUI thread, when the program has no application yet.
inline void EnsureCoreApp() {
  static int argc = 0;
  if (!QCoreApplication::instance()) new QCoreApplication(argc, nullptr);
}

// Pumps the calling thread's events until pred holds, for at most ms (by
// default a bound meant for a busy machine, as WaitFor's).
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testsupport
