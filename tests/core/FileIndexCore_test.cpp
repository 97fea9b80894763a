// Record file naming: the names written by recordings must parse back to the
// same parts, since playback and index rebuilds read times from names.
#include "core/FileIndexCore.h"

#include <gtest/gtest.h>

#include "compat/datetime.h"

namespace {

// TDateTime counts days, so this is one millisecond as a fraction of a day. It absorbs rounding in
// the doubles, yet a time wrong by one second, a thousand times more, still fails.
constexpr double kOneMs = 1.0 / 86400000.0;

// The name is 19 digits at fixed places: one for the type, two for the channel number, twelve for
// the time as yymmddhhnnss, four for the sequence. 3021604011230450012 reads as type 3, number 02,
// 2016-04-01 12:30:45, sequence 0012.
TEST(RecordFileName, RoundTripsThroughParse) {
  struct Case {
    const char* path;
    char disk;
    const char* host;
    // The channel counts from 0 while the name carries the number counted from 1, so channel 63 is
    // written as 64.
    int type, channel;
    TDateTime start;
    int seq;
    const char* ext;
  } cases[] = {
      {"D:\\FDB\\10.0.0.5\\3021604011230450012.mp4", 'D', "10.0.0.5", 3, 1,
       EncodeDateTime(2016, 4, 1, 12, 30, 45), 12, "mp4"},
      {"E:\\FDB\\192.168.1.20\\1011603051407090000.MPG", 'E', "192.168.1.20", 1, 0,
       EncodeDateTime(2016, 3, 5, 14, 7, 9), 0, "MPG"},
      {"F:\\PDB\\ABCD1234EFGH5678IJKL\\2642312312359591800.JPG", 'F', "ABCD1234EFGH5678IJKL", 2, 63,
       EncodeDateTime(2023, 12, 31, 23, 59, 59), 1800, "JPG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TFileNameData d;
    ASSERT_TRUE(ParseRecordFileName(c.path, d, false));
    EXPECT_EQ(d.Disk, c.disk);
    EXPECT_EQ(d.Host, c.host);
    EXPECT_EQ(d.Type, c.type);
    EXPECT_EQ(d.Channel, c.channel);
    EXPECT_NEAR(d.StartTime, c.start, kOneMs);
    EXPECT_EQ(d.Seq, c.seq);
    EXPECT_EQ(d.Ext, c.ext);
    // TFileNameData has no field for the store folder, so the three letters after "D:\" are cut
    // from the path and handed back to rebuild the same name.
    const std::string folder = std::string(c.path).substr(3, 3);
    EXPECT_EQ(MakeRecordFileName(folder, d), c.path);
  }
}

// With the last argument true the folders of the path are not read: the host stays "kept" though
// the path has a folder h, and the disk stays Z. The digits are parsed as usual, and number 05
// gives channel 4.
TEST(RecordFileName, NameOnlyLeavesDiskAndHost) {
  TFileNameData d;
  d.Disk = 'Z';
  d.Host = "kept";
  ParseRecordFileName("/srv/disks/D/FDB/h/4051604011230450099.MPG", d, true);
  EXPECT_EQ(d.Disk, 'Z');
  EXPECT_EQ(d.Host, "kept");
  EXPECT_EQ(d.Type, 4);
  EXPECT_EQ(d.Channel, 4);
  EXPECT_EQ(d.Seq, 99);
}

TEST(RecordFileName, FallbacksForDamagedNames) {
  // Type falls back to 1, channel to 0 (number 1), sequence to 0; the time
  // to 2010-01-01 12:00 when the digits form no valid date.
  TFileNameData d;
  ParseRecordFileName("x??160230120000abcd.MPG", d, true);
  EXPECT_EQ(d.Type, 1);
  EXPECT_EQ(d.Channel, 0);
  EXPECT_EQ(d.Seq, 0);
  EXPECT_NEAR(d.StartTime, EncodeDateTime(2010, 1, 1, 12, 0, 0), kOneMs);
  EXPECT_EQ(d.Ext, "MPG");
}

TEST(DecodeFileTime, InvalidDatesGiveTheFixedFallback) {
  const TDateTime fallback = EncodeDateTime(2010, 1, 1, 12, 0, 0);
  for (const char* text : {"160230120000",   // 30 February
                           "170229000000",   // 29 February of a common year
                           "160401240000",   // hour 24
                           "160400120000",   // day 0
                           "161301120000"})  // month 13 wraps to 0
  {
    SCOPED_TRACE(text);
    EXPECT_NEAR(DecodeFileTime(text), fallback, kOneMs);
  }
  // The counterpart to the bad dates: 29 February is valid in the leap year 2016, and the last
  // second of the day is still accepted.
  EXPECT_NEAR(DecodeFileTime("160229235959"), EncodeDateTime(2016, 2, 29, 23, 59, 59), kOneMs);
}

TEST(DecodeFileTime, MissingDateDigitsTakeToday) {
  // The clock is fixed so that "today" is known. Its hour, 8:00, differs from midnight, so a time
  // of day wrongly taken from the clock would show.
  compat::ManualClock clock(EncodeDateTime(2021, 7, 9, 8, 0, 0));
  compat::ScopedClock scoped(clock);
  // year, month and day unreadable: today's; time unreadable: midnight
  EXPECT_NEAR(DecodeFileTime("xxxxxxxxxxxx"), EncodeDate(2021, 7, 9), kOneMs);
  // The parts fall back separately: year 21 is read from the text, month and day come from the
  // clock, and the readable time 10:10:10 is kept.
  EXPECT_NEAR(DecodeFileTime("21xxxx101010"), EncodeDateTime(2021, 7, 9, 10, 10, 10), kOneMs);
}

// Separators and parent steps become underscores one for one, so "..\..\Windows" gets six of them,
// while single dots inside an address or a domain name stay. An empty host gives "_", because
// without a folder name the path would lose a level.
TEST(RecordFileName, HostFolderNeverLeavesTheDiskFolder) {
  struct Case {
    const char* host;
    const char* folder;
  } cases[] = {
      {"192.168.1.20", "192.168.1.20"},
      {"cam-01.example.com", "cam-01.example.com"},
      {"ABCD1234EFGH5678IJKL", "ABCD1234EFGH5678IJKL"},
      {"..\\..\\Windows", "______Windows"},
      {"../../etc", "______etc"},
      {"a/b\\c", "a_b_c"},
      {"..", "__"},
      {".", "_"},
      {"", "_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(HostFolderName(c.host), c.folder);
    TFileNameData d;
    d.Disk = 'E';
    d.Host = c.host;
    d.Type = 1;
    d.StartTime = EncodeDateTime(2016, 3, 5, 14, 7, 9);
    d.Ext = "MPG";
    const std::string path = MakeRecordFileName("FDB", d);
    // The channel was not set, so the 01 after the type also shows that a fresh TFileNameData
    // starts at channel 0, and the 0000 that its sequence starts at 0.
    EXPECT_EQ(path, std::string("E:\\FDB\\") + c.folder + "\\1011603051407090000.MPG");
  }
}

// The number is padded to four digits, and a longer one keeps its first four: 7 gives 0007 and
// 20017 gives 2001. The length of the name therefore holds. With fewer than four characters before
// the dot, as in "ab.c", those there are replaced; without a dot the name comes back unchanged.
TEST(RecordFileName, SetSequenceReplacesTheFourDigitsBeforeTheDot) {
  struct Case {
    const char* name;
    int seq;
    const char* result;
  } cases[] = {
      {"E:\\FDB\\h\\1011603051407090000.dat", 20017, "E:\\FDB\\h\\1011603051407092001.dat"},
      {"E:\\FDB\\h\\1011603051407090000.dat", 7, "E:\\FDB\\h\\1011603051407090007.dat"},
      {"E:\\FDB\\h\\1011603051407091800.MPG", 1801, "E:\\FDB\\h\\1011603051407091801.MPG"},
      {"no dot here", 5, "no dot here"},
      {"ab.c", 12, "0012.c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetRecordSequence(c.name, c.seq), c.result);
  }
}

// Positions count from 1, so the dot at index 3 of "a.b.c" is 4. A missing character gives -1, not
// 0.
TEST(RecordFileName, LastCharPos) {
  EXPECT_EQ(LastCharPos("a.b.c", '.'), 4);
  EXPECT_EQ(LastCharPos("abc", '.'), -1);
  EXPECT_EQ(LastCharPos(".", '.'), 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The index database

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "compat/damagedfile.h"
#include "compat/drives.h"
#include "compat/paths.h"
#include "core/RecordCore_c.h"
#include "core/SQLiteHelper.h"
#include "tests/support/ReadOnlyFolder.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a home folder of its own with a drive D inside it, so that stored names such as
// D:\FDB\... lead to scratch files. Files made undeletable are noted in pinned_ and released
// before the folder is removed.
class FileIndexTest : public ::testing::Test {
 protected:
  // A database file holding what the statements make.
  static void MakeDatabase(const std::string& path, const std::vector<std::string>& statements) {
    TSQLiteHelper db(path);
    db.SetConnected(true);
    // A failed ASSERT returns from this helper alone, not from the test that called it; the
    // statement is printed so that the failing one can be found.
    for (const std::string& sql : statements) ASSERT_TRUE(db.ExecSQLEx(sql)) << sql;
  }

  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's folder.
    home_ = fs::temp_directory_path() /
            ("vm_index_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an earlier run under the same name would add rows and files to the counts, so
    // the folder starts empty.
    fs::remove_all(home_);
    fs::create_directories(home_ / "disks" / "D");
    compat::SetAppPath(home_.string());
    // The drive map is reloaded after the home is set; a map loaded earlier would belong to
    // another home. TearDown keeps the same order when it puts the path back.
    compat::ReloadDriveMap();
  }
  void TearDown() override {
    // The pins must go first, since remove_all cannot delete an immutable file or empty a
    // read-only folder. This also runs when a test skipped or failed halfway.
    for (const auto& p : pinned_) Pin(p, false);
    compat::SetAppPath("");
    compat::ReloadDriveMap();
    fs::remove_all(home_);
  }

  std::string IndexPath() const { return (home_ / "fiData.idx").string(); }

  // A recording on drive D with its file on disk and its row in the index.
  std::string AddRecording(TFileIndexCore& index, const std::string& host, int channel,
                           TDateTime start, int type = 1) {
    TFileNameData n;
    n.Disk = 'D';
    n.Host = host;
    n.Channel = static_cast<BYTE>(channel);
    n.Type = static_cast<BYTE>(type);
    n.StartTime = start;
    n.Ext = "MPG";
    // The sequence is left at its default, so the file is stored with 0000 at its end. Two
    // recordings of the same host, channel, type and second would share one name.
    const std::string stored = MakeRecordFileName("FDB", n);
    const std::string disk = compat::LocalPath(stored);
    fs::create_directories(fs::path(disk).parent_path());
    std::ofstream(disk) << "x";
    auto row = index.NewFileData();
    row->DT = start;
    row->LOGHOST = host;
    row->SNO = static_cast<BYTE>(channel);
    row->TYPE = static_cast<BYTE>(type);
    row->FILE = stored;
    // Drives are numbered from A = 1, so D is 4. This must agree with the letter in the stored
    // name for searches by disk to find the row.
    row->DISK = 4;
    // An EXPECT, because a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(row->Save());
    return stored;
  }

  static bool OnDisk(const std::string& stored) { return compat::FileExists(compat::LocalPath(stored)); }

  // Makes a file undeletable (immutable flag, or a read-only folder for a
  // user without the right to ignore it); false when this machine can't.
  bool PinFile(const std::string& stored) {
    const std::string disk = compat::LocalPath(stored);
    // The flag on the file itself is tried first, because it holds for root as well and leaves the
    // rest of the folder deletable.
    if (Pin(disk, true)) {
      pinned_.push_back(disk);
      return true;
    }
    // Deleting a file needs write permission on its folder, which root is not held to. For root
    // the folder is therefore no substitute, and the answer is false.
    if (::geteuid() != 0) {
      const std::string folder = fs::path(disk).parent_path().string();
      ::chmod(folder.c_str(), 0555);
      pinned_.push_back(folder);
      return true;
    }
    return false;
  }

  static bool Pin(const std::string& path, bool on) {
    // The kind of path decides how it is pinned, so pinned_ can mix files and folders and the same
    // call with false releases either.
    if (compat::DirectoryExists(path)) return ::chmod(path.c_str(), on ? 0555 : 0755) == 0;
    return testsupport::SetImmutable(path, on);
  }

  void Unpin() {
    for (const auto& p : pinned_) Pin(p, false);
    // Emptied so that TearDown does not release the same paths again.
    pinned_.clear();
  }

  fs::path home_;
  std::vector<std::string> pinned_;
};

// Five rows, four of them on the day searched. The filters are added to one query step by step, so
// each count depends on what the steps before it left set.
TEST_F(FileIndexTest, SearchSelectsByTimeHostChannelTypeAndDisk) {
  TFileIndex index(IndexPath());
  ASSERT_FALSE(index.Renewed);
  const TDateTime day = EncodeDate(2016, 4, 1);
  const std::string a = AddRecording(index, "10.0.0.5", 0, day + 0.5, 1);
  AddRecording(index, "10.0.0.5", 1, day + 0.25, 3);
  AddRecording(index, "10.0.0.6", 0, day + 0.75, 1);
  AddRecording(index, "10.0.0.5", 0, day + 1.5, 1);  // next day
  // a host text with a quote and non-ASCII characters is stored as it is
  AddRecording(index, "门口'cam", 2, day + 0.1, 4);
  ASSERT_EQ(index.Count(), 5);

  TFileQuery q;
  q.StartTime = day;
  q.EndTime = day + 1;
  EXPECT_EQ(index.Search(q, 0, kAllDisks), 4);  // no host, no GNO: every row of the day
  EXPECT_LT(index.SearchResults[0].DT, index.SearchResults[1].DT);
  // The second argument limits the number of rows, with 0 for no limit. The third is a drive
  // number: 4 finds the rows on D, 5 finds none.
  EXPECT_EQ(index.Search(q, 2, kAllDisks), 2);
  EXPECT_EQ(index.Search(q, 0, 4), 4);
  EXPECT_EQ(index.Search(q, 0, 5), 0);

  q.LogHost = "10.0.0.5";
  // Three rows carry this host, but one lies on the next day, so two remain.
  EXPECT_EQ(index.Search(q, 0, kAllDisks), 2);
  // SNO is a list ended by 0xFF: here it holds channel 0 alone.
  q.SNO[0] = 0;
  q.SNO[1] = 0xFF;
  ASSERT_EQ(index.Search(q, 0, kAllDisks), 1);
  EXPECT_EQ(index.SearchResults[0].FILE, a);
  // With the end mark in first place the list is empty and channels are no longer filtered.
  // Otherwise the type 3 recording, which is on channel 1, would not be found.
  q.SNO[0] = 0xFF;
  q.Type = 3;
  EXPECT_EQ(index.Search(q, 0, kAllDisks), 1);

  // A fresh query, since q still carries its host and type.
  TFileQuery odd;
  odd.StartTime = day;
  odd.EndTime = day + 1;
  odd.LogHost = "门口'cam";
  ASSERT_EQ(index.Search(odd, 0, kAllDisks), 1);
  EXPECT_EQ(index.SearchResults[0].LOGHOST, "门口'cam");
  EXPECT_EQ(index.SearchResults[0].SNO, 2);
  EXPECT_EQ(index.SearchResults[0].TYPE, 4);

  // Hosts that differ only in letters GBK lacks stay apart.
  const std::string gateL = AddRecording(index, "brama-\xC5\x82", 0, day + 0.2, 1);  // brama-ł
  AddRecording(index, "brama-\xC5\x9B", 0, day + 0.3, 1);                            // brama-ś
  odd.LogHost = "brama-\xC5\x82";
  ASSERT_EQ(index.Search(odd, 0, kAllDisks), 1);
  EXPECT_EQ(index.SearchResults[0].FILE, gateL);
  EXPECT_EQ(index.SearchResults[0].LOGHOST, "brama-\xC5\x82");
}

// The size is in bytes and must match the results exactly. Room for one row when there are two is
// refused and the results stay for another try; room for both copies them out and empties the
// list.
TEST_F(FileIndexTest, FetchResultsOnlyForTheExactSize) {
  TFileIndex index(IndexPath());
  const TDateTime day = EncodeDate(2016, 4, 1);
  AddRecording(index, "h", 0, day + 0.1);
  AddRecording(index, "h", 0, day + 0.2);
  TFileQuery q;
  q.StartTime = day;
  q.EndTime = day + 1;
  ASSERT_EQ(index.Search(q, 0, kAllDisks), 2);
  TFileInfo rows[2];
  EXPECT_FALSE(index.FetchResults(rows, kFileInfoSize));
  EXPECT_EQ(index.SearchResults.size(), 2u);
  EXPECT_TRUE(index.FetchResults(rows, 2 * kFileInfoSize));
  EXPECT_TRUE(index.SearchResults.empty());
  EXPECT_NEAR(rows[1].DT, day + 0.2, kOneMs);
}

TEST_F(FileIndexTest, SearchesGoByTheIndexThatFitsThem) {
  {
    // Closed at the end of the block, so that the index below opens the file anew and has to put
    // the dropped database index back. The first two cases fail if it does not.
    TFileIndex old(IndexPath());
    ASSERT_TRUE(old.DB->ExecSQLEx("DROP INDEX IX_Data_Camera"));  // as files written before lack it
  }
  TFileIndex index(IndexPath());
  const std::string columns = "SELECT FILE,PHYHOST,LOGHost,GNO,SNO,DT,TYPE,GUID,PORT FROM Data ";
  // The plans follow the column order of the camera index: host, channel, time. With a channel
  // given, the time range narrows the lookup too; without one, just the host does, as the channel
  // stands between them.
  struct Case {
    std::string sql;  // as the search builds it
    TSQLParams params;
    std::string plan;
  } cases[] = {
      {columns + " WHERE (DT BETWEEN ? AND ?)  AND LOGHOST=? AND (SNO IN (?)) ORDER BY DT ",
       {0.0, 1.0, std::string("10.0.0.5"), std::int64_t{3}},
       "USING INDEX IX_Data_Camera (LOGHOST=? AND SNO=? AND DT>? AND DT<?)"},
      {columns + " WHERE (DT BETWEEN ? AND ?)  AND LOGHOST=? ORDER BY DT ",
       {0.0, 1.0, std::string("10.0.0.5")}, "USING INDEX IX_Data_Camera (LOGHOST=?)"},
      {columns + " WHERE (DT BETWEEN ? AND ?)  ORDER BY DT ", {0.0, 1.0}, "USING INDEX IX_Data_DT (DT>? AND DT<?)"},
      {"SELECT DT FROM Data ORDER BY DT LIMIT 1", {}, "USING COVERING INDEX IX_Data_DT"},
  };
  for (const auto& c : cases) {
    // SQLite describes the plan without running the query; column 3 of each row holds the readable
    // text, which is joined for the comparison.
    auto rows = index.DB->OpenSQLEx("EXPLAIN QUERY PLAN " + c.sql, c.params);
    ASSERT_TRUE(rows) << c.sql;
    std::string plan;
    for (; !rows->Eof(); rows->Next()) plan += rows->AsString(3) + "\n";
    EXPECT_NE(plan.find(c.plan), std::string::npos) << c.sql << "\n" << plan;
    EXPECT_EQ(plan.find("SCAN Data\n"), std::string::npos) << c.sql << "\n" << plan;  // no table scan
  }
}

TEST_F(FileIndexTest, DamagedIndexIsSetAsideAndRenewed) {
  { std::ofstream(IndexPath()) << std::string(4096, 'Z'); }
  // The text of Z written above is no SQLite header, so opening has to move the file away and
  // start an empty one.
  TFileIndex index(IndexPath());
  EXPECT_TRUE(index.Renewed);
  EXPECT_EQ(index.Count(), 0);
  int asides = 0;
  for (const auto& e : fs::directory_iterator(home_)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("fiData.idx.", 0) == 0) {
      ++asides;
      EXPECT_EQ(fs::file_size(e.path()), 4096u);  // kept as it was
    }
  }
  EXPECT_EQ(asides, 1);
  AddRecording(index, "h", 0, EncodeDate(2016, 4, 1));
  EXPECT_EQ(index.Count(), 1);
  // Renewed belongs to the opening that did the renewal: a second object on the same file finds it
  // sound and sees the row.
  TFileIndex reopened(IndexPath());
  EXPECT_FALSE(reopened.Renewed);
  EXPECT_EQ(reopened.Count(), 1);
}

// Every index alike, whatever stands in its place: set aside, told where it
// went, and renewed.
TEST_F(FileIndexTest, EveryIndexDamagedAnyWayIsSetAsideToldAndRenewed) {
  // Functions instead of ready objects, because the damage has to be in place before a constructor
  // runs.
  const std::function<std::unique_ptr<TFileIndexCore>(const std::string&)> indexes[] = {
      [](const std::string& p) { return std::make_unique<TFileIndex>(p); },
      [](const std::string& p) { return std::make_unique<TImageIndex>(p); },
  };
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* told;
  } damages[] = {
      {"random bytes", [](const std::string& p) { std::ofstream(p) << std::string(4096, 'Z'); }, "not a database"},
      {"a folder", [](const std::string& p) { fs::create_directories(p + "/inside"); }, "a folder stands in its place"},
      // A sound database whose rows would not go in where the program puts them.
      {"a table Data of other columns", [](const std::string& p) { MakeDatabase(p, {
           "CREATE TABLE Data (GUID varchar(32), FILE varchar(100), DT Double)",
           "INSERT INTO Data VALUES('A', 'D:\\FDB\\h\\1011601010000000000.MPG', 42000)"}); },
       "the table Data has other columns"},
      {"a table Writing of other columns", [](const std::string& p) { MakeDatabase(p, {
           "CREATE TABLE Data (GUID, GNO, PHYHOST, LOGHOST, PORT, SNO, TYPE, FILE, DT, DISK, R1)",
           "CREATE TABLE Writing (GUID varchar(32), FILE varchar(100), SIZE INT)"}); },
       "the table Writing has other columns"},
  };
  // Three names, two index classes and four damages make 24 rounds, so the handling may not depend
  // on the file name or the class.
  for (const char* name : {"fiData.idx", "piData.idx", "aiData.idx"})
    for (const auto& open : indexes)
      for (const auto& damage : damages) {
        SCOPED_TRACE(std::string(name) + ", " + damage.what);
        const std::string path = (home_ / name).string();
        damage.make(path);
        // Drops reports left by earlier rounds, so that the list taken after opening holds this
        // round's report alone.
        compat::TakeDamagedFiles();
        const auto index = open(path);
        EXPECT_TRUE(index->Renewed);
        EXPECT_EQ(index->Count(), 0);
        const auto told = compat::TakeDamagedFiles();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].Path, path);
        EXPECT_NE(told[0].Reason.find(damage.told), std::string::npos) << told[0].Reason;
        // Searching backwards from position 0 can match at the start only, so this asks whether
        // the kept name begins with the index path and a dot.
        ASSERT_EQ(told[0].KeptAs.rfind(path + ".", 0), 0u) << told[0].KeptAs;
        EXPECT_TRUE(fs::exists(told[0].KeptAs));
        EXPECT_TRUE(told[0].MadeAnew);
        // what a recording writes first goes into the new one
        if (auto* video = dynamic_cast<TFileIndex*>(index.get())) {
          TFileIndexData row;
          row.DT = EncodeDate(2016, 1, 1);
          row.LOGHOST = "h";
          row.FILE = "D:\\FDB\\h\\1011601010000000000.MPG";
          // Begin fills in the row's GUID, which End needs to find it. Together they use both
          // tables, Data and Writing, the two that the damages gave wrong columns.
          EXPECT_TRUE(video->BeginRecordFile(row));
          EXPECT_TRUE(video->EndRecordFile(row.GUID));
        }
        fs::remove_all(told[0].KeptAs);
        // The index is still open on this path; POSIX lets an open file be unlinked. Without this
        // the next round would not start from its own damage, and remove_all is needed because one
        // kind is a folder.
        fs::remove_all(path);
      }
}

// Damaged indexes set aside pile up no more than the newest three.
TEST_F(FileIndexTest, OnlyTheNewestSetAsideIndexesAreKept) {
  for (int i = 0; i < 5; ++i) {
    std::ofstream(IndexPath() + "." + std::to_string(100 + i)) << "old " << i;
    // The pause gives the files rising write times, so that their order by time and by number
    // agrees.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ofstream(IndexPath() + ".notes") << "not an index set aside";
  { std::ofstream(IndexPath()) << std::string(4096, 'Z'); }
  TFileIndex index(IndexPath());
  ASSERT_TRUE(index.Renewed);
  std::set<std::string> kept;
  for (const auto& e : fs::directory_iterator(home_)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("fiData.idx.", 0) == 0) kept.insert(name);
  }
  // The file set aside just now and the old 104 and 103 are the newest three. The fourth name is
  // .notes, which has no number at its end and so is neither counted nor removed.
  EXPECT_EQ(kept.size(), 4u);
  EXPECT_TRUE(kept.count("fiData.idx.notes"));
  EXPECT_TRUE(kept.count("fiData.idx.104"));
  EXPECT_TRUE(kept.count("fiData.idx.103"));
  EXPECT_FALSE(kept.count("fiData.idx.102"));
  EXPECT_EQ(index.Count(), 0);
}

// At 12:00 the limit lies at 11:00: the 10:30 recording is 90 minutes old and goes, the one of
// 11:30 is 30 minutes old and stays.
TEST_F(FileIndexTest, OldestDayOfTodayTakesOnlyFilesOverAnHourOld) {
  compat::ManualClock clock(EncodeDateTime(2021, 7, 9, 12, 0, 0));
  compat::ScopedClock scoped(clock);
  TFileIndex index(IndexPath());
  const std::string old = AddRecording(index, "h", 0, EncodeDateTime(2021, 7, 9, 10, 30, 0));
  const std::string recent = AddRecording(index, "h", 0, EncodeDateTime(2021, 7, 9, 11, 30, 0));

  TDateTime oldest = 0;
  int found = -1, deleted = -1;
  ASSERT_TRUE(index.DeleteOldestDay(oldest, found, kAllDisks, deleted));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(OnDisk(old));
  EXPECT_TRUE(OnDisk(recent));

  // The deleting step has removed the file; the rows are looked at after this commit, and then the
  // deleted file's row is gone as well.
  ASSERT_TRUE(index.CommitTempIndex(kAllDisks));
  std::vector<TFileIndexData> left;
  ASSERT_EQ(index.ListAll(left, 0), 1);
  EXPECT_EQ(left[0].FILE, recent);
  EXPECT_FALSE(index.CommitTempIndex(kAllDisks));  // the temporary index is empty now
}

// The day runs from midnight to midnight over hosts and channels alike: 00:00 and 23:59 on the 7th
// go together, 00:10 on the 8th stays. Both days lie before the clock's 9 July, so the one-hour
// limit of the current day plays no part.
TEST_F(FileIndexTest, OldestDayIsOneWholeDay) {
  compat::ManualClock clock(EncodeDateTime(2021, 7, 9, 12, 0, 0));
  compat::ScopedClock scoped(clock);
  TFileIndex index(IndexPath());
  const std::string a = AddRecording(index, "h", 0, EncodeDateTime(2021, 7, 7, 0, 0, 0));
  const std::string b = AddRecording(index, "g", 3, EncodeDateTime(2021, 7, 7, 23, 59, 0));
  const std::string c = AddRecording(index, "h", 0, EncodeDateTime(2021, 7, 8, 0, 10, 0));
  TDateTime oldest = 0;
  int found = 0, deleted = 0;
  ASSERT_TRUE(index.DeleteOldestDay(oldest, found, kAllDisks, deleted));
  EXPECT_NEAR(oldest, EncodeDate(2021, 7, 7), kOneMs);
  EXPECT_EQ(found, 2);
  EXPECT_FALSE(OnDisk(a));
  EXPECT_FALSE(OnDisk(b));
  EXPECT_TRUE(OnDisk(c));
  index.CommitTempIndex(kAllDisks);
  EXPECT_EQ(index.Count(), 1);
}

TEST_F(FileIndexTest, EmptyIndexHasNoOldestDay) {
  TFileIndex index(IndexPath());
  // The starting values differ from what an empty index could plausibly report, which shows that
  // oldest is set to 0 and found is not written.
  TDateTime oldest = 1;
  int found = 7, deleted = 7;
  EXPECT_FALSE(index.DeleteOldestDay(oldest, found, kAllDisks, deleted));
  EXPECT_EQ(oldest, 0);
  EXPECT_EQ(found, 7);  // untouched
}

TEST_F(FileIndexTest, FailedDeleteMovesToErrorIndexAndIsRetriedAtStart) {
  compat::ManualClock clock(EncodeDateTime(2021, 7, 9, 12, 0, 0));
  compat::ScopedClock scoped(clock);
  std::string stuck;
  {
    TFileIndex index(IndexPath());
    stuck = AddRecording(index, "h", 0, EncodeDateTime(2021, 7, 8, 9, 0, 0));
    // Of another camera, in a folder of its own: where only a folder can be
    // pinned (not as root), the pinned folder holds the stuck file alone.
    const std::string other = AddRecording(index, "h2", 0, EncodeDateTime(2021, 7, 8, 10, 0, 0));
    // Skipping returns from the test body here; TearDown still runs and cleans up.
    if (!PinFile(stuck)) GTEST_SKIP() << "this machine cannot make a file undeletable";

    TDateTime oldest = 0;
    int found = 0, deleted = 0;
    ASSERT_TRUE(index.DeleteOldestDay(oldest, found, kAllDisks, deleted));
    // Found counts the recordings of the day, including the one whose file could not be deleted.
    EXPECT_EQ(found, 2);
    EXPECT_TRUE(OnDisk(stuck));
    EXPECT_FALSE(OnDisk(other));
    EXPECT_TRUE(index.InErrorList(stuck));
    {
      // The error index is a database file of its own, opened here in a short scope so that it is
      // closed again before the retry.
      TFileIndexCore errors(index.ErrorIndexFile);
      EXPECT_TRUE(errors.CountWhere("FILE", stuck));
      EXPECT_EQ(errors.Count(), 1);
    }
    // a second failing retry keeps it listed once
    index.RetryFailedDeletes(false);
    EXPECT_TRUE(index.InErrorList(stuck));
    EXPECT_EQ(TFileIndexCore(index.ErrorIndexFile).Count(), 1);
  }
  // With the pin gone, the retry after the restart can succeed: it deletes the file and takes it
  // off both the error index and the list.
  Unpin();
  TFileIndex restarted(IndexPath());
  restarted.RetryFailedDeletes(true);
  EXPECT_FALSE(OnDisk(stuck));
  EXPECT_EQ(TFileIndexCore(restarted.ErrorIndexFile).Count(), 0);
  EXPECT_FALSE(restarted.InErrorList(stuck));
}

TEST_F(FileIndexTest, DeletesNothingOutsideTheRecordingFolders) {
  compat::ManualClock clock(EncodeDateTime(2021, 7, 9, 12, 0, 0));
  compat::ScopedClock scoped(clock);
  const fs::path victim = home_ / "Users.xml";
  std::ofstream(victim) << "keep";
  fs::create_directories(home_ / "disks" / "D" / "other");
  const fs::path sibling = home_ / "disks" / "D" / "other" / "keep.MPG";
  std::ofstream(sibling) << "keep";

  TFileIndex index(IndexPath());
  // The first climbs with three parent steps from FDB to the home folder and reaches Users.xml.
  // The second and third both lead to other\keep.MPG, once through parent steps and once directly;
  // the last is a local path without a drive letter.
  const char* rows[] = {"D:\\FDB\\..\\..\\..\\Users.xml", "D:\\FDB\\h\\..\\..\\other\\keep.MPG",
                        "D:\\other\\keep.MPG", victim.c_str()};
  double t = EncodeDateTime(2021, 7, 8, 1, 0, 0);
  for (const char* file : rows) {
    auto row = index.NewFileData();
    // Steps of 0.01 day, 14.4 minutes, from 1:00 keep the four rows on one day, so a single call
    // meets them all.
    row->DT = (t += 0.01);
    row->FILE = file;
    ASSERT_TRUE(row->Save());
  }
  TDateTime oldest = 0;
  int found = 0, deleted = 0;
  index.DeleteOldestDay(oldest, found, kAllDisks, deleted);
  EXPECT_EQ(found, 4);
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fs::exists(sibling));
  // A refused path is not a failed delete: it is not listed, so no later retry will try it.
  EXPECT_FALSE(index.InErrorList(rows[0]));

  // Shows that the same check accepts ordinary names in both store folders, FDB and PDB.
  EXPECT_TRUE(IsStoreFilePath("D:\\FDB\\192.168.1.20\\1011603051407090000.MPG"));
  EXPECT_TRUE(IsStoreFilePath("D:\\PDB\\h\\2011603051407090000.JPG"));
}

// The start-up check after a crash, one recording for each moment a crash
// can hit the engine's steps (row, file, rename, end), and the files and
// rows that were there before.
TEST_F(FileIndexTest, StartUpCheckPutsDiskAndIndexInAgreement) {
  TFileIndex index(IndexPath());
  // Cut to whole seconds because file names hold no fractions; otherwise the start read back from
  // a name would differ from the row's.
  const TDateTime start = std::floor((Now() - 10.0 / 1440) * 86400) / 86400;  // ten minutes ago
  const std::int64_t startUnix = DateTimeToUnix(start);
  // The sequence stands for the length in seconds once a recording has ended; an open one here
  // carries 1800 from its beginning.
  auto name = [&](int channel, int seq) {
    TFileNameData n;
    n.Disk = 'D';
    n.Host = "10.0.0.5";
    n.Channel = static_cast<BYTE>(channel);
    n.Type = 1;
    n.StartTime = start;
    n.Seq = seq;
    n.Ext = "MPG";
    return MakeRecordFileName("FDB", n);
  };
  // A file of size bytes whose last write came seconds after its start.
  auto file = [&](const std::string& stored, std::size_t size, int seconds) {
    const std::string disk = compat::LocalPath(stored);
    fs::create_directories(fs::path(disk).parent_path());
    std::ofstream(disk, std::ios::binary) << std::string(size, 'v');
    // The two entries are access and write time. The write time is set by hand, since the check
    // takes it as the end of a recording that was cut off.
    const timespec times[2] = {{startUnix + seconds, 0}, {startUnix + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, disk.c_str(), times, 0), 0);
  };
  auto begin = [&](const std::string& stored) {
    TFileIndexData row;
    row.DT = start;
    row.LOGHOST = "10.0.0.5";
    row.TYPE = 1;
    row.FILE = stored;
    EXPECT_TRUE(index.BeginRecordFile(row));
    return row.GUID;
  };
  // Above the 10240 bytes passed to the check as the least size worth keeping; the 100-byte file
  // is below it.
  constexpr std::size_t kBig = 20000;

  // 0: open when the program died: ends at its last write, 75 s
  begin(name(0, 1800));
  file(name(0, 1800), kBig, 75);
  // 1: open and too small to keep
  begin(name(1, 1800));
  file(name(1, 1800), 100, 3);
  // 2: its row renamed, the file not yet
  const std::string renaming = begin(name(2, 1800));
  ASSERT_TRUE(index.SetFileName(renaming, name(2, 42)));
  file(name(2, 1800), kBig, 42);
  // 3: renamed on disk, its row still under the start name (no Writing line)
  AddRecording(index, "10.0.0.5", 3, start);
  // AddRecording made a file with sequence 0. It is removed and put back under 61, which leaves
  // the row pointing at a name no longer on disk.
  fs::remove(compat::LocalPath(name(3, 0)));
  file(name(3, 61), kBig, 61);
  // 4: the row came, the file never did
  begin(name(4, 1800));
  // 8: ended and renamed, all but its Writing line: the name stays
  const std::string ending = begin(name(7, 1800));
  ASSERT_TRUE(index.SetFileName(ending, name(7, 15)));
  // The name says 15 seconds and the write time 20, so a check that worked the length out again
  // would be caught changing a finished name.
  file(name(7, 15), kBig, 20);
  // 5: a file without its row
  file(name(5, 30), kBig, 30);
  // 6: a finished recording, as it should be
  const std::string kept = AddRecording(index, "10.0.0.5", 6, start);
  // 7: a row of a disk that is not there
  {
    auto row = index.NewFileData();
    row->DT = start;
    row->LOGHOST = "10.0.0.5";
    row->FILE = "Q:\\FDB\\10.0.0.5\\1081612010000000600.MPG";
    ASSERT_TRUE(row->Save());
  }
  // a Writing line whose row never came
  ASSERT_TRUE(index.DB->ExecSQLEx("INSERT INTO [Writing] VALUES('0123456789ABCDEF0123456789ABCDEF','x')"));

  // The added row is channel 5's file without a row. The removed ones are channel 1, too small to
  // keep, and channel 4, whose file never came. The row on drive Q is left alone: a missing disk
  // does not prove its recordings gone.
  const TReconcileResult r = index.ReconcileRecent(10240);
  EXPECT_EQ(r.Ended, 2);
  EXPECT_EQ(r.Renamed, 1);
  EXPECT_EQ(r.Added, 1);
  EXPECT_EQ(r.Removed, 2);

  std::vector<TFileIndexData> rows;
  index.ListAll(rows, 0);
  std::set<std::string> files;
  for (const auto& row : rows) files.insert(row.FILE);
  const std::set<std::string> expected = {name(0, 75), name(2, 42), name(3, 61), name(5, 30), name(7, 15), kept,
                                          "Q:\\FDB\\10.0.0.5\\1081612010000000600.MPG"};
  EXPECT_EQ(files, expected);
  for (const auto& f : expected)
    if (f[0] == 'D') {
      EXPECT_TRUE(OnDisk(f)) << f;
    }
  for (const auto& gone : {name(0, 1800), name(1, 1800), name(2, 1800), name(4, 1800)})
    EXPECT_FALSE(OnDisk(gone)) << gone;
  // The default of -1 keeps a failed query from passing as an empty table.
  EXPECT_EQ(index.DB->QueryInteger("SELECT COUNT(*) FROM [Writing]", -1), 0);
  const auto added = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.FILE == name(5, 30); });
  ASSERT_NE(added, rows.end());
  // Nothing but the path told the check these values: the host comes from the folder, the channel
  // from the number 06, the time from the digits.
  EXPECT_EQ(added->LOGHOST, "10.0.0.5");
  EXPECT_EQ(added->SNO, 5);
  EXPECT_NEAR(added->DT, start, 1.0 / 86400);

  // a second check finds nothing to do
  const TReconcileResult again = index.ReconcileRecent(10240);
  EXPECT_EQ(again.Ended + again.Renamed + again.Added + again.Removed, 0);
}

