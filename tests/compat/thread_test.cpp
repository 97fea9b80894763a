/*
 * Runs real threads, events, timers and a locked list, mostly to prove that stopping and waiting
 * end instead of deadlocking. Events mark the moment at which a worker or callback is known to be
 * running, and atomics carry back what it saw. Event waits have a time limit, so a lost wake-up
 * shows as a failed check.
 */
#include "compat/thread.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using compat::TEvent;

// Runs fn on its own thread and answers whether it finished within ms, so
// that a deadlock fails the test instead of hanging it.
bool FinishesWithin(std::function<void()> fn, unsigned ms) {
  // The detached thread shares ownership of the task, which thus outlives an early return. A
  // future from a packaged_task, unlike one from std::async, does not block in its destructor, so
  // a timeout really returns.
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(fn));
  auto done = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  return done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

class Sleeper : public compat::TThread {
 public:
  // The thread uses this class's members and its Execute, so it must have ended before they are
  // destroyed, also when a failed ASSERT leaves the test early.
  ~Sleeper() override { TerminateAndWait(); }
  TEvent started;
  std::atomic<bool> sawTerminate{false};

 protected:
  void Execute() override {
    started.SetEvent();
    // One sleep lasts 60 s while the test allows 5 s, so only a sleep cut short by
    // TerminateAndWait passes.
    while (SleepUnlessTerminated(60000)) {
    }
    sawTerminate = Terminated();
  }
};

TEST(Thread, TerminateWakesASleepingThread) {
  Sleeper t;
  t.Start();
  t.Start();  // a second start does nothing
  ASSERT_TRUE(t.started.WaitFor(5000));
  EXPECT_TRUE(t.Running());
  ASSERT_TRUE(FinishesWithin([&] { t.TerminateAndWait(); }, 5000));
  EXPECT_TRUE(t.sawTerminate);
  EXPECT_FALSE(t.Running());
}

TEST(Thread, WaitForFromTheThreadItselfReturns) {
  TEvent done;
  compat::TFuncThread t([&](compat::TFuncThread& self) {
    EXPECT_TRUE(self.IsCurrentThread());
    self.WaitFor();  // would join itself
    done.SetEvent();
  });
  t.Start();
  EXPECT_TRUE(done.WaitFor(5000));
  EXPECT_FALSE(t.IsCurrentThread());
}

TEST(Thread, AnExceptionEndsOnlyTheThread) {
  // An exception leaving a plain std::thread would end the whole process through std::terminate.
  compat::TFuncThread t([](compat::TFuncThread&) { throw std::runtime_error("device gone"); });
  t.Start();
  ASSERT_TRUE(FinishesWithin([&] { t.WaitFor(); }, 5000));
  EXPECT_FALSE(t.Running());
}

TEST(Event, ManualAndAutoReset) {
  TEvent manual(true, false);
  EXPECT_FALSE(manual.WaitFor(0));
  manual.SetEvent();
  EXPECT_TRUE(manual.WaitFor(0));
  EXPECT_TRUE(manual.WaitFor(0));
  manual.ResetEvent();
  EXPECT_FALSE(manual.WaitFor(0));

  TEvent autoReset(false, true);
  EXPECT_TRUE(autoReset.WaitFor(0));
  EXPECT_FALSE(autoReset.WaitFor(0));

  // A set from another thread wakes exactly one waiter of an auto event.
  std::atomic<int> woken{0};
  // The winner adds 1 and the loser times out after 1 s and adds 0, so the sum is 1 in either
  // order.
  std::thread a([&] { woken += autoReset.WaitFor(1000); });
  std::thread b([&] { woken += autoReset.WaitFor(1000); });
  autoReset.SetEvent();
  a.join();
  b.join();
  EXPECT_EQ(woken, 1);
}

TEST(MMTimer, StopFromItsOwnCallbackDoesNotDeadlock) {
  compat::TMMTimer timer;
  TEvent stopped;
  std::atomic<int> ticks{0};
  std::atomic<bool> onTimerThread{false};
  ASSERT_TRUE(timer.Start(1, [&] {
    onTimerThread = timer.OnTimerThread();
    if (++ticks == 3) {
      // Stop runs on the timer's own thread here and cannot wait for the callback it is part of.
      timer.Stop();
      stopped.SetEvent();
    }
  }));
  EXPECT_TRUE(timer.Active());
  ASSERT_TRUE(stopped.WaitFor(5000));
  EXPECT_TRUE(onTimerThread);
  EXPECT_FALSE(timer.Active());
  EXPECT_FALSE(timer.OnTimerThread());
  ASSERT_TRUE(FinishesWithin([&] { timer.Stop(); }, 5000));
  EXPECT_EQ(ticks, 3);
}

TEST(MMTimer, StopWaitsForTheCallbackInFlight) {
  compat::TMMTimer timer;
  TEvent inside, release;
  std::atomic<bool> callbackDone{false};
  ASSERT_TRUE(timer.Start(1, [&] {
    inside.SetEvent();
    release.WaitFor(10000);
    callbackDone = true;
  }));
  ASSERT_TRUE(inside.WaitFor(5000));
  std::atomic<bool> doneWhenStopReturned{false};
  std::thread stopper([&] {
    timer.Stop();
    // Read right after Stop returns: true shows that the callback had got to its last assignment.
    doneWhenStopReturned = callbackDone.load();
  });
  release.SetEvent();
  stopper.join();
  EXPECT_TRUE(doneWhenStopReturned);
}

TEST(MMTimer, StartWhileRunningRestartsWithTheNewCallback) {
  compat::TMMTimer timer;
  std::atomic<int> slow{0}, fast{0};
  TEvent fastTicked;
  ASSERT_TRUE(timer.Start(60000, [&] { ++slow; }));
  ASSERT_TRUE(timer.Start(1, [&] {
    if (++fast == 3) fastTicked.SetEvent();
  }));
  EXPECT_TRUE(fastTicked.WaitFor(5000));
  timer.Stop();
  EXPECT_EQ(slow, 0);
  EXPECT_FALSE(timer.Start(0, [] {}));
  EXPECT_FALSE(timer.Start(10, nullptr));
}

TEST(ThreadList, LockedViewAndRemove) {
  compat::TThreadList<int> list;
  for (int i = 0; i < 4; ++i) list.Add(i);
  EXPECT_TRUE(list.Remove(2));
  EXPECT_FALSE(list.Remove(7));
  {
    auto locked = list.LockList();
    locked->push_back(9);
    list.Add(10);  // the same thread may take the lock again
  }
  EXPECT_EQ(list.Snapshot(), (std::vector<int>{0, 1, 3, 9, 10}));
}

}  // namespace
