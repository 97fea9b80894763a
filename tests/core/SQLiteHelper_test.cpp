/*
 * Exercises the SQLite wrapper against a real database file: single statements, batches, nested
 * units of work, result sets and use from several threads. Each test gets a fresh file with one
 * table, Data, and opens a second helper on the same file where it must tell committed rows from
 * pending ones. Failures show in return values and default results, and some also in lines sent to
 * the debug hook, which the tests collect. A hook that captures a local list has to be removed
 * before that list goes out of scope.
 */
#include "core/SQLiteHelper.h"

#include <gtest/gtest.h>

#include <thread>

#include "compat/debuglog.h"
#include "tests/support/ScratchFolder.h"

namespace {

class SQLiteHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<TSQLiteHelper>(dir.Path + "test.db");
    db->SetConnected(true);
    // ASSERT stops the set-up here, because SetConnected returns nothing and a failed open only
    // shows in Connected().
    ASSERT_TRUE(db->Connected());
    ASSERT_TRUE(db->ExecSQL("CREATE TABLE Data (ID INTEGER PRIMARY KEY, NAME TEXT, SIZE REAL)"));
  }
  // The default of -1 keeps a failed query apart from an empty table, which gives 0.
  std::int64_t Count() { return db->QueryInteger("SELECT COUNT(*) FROM Data", -1); }

  // Declared before db so that it is destroyed after it: the connection closes before the folder
  // is deleted.
  ScratchFolder dir;
  std::unique_ptr<TSQLiteHelper> db;
};

TEST_F(SQLiteHelperTest, BatchSkipsTheBadStatementAndCommitsTheRest) {
  std::vector<std::string> lines;
  compat::SetDebugHook([&](const std::string& l) { lines.push_back(l); });
  // The first row takes ID 1, so the third statement breaks the primary key, and the second names
  // a missing table. Both are passed over, 'a' and 'b' stay, and the batch still reports success.
  EXPECT_TRUE(db->ExecBatch({"INSERT INTO Data (NAME) VALUES ('a')", "INSERT INTO Nowhere VALUES (1)",
                             "INSERT INTO Data (ID, NAME) VALUES (1, 'dup')", "INSERT INTO Data (NAME) VALUES ('b')"}));
  compat::SetDebugHook(nullptr);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(db->QueryString("SELECT NAME FROM Data WHERE ID = 1", "?"), "a");
  // Skipped statements of a batch are not reported to the debug hook.
  EXPECT_TRUE(lines.empty());
}

TEST_F(SQLiteHelperTest, PreparedBatchSkipsTheBadRowAndCommitsTheRest) {
  const std::string insert = "INSERT INTO Data (ID, NAME, SIZE) VALUES (?, ?, ?)";
  // A row may hold fewer values than the statement has placeholders; the rest count as NULL. The
  // second row repeats ID 1 and is dropped, so IDs 1, 2 and the newly assigned one remain.
  EXPECT_TRUE(db->ExecPreparedBatch(insert, {{std::int64_t{1}, std::string("a"), 1.5},
                                             {std::int64_t{1}, std::string("dup")},
                                             {std::int64_t{2}, std::string("it's")},
                                             {}}));  // a row of NULLs: a new ID
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(db->QueryString("SELECT NAME FROM Data WHERE ID = 1", "?"), "a");
  EXPECT_EQ(db->QueryString("SELECT NAME FROM Data WHERE ID = 2", "?"), "it's");

  // A statement that cannot be prepared fails the whole call, unlike a bad row, while an empty
  // list of rows is a success.
  EXPECT_FALSE(db->ExecPreparedBatch("INSERT INTO Nowhere VALUES (?)", {{std::int64_t{5}}}));
  EXPECT_TRUE(db->ExecPreparedBatch(insert, {}));
  EXPECT_EQ(Count(), 3);
  db->SetConnected(false);
  EXPECT_FALSE(db->ExecPreparedBatch(insert, {{std::int64_t{9}}}));
  db->SetConnected(true);
  // The row offered while disconnected is not kept for later: the count is still 3 after
  // reconnecting.
  EXPECT_EQ(Count(), 3);
  // No transaction is left open: what comes next is committed at once.
  EXPECT_TRUE(db->ExecSQL("INSERT INTO Data (NAME) VALUES ('c')"));
  // A second connection sees only committed rows, so 3 + 1 = 4 proves that the last insert did not
  // land in a transaction left open.
  TSQLiteHelper other(dir.Path + "test.db");
  other.SetConnected(true);
  EXPECT_EQ(other.QueryInteger("SELECT COUNT(*) FROM Data", -1), 4);
}

