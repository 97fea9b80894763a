#pragma once
// A program that is closing, as a library wait sees it: while a
// ClosingProgram lives, every look at the thread's messages answers that the
// program is closing, and the looks are counted.
#include <atomic>

#include "compat/messages.h"

namespace testsupport {

class ClosingProgram {
 public:
  ClosingProgram() {
    Counter() = 0;
    compat::SetThreadMessagePump(&Pump);
  }
  ~ClosingProgram() { compat::SetThreadMessagePump(nullptr); }
  ClosingProgram(const ClosingProgram&) = delete;
  ClosingProgram& operator=(const ClosingProgram&) = delete;

  // How often a wait looked at the messages so far.
  int Looks() const { return Counter(); }

 private:
  static std::atomic<int>& Counter() {
    static std::atomic<int> looks{0};
    return looks;
  }
  static bool Pump() {
    ++Counter();
    return false;
  }
};

}  // namespace testsupport
