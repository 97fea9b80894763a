// The disk manager over fake drives, with the worker's clock in the test's
// hands: a check runs when the test moves the clock by the interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "libs/diskward/DiskManagerCore.h"
#include "tests/support/Wait.h"

namespace {

using diskward::DRIVE_CDROM;
using diskward::ICoDiskManagerEvents;
using diskward::TDiskRecord;
using diskward::DRIVE_FIXED;
using diskward::DRIVE_REMOVABLE;
using diskward::TCoDiskManager;
using testsupport::WaitFor;

constexpr std::int64_t MB = 1024 * 1024;

struct FakeDrive {
  char letter;
  std::int64_t totalMB;
  std::int64_t freeMB;
  unsigned type = DRIVE_FIXED;
  bool ready = true;
  bool writable = true;
};

// Drives in the order given; the worker reads them while the test changes them.
class FakeDrives : public diskward::TDriveProvider {
 public:
  explicit FakeDrives(std::vector<FakeDrive> drives) : drives_(std::move(drives)) {}
  std::vector<char> Drives() override {
    std::lock_guard g(m_);
    std::vector<char> letters;
    for (const auto& d : drives_) letters.push_back(d.letter);
    return letters;
  }
  unsigned DriveType(char letter) override {
    std::lock_guard g(m_);
    return Find(letter).type;
  }
  std::int64_t DiskSize(char letter) override {
    std::lock_guard g(m_);
    const FakeDrive& d = Find(letter);
    return d.ready ? d.totalMB * MB : -1;
  }
  std::int64_t DiskFree(char letter) override {
    std::lock_guard g(m_);
    const FakeDrive& d = Find(letter);
    return d.ready ? d.freeMB * MB : -1;
  }
  bool TakesFiles(char letter) override {
    std::lock_guard g(m_);
    return Find(letter).writable;
  }
  void SetFree(char letter, std::int64_t freeMB) {
    std::lock_guard g(m_);
    Find(letter).freeMB = freeMB;
  }
  void Set(char letter, bool ready, bool writable) {
    std::lock_guard g(m_);
    Find(letter).ready = ready;
    Find(letter).writable = writable;
  }

 private:
  FakeDrive& Find(char letter) {
    for (auto& d : drives_)
      if (d.letter == letter) return d;
    throw std::logic_error("no such fake drive");
  }
  std::mutex m_;
  std::vector<FakeDrive> drives_;
};

// Every event as text ("NewDisk 4", "Changed 4 5", "Full 4", "Exception 0 11")
// with the thread it arrived on.
class RecordingSink : public ICoDiskManagerEvents {
 public:
  HRESULT OnNewDisk(LONG d) override { return Add("NewDisk " + std::to_string(d)); }
  HRESULT OnDiskChanged(LONG o, LONG n) override {
    return Add("Changed " + std::to_string(o) + " " + std::to_string(n));
  }
  HRESULT OnDiskFull(LONG d) override { return Add("Full " + std::to_string(d)); }
  HRESULT OnException(DWORD d, const char* e) override { return Add("Exception " + std::to_string(d) + " " + e); }

  std::vector<std::string> Events() {
    std::lock_guard g(m_);
    return events_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard g(m_);
    return threads_;
  }
  std::size_t Size() {
    std::lock_guard g(m_);
    return events_.size();
  }
  // The events after the first `from`.
  std::vector<std::string> Since(std::size_t from) {
    auto all = Events();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
  // Called with each event before it is recorded (on the raising thread).
  std::function<void(const std::string&)> onEvent;

 private:
  HRESULT Add(const std::string& e) {
    if (onEvent) onEvent(e);
    std::lock_guard g(m_);
    events_.push_back(e);
    threads_.push_back(std::this_thread::get_id());
    return S_OK;
  }
  std::mutex m_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
};

// A manual clock that tells when the worker reads it, so the test knows the
// worker sits in its wait before moving the clock on.
class WorkerClock : public compat::ManualClock {
 public:
  std::uint64_t SteadyMs() override {
    ++reads;
    return ManualClock::SteadyMs();
  }
  std::atomic<int> reads{0};
};

class DiskManager : public ::testing::Test {
 protected:
  void Make(std::vector<FakeDrive> drives) {
    fake = std::make_shared<FakeDrives>(std::move(drives));
    manager = new TCoDiskManager(fake);
    ASSERT_EQ(manager->Events().Advise(&sink), S_OK);
  }
  void TearDown() override {
    if (manager) manager->Release();
    compat::SetDebugHook(nullptr);
  }