TEST_F(SQLiteHelperTest, WorkCommitsItsWritesTogetherAtTheOutermostEnd) {
  TSQLiteHelper other(dir.Path + "test.db");
  other.SetConnected(true);
  // Reads through the other connection, and so counts what has been committed, not what db has
  // pending.
  auto seenByOther = [&] { return other.QueryInteger("SELECT COUNT(*) FROM Data", -1); };
  db->BeginWork();
  EXPECT_TRUE(db->ExecSQLEx("INSERT INTO Data (ID, NAME) VALUES (?, ?)", {std::int64_t{1}, std::string("a")}));
  // A failed write inside the work returns false but neither ends the work nor undoes the row
  // before it.
  EXPECT_FALSE(db->ExecSQLEx("INSERT INTO Data (ID, NAME) VALUES (?, ?)", {std::int64_t{1}, std::string("dup")}));
  db->BeginWork();
  EXPECT_TRUE(db->ExecSQL("UPDATE Data SET NAME = ? WHERE ID = 1", {"b"}));
  // Ends only the inner level. The other connection still sees 0 rows, and sees 1 once the outer
  // level ends.
  EXPECT_TRUE(db->EndWork());
  EXPECT_EQ(db->QueryString("SELECT NAME FROM Data WHERE ID = 1", "?"), "b");  // the work reads its own writes
  EXPECT_EQ(seenByOther(), 0);
  EXPECT_TRUE(db->EndWork());
  EXPECT_EQ(seenByOther(), 1);
  EXPECT_EQ(other.QueryString("SELECT NAME FROM Data WHERE ID = 1", "?"), "b");
  // after the work every write commits at once again
  EXPECT_TRUE(db->ExecSQL("INSERT INTO Data (NAME) VALUES ('c')"));
  EXPECT_EQ(seenByOther(), 2);
  // a work whose caller commits by itself keeps each write once
  db->BeginWork();
  EXPECT_TRUE(db->ExecSQL("INSERT INTO Data (NAME) VALUES ('d')"));
  // This commits 'd' behind the helper's back, and 'e' follows it. EndWork must then neither fail
  // nor run the writes again: their IDs are assigned automatically, so a repeat would add rows and
  // the count would pass 2 + 2 = 4.
  EXPECT_TRUE(db->ExecSQL("COMMIT"));
  EXPECT_TRUE(db->ExecSQL("INSERT INTO Data (NAME) VALUES ('e')"));
  EXPECT_TRUE(db->EndWork());
  EXPECT_EQ(seenByOther(), 4);
}