// A stop asked for while the start-up check runs ends it where it is: the
// rows it did not look at stay, with the Writing lines, for the check of the
// next start, which finishes the work.
TEST_F(FileIndexTest, TheStartUpCheckEndsAtAStopAndTheNextStartDoesTheRest) {
  TFileIndex index(IndexPath());
  const TDateTime start = std::floor((Now() - 10.0 / 1440) * 86400) / 86400;
  constexpr int kGone = 60;
  // One second between starts gives each recording its own name. Each file is deleted as soon as
  // it is made, so the sixty rows are all due for removal.
  for (int i = 0; i < kGone; ++i)
    fs::remove(compat::LocalPath(AddRecording(index, "10.0.0.5", i % 16, start + i / 86400.0)));
  ASSERT_TRUE(index.DB->ExecSQLEx("INSERT INTO [Writing] VALUES('0123456789ABCDEF0123456789ABCDEF','x')"));

  int asked = 0;
  // The function says stop from the 31st time it is asked. How many rows are handled between two
  // questions is left open, so the checks below ask for some but not all removed.
  const TReconcileResult stopped = index.ReconcileRecent(10240, [&] { return ++asked > kGone / 2; });
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_GT(stopped.Removed, 0);
  EXPECT_LT(stopped.Removed, kGone);
  EXPECT_EQ(index.Count(), kGone - stopped.Removed);
  EXPECT_EQ(index.DB->QueryInteger("SELECT COUNT(*) FROM [Writing]", -1), 1) << "the line waits for the next check";

  const TReconcileResult next = index.ReconcileRecent(10240);
  EXPECT_FALSE(next.Stopped);
  // The two runs together must remove each row exactly once.
  EXPECT_EQ(next.Removed, kGone - stopped.Removed);
  EXPECT_EQ(index.Count(), 0);
  EXPECT_EQ(index.DB->QueryInteger("SELECT COUNT(*) FROM [Writing]", -1), 0);
}