  // Startup, and waits for the worker's first check to end.
  void Start(RecordingSink& events) {
    VARIANT empty;
    VariantInit(&empty);
    const std::size_t seen = events.Size();
    ASSERT_EQ(manager->Startup(empty), S_OK);
    ASSERT_TRUE(WaitFor([&] { return events.Size() > seen; })) << "no first check";
    CheckEnded();
  }
  void Start() { Start(sink); }
  // Moves the clock by `ms` once the worker waits, and waits for that check.
  void Check(std::uint64_t ms = 5000) {
    const int reads = clock.reads;
    ASSERT_TRUE(WaitFor([&] { return clock.reads >= reads + 2; })) << "the worker never waited";
    const std::size_t seen = sink.Size();
    clock.Advance(ms);
    ASSERT_TRUE(WaitFor([&] { return sink.Size() > seen; })) << "no check ran";
    CheckEnded();
  }
  // A check always raises an event, the first of its news; the rest come
  // after it, outside every lock the test could take. The worker reads its
  // clock only in its wait: once it read it twice after that first event, the
  // check and its news are over.
  void CheckEnded() {
    const int reads = clock.reads;
    ASSERT_TRUE(WaitFor([&] { return clock.reads >= reads + 2; })) << "the check never ended";
  }
  WORD Current() {
    WORD disk = 0xFFFF;
    EXPECT_EQ(manager->CurrentDisk(&disk), S_OK);
    return disk;
  }
  std::vector<TDiskRecord> Table() {
    VARIANT v;
    VariantInit(&v);
    DWORD size = 0;
    EXPECT_EQ(manager->GetDiskTable(&v, &size), S_OK);
    std::vector<TDiskRecord> disks(size / sizeof(TDiskRecord));
    EXPECT_TRUE(compat::VariantToBytes(disks.data(), static_cast<LONG>(size), v));
    VariantClear(&v);
    return disks;
  }
  static std::string Drives(const std::vector<TDiskRecord>& disks) {
    std::string s;
    for (const auto& d : disks) s += std::string(1, char('@' + d.Drive)) + (d.Enabled ? "+" : "-");
    return s;
  }

