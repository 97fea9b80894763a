// PTZ tours against a timer that the test ticks by hand.
#include "core/CruiseCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Wait.h"

namespace {

// A timer source whose periods pass only when the test says so.
class FakeTimerSource : public TTimerSource {
 public:
  // A second Start replaces the period and the tick, which is how the timer re-arms. A refused
  // Start changes neither and is not counted.
  bool Start(unsigned intervalMs, std::function<void()> tick) override {
    std::lock_guard g(m);
    if (refuse) return false;
    interval = intervalMs;
    tick_ = std::move(tick);
    ++starts;
    return true;
  }
  // Returns at once even while a tick is running, because Tick works on its own copy. The waiting
  // that DestroyWaitsForTheStepInFlight expects must therefore come from the code under test.
  void Stop() override {
    std::lock_guard g(m);
    tick_ = nullptr;
  }
  bool Running() {
    std::lock_guard g(m);
    return tick_ != nullptr;
  }
  // Runs one period's tick as the timer thread would.
  void Tick() {
    // The tick is copied under the lock but run outside it: a step re-arms through Start on this
    // same thread, and locking the non-recursive mutex twice would hang. The copy also stays alive
    // if Start or Stop replaces tick_ meanwhile. No member is touched after the call, so a step
    // may destroy this source.
    std::function<void()> t;
    {
      std::lock_guard g(m);
      t = tick_;
    }
    if (t) t();
  }
  std::mutex m;
  unsigned interval = 0;
  int starts = 0;
  bool refuse = false;  // as when the platform has no timer left

 private:
  std::function<void()> tick_;
};

class CruiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be installed before a tour or timer is built, since the source is made during
    // construction. The timer owns the source; the vector only observes it, so Source() is valid
    // only while the latest timer lives.
    SetTimerSourceFactory([this] {
      auto s = std::make_unique<FakeTimerSource>();
      sources.push_back(s.get());
      return s;
    });
  }
  // The factory captures this fixture, so it must not outlive it. CruiseRealTimer, which uses no
  // fixture, also needs the platform timer back.
  void TearDown() override { SetTimerSourceFactory(nullptr); }
  FakeTimerSource& Source() { return *sources.back(); }
  std::vector<FakeTimerSource*> sources;
};

}  // namespace

// A group is three characters of preset and three of dwell in seconds: "001005" is preset 1 for 5
// s. A preset that is negative or does not convert becomes 0; a dwell that is zero, negative or
// does not convert becomes 3. Ten characters hold one whole group, five hold none.
TEST(CruiseParse, GroupsOfSixCharacters) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, int>> points;
  } cases[] = {
      {"001005002010", {{1, 5}, {2, 10}}},
      {"abc005", {{0, 5}}},          // preset that does not convert
      {"001xyz", {{1, 3}}},          // dwell that does not convert
      {"001000002-05", {{1, 3}, {2, 3}}},  // no dwell or a negative one
      {"-01004", {{0, 4}}},          // negative preset
      {"0010050020", {{1, 5}}},      // a partial group is ignored
      {"00100", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int, int>> got;
    for (const auto& p : TCruise::ParseDefinition(c.text)) got.emplace_back(p.Preset, p.Dwell);
    EXPECT_EQ(got, c.points) << c.text;
  }
}

TEST_F(CruiseTest, VisitsPresetsForTheirDwellAndStartsOver) {
  TCruise cruise;
  std::vector<int> visited;
  cruise.OnCruise = [&](TCruise*, int preset) { visited.push_back(preset); };
  EXPECT_TRUE(cruise.Start("001005002010"));
  EXPECT_TRUE(cruise.Running());
  ASSERT_TRUE(Source().Running());
  EXPECT_EQ(Source().interval, 1000u);  // first step one second after Start

  // A tick visits a point and then arms the timer with that point's own dwell: preset 1 gives 5000
  // ms, preset 2 gives 10000 ms, and the third tick wraps round to preset 1.
  Source().Tick();
  EXPECT_EQ(Source().interval, 5000u);
  Source().Tick();
  EXPECT_EQ(Source().interval, 10000u);
  Source().Tick();
  EXPECT_EQ(visited, (std::vector<int>{1, 2, 1}));
  EXPECT_TRUE(cruise.Running());
}

