#include "core/LogCore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compat/damagedfile.h"
#include "compat/datetime.h"
#include "compat/paths.h"
#include "compat/encoding.h"
#include "core/SQLiteHelper.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

TLogQuery Cond(std::uint8_t mt, std::uint8_t st, const std::string& user, const std::string& host) {
  TLogQuery q;
  q.MT = mt;
  q.ST = st;
  q.User = user;
  q.Host = host;
  return q;
}

std::multiset<std::string> Texts(const std::vector<TLogRecord>& rows) {
  std::multiset<std::string> texts;
  for (const TLogRecord& row : rows) texts.insert(GetLogText(row.DESC));
  return texts;
}

class Logs : public ::testing::Test {
 protected:
  std::vector<TLogRecord> All(TLogCore& log, TLogQuery cond = {}) {
    cond.StartTime = 0;
    cond.EndTime = 100000;
    int count = -1;
    auto result = log.Query(cond, count);
    std::vector<TLogRecord> rows;
    TLogRecord rec;
    while (log.Next(result.get(), rec)) rows.push_back(rec);
    EXPECT_EQ(count, static_cast<int>(rows.size()));
    EXPECT_TRUE(log.FreeResult(result));
    return rows;
  }

  TempFolder folder_;
  const std::string& dir_ = folder_.Dir;
  std::string file_ = dir_ + "/logdata/MSLog.db";
  compat::ManualClock clock_{45000.25};
  compat::ScopedClock scoped_{clock_};
};

TEST_F(Logs, QueuedEntriesReachTheFileWhenTheLogCloses) {
  {
    TLogClass log(file_);
    log.AddOperationLog(1, "login", "Anna", 2);
    clock_.Advance(1000);
    log.AddAlarmLog(2, "motion on 'gate'", "127.0.0.2", 0, "system", 3);
    clock_.Advance(1000);
    log.AddAlarmLog(1, "older alarm", "127.0.0.3", 44999.5, "system", 3);
    log.AddOperationLog(4, "a setting", "anna", 2);
  }
  TLogClass log(file_);
  const auto rows = All(log);
  ASSERT_EQ(rows.size(), 4u);
  // Newest first.
  // Copies: the packed time field is not aligned for the references gtest takes.
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(double{rows[i - 1].DT}, double{rows[i].DT});
  EXPECT_EQ(GetLogText(rows[0].DESC), "a setting");
  EXPECT_EQ(GetLogText(rows[3].DESC), "older alarm");
  const TLogRecord& alarm = rows[1];
  EXPECT_EQ(alarm.MT, LOG_MT_ALARM);
  EXPECT_EQ(alarm.ST, 2);
  EXPECT_EQ(alarm.LEVEL, 3);
  EXPECT_DOUBLE_EQ(alarm.DT, 45000.25 + 1000 / compat::kMsPerDay) << "time 0 means now";
  EXPECT_EQ(GetLogText(alarm.HOST), "127.0.0.2");
  EXPECT_EQ(GetLogText(alarm.DESC), "motion on 'gate'");
  EXPECT_EQ(rows[2].MT, LOG_MT_OPERATION);
  EXPECT_EQ(GetLogText(rows[2].USER), "Anna");
  EXPECT_EQ(GetLogText(rows[2].HOST), "");
}

