// Record file naming: the names written by recordings must parse back to the
// same parts, since playback and index rebuilds read times from names.
#include "core/FileIndexCore.h"

#include <gtest/gtest.h>

#include "compat/datetime.h"

namespace {

constexpr double kOneMs = 1.0 / 86400000.0;

TEST(RecordFileName, RoundTripsThroughParse) {
  struct Case {
    const char* path;
    char disk;
    const char* host;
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
    const std::string folder = std::string(c.path).substr(3, 3);
    EXPECT_EQ(MakeRecordFileName(folder, d), c.path);
  }
}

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
  EXPECT_NEAR(DecodeFileTime("160229235959"), EncodeDateTime(2016, 2, 29, 23, 59, 59), kOneMs);
}

TEST(DecodeFileTime, MissingDateDigitsTakeToday) {
  compat::ManualClock clock(EncodeDateTime(2021, 7, 9, 8, 0, 0));
  compat::ScopedClock scoped(clock);
  // year, month and day unreadable: today's; time unreadable: midnight
  EXPECT_NEAR(DecodeFileTime("xxxxxxxxxxxx"), EncodeDate(2021, 7, 9), kOneMs);
  EXPECT_NEAR(DecodeFileTime("21xxxx101010"), EncodeDateTime(2021, 7, 9, 10, 10, 10), kOneMs);
}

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
    EXPECT_EQ(path, std::string("E:\\FDB\\") + c.folder + "\\1011603051407090000.MPG");
  }
}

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

TEST(RecordFileName, LastCharPos) {
  EXPECT_EQ(LastCharPos("a.b.c", '.'), 4);
  EXPECT_EQ(LastCharPos("abc", '.'), -1);
  EXPECT_EQ(LastCharPos(".", '.'), 1);
}

}  // namespace
