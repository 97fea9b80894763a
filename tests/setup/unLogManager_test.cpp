// The log page offscreen over real log databases: the query its controls
// make, the login statistics, the CSV of what it shows and a user name with
// a quote, driven through its buttons.
#include "setup/unLogManager.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "core/Language.h"
#include "core/LogCore.h"
#include "core/UserRole.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Each test runs against two fresh log databases in its own scratch folder, with three accounts
// that share one role. Entries are written straight into the operation log, then a page is built
// over the logs, its controls are set, and its buttons are clicked. Results are read back from the
// page's list, or from the file it exports. The page's static prompt and file-name hooks are
// redirected into the fixture, so no dialog waits for an answer.
class LogManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    opLog = std::make_unique<TLogClass>(scratch.Path + "MSLog.db");
    alarmLog = std::make_unique<TLogClass>(scratch.Path + "AlarmLog.db");
    role.LEVEL = 1;
    // The order matters: the tests pick accounts by combo index, where 0 means no user filter, so
    // index 2 is o'brien.
    for (const char* name : {"admin", "o'brien", "nobody"}) {
      TUser* u = users.Add();
      u->NAME = name;
      u->Role = &role;
    }
    // The hooks are static and capture this fixture, so TearDown must clear them before it is
    // destroyed. Both message hooks feed one list, in order of arrival.
    TfrmLogManager::Prompt = [this](const std::string& text, int) { prompts.push_back(text); };
    TfrmLogManager::Balloon = [this](const std::string& text, QWidget*) { prompts.push_back(text); };
    TfrmLogManager::SaveFileName = [this](QWidget*, const QString& proposed) {
      proposedName = proposed;
      return QString::fromStdString(scratch.Path + "export.txt");
    };
  }
  void TearDown() override {
    TfrmLogManager::Prompt = nullptr;
    TfrmLogManager::Balloon = nullptr;
    TfrmLogManager::SaveFileName = nullptr;
  }

  // An operation entry at a time of the test day.
  void Op(int subType, const std::string& user, int hour, const std::string& text = "entry") {
    // Zeroed first, so fields not set below stay empty; the export test counts on a blank Host
    // column.
    TLogRecord rec{};
    rec.MT = LOG_MT_OPERATION;
    rec.ST = static_cast<std::uint8_t>(subType);
    rec.LEVEL = 2;
    // A TDateTime counts days, with the time as a fraction: hour 6 adds 0.25.
    rec.DT = kDay + EncodeTime(hour, 0, 0, 0);
    SetLogText(rec.USER, user);
    SetLogText(rec.DESC, text);
    opLog->AddRecord(rec);
  }
  std::unique_ptr<TfrmLogManager> Page() {
    auto page = std::make_unique<TfrmLogManager>(opLog.get(), alarmLog.get(), &users, users.GetUser(0));
    page->SetRange(kDay, kDay + EncodeTime(23, 59, 59, 0));
    return page;
  }
  static QStringList Column(QTreeWidget* list, int column) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
    return out;
  }

  const TDateTime kDay = EncodeDate(2015, 1, 1);
  // Declared before the logs, so they are destroyed before their folder; likewise users goes
  // before the role its accounts point to.
  ScratchFolder scratch;
  std::unique_ptr<TLogClass> opLog, alarmLog;
  TRole role{16};
  TUserMgr users;
  std::vector<std::string> prompts;
  QString proposedName;
};

TEST_F(LogManager, QueryOfTheControls) {
  auto page = Page();
  struct Case {
    bool alarm;
    int subType;
    int user;
    std::uint8_t mt, st;
    std::string name;
  };
  const Case cases[] = {
      {false, 9, 0, 0, 9, ""},                       // Operation + User + All
      {false, 0, 2, 0, 0, "o'brien"},                // any sub-type of one user
      {true, 2, 0, LOG_MT_ALARM, 2, ""},             // Alarm + Video Motion
  };
  for (const Case& c : cases) {
    // The click comes first because changing the log kind refills the sub-type list, which would
    // undo an index chosen earlier.
    QTest::mouseClick(c.alarm ? page->rbAlarm : page->rbOperation, Qt::LeftButton);
    page->cmbSubType->setCurrentIndex(c.subType);
    page->cmbUser->setCurrentIndex(c.user);
    const TLogQuery q = page->QueryOfControls();
    EXPECT_EQ(q.MT, c.mt);
    EXPECT_EQ(q.ST, c.st);
    EXPECT_EQ(q.User, c.name);
    EXPECT_DOUBLE_EQ(q.StartTime, kDay);
    EXPECT_TRUE(q.Host.empty());
  }
  // The alarm list and back: "[All]" heads the list after a change.
  EXPECT_EQ(page->cmbSubType->count(), 5);
  EXPECT_EQ(page->cmbSubType->itemText(2).toStdString(), "Video Motion");
  QTest::mouseClick(page->rbOperation, Qt::LeftButton);
  EXPECT_EQ(page->cmbSubType->count(), 13);
  EXPECT_EQ(page->cmbSubType->itemText(0).toStdString(), "[All]");
}