  WorkerClock clock;
  compat::ScopedClock scoped{clock};
  std::shared_ptr<FakeDrives> fake;
  RecordingSink sink;
  TCoDiskManager* manager = nullptr;
};

// --- The disk list ---------------------------------------------------------

TEST_F(DiskManager, ListsDrivesFromCOnAndEnablesCOnlyWhenItIsTheOnlyDisk) {
  struct Case {
    std::vector<char> letters;
    std::string listed;  // letter, + enabled, - not
    WORD current;
  } cases[] = {
      {{'C'}, "C+", 3},
      {{'C', 'D'}, "C-D+", 4},
      {{'A', 'B', 'C', 'E', 'D'}, "C-E+D+", 5},
      {{'A', 'C'}, "C+", 3},
      {{'A', 'B'}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.letters.begin(), c.letters.end()));
    std::vector<FakeDrive> drives;
    for (char l : c.letters) drives.push_back({l, 500000, 300000});
    Make(drives);
    Start();
    EXPECT_EQ(Drives(Table()), c.listed);
    EXPECT_EQ(Current(), c.current);
    // Floppies stay out whatever the mask asks.
    ASSERT_EQ(manager->SetUserDisk(VariantFromULong(0xFFFFFFFF), 0), S_OK);
    std::string all = c.listed;
    std::replace(all.begin(), all.end(), '-', '+');
    EXPECT_EQ(Drives(Table()), all);
    manager->Release();
    manager = nullptr;
  }
}


// Reads a little-endian 32-bit field of a record.
DWORD Field32(const BYTE* record, int offset) {
  return DWORD(record[offset]) | DWORD(record[offset + 1]) << 8 | DWORD(record[offset + 2]) << 16 |
         DWORD(record[offset + 3]) << 24;
}

TEST_F(DiskManager, DiskTableHoldsOneTwentyByteRecordPerDiskInListOrder) {
  Make({{'C', 100000, 40000}, {'D', 500000, 300000, DRIVE_REMOVABLE}, {'E', 0, 0, DRIVE_CDROM, false}});
  Start();
  VARIANT v;
  VariantInit(&v);
  DWORD size = 0;
  ASSERT_EQ(manager->GetDiskTable(&v, &size), S_OK);
  ASSERT_EQ(size, 60u);
  ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
  ASSERT_EQ(v.parray->cElements, 60u);
  struct Expected {
    BYTE drive, type;
    DWORD total, free, leave;
    BYTE enabled;
  } expected[] = {
      {3, DRIVE_FIXED, 100000, 40000, 5000, 0},  // a twentieth of a small disk
      {4, DRIVE_REMOVABLE, 500000, 300000, 10240, 1},
      {5, DRIVE_CDROM, 0, 0, 0, 1},  // not ready: 0 MB
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const BYTE* r = v.parray->pvData + 20 * i;
    EXPECT_EQ(r[0], expected[i].drive);
    EXPECT_EQ(r[1], expected[i].type);
    EXPECT_EQ(Field32(r, 4), expected[i].total);
    EXPECT_EQ(Field32(r, 8), expected[i].free);
    EXPECT_EQ(Field32(r, 12), expected[i].leave);
    EXPECT_EQ(r[16], expected[i].enabled);
  }
  VariantClear(&v);
}

TEST_F(DiskManager, GetDiskInfoCopiesOneRecordOnlyForAnIndexInRangeAndRoomForTwentyBytes) {
  Make({{'C', 100000, 40000}, {'D', 500000, 300000}, {'E', 200000, 100000}});
  struct Case {
    LONG nDisk, size, expectedSize;
  } cases[] = {{0, 20, 20}, {2, 100, 20}, {0, 19, 0}, {3, 20, 0}, {-1, 20, 0}, {INT32_MIN, 20, 0}};
  LONG size = 20;
  VARIANT untouched = VariantFromLong(7);
  ASSERT_EQ(manager->GetDiskInfo(0, &untouched, &size), S_OK);
  EXPECT_EQ(size, 0) << "before Startup";
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nDisk);
    VARIANT v = VariantFromLong(7);
    size = c.size;
    ASSERT_EQ(manager->GetDiskInfo(c.nDisk, &v, &size), S_OK);
    EXPECT_EQ(size, c.expectedSize);
    if (c.expectedSize == 0) {
      EXPECT_EQ(v.vt, VT_I4) << "the variant is left alone";
      continue;
    }
    ASSERT_EQ(v.parray->cElements, 20u);
    EXPECT_EQ(v.parray->pvData[0], 3 + c.nDisk);
    VariantClear(&v);
  }
}

