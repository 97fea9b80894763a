#pragma once
// A bounded wait on the GUI thread: it keeps handling the thread's events,
// since what the test waits for is often delivered by them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <thread>

namespace testsupport {

// Pumps the calling thread's events until pred holds, for at most ms.
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 5000) {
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
