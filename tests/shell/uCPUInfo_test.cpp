// Processor usage from two samples of /proc/stat, and memory load from
// /proc/meminfo, fed with texts of known machines.
#include "shell/uCPUInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Serves the given /proc/stat texts one per sample, repeating the last.
class StatTexts {
 public:
  explicit StatTexts(std::vector<std::string> texts) : texts_(std::move(texts)) {
    SetCPUStatSource([this] { return texts_[std::min(next_++, texts_.size() - 1)]; });
  }
  ~StatTexts() { SetCPUStatSource(nullptr); }

 private:
  std::vector<std::string> texts_;
  std::size_t next_ = 0;
};

// "cpu" lines: user nice system idle iowait.
std::string Stat(const std::vector<std::vector<long>>& lines) {
  std::string text = "intr 1 2 3\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += i == 0 ? "cpu " : "cpu" + std::to_string(i - 1) + " ";
    for (long v : lines[i]) text += " " + std::to_string(v);
    text += "\n";
  }
  return text + "ctxt 99\n";
}

TEST(CPUInfo, TwoSamplesAtTheSameTimeGiveNothing) {
  StatTexts t({Stat({{10, 0, 10, 80, 0}, {5, 0, 5, 40, 0}, {5, 0, 5, 40, 0}})});
  CollectCPUData();
  CollectCPUData();
  EXPECT_EQ(GetCPUUsage(0), 0.0);
}

TEST(CPUInfo, TheUsageIsTheBusyPartAveragedOverTheMachineAndEachProcessor) {
  // Between the samples: the machine is idle 40 of 100 ticks, processor 0
  // idle 10 of 50 and processor 1 idle 30 of 50 (0.4, 0.2 and 0.6 idle).
  StatTexts t({Stat({{100, 0, 100, 800, 0}, {50, 0, 50, 400, 0}, {50, 0, 50, 400, 0}}),
               Stat({{140, 0, 120, 830, 10}, {80, 0, 60, 405, 5}, {60, 0, 60, 425, 5}})});
  CollectCPUData();
  CollectCPUData();
  EXPECT_NEAR(GetCPUUsage(0), 0.6, 1e-9);
  EXPECT_NEAR(GetCPUUsage(2), 0.6, 1e-9);  // the index only has to be valid
  try {
    GetCPUUsage(5);
    ADD_FAILURE() << "no error";
  } catch (const ECPUInfoError& e) {
    EXPECT_STREQ(e.what(), "CPU index out of bounds");
  }
}

TEST(CPUInfo, TheFractionStaysWithinNothingAndAll) {
  // Idle counters that run backwards, and idle that grew faster than the
  // time, both happen on real machines.
  const struct {
    std::vector<long> second;
    double usage;
  } cases[] = {
      {{300, 0, 100, 700, 0}, 1.0},  // idle went back 100 ticks
      {{50, 0, 100, 1300, 0}, 0.0},  // a busy counter went back: idle 500 of 450 ticks
  };
  for (const auto& c : cases) {
    StatTexts t({Stat({{100, 0, 100, 800, 0}}), Stat({c.second})});
    CollectCPUData();
    CollectCPUData();
    const double u = GetCPUUsage(0);
    EXPECT_GE(u, 0.0);
    EXPECT_LE(u, 1.0);
    EXPECT_EQ(u, c.usage);
  }
}

TEST(CPUInfo, AStatWithoutProcessorsIsAnError) {
  StatTexts t({"intr 1\nctxt 2\n"});
  EXPECT_THROW(CollectCPUData(), ECPUInfoError);
}

TEST(MemoryStatus, LoadIsThePartNotAvailable) {
  TMemoryStatus s;
  ASSERT_TRUE(ParseMemInfo("MemTotal:       16384000 kB\nMemFree:  1000 kB\nMemAvailable:    4096000 kB\n", s));
  EXPECT_EQ(s.TotalMB, 16000u);
  EXPECT_EQ(s.LoadPercent, 75);
  EXPECT_FALSE(ParseMemInfo("MemTotal: 0 kB\nMemAvailable: 0 kB\n", s));
  EXPECT_FALSE(ParseMemInfo("garbage", s));
  EXPECT_TRUE(GetMemoryStatus(s));
  EXPECT_GT(s.TotalMB, 0u);
}

}  // namespace