TEST_F(DiskManager, SizesKeepLeaveSizeFreeOnEveryEnabledDisk) {
  // The small E: keeps a twentieth of itself free, not the 10 GB of D:.
  Make({{'C', 900000, 900000}, {'D', 500000, 300000}, {'E', 5000, 4000}});
  Start();
  DWORD all = 0, allUse = 0, cur = 0, curUse = 0;
  manager->AllTotalSize(&all);
  manager->AllUseSize(&allUse);
  manager->CurrentTotalSize(&cur);
  manager->CurrentUseSize(&curUse);
  EXPECT_EQ(all, (500000u - 10240u) + (5000u - 250u));
  EXPECT_EQ(allUse, all - 304000u);
  EXPECT_EQ(cur, 500000u - 10240u);
  EXPECT_EQ(curUse, cur - 300000u);
  DWORD used = 0;
  ASSERT_EQ(manager->GetUsedCount(&used), S_OK);
  EXPECT_EQ(used, 2u);

  // Sizes the client sets hold as given: E: is then smaller than the space
  // kept free and adds nothing usable.
  ASSERT_EQ(manager->SetSize(10240, 61440), S_OK);
  ASSERT_EQ(manager->SetUserDisk(VariantFromULong((1u << 3) | (1u << 4)), 0), S_OK);
  manager->AllTotalSize(&all);
  EXPECT_EQ(all, 500000u - 10240u);
}

// The defaults suit big disks; on a small one they would keep it "full" and
// have its oldest recordings deleted at every check while most of it is free.
TEST_F(DiskManager, ASmallDiskKeepsAShareOfItselfFreeAndIsCleanedOnlyWhileItIsDownToIt) {
  Make({{'D', 24576, 20480}});  // 24 GB, 20 GB free
  Start();
  EXPECT_EQ(sink.Events(), (std::vector<std::string>{"NewDisk 4", "Changed 4 4"}));
  EXPECT_EQ(Table()[0].LeaveMB, 24576u / 20);
  for (int i = 0; i < 3; ++i) {
    const std::size_t before = sink.Size();
    Check();
    EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4"})) << "check " << i;
  }
  // Down to a tenth of the disk: full at every check, so that the oldest
  // recordings go ...
  fake->SetFree('D', 2000);
  for (int i = 0; i < 2; ++i) {
    const std::size_t before = sink.Size();
    Check();
    EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4", "Full 4"}));
  }
  // ... until more than that is free again.
  fake->SetFree('D', 2500);
  std::size_t before = sink.Size();
  Check();
  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4"}));
  // Below the twentieth it has no room at all, and is still the disk.
  fake->SetFree('D', 1000);
  before = sink.Size();
  Check();
  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4", "Full 4"}));
  EXPECT_EQ(Current(), 4);
}

