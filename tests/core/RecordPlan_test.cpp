/*
 * Checks weekly recording plans from half-hour cells through the XML file to the engine that reads
 * them. Cells become start and end times, a plan manager saves them to data/RecordTask.xml, and a
 * second manager or the day's reader loads them back. The tests that touch files share the program
 * folder through ScratchFolder, which must exist before a manager loads or saves, because no path
 * is passed to those calls. Damaged, empty and unwritable files are covered as well as good ones.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "compat/damagedfile.h"
#include "compat/datetime.h"
#include "compat/paths.h"
#include "core/RecordCore_c.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The home path must end with "/", since the folder name is simply appended. Binary mode puts the
// XML on disk byte for byte, which matters for the deliberately broken files.
void WritePlanFile(const std::string& home, const std::string& xml) {
  std::filesystem::create_directories(home + "data");
  std::ofstream(home + "data/RecordTask.xml", std::ios::binary) << xml;
}

TEST(RecordPlan, HalfHourCellsRoundTrip) {
  struct Case {
    int start, end;
    int h0, m0, s0, h1, m1, s1;
  };
  // A cell is 30 minutes, numbered from 0 to 47, and the end cell is included whole, less one
  // second. For {17, 20} the start is 17 * 30 = 510 minutes, 8:30:00, and the end is 21 * 30 = 630
  // minutes less a second, 10:29:59.
  const Case cases[] = {
      {16, 16, 8, 0, 0, 8, 29, 59},
      {0, 47, 0, 0, 0, 23, 59, 59},
      {17, 20, 8, 30, 0, 10, 29, 59},
      {1, 1, 0, 30, 0, 0, 59, 59},
  };
  for (const Case& c : cases) {
    TWorkTime t;
    t.SetCells(c.start, c.end);
    int h, m, s, ms;
    DecodeTime(t.StartTime, h, m, s, ms);
    EXPECT_EQ(std::make_tuple(h, m, s), std::make_tuple(c.h0, c.m0, c.s0)) << c.start;
    DecodeTime(t.EndTime, h, m, s, ms);
    EXPECT_EQ(std::make_tuple(h, m, s), std::make_tuple(c.h1, c.m1, c.s1)) << c.end;
    // Starting from -1, which no case uses, shows up a GetCells that leaves its outputs untouched.
    int a = -1, b = -1;
    t.GetCells(a, b);
    EXPECT_EQ(a, c.start);
    EXPECT_EQ(b, c.end);
    // Both ends belong to the range.
    EXPECT_TRUE(t.Contains(t.StartTime) && t.Contains(t.EndTime));
  }
}

// The saved file reads back the same, sections in start order, passwords only
// enciphered on disk, and numbers with "." under a comma locale.
TEST(RecordPlan, SaveAndLoadRoundTrip) {
  ScratchFolder home;
  const bool comma = testsupport::UseCommaLocale();
  TRecordTaskMgr plans;
  TRecordTask* task = plans.AddTask();
  task->Host = "127.0.0.2";
  task->Port = 8100;
  task->Channel = 3;
  task->User = "operator";
  task->Password = "secret-pass";
  task->Vendor = 10;
  task->Week.GetDay(0)->AddWorkTime()->SetCells(20, 21);
  // Added second but earlier in the day (1:00:00 to 1:59:59), so the order after loading shows
  // whether the ranges were sorted by start.
  task->Week.GetDay(0)->AddWorkTime()->SetCells(2, 3);
  task->Week.GetDay(6)->AddWorkTime()->SetCells(0, 47);
  ASSERT_TRUE(plans.SaveToFile());
  const std::string text = testsupport::ReadFile(home.Path + "data/RecordTask.xml");
  // The comma locale only has to cover the save. Going back to "C" here also keeps it from leaking
  // into later tests.
  std::setlocale(LC_NUMERIC, "C");
  if (comma) {
    // Cell 20 starts at 10:00, and 10 / 24 of a day is 0.41666...
    EXPECT_NE(text.find("ST=\"0.41666666666666"), std::string::npos) << text;
  }
  EXPECT_EQ(text.find("secret-pass"), std::string::npos);
  EXPECT_NE(text.find("<W1 WEEK=\"0\">"), std::string::npos);

  TRecordTaskMgr back;
  ASSERT_TRUE(back.LoadFromFile());
  ASSERT_EQ(back.GetCount(), 1);
  TRecordTask* t = back.FindTask("127.0.0.2", 8100, 3, RecordKindPlan);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->User, "operator");
  EXPECT_EQ(t->Password, "secret-pass");
  EXPECT_EQ(t->Vendor, 10);
  TWeekTask* sunday = t->Week.GetDay(0);
  ASSERT_EQ(sunday->GetCount(), 2);
  int a, b;
  sunday->GetWorkTime(0)->GetCells(a, b);  // written second, starts first
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(2, 3));
  t->Week.GetDay(6)->GetWorkTime(0)->GetCells(a, b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, 47));
  // Hosts are matched as text, so another spelling of the same address finds nothing.
  EXPECT_EQ(back.FindTask("127.000.000.002", 8100, 3, RecordKindPlan), nullptr);
  // Skipping comes last so that the round trip is still checked where no such locale is installed.
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
}

TEST(RecordPlan, DefaultsAndTodayOfTheEngine) {
  ScratchFolder home;
  // The record leaves out port and user to bring out the defaults, and the unreadable end time
  // must load as 0 instead of rejecting the range.
  WritePlanFile(home.Path,
                "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root Ver=\"1\">"
                "<R1 HOST=\"cam\" PWD=\"short\"><W1 WEEK=\"0\"><T1 ST=\"0.5\" ET=\"bad\"/></W1>"
                "<W2 WEEK=\"1\"><T1 ST=\"0.25\" ET=\"0.3\"/></W2></R1></Root>");
  TRecordTaskMgr plans;
  ASSERT_TRUE(plans.LoadFromFile());
  ASSERT_EQ(plans.GetCount(), 1);
  TRecordTask* t = plans.GetTask(0);
  EXPECT_EQ(t->Port, 8000);
  EXPECT_EQ(t->User, kDefaultDeviceUser);
  EXPECT_EQ(t->Password, "short");  // an older file's clear text
  EXPECT_EQ(t->Week.GetDay(0)->GetWorkTime(0)->EndTime, 0);

  // W1 is Sunday: the engine reads it for day index 0.
  TRecWorkMgr today;
  ASSERT_TRUE(today.LoadToday(0));
  ASSERT_EQ(today.GetCount(), 1);
  EXPECT_EQ(today.GetEntry(0)->Host, "cam");
  EXPECT_EQ(today.GetEntry(0)->Today.GetWorkTime(0)->StartTime, 0.5);
  ASSERT_TRUE(today.LoadToday(1));
  EXPECT_EQ(today.GetEntry(0)->Today.GetWorkTime(0)->StartTime, 0.25);
  ASSERT_TRUE(today.LoadToday(5));
  // A day without ranges keeps the device's entry, only with an empty list.
  EXPECT_EQ(today.GetEntry(0)->Today.GetCount(), 0);
}

// A damaged file: what parsed is used, and the next save keeps the old file
// aside before it writes the new one.
TEST(RecordPlan, DamagedFileIsKeptAside) {
  ScratchFolder home;
  // The text breaks off inside R2, after R1 is complete. Whether R2 also yields a task is left
  // open, hence the check for at least one.
  WritePlanFile(home.Path, "<?xml version=\"1.0\"?><Root><R1 HOST=\"a\"/><R2 HOST=\"b\"");
  TRecordTaskMgr plans;
  plans.LoadFromFile();
  EXPECT_TRUE(plans.Damaged);
  ASSERT_GE(plans.GetCount(), 1);
  EXPECT_EQ(plans.GetTask(0)->Host, "a");
  ASSERT_TRUE(plans.SaveToFile());
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.Path + "data"))
    if (e.path().extension() == ".bad") ++aside;
  EXPECT_EQ(aside, 1);
}

// The engine's start has read today's plans when it returns, on the thread
// that starts it: a damaged plan file is known to the start's notice.
TEST(RecordPlan, TheEnginesStartReadsTodaysPlansBeforeItReturns) {
  ScratchFolder home;
  WritePlanFile(home.Path, "");
  // Empties the list of reports first, so that the single one expected below can only come from
  // this engine.
  compat::TakeDamagedFiles();
  TRecordCore engine(nullptr, [](const std::string&, WORD) { return nullptr; });
  engine.SetActive(true);
  // Taken before the engine is stopped, so a report made only during shutdown would not satisfy
  // the test.
  const auto told = compat::TakeDamagedFiles();
  engine.SetActive(false);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].Path, home.Path + "data/RecordTask.xml");
}

// A file that cannot be replaced (here a folder holds its name) is reported.
TEST(RecordPlan, SaveReportsFailure) {
  ScratchFolder home;
  // The inner folder keeps the outer one from being empty, so a rename cannot replace it with a
  // file.
  std::filesystem::create_directories(home.Path + "data/RecordTask.xml/keep");
  TRecordTaskMgr plans;
  plans.AddTask()->Host = "x";
  EXPECT_FALSE(plans.SaveToFile());
}

TEST(RecordPlan, TypeNames) {
  // 0x81 is 1 with the top bit set and must give the same name as 1. The unassigned 5 and 0 share
  // the fallback text.
  const std::pair<BYTE, const char*> names[] = {{1, "Plan"}, {2, "Handle"}, {3, "Motion"},   {4, "Alarm"},
                                                {6, "Backup"}, {0x81, "Plan"}, {5, "unKnow"}, {0, "unKnow"}};
  for (const auto& [kind, name] : names) EXPECT_EQ(RecordTypeName(kind), name) << int(kind);
}

}  // namespace
