#pragma once
// Bounded waits: a test that waits for something fails when the time runs
// out, it never hangs.
#include <chrono>
#include <thread>

namespace testsupport {

// Polls pred every 5 ms until it holds; false when limit passes first. The
// default limit is meant for a busy machine (one processor shared with other
// work, the sanitizers on): a wait that succeeds ends as soon as pred holds.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testsupport