TEST_F(DiskManager, MembersThatNeedTheListFailBeforeStartupAndAfterClean) {
  Make({{'D', 500000, 300000}});
  auto expectStopped = [&] {
    WORD count = 0, current = 9;
    DWORD used = 0, size = 0;
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(manager->DriveCount(&count), E_FAIL);
    EXPECT_FALSE(compat::ErrorInfoText().empty());
    EXPECT_EQ(manager->DiskCount(&count), E_FAIL);
    EXPECT_EQ(manager->GetUsedCount(&used), E_FAIL);
    EXPECT_EQ(manager->GetDiskTable(&v, &size), E_FAIL);
    EXPECT_EQ(manager->SetUserDisk(VariantFromULong(8), 0), E_FAIL);
    EXPECT_EQ(manager->SetUserDisk(VariantFromLong(8), 0), S_OK) << "other variants are ignored";
    EXPECT_EQ(manager->CurrentDisk(&current), S_OK);
    EXPECT_EQ(current, 0);
  };
  expectStopped();
  Start();
  WORD count = 0;
  EXPECT_EQ(manager->DriveCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(manager->Clean(), S_OK);
  expectStopped();
}

TEST_F(DiskManager, OneEventSinkAtATime) {
  Make({{'D', 500000, 300000}});
  RecordingSink second;
  EXPECT_EQ(manager->Events().Advise(&second), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(manager->Events().Unadvise(), S_OK);
  EXPECT_EQ(manager->Events().Unadvise(), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(manager->Events().Advise(&second), S_OK);
  Start(second);
  EXPECT_EQ(second.Events(), (std::vector<std::string>{"NewDisk 4", "Changed 4 4"}));
  EXPECT_TRUE(sink.Events().empty());
  manager->Events().Unadvise();
}

// --- Choosing the disk -----------------------------------------------------

TEST_F(DiskManager, SetUserDiskIgnoresSignedMasksAndChoosesBeforeItReturns) {
  Make({{'C', 100000, 5000}, {'D', 500000, 300000}, {'E', 500000, 300000}});
  Start();
  ASSERT_EQ(Drives(Table()), "C-D+E+");
  std::size_t before = sink.Size();
  ASSERT_EQ(manager->SetUserDisk(VariantFromLong(-4), 0), S_OK);
  EXPECT_EQ(Drives(Table()), "C-D+E+");
  EXPECT_EQ(sink.Size(), before);

  // -4: every drive from C: on. C: comes first but has no room: D: is chosen.
  ASSERT_EQ(manager->SetUserDisk(VariantFromULong(static_cast<DWORD>(-4)), 0), S_OK);
  EXPECT_EQ(Drives(Table()), "C+D+E+");
  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 3", "Changed 3 4"}));
  const auto threads = sink.Threads();
  EXPECT_EQ(threads.back(), std::this_thread::get_id()) << "raised on the caller's thread";
  EXPECT_EQ(Current(), 4);

  // D: and F: ticked (mask 40): D: has room, so the same number twice.
  before = sink.Size();
  ASSERT_EQ(manager->SetUserDisk(VariantFromULong(40), 0), S_OK);
  EXPECT_EQ(Drives(Table()), "C-D+E-");
  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4", "Changed 4 4"}));
}

TEST_F(DiskManager, TheLastDiskWithRoomIsReportedFullWhileItIsDownToClearSize) {
  std::vector<std::string> debug;
  std::mutex debugLock;
  compat::SetDebugHook([&](const std::string& line) {
    std::lock_guard g(debugLock);
    debug.push_back(line);
  });
  Make({{'D', 1000000, 50000}});  // big enough for the default thresholds
  Start();
  EXPECT_EQ(sink.Events(), (std::vector<std::string>{"NewDisk 4", "Changed 4 4"}));
  for (int i = 0; i < 2; ++i) {
    const std::size_t before = sink.Size();
    Check();
    EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4", "Full 4"}));
  }
  {
    std::lock_guard g(debugLock);
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "IDisk full now."), 2);
  }
  fake->SetFree('D', 70000);
  std::size_t before = sink.Size();
  Check();
  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4"}));

  // Without room at all it is full at every check, and stays current.
  fake->SetFree('D', 10240);
  before = sink.Size();
  Check();
  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4", "Full 4"}));
  EXPECT_EQ(Current(), 4);
}

TEST_F(DiskManager, RecordingMovesToTheNextDiskWithRoomWrappingToTheStartOfTheList) {
  std::vector<std::string> debug;
  std::mutex debugLock;
  compat::SetDebugHook([&](const std::string& line) {
    std::lock_guard g(debugLock);
    debug.push_back(line);
  });
  Make({{'D', 500000, 5000}, {'E', 500000, 200000}, {'F', 500000, 200000}});
  // The client takes its time over each event, as on a busy machine: a
  // check's later news come well after its first.
  sink.onEvent = [](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
  Start();
  EXPECT_EQ(sink.Events(), (std::vector<std::string>{"NewDisk 4", "Changed 4 5"}));
  EXPECT_EQ(Current(), 5);
  {
    std::lock_guard g(debugLock);
    EXPECT_NE(std::find(debug.begin(), debug.end(), "Change D to E"), debug.end());
  }
  // Two disks with room: nothing to say.
  std::size_t before = sink.Size();
  Check();
  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 5"}));

  // E: and F: fill up, D: has room again: the scan runs from E: past the end
  // of the list and wraps to D:.
  fake->SetFree('D', 200000);
  fake->SetFree('E', 9000);
  fake->SetFree('F', 9000);
  before = sink.Size();
  Check();
  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 5", "Changed 5 4"}));
  EXPECT_EQ(Current(), 4);

  // None has room: full, reported for the last announced disk.
  fake->SetFree('D', 9000);
  before = sink.Size();
  Check();
  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4", "Full 4"}));
}

TEST_F(DiskManager, DisksThatAreNotReadyAreReportedAtEveryCheckAndOnceAMinute) {
  // The empty DVD drive counts as not ready but is never reported by itself.
  Make({{'D', 0, 0, DRIVE_FIXED, false}, {'E', 0, 0, DRIVE_CDROM, false}});
  Start();
  for (int i = 2; i <= 24; ++i) Check();
  ASSERT_TRUE(WaitFor([&] {
    const auto events = sink.Events();
    return std::count(events.begin(), events.end(), "Exception 4 10") == 2;
  }));
  // Which check each minute report followed.
  std::vector<int> after;
  int checks = 0;
  for (const auto& e : sink.Events()) {
    if (e == "Exception 0 11") ++checks;
    if (e == "Exception 4 10") after.push_back(checks);
    EXPECT_NE(e, "Exception 5 10");
  }
  EXPECT_EQ(after, (std::vector<int>{12, 24}));
  const auto events = sink.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "Exception 0 11"), 24);
  EXPECT_EQ(Current(), 0) << "a disk that is not ready is never current";
}

