/*
 * Checks a log that keeps one text file per day by comparing the exact bytes it leaves in a
 * scratch folder. A manual clock decides both the day in the file name and the time in front of an
 * entry, so midnight and the removal of old files are reached without waiting. The last test sets
 * two writers on the same day file.
 */
#include "core/TextLogFile.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "compat/datetime.h"
#include "compat/paths.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Expected at the start of every new day file, in raw bytes because the files are not UTF-8.
const std::string kOpening =
    "\r\n========================================\r\n\xce\xc4\xb1\xbe\xc8\xd5\xd6\xbe\r\n"
    "========================================\r\n\r\n";

class TextLogFileTest : public ::testing::Test {
 protected:
  std::string Read(const std::string& name) {
    std::string bytes;
    compat::ReadFile(dir.Path + "rslog/" + name, bytes);
    return bytes;
  }
  void Touch(const std::string& name) { ASSERT_TRUE(compat::AtomicWriteFile(dir.Path + "rslog/" + name, "x")); }

  ScratchFolder dir;
  // Two seconds before midnight. It must be declared before scoped, which is built from it and is
  // therefore destroyed first.
  compat::ManualClock clock{EncodeDateTime(2024, 3, 1, 23, 59, 58)};
  compat::ScopedClock scoped{clock};
};

TEST_F(TextLogFileTest, FirstEntryOfADayOpensTheFileAndDaysRotate) {
  TTextLogFile log(dir.Path + "rslog");
  EXPECT_EQ(log.Folder(), dir.Path + "rslog/");
  log.Write("录像开始", true);
  clock.Advance(1000);
  log.Write("plain line", false);
  // Text passed in as UTF-8 lands in another encoding, and only the entry written with true gets a
  // time.
  EXPECT_EQ(Read("2024-03-01.txt"), kOpening + "23:59:58  \xc2\xbc\xcf\xf1\xbf\xaa\xca\xbc\r\n" + "plain line\r\n");
  clock.Advance(1000);  // midnight
  log.Write("next day", true);
  EXPECT_EQ(Read("2024-03-02.txt"), kOpening + "00:00:00  next day\r\n");
}

TEST_F(TextLogFileTest, OldDayFilesGoWhenALogIsMade) {
  clock.Set(EncodeDateTime(2024, 3, 31, 12, 0, 0));
  // This also creates rslog itself, which Touch writes into.
  ASSERT_TRUE(compat::ForceDirectories(dir.Path + "rslog/2000-01-01.txt"));  // a folder, never deleted
  for (const char* name : {"2024-02-29.txt", "2024-03-01.txt", "2024-03-30.txt", "1999-notes.txt", "notes.txt",
                           "2024-01-01.log", "2024-01-01.TXT"})
    Touch(name);
  TTextLogFile log(dir.Path + "rslog");
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path + "rslog")) left.insert(e.path().filename());
  // On 31 March the file of 1 March is 30 days old and stays, while that of 29 February is 31 days
  // old and goes. 1999-notes.txt goes too although it holds no full date, and .TXT counts like
  // .txt.
  EXPECT_EQ(left, (std::set<std::string>{"2000-01-01.txt", "2024-03-01.txt", "2024-03-30.txt", "notes.txt",
                                         "2024-01-01.log"}));
}

TEST_F(TextLogFileTest, MissingParentMeansEntriesAreDropped) {
  TTextLogFile log(dir.Path + "no/such/rslog");
  log.Write("lost", true);
  EXPECT_FALSE(compat::DirectoryExists(dir.Path + "no"));
}

TEST_F(TextLogFileTest, TwoWritersOfOneDayNeitherLoseNorSplitLines) {
  constexpr int kLines = 400;
  const std::string pad(100, '.');
  auto writer = [&](char who) {
    TTextLogFile log(dir.Path + "rslog");
    for (int i = 0; i < kLines; ++i) log.Write(std::string(1, who) + std::to_string(i) + pad, false);
  };
  ASSERT_TRUE(compat::ForceDirectories(dir.Path + "rslog"));
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
  const std::string bytes = Read("2024-03-01.txt");
  ASSERT_EQ(bytes.compare(0, kOpening.size(), kOpening), 0) << "the opening block comes first, once";
  std::istringstream body(bytes.substr(kOpening.size()));
  std::set<std::string> seen;
  std::string line;
  int count = 0;
  while (std::getline(body, line)) {
    ++count;
    // getline cuts at the line feed, so the carriage return must still end each line.
    ASSERT_TRUE(line.size() > pad.size() + 1 && line.back() == '\r') << line;
    line.pop_back();
    ASSERT_EQ(line.substr(line.size() - pad.size()), pad) << line;
    seen.insert(line.substr(0, line.size() - pad.size()));
  }
  EXPECT_EQ(count, 2 * kLines);
  // 800 lines with 800 different beginnings mean that none was lost or written twice.
  EXPECT_EQ(seen.size(), 2u * kLines);
}

}  // namespace