TEST_F(Logs, QueriesMatchTheirConditions) {
  TLogClass log(file_);
  log.AddOperationLog(1, "login", "Anna", 2);
  log.AddOperationLog(1, "login", "Anna", 2);
  log.AddOperationLog(9, "role changed", "Bob", 2);
  log.AddAlarmLog(1, "alarm in", "127.0.0.2", 0, "system", 3);
  log.AddOperationLog(5, "login", "Micha\xC5\x82", 2);  // Michał
  log.AddOperationLog(5, "login", "Micha\xC5\x9B", 2);  // Michaś, another user
  log.Flush();

  struct Case {
    const char* what;
    TLogQuery cond;
    std::size_t rows;
  } cases[] = {
      {"any", Cond(0, 0, "", ""), 6},
      {"main type", Cond(LOG_MT_OPERATION, 0, "", ""), 5},
      {"sub type", Cond(0, 1, "", ""), 3},
      {"user as stored", Cond(0, 0, "Anna", ""), 2},
      {"user compared exactly", Cond(0, 0, "anna", ""), 0},
      {"letters GBK lacks", Cond(0, 0, "Micha\xC5\x82", ""), 1},
      {"host", Cond(0, 0, "", "127.0.0.2"), 1},
      {"quote in a value", Cond(0, 0, "x' OR '1'='1", ""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(All(log, c.cond).size(), c.rows) << c.what;

  TLogQuery range;
  range.StartTime = 45001;
  range.EndTime = 45002;
  int count = -1;
  auto none = log.Query(range, count);
  EXPECT_EQ(count, 0);

  TLogQuery anna;
  anna.StartTime = 0;
  anna.EndTime = 100000;
  anna.User = "anna";
  TDateTime newest = -1;
  ASSERT_TRUE(log.File->CountRecords(anna, count, newest));
  EXPECT_EQ(count, 2) << "counting ignores the case of the name";
  EXPECT_DOUBLE_EQ(newest, 45000.25);
  anna.User = "nobody";
  ASSERT_TRUE(log.File->CountRecords(anna, count, newest));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(newest, 0);
}

TEST_F(Logs, LongTextsAreCutOnACharacterBoundary) {
  TLogClass log(file_);
  std::string chinese;
  for (int i = 0; i < 60; ++i) chinese += "报";
  log.AddOperationLog(1, "a" + chinese, "操作员操作员操作员", 2);  // 1 + 120 and 18 GBK bytes
  log.Flush();
  const auto rows = All(log);
  ASSERT_EQ(rows.size(), 1u);
  std::string cut = "a";
  for (int i = 0; i < 49; ++i) cut += "报";
  EXPECT_EQ(GetLogText(rows[0].DESC), cut);
  EXPECT_EQ(GetLogText(rows[0].USER), "操作员操作员操");  // 14 of 15 bytes

  TLogRecord full{};
  SetLogText(full.USER, "abcdefghijklmnopq");
  EXPECT_EQ(std::string(full.USER, 15), "abcdefghijklmno") << "a text may fill its field";
  EXPECT_EQ(GetLogText(full.USER), "abcdefghijklmno");
  SetLogText(full.USER, "Micha\xC5\x82\xC5\x82\xC5\x82");  // Michałłł: 5 + 3 x 4 bytes
  EXPECT_EQ(GetLogText(full.USER), "Micha\xC5\x82\xC5\x82");
}

TEST_F(Logs, AnExistingFileWithoutTheTableGetsIt) {
  fs::create_directories(dir_ + "/logdata");
  {
    TSQLiteHelper db(file_);
    db.SetConnected(true);
    ASSERT_TRUE(db.ExecSQLEx("CREATE TABLE other (x INTEGER)"));
  }
  {
    TLogClass log(file_);
    log.AddOperationLog(1, "kept", "Anna", 2);
  }
  TLogClass log(file_);
  EXPECT_EQ(All(log).size(), 1u);
}

// A log file that is there but holds no log: today's entries would all be
// lost. It goes aside whole, is told, and a new file takes the entries, the
// first of which says where the old one went.
TEST_F(Logs, ADamagedFileIsKeptAsideToldAndANewOneTakesTheEntries) {
  const std::string random("SQLite format 2\0\x9f\x03\xe1\x00\x7f<\xfe\x11", 24);
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* told;
  } const cases[] = {
      {"random bytes", [&] { ASSERT_TRUE(compat::AtomicWriteFile(file_, random)); }, "not a database"},
      {"a table LOG of other columns",
       [&] {
         TSQLiteHelper db(file_);
         db.SetConnected(true);
         ASSERT_TRUE(db.ExecSQLEx("CREATE TABLE [LOG] (x INTEGER, y TEXT)"));
         ASSERT_TRUE(db.ExecSQLEx("INSERT INTO [LOG] VALUES (7, 'kept')"));
       },
       "other columns"},
      {"a folder", [&] { fs::create_directories(file_ + "/inside"); }, "a folder stands in its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ + "/logdata");
    fs::create_directories(dir_ + "/logdata");
    c.make();
    const bool folder = fs::is_directory(file_);
    std::string before;
    if (!folder) ASSERT_TRUE(compat::ReadFile(file_, before));
    compat::TakeDamagedFiles();
    {
      TLogClass log(file_, LOG_MT_ALARM);
      log.AddAlarmLog(1, "motion", "127.0.0.2", 0, "system", 3);
    }
    const auto told = compat::TakeDamagedFiles();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Path, file_);
    EXPECT_NE(told[0].Reason.find(c.told), std::string::npos) << told[0].Reason;
    ASSERT_EQ(told[0].KeptAs.rfind(file_ + ".", 0), 0u) << told[0].KeptAs;
    EXPECT_TRUE(told[0].KeptAs.ends_with(".bad")) << told[0].KeptAs;
    EXPECT_TRUE(told[0].MadeAnew);
    if (folder) {
      EXPECT_TRUE(fs::is_directory(told[0].KeptAs + "/inside"));
    } else {
      std::string aside;
      ASSERT_TRUE(compat::ReadFile(told[0].KeptAs, aside));
      EXPECT_EQ(aside, before);
    }
    TLogClass log(file_);
    const auto rows = All(log);
    const std::string notice = "The log was damaged and is kept as " + compat::ExtractFileName(told[0].KeptAs);
    EXPECT_EQ(Texts(rows), (std::multiset<std::string>{"motion", notice}));
    for (const TLogRecord& row : rows) EXPECT_EQ(row.MT, LOG_MT_ALARM) << "seen where the log is looked at";
    EXPECT_TRUE(compat::TakeDamagedFiles().empty()) << "the new file is sound";
  }
}

// A damaged file that cannot be set aside (a folder in its place, in a
// folder that takes no new name) is told once, not at every write that fails
// after it; the entries wait, and once the file can be set aside they go
// into a new one.
TEST_F(Logs, ADamagedFileThatCannotBeSetAsideIsToldOnceAndItsEntriesWait) {
  fs::create_directories(file_ + "/inside");
  auto held = std::make_unique<testsupport::ReadOnlyFolder>(dir_ + "/logdata");
  ASSERT_TRUE(held->Works()) << "this machine cannot make a folder read-only";
  compat::TakeDamagedFiles();
  TLogClass log(file_);
  const auto told = compat::TakeDamagedFiles();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].Reason.find("could not be kept aside"), std::string::npos) << told[0].Reason;
  EXPECT_TRUE(told[0].KeptAs.empty());
  EXPECT_FALSE(told[0].MadeAnew);
  for (int i = 0; i < 3; ++i) {
    log.AddOperationLog(1, "waits " + std::to_string(i), "Anna", 2);
    log.Flush();
  }
  EXPECT_TRUE(compat::TakeDamagedFiles().empty());

  held.reset();
  log.Flush();
  const auto renewed = compat::TakeDamagedFiles();
  ASSERT_EQ(renewed.size(), 1u);
  EXPECT_TRUE(renewed[0].MadeAnew);
  const std::string notice = "The log was damaged and is kept as " + compat::ExtractFileName(renewed[0].KeptAs);
  EXPECT_EQ(Texts(All(log)), (std::multiset<std::string>{"waits 0", "waits 1", "waits 2", notice}));
}