// Only a disk that is there and takes a file is current: one missing or
// read-only from the start, or one that goes away or turns read-only, is not
// (nobody names a file on it); once it takes files again it is chosen and
// announced.
TEST_F(DiskManager, OnlyADiskThatIsReadyAndTakesAFileIsCurrent) {
  struct Case {
    const char* name;
    bool ready, writable;
  } cases[] = {{"missing", false, true}, {"read-only", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (manager) manager->Release();
    manager = nullptr;
    Make({{'D', 500000, 300000, DRIVE_FIXED, c.ready, c.writable}});
    Start();
    EXPECT_EQ(Current(), 0) << "at start";
    fake->Set('D', true, true);
    Check();
    EXPECT_EQ(Current(), 4);
    EXPECT_EQ(sink.Events().back(), "Changed 0 4");

    fake->Set('D', c.ready, c.writable);
    std::size_t before = sink.Size();
    Check();
    EXPECT_EQ(Current(), 0) << "gone while current";
    EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4", "Exception 0 11"}));
    fake->Set('D', true, true);
    before = sink.Size();
    Check();
    EXPECT_EQ(Current(), 4) << "back";
    EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"Changed 4 4"}));
  }
}

TEST_F(DiskManager, WithoutAnEnabledDiskNothingIsCurrentAndTheCheckSaysSo) {
  Make({{'C', 500000, 300000}, {'D', 500000, 300000}});
  Start();
  const std::size_t before = sink.Size();
  ASSERT_EQ(manager->SetUserDisk(VariantFromULong(0), 0), S_OK);
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"Exception 0 11"}));
}

// --- The worker ------------------------------------------------------------

TEST_F(DiskManager, CleanStopsAWorkerInTheMiddleOfASeventySecondWait) {
  Make({{'D', 500000, 300000}});
  Start();
  ASSERT_EQ(manager->Interval(70000), S_OK);
  Check();
  // The worker now waits 70 s on a clock that does not move.
  const int reads = clock.reads;
  ASSERT_TRUE(WaitFor([&] { return clock.reads >= reads + 2; }));
  std::size_t before = sink.Size();
  clock.Advance(69999);
  EXPECT_FALSE(WaitFor([&] { return sink.Size() > before; }, std::chrono::milliseconds(200)));
  auto cleaned = std::async(std::launch::async, [&] { return manager->Clean(); });
  const bool prompt = cleaned.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!prompt) clock.Advance(70000);  // lets a stuck worker go so the test ends
  EXPECT_TRUE(prompt);
  EXPECT_EQ(cleaned.get(), S_OK);
}

TEST_F(DiskManager, AnIntervalOfZeroDoesNotMakeTheWorkerSpin) {
  Make({{'D', 500000, 300000}});
  Start();
  ASSERT_EQ(manager->Interval(0), S_OK);
  Check();  // ends the running 5 s wait
  const std::size_t before = sink.Size();
  EXPECT_FALSE(WaitFor([&] { return sink.Size() > before; }, std::chrono::milliseconds(300)));
}