// The recording engine asked to end before its start-up check is through
// ends the check: the rows it did not look at wait for the next start.
TEST_F(FileIndexTest, TheEngineAskedToEndLeavesItsStartUpCheckForTheNextStart) {
  constexpr int kGone = 20;
  {
    TFileIndex index(IndexPath());
    const TDateTime start = std::floor((Now() - 10.0 / 1440) * 86400) / 86400;
    for (int i = 0; i < kGone; ++i)
      fs::remove(compat::LocalPath(AddRecording(index, "10.0.0.5", 0, start + i / 86400.0)));
  }
  TRecordCore core(nullptr, nullptr);
  {
    TRecordThread engine(&core);
    // Ending is asked for before the thread starts, so the request is there when the check begins
    // and the result does not depend on timing.
    engine.Terminate();
    engine.Start();
    engine.WaitFor();
  }
  TFileIndex index(IndexPath());
  EXPECT_EQ(index.Count(), kGone);
  // Proves the rows were due for removal, so that the full count above is owed to the early end
  // and not to a check that would have kept them anyway.
  EXPECT_EQ(index.ReconcileRecent(10240).Removed, kGone);
}

// A new file's name is free: a file of the same camera, kind and start
// second (a clock that stepped back) keeps its name and bytes.
TEST_F(FileIndexTest, FreeFileNameSkipsAStartSecondInUse) {
  TFileIndex index(IndexPath());
  TFileNameData n;
  n.Disk = 'D';
  n.Host = "h";
  n.Type = 2;
  n.StartTime = EncodeDateTime(2026, 3, 1, 10, 0, 0);
  n.Seq = 1800;
  n.Ext = "MPG";
  const std::string first = MakeRecordFileName("FDB", n);
  n.Seq = 17;  // an ended file of that second
  const std::string ended = MakeRecordFileName("FDB", n);
  fs::create_directories(fs::path(compat::LocalPath(ended)).parent_path());
  // The file that exists has sequence 17, while the name asked for has 1800. The start second
  // counts as taken whatever the sequence says.
  std::ofstream(compat::LocalPath(ended)) << "kept";
  n.Seq = 1800;
  const std::string free = index.MakeFreeFileName(n);
  EXPECT_NE(RecordFileKey(free), RecordFileKey(first));
  // The start has moved on by one second, from 100000 to 100001; type, channel and sequence are as
  // asked for.
  EXPECT_EQ(free, "D:\\FDB\\h\\2012603011000011800.MPG");
}

}  // namespace