// The table turned into another while the program runs: the next write
// sets the file aside and goes on in a new one, losing no entry.
TEST_F(Logs, AFileDamagedWhileTheProgramRunsIsRenewedAtTheNextWrite) {
  TLogClass log(file_);
  log.AddOperationLog(1, "before", "Anna", 2);
  log.Flush();
  {
    TSQLiteHelper db(file_);
    db.SetConnected(true);
    ASSERT_TRUE(db.ExecBatch({"DROP TABLE [LOG]", "CREATE TABLE [LOG] (x INTEGER)"}));
  }
  compat::TakeDamagedFiles();
  log.AddOperationLog(1, "after", "Anna", 2);
  log.Flush();
  const auto told = compat::TakeDamagedFiles();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].Reason.find("other columns"), std::string::npos) << told[0].Reason;
  const std::string notice = "The log was damaged and is kept as " + compat::ExtractFileName(told[0].KeptAs);
  EXPECT_EQ(Texts(All(log)), (std::multiset<std::string>{"after", notice}));
}

// A log the disk refuses while the program runs (a read-only file or
// folder, a full disk) is not damaged: the operator is told once, the
// entries wait in memory, nothing is set aside, and once the file takes
// writes again every entry goes in, in order, and that is told too. The
// refusal is made for the log's own connection (read-only, or a page limit
// for the full disk), which works for any user; where this machine can make
// the file itself immutable, that is a case too.
TEST_F(Logs, EntriesTheDiskRefusesWaitInMemoryAndAreWrittenWhenItTakesThemAgain) {
  struct Case {
    const char* what;
    std::function<bool(TLogCore&)> refuse;  // false: this machine cannot
    std::function<void(TLogCore&)> allow;
  } const cases[] = {
      {"a read-only file", [](TLogCore& log) { return log.File->DB->ExecSQLEx("PRAGMA query_only=1"); },
       [](TLogCore& log) { ASSERT_TRUE(log.File->DB->ExecSQLEx("PRAGMA query_only=0")); }},
      {"a full disk",
       [](TLogCore& log) {
         const std::int64_t pages = log.File->DB->QueryInteger("PRAGMA page_count", -1);
         return pages > 0 && log.File->DB->QueryInteger("PRAGMA max_page_count=" + std::to_string(pages), -1) == pages;
       },
       [](TLogCore& log) { log.File->DB->QueryInteger("PRAGMA max_page_count=1073741823", -1); }},
      {"an immutable file", [this](TLogCore&) { return testsupport::SetImmutable(file_, true); },
       [this](TLogCore&) { ASSERT_TRUE(testsupport::SetImmutable(file_, false)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ + "/logdata");
    fs::create_directories(dir_ + "/logdata");
    compat::TakeDamagedFiles();
    TLogClass log(file_, LOG_MT_ALARM);
    std::vector<TLogWriteState> told;
    log.SetOnWriteState([&](const TLogWriteState& state) { told.push_back(state); });
    log.AddAlarmLog(1, "before", "127.0.0.2", 0, "system", 3);
    log.Flush();
    if (!c.refuse(log)) {
      std::cout << "skipped: " << c.what << " cannot be made here\n";
      continue;
    }
    // Enough entries that a full disk is met within the first write.
    for (int i = 0; i < 200; ++i) log.AddAlarmLog(1, "while " + std::to_string(i), "127.0.0.2", 0, "system", 3);
    for (int look = 0; look < 3; ++look) log.Flush();
    ASSERT_EQ(told.size(), 1u) << "told once, at once";
    EXPECT_FALSE(told[0].Written);
    EXPECT_EQ(told[0].Path, file_);
    EXPECT_FALSE(told[0].Reason.empty());
    EXPECT_EQ(told[0].Held, 200u);
    log.AddAlarmLog(1, "last", "127.0.0.2", 0, "system", 3);
    log.Flush();
    EXPECT_EQ(told.size(), 1u);
    EXPECT_TRUE(compat::TakeDamagedFiles().empty()) << "not damaged";
    for (const auto& e : fs::directory_iterator(dir_ + "/logdata"))
      EXPECT_FALSE(e.path().string().ends_with(".bad")) << e.path();

    c.allow(log);
    log.AddAlarmLog(1, "after", "127.0.0.2", 0, "system", 3);
    log.Flush();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[1].Written);
    EXPECT_EQ(told[1].Held, 202u);
    EXPECT_EQ(told[1].Lost, 0u);
    const auto rows = All(log);
    std::multiset<std::string> expected{"before", "last", "after"};
    for (int i = 0; i < 200; ++i) expected.insert("while " + std::to_string(i));
    EXPECT_EQ(Texts(rows), expected);
    log.Flush();
    EXPECT_EQ(told.size(), 2u);
  }
}

// What waits while the file refuses writes is bounded: entries past the
// bound are refused and counted, and the count is told when the writes
// come back.
TEST_F(Logs, TheEntriesKeptWhileTheFileRefusesWritesAreBounded) {
  TLogClass log(file_);
  std::vector<TLogWriteState> told;
  log.SetOnWriteState([&](const TLogWriteState& state) { told.push_back(state); });
  ASSERT_TRUE(log.File->DB->ExecSQLEx("PRAGMA query_only=1"));
  log.AddOperationLog(1, "first", "Anna", 2);
  log.Flush();
  ASSERT_EQ(told.size(), 1u);
  std::size_t refused = 0;
  for (std::size_t i = 1; i < TLogCore::kMaxHeld + 5; ++i)
    if (!log.AddOperationLog(1, "more", "Anna", 2)) ++refused;
  EXPECT_EQ(refused, 5u);
  log.Flush();
  ASSERT_TRUE(log.File->DB->ExecSQLEx("PRAGMA query_only=0"));
  log.Flush();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[1].Written);
  EXPECT_EQ(told[1].Held, TLogCore::kMaxHeld);
  EXPECT_EQ(told[1].Lost, 5u);
  EXPECT_EQ(All(log).size(), TLogCore::kMaxHeld);
}