TEST_F(DiskManager, AnIntervalSetBeforeStartupIsDropped) {
  Make({{'D', 500000, 300000}});
  ASSERT_EQ(manager->Interval(70000), S_OK);
  Start();
  Check(5000);
}

TEST_F(DiskManager, ASecondStartupReplacesTheWorker) {
  Make({{'D', 500000, 300000}});
  Start();
  Start();
  const std::size_t before = sink.Size();
  Check();
  EXPECT_FALSE(WaitFor([&] { return sink.Size() > before + 1; }, std::chrono::milliseconds(300)))
      << "a second worker checked too: " << sink.Since(before).size() << " events";
}

// A handler may take its time, or wait for another thread that asks the
// manager something: the manager holds none of its members' lock meanwhile.
TEST_F(DiskManager, TheClientIsAnsweredWhileAHandlerRuns) {
  Make({{'D', 500000, 300000}, {'E', 500000, 300000}});
  Start();
  std::atomic<bool> gate{true};
  std::atomic<int> answered{-1};
  // Kept out here: a client still waiting must be able to end after the
  // handler returned.
  std::future<bool> client;
  sink.onEvent = [&](const std::string&) {
    if (!gate.exchange(false)) return;
    client = std::async(std::launch::async, [&] {
      WORD count = 0, current = 0;
      DWORD used = 0, total = 0;
      VARIANT table;
      VariantInit(&table);
      DWORD size = 0;
      const bool ok = manager->DriveCount(&count) == S_OK && manager->CurrentDisk(&current) == S_OK &&
                      manager->GetUsedCount(&used) == S_OK && manager->GetDiskTable(&table, &size) == S_OK &&
                      manager->AllTotalSize(&total) == S_OK && manager->SetSize(10240, 61440) == S_OK;
      VariantClear(&table);
      return ok && count == 2 && current == 4 && used == 2 && size == 40;
    });
    if (client.wait_for(std::chrono::seconds(3)) == std::future_status::ready) answered = client.get() ? 1 : 0;
    else answered = 2;  // the client still waits; it ends when this handler returns
  };
  Check();
  ASSERT_TRUE(WaitFor([&] { return answered != -1; }));
  EXPECT_EQ(answered, 1) << (answered == 2 ? "the client waited for the handler" : "wrong answers");
  if (client.valid()) client.wait();
}

TEST_F(DiskManager, AWorkerCheckAndSetUserDiskNeverDecideAtTheSameTime) {
  Make({{'D', 500000, 300000}, {'E', 500000, 300000}});
  Start();
  // The worker's next check stops in its first event until the test lets go.
  std::promise<void> entered, release;
  auto releaseFuture = release.get_future().share();
  std::atomic<bool> gate{true};
  sink.onEvent = [&](const std::string&) {
    if (gate.exchange(false)) {
      entered.set_value();
      releaseFuture.wait_for(std::chrono::seconds(5));
    }
  };
  const std::size_t before = sink.Size();
  const int reads = clock.reads;
  ASSERT_TRUE(WaitFor([&] { return clock.reads >= reads + 2; }));
  clock.Advance(5000);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  std::thread::id caller;
  std::thread client([&] {
    caller = std::this_thread::get_id();
    manager->SetUserDisk(VariantFromULong(1u << 4), 0);  // E: only
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sink.Size(), before) << "the client's check ran while the worker's was deciding";
  release.set_value();
  client.join();

  EXPECT_EQ(sink.Since(before), (std::vector<std::string>{"NewDisk 4", "NewDisk 5", "Changed 5 5"}));
  const auto threads = sink.Threads();
  ASSERT_EQ(threads.size(), before + 3);
  EXPECT_NE(threads[before], caller);
  EXPECT_EQ(threads[before + 1], caller);
  EXPECT_EQ(threads[before + 2], caller);
}

}  // namespace