TEST_F(LogManager, SearchShowsTheMatchingRowsNewestFirstAndAQuotedNameMatches) {
  Op(9, "o'brien", 8, "user 1");
  Op(9, "admin", 9, "user 2");
  Op(2, "o'brien", 10, "record");
  Op(9, "o'brien", 11, "user 3");
  Op(9, "o'brien", 12, "other day");  // moved out of range below
  auto page = Page();
  // Ending at 11:30 drops the 12:00 entry, although it matches the sub-type and user chosen below.
  page->SetRange(kDay, kDay + EncodeTime(11, 30, 0, 0));
  page->cmbSubType->setCurrentIndex(9);
  page->cmbUser->setCurrentIndex(2);
  QTest::mouseClick(page->btnSearch, Qt::LeftButton);
  EXPECT_EQ(Column(page->lvLogData, 4), (QStringList{"user 3", "user 1"}));
  EXPECT_EQ(Column(page->lvLogData, 2), (QStringList{"o'brien", "o'brien"}));
  EXPECT_EQ(Column(page->lvLogData, 1).first().toStdString(), "2015-01-01 11:00:00");
  // This is the LEVEL that Op writes, not the sub-type, which is 9 here.
  EXPECT_EQ(Column(page->lvLogData, 0).first().toStdString(), "2");
  // A name that would end an SQL text early finds nothing, and harms nothing.
  page->cmbUser->addItem("x' OR '1'='1");
  page->cmbUser->setCurrentIndex(page->cmbUser->count() - 1);
  QTest::mouseClick(page->btnSearch, Qt::LeftButton);
  EXPECT_EQ(page->lvLogData->topLevelItemCount(), 0);
  page->cmbUser->setCurrentIndex(0);
  QTest::mouseClick(page->btnSearch, Qt::LeftButton);
  // Sub-type 9 and the 11:30 limit still apply, leaving the entries of 8, 9 and 11 o'clock.
  EXPECT_EQ(page->lvLogData->topLevelItemCount(), 3);
}

TEST_F(LogManager, LoginCountsOfEveryAccount) {
  for (int h = 1; h <= 5; ++h) Op(1, "admin", h);  // 5 entries: 3 logins
  for (int h = 1; h <= 3; ++h) Op(1, "o'brien", h);  // 3 entries: 2 logins
  Op(2, "nobody", 4);  // no login entry
  auto page = Page();
  QTest::mouseClick(page->btnCount, Qt::LeftButton);
  EXPECT_EQ(page->lvLogData->headerItem()->text(3).toStdString(), "Login Number");
  EXPECT_EQ(Column(page->lvLogData, 0), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(Column(page->lvLogData, 2), (QStringList{"admin", "o'brien", "nobody"}));
  // A login count is half the entries, rounded up: 5 gives 3, 3 gives 2, and none gives 0.
  EXPECT_EQ(Column(page->lvLogData, 3), (QStringList{"3", "2", "0"}));
  // The time is that of the latest login entry; nobody's sub-type 2 entry at 04:00 does not count.
  EXPECT_EQ(Column(page->lvLogData, 1), (QStringList{"2015-01-01 05:00:00", "2015-01-01 03:00:00", "Not logged on"}));
  EXPECT_EQ(TfrmLogManager::LoginNumber(0), 0);
  EXPECT_EQ(TfrmLogManager::LoginNumber(4), 2);
}

TEST_F(LogManager, ExportWritesTheListWithAnUnquotedFirstField) {
  Op(9, "admin", 8, "say \"hi\"");
  Op(9, "admin", 9, "b");
  Op(9, "admin", 10, "c");
  auto page = Page();
  QTest::mouseClick(page->btnExport, Qt::LeftButton);  // nothing shown yet
  ASSERT_EQ(prompts, std::vector<std::string>{"No export data!"});
  QTest::mouseClick(page->btnSearch, Qt::LeftButton);
  QTest::mouseClick(page->btnExport, Qt::LeftButton);
  // The name joins the range's start and end, each as yymmdd_hhmmss, with nothing between them.
  EXPECT_EQ(proposedName.toStdString(), "OperationLog_150101_000000150101_235959.csv");
  EXPECT_EQ(prompts.back(), "Export data success!");
  // The hook answered export.txt, yet the file is export.csv. Binary mode keeps the \r\n line ends
  // visible to the comparison.
  std::ifstream in(scratch.Path + "export.csv", std::ios::binary);  // the extension forced
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "\"Type\",\"Time\",\"User\",\"Host\",\"Description\"\r\n"
            "2,\"2015-01-01 10:00:00\",\"admin\",\"\",\"c\"\r\n"
            "2,\"2015-01-01 09:00:00\",\"admin\",\"\",\"b\"\r\n"
            "2,\"2015-01-01 08:00:00\",\"admin\",\"\",\"say \"\"hi\"\"\"\r\n");
}

TEST_F(LogManager, RightsOfTheRoleEnableSearchAndExport) {
  // At the LEVEL 1 of SetUp, the other tests search and export without any right being set; here
  // the right's bits decide.
  role.LEVEL = 3;
  role.SetRight(5, 0b001);  // search only
  auto page = Page();
  EXPECT_TRUE(page->btnSearch->isEnabled());
  EXPECT_FALSE(page->btnExport->isEnabled());
}

TEST_F(LogManager, Screenshot) {
  // Sub-types run from 1 to 12, one per hour, with o'brien on even hours and admin on odd ones.
  for (int h = 0; h < 12; ++h) Op(h % 12 + 1, h % 2 ? "admin" : "o'brien", h, "Preview Video: 127.0.0.2, " + std::to_string(h));
  auto page = Page();
  page->resize(913, 368);
  page->show();
  QTest::mouseClick(page->btnSearch, Qt::LeftButton);
  // Saving an image does not create missing folders, so the path is made first.
  ASSERT_TRUE(QDir().mkpath(VISTAMON_SCREENSHOT_DIR));
  EXPECT_TRUE(page->grab().save(VISTAMON_SCREENSHOT_DIR "/setup_logs.png"));
}

}  // namespace