TEST_F(Logs, AutoPurgeDeletesWhatIsOlderThanThirtyDays) {
  TLogClass log(file_);
  log.AddAlarmLog(1, "old", "h", 45000.25 - 31, "system", 3);
  log.AddAlarmLog(1, "recent", "h", 45000.25 - 29, "system", 3);
  log.Flush();
  log.SetAutoPurge(true);
  const auto rows = All(log);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(GetLogText(rows[0].DESC), "recent");
}

TEST_F(Logs, EntriesFromManyThreadsAreAllStored) {
  {
    TLogClass log(file_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < 50; ++i) {
          log.AddOperationLog(2, "entry " + std::to_string(i), "t" + std::to_string(t), 2);
          if (i % 10 == 0) log.Flush();
        }
      });
    for (auto& th : threads) th.join();
  }
  TLogClass log(file_);
  EXPECT_EQ(All(log).size(), 200u);
}

// Every entry, operation or alarm, is in the file at the timer's next look,
// a second at most after it came: a kill afterwards loses it no more.
class LookedAtLog : public TLogClass {
 public:
  using TLogClass::TLogClass;
  using TLogClass::Tick;
};

TEST_F(Logs, EveryEntryIsWrittenAtTheTimersNextLook) {
  LookedAtLog log(file_);
  TSQLiteHelper reader(file_);
  reader.SetConnected(true);
  const auto stored = [&](int mt) {
    return reader.QueryInteger("SELECT COUNT(*) FROM [LOG] WHERE [MT]=?", -1, {std::int64_t{mt}});
  };
  log.AddOperationLog(1, "login", "Anna", 2);
  log.Tick();
  EXPECT_EQ(stored(LOG_MT_OPERATION), 1);
  log.AddAlarmLog(2, "motion on gate", "127.0.0.2", 0, "system", 3);
  log.Tick();
  EXPECT_EQ(stored(LOG_MT_ALARM), 1);
  // The timer itself looks: a setting changed reaches the file unasked.
  log.AddOperationLog(4, "a setting", "Anna", 2);
  const auto began = std::chrono::steady_clock::now();
  while (stored(LOG_MT_OPERATION) < 2 && std::chrono::steady_clock::now() - began < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stored(LOG_MT_OPERATION), 2);
}

}  // namespace