// A lost transaction loses no write that would have been applied alone:
// the work's writes are run again one by one.
TEST_F(SQLiteHelperTest, WorkWritesSurviveTheLossOfTheirTransaction) {
  // an error that makes the engine roll the whole transaction back
  ASSERT_TRUE(db->ExecSQL("CREATE TRIGGER Boom BEFORE INSERT ON Data WHEN NEW.NAME = 'boom' "
                          "BEGIN SELECT RAISE(ROLLBACK, 'boom'); END"));
  // a commit that fails: a deferred reference to a missing row
  ASSERT_TRUE(db->ExecSQL("CREATE TABLE Ref (ID INTEGER REFERENCES Data(ID) DEFERRABLE INITIALLY DEFERRED)"));
  ASSERT_TRUE(db->ExecSQL("PRAGMA foreign_keys = ON"));
  std::vector<std::string> lines;
  compat::SetDebugHook([&](const std::string& l) { lines.push_back(l); });
  db->BeginWork();
  EXPECT_TRUE(db->ExecSQL("INSERT INTO Data (ID, NAME) VALUES (1, 'a')"));
  // The trigger's ROLLBACK also throws away row 1, which had already been reported as written, so
  // the helper has to apply that row again.
  EXPECT_FALSE(db->ExecSQL("INSERT INTO Data (ID, NAME) VALUES (2, 'boom')"));
  EXPECT_TRUE(db->ExecSQL("INSERT INTO Data (ID, NAME) VALUES (3, 'b')"));
  // Succeeds for now, as a deferred reference is checked only at commit. Data has no row 99, so
  // that commit fails, and this write fails again when run alone.
  EXPECT_TRUE(db->ExecSQL("INSERT INTO Ref (ID) VALUES (99)"));
  EXPECT_TRUE(db->ExecSQL("INSERT INTO Data (ID, NAME) VALUES (4, 'c')"));
  // False because one write was lost for good, although the other rows were saved one by one.
  EXPECT_FALSE(db->EndWork());
  compat::SetDebugHook(nullptr);
  auto q = db->OpenSQL("SELECT NAME FROM Data ORDER BY ID");
  std::vector<std::string> names;
  for (; q && !q->Eof(); q->Next()) names.push_back(q->AsString(0));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(db->QueryInteger("SELECT COUNT(*) FROM Ref", -1), 0);
  // One report for the refused insert, one for the failed commit and one for the write that could
  // not be repeated. Rows saved on the second run are not reported.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ExecSQL error = INSERT INTO Data (ID, NAME) VALUES (2, 'boom')");
  EXPECT_EQ(lines[1].rfind("Commit: ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("Write lost: INSERT INTO Ref", 0), 0u);
}

TEST_F(SQLiteHelperTest, MissingTableGivesTheDefaultAndAReport) {
  EXPECT_EQ(db->QueryInteger("SELECT COUNT(*) FROM Nowhere", -1), -1);
  EXPECT_EQ(db->QueryString("SELECT NAME FROM Data", "none"), "none");  // no row
  EXPECT_FALSE(db->RecordExists("SELECT COUNT(*) FROM Nowhere"));
  std::vector<std::string> lines;
  // Installed only now, so that reports from the queries above are not counted.
  compat::SetDebugHook([&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(db->OpenSQL("SELECT * FROM Nowhere"), nullptr);
  EXPECT_FALSE(db->ExecSQL("DELETE FROM Nowhere"));
  // Gives its failure by return value alone: the two lines expected below belong to OpenSQL and
  // ExecSQL.
  EXPECT_FALSE(db->ExecSQLEx("DELETE FROM Nowhere"));
  compat::SetDebugHook(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("OpenSQL: ", 0), 0u);
  EXPECT_EQ(lines[1], "ExecSQL error = DELETE FROM Nowhere");
}

TEST_F(SQLiteHelperTest, ParametersCarryQuotesAndBytesUnchanged) {
  const std::string tricky = "O'Brien \"x\"); DROP TABLE Data; --";
  // The literal has 12 bytes, so a length of 13 takes in its closing zero. The value thus also
  // shows that a zero byte survives binding and reading.
  const std::string gbk("\xd6\xd0\xce\xc4\\FDB\\\xb2\xe2\x80", 13);  // GBK path bytes, not UTF-8
  ASSERT_TRUE(db->ExecSQL("INSERT INTO Data (NAME) VALUES (?)", {tricky}));
  ASSERT_TRUE(db->ExecSQLEx("INSERT INTO Data (NAME, SIZE) VALUES (?, ?)", {gbk, 2.5}));
  EXPECT_TRUE(db->TableExists("Data"));
  EXPECT_EQ(db->QueryString("SELECT NAME FROM Data WHERE ID = 1", ""), tricky);
  EXPECT_EQ(db->QueryInteger("SELECT ID FROM Data WHERE NAME = ?", -1, {gbk}), 2);
  auto q = db->OpenSQL("SELECT NAME, SIZE FROM Data WHERE NAME LIKE ?", {std::string("\xd6\xd0%")});
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->AsString(0), gbk);
  EXPECT_DOUBLE_EQ(q->AsFloat(1), 2.5);
}

TEST_F(SQLiteHelperTest, OpenQueryWalksRowsAndOutlivesTheTable) {
  // Two rows from one list of three values: the text with 1.25, then a blob starting with a zero
  // byte, whose SIZE is NULL.
  ASSERT_TRUE(db->ExecSQLEx("INSERT INTO Data (NAME, SIZE) VALUES (?, ?), (?, NULL)",
                            {std::string("12abc"), 1.25, TSQLBlob{std::string("\0b", 2)}}));
  auto q = db->OpenSQLList({"SELECT ID, NAME, SIZE", "FROM Data ORDER BY ID"});
  ASSERT_NE(q, nullptr);
  // Dropping the table while the query is open must succeed, and the rows must stay readable, so
  // the result may not depend on the table after opening.
  ASSERT_TRUE(db->ExecSQL("DROP TABLE Data"));
  EXPECT_EQ(q->RecordCount(), 2);
  EXPECT_EQ(q->FieldCount(), 3);
  EXPECT_EQ(q->FieldName(1), "NAME");
  EXPECT_FALSE(q->Eof());
  EXPECT_EQ(q->AsInteger(1), 12);  // text read as a number
  EXPECT_EQ(q->AsString(2), "1.25");
  // The fraction is cut off: 1.25 reads as 1.
  EXPECT_EQ(q->AsInteger(2), 1);
  q->Next();
  EXPECT_EQ(q->AsString(1), std::string("\0b", 2));
  EXPECT_TRUE(q->IsNull(2));
  EXPECT_EQ(q->AsFloat(2), 0.0);
  EXPECT_EQ(q->AsString(7), "");  // no such field
  q->Next();
  EXPECT_TRUE(q->Eof());
  // Moving on past the end is harmless, and reading there gives 0.
  q->Next();
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->AsInteger(0), 0);
}

TEST_F(SQLiteHelperTest, TablesClearingAndVacuum) {
  // A doubled quote inside a quoted name stands for one quote, so the table is called odd"name.
  // ClearTable must do this quoting itself, as it is given the plain name.
  ASSERT_TRUE(db->ExecSQL("CREATE TABLE \"odd\"\"name\" (x)"));
  ASSERT_TRUE(db->ExecSQL("INSERT INTO Data (NAME) VALUES ('a')"));
  // The old entry must be gone afterwards: the list is replaced, not extended.
  std::vector<std::string> names{"stale"};
  EXPECT_TRUE(db->GetTableNames(names));
  EXPECT_EQ(names, (std::vector<std::string>{"Data", "odd\"name"}));
  EXPECT_TRUE(db->TableExists("DATA"));
  EXPECT_FALSE(db->TableExists("x' OR '1'='1"));
  EXPECT_TRUE(db->ClearTable("odd\"name"));
  EXPECT_TRUE(db->ClearTable("Data"));
  EXPECT_EQ(Count(), 0);
  EXPECT_TRUE(db->Vacuum(""));
  EXPECT_TRUE(db->Vacuum("main"));
  // The schema name is checked before use, so text carrying a second statement is refused and Data
  // survives.
  EXPECT_FALSE(db->Vacuum("main; DROP TABLE Data"));
  EXPECT_TRUE(db->TableExists("Data"));
}

TEST_F(SQLiteHelperTest, ConnectionStateAndFileName) {
  db->SetConnected(true);  // already connected: nothing happens
  EXPECT_TRUE(db->Connected());
  db->SetDBName(dir.Path + "test.db");
  EXPECT_TRUE(db->TableExists("Data"));
  // A new name while connected moves the connection to the other file, which SQLite creates empty,
  // so Data is not there.
  db->SetDBName(dir.Path + "other.db");
  EXPECT_TRUE(db->Connected());
  EXPECT_FALSE(db->TableExists("Data"));
  db->SetConnected(false);
  EXPECT_FALSE(db->ExecSQL("CREATE TABLE t (x)"));
  EXPECT_EQ(db->QueryInteger("SELECT 1", -1), -1);

  // SQLite creates a missing file but not a missing folder, so the open fails and later queries
  // give null.
  TSQLiteHelper nowhere(dir.Path + "missing-folder/x.db");
  nowhere.SetConnected(true);
  EXPECT_FALSE(nowhere.Connected());
  EXPECT_EQ(nowhere.OpenSQLEx("SELECT 1"), nullptr);
}

TEST_F(SQLiteHelperTest, OneHelperServesSeveralThreads) {
  constexpr int kThreads = 4, kRows = 150;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([this, t] {
      for (int i = 0; i < kRows; ++i) {
        db->ExecSQLEx("INSERT INTO Data (NAME, SIZE) VALUES (?, ?)", {std::to_string(t), double(i)});
        auto q = db->OpenSQLEx("SELECT COUNT(*) FROM Data WHERE NAME = ?", {std::to_string(t)});
        // Each thread writes under its own NAME, so after insert i it must find exactly i + 1
        // rows, whatever the others do. ADD_FAILURE records the error and lets the loop go on.
        if (q == nullptr || q->AsInteger(0) != i + 1) ADD_FAILURE() << "thread " << t << " row " << i;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(Count(), kThreads * kRows);
}

}  // namespace