TEST_F(CruiseTest, ATourWithoutDwellKeepsMoving) {
  TCruise cruise;
  std::vector<int> visited;
  cruise.OnCruise = [&](TCruise*, int preset) { visited.push_back(preset); };
  // Dwells of 0 and -5 both become 3 s. An interval of 0 would leave the timer stopped, and the
  // tour would stick at its first point.
  ASSERT_TRUE(cruise.Start("001000002-05"));
  for (int i = 0; i < 3; ++i) {
    Source().Tick();
    EXPECT_TRUE(Source().Running());
    EXPECT_EQ(Source().interval, 3000u);
  }
  EXPECT_EQ(visited, (std::vector<int>{1, 2, 1}));
  EXPECT_TRUE(cruise.Start("001-05"));  // a later start does not raise
}

TEST_F(CruiseTest, FiveCharactersOrFewerStopTheTour) {
  TCruise cruise;
  ASSERT_TRUE(cruise.Start("001005"));
  ASSERT_TRUE(cruise.Running());
  // Start answers true although nothing runs afterwards: too short a definition is a request to
  // stop, not a failure.
  EXPECT_TRUE(cruise.Start("00100"));
  EXPECT_FALSE(cruise.Running());
  EXPECT_FALSE(Source().Running());
}

TEST_F(CruiseTest, TimerStartsOnlyWithIntervalAndHandler) {
  TMSTimer t;  // enabled, 1000 ms, no handler
  FakeTimerSource& s = Source();
  EXPECT_FALSE(s.Running());
  // The interval is cleared first so that setting the handler completes nothing. Only with 250 ms
  // are all three conditions met: enabled, a non-zero interval and a handler.
  t.SetInterval(0);
  t.SetOnTimer([](TMSTimer*) {});
  EXPECT_FALSE(s.Running());
  t.SetInterval(250);
  EXPECT_TRUE(s.Running());
  EXPECT_EQ(s.interval, 250u);
  t.SetEnabled(false);
  EXPECT_FALSE(s.Running());
}

TEST_F(CruiseTest, ATimerThatCannotStartFailsTheTourStart) {
  TCruise cruise;
  Source().refuse = true;
  try {
    cruise.Start("001005");
    ADD_FAILURE() << "Start answered instead of raising";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "定时器太多");
  }
  EXPECT_FALSE(Source().Running());
}

// One thread sits inside the step while another deletes the tour. The order list then shows which
// finished first; deleting must not return before the handler has.
TEST_F(CruiseTest, DestroyWaitsForTheStepInFlight) {
  auto* cruise = new TCruise;
  std::promise<void> entered, release;
  auto releaseFuture = release.get_future();
  std::mutex orderLock;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    std::lock_guard g(orderLock);
    order.push_back(what);
  };
  cruise->OnCruise = [&](TCruise*, int) {
    entered.set_value();
    releaseFuture.wait_for(std::chrono::seconds(5));
    note("step done");
  };
  cruise->Start("001005");
  FakeTimerSource& s = Source();
  std::thread timerThread([&] { s.Tick(); });
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  auto destroyed = std::async(std::launch::async, [&] {
    delete cruise;
    note("destroyed");
  });
  // A timeout is the result wanted here: the delete is still blocked. A slow machine only makes
  // that likelier, so the short wait cannot cause a false failure.
  EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  timerThread.join();
  EXPECT_EQ(order, (std::vector<std::string>{"step done", "destroyed"}));
}

// A destructor that waits for the step in flight would wait for itself here, since the step is
// what deletes the tour. The handler sets its flag before the delete because its captures may go
// with the tour.
TEST_F(CruiseTest, StepMayFreeItsOwnTour) {
  auto* cruise = new TCruise;
  bool called = false;
  cruise->OnCruise = [&](TCruise* self, int) {
    called = true;
    delete self;
  };
  cruise->Start("001005");
  FakeTimerSource& s = Source();
  auto done = std::async(std::launch::async, [&] { s.Tick(); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(called);
}

TEST(CruiseRealTimer, StepsOnTheTimerThreadAndRearms) {
  // On the platform timer the step runs on the timer thread and re-arms the
  // timer from there with the point's dwell.
  TCruise cruise;
  std::promise<std::thread::id> stepThread;
  std::atomic<int> steps{0};
  cruise.OnCruise = [&](TCruise*, int) {
    // A promise takes one value and a second set_value would throw, so only the first step reports
    // its thread.
    if (++steps == 1) stepThread.set_value(std::this_thread::get_id());
  };
  cruise.Timer().SetInterval(5);
  cruise.Start("001009");
  auto f = stepThread.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(f.get(), std::this_thread::get_id());
  // Bounded wait for the re-arm that follows the handler on the timer thread.
  testsupport::WaitFor([&] { return cruise.Timer().Interval() == 9000; }, std::chrono::milliseconds(1000));
  EXPECT_EQ(cruise.Timer().Interval(), 9000);
  EXPECT_TRUE(cruise.Running());
}
