/*
 * Checks how an index rebuild turns the recordings and pictures on a drive into index rows. The
 * fixture lays out a small drive D: in a scratch folder, a rebuild walks it and writes an index
 * file, and Rows opens that file anew to look up its rows by full path. Two ways of rebuilding are
 * compared on the same files: the engine rules translate numeric host folders and remove marked
 * ones, while TIndexMgr leaves both alone.
 */
#include "core/IndexMgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/FileIndexCore.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Drive D: with recordings of two hosts (one stored under its address as a
// number), pictures, a stranger among the recordings, a folder of other
// files and a folder that holds only its folder mark.
class IndexRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = fs::path(home_.Dir) / "disks" / "D";
    Touch("FDB/127.0.0.2/1011603051407090000.MPG");
    Touch("FDB/127.0.0.2/2021603051500001800.AVI");
    Touch("FDB/127.0.0.2/Desktop.ini");
    Touch("FDB/127.0.0.2/notes.MPG");
    // 1677830336 is 0x6401A8C0; its bytes from the lowest up are 192, 168, 1 and 100.
    Touch("FDB/1677830336/3031603060000001800.MPG");
    Touch("FDB/other/readme.txt");
    Touch("FDB/marked/Desktop.ini");
    Touch("PDB/127.0.0.2/1011603051407090001.JPG");
  }
  void Touch(const std::string& relative) {
    fs::create_directories((drive_ / relative).parent_path());
    std::ofstream(drive_ / relative) << "x";
  }
  std::map<std::string, TFileIndexData> Rows(const std::string& indexFile) {
    TFileIndexCore index(indexFile);
    std::vector<TFileIndexData> list;
    index.ListAll(list, 0);
    std::map<std::string, TFileIndexData> byFile;
    for (const auto& row : list) byFile[row.FILE] = row;
    return byFile;
  }

  ScratchFolder home_;
  fs::path drive_;
};

TEST_F(IndexRebuild, EngineRebuildIndexesRecordFilesAndDropsOnlyMarkedFolders) {
  TIndexScan scan;
  scan.IndexFile = home_.Path + "fiData.idx";
  scan.Folder = "FDB";
  scan.Exts = {"MPG", "AVI"};
  scan.EngineRules = true;
  std::vector<std::pair<int, int>> progress;
  EXPECT_EQ(RunIndexRebuild(scan, [&](int done, int total) { progress.emplace_back(done, total); }), 3);

  auto rows = Rows(scan.IndexFile);
  ASSERT_EQ(rows.size(), 3u);
  const TFileIndexData& first = rows.at("D:\\FDB\\127.0.0.2\\1011603051407090000.MPG");
  EXPECT_EQ(first.LOGHOST, "127.0.0.2");
  EXPECT_EQ(first.TYPE, 1);
  EXPECT_EQ(first.SNO, 0);
  EXPECT_EQ(first.GNO, 0);
  // The name splits into type 1, channel 01, the time 160305140709 and four more digits. The
  // channel counts from 1 in the name and from 0 in SNO.
  EXPECT_DOUBLE_EQ(first.DT, EncodeDateTime(2016, 3, 5, 14, 7, 9));
  const TFileIndexData& avi = rows.at("D:\\FDB\\127.0.0.2\\2021603051500001800.AVI");
  EXPECT_EQ(avi.TYPE, 2);
  EXPECT_EQ(avi.SNO, 1);
  EXPECT_EQ(rows.at("D:\\FDB\\1677830336\\3031603060000001800.MPG").LOGHOST, "192.168.1.100");

  EXPECT_TRUE(fs::exists(drive_ / "FDB/127.0.0.2/notes.MPG"));
  EXPECT_TRUE(fs::exists(drive_ / "FDB/other/readme.txt"));
  EXPECT_FALSE(fs::exists(drive_ / "FDB/marked"));
  ASSERT_FALSE(progress.empty());
  // Progress counts files by extension, so notes.MPG is among the 4 although only 3 rows are
  // written.
  EXPECT_EQ(progress.back(), std::make_pair(4, 4));  // MPG and AVI files of all hosts
}

TEST_F(IndexRebuild, SettingsFormRebuildKeepsFoldersAndFolderNames) {
  TIndexMgr mgr;
  EXPECT_EQ(mgr.IndexFile, home_.Path + "fiData.idx");
  EXPECT_EQ(mgr.RebuildIndex(), 3);
  auto rows = Rows(mgr.IndexFile);
  EXPECT_EQ(rows.at("D:\\FDB\\1677830336\\3031603060000001800.MPG").LOGHOST, "1677830336");
  EXPECT_TRUE(fs::exists(drive_ / "FDB/marked/Desktop.ini"));

  TIndexMgr pictures;
  pictures.IndexFile = home_.Path + "piData.idx";
  pictures.Pictures = true;
  EXPECT_EQ(pictures.RebuildIndex(), 1);
  EXPECT_EQ(Rows(pictures.IndexFile).count("D:\\PDB\\127.0.0.2\\1011603051407090001.JPG"), 1u);

  TIndexMgr typed;
  typed.IndexFile = home_.Path + "typed.idx";
  // Only the recording whose name begins with 2 passes, so one row is left of three.
  typed.TypeFilter = 2;
  EXPECT_EQ(typed.RebuildIndex(), 1);
}

TEST(IndexRebuildNames, OnlyNamesOfTheNamingRuleCount) {
  // The wrong names each break one thing: no digits, 18 digits instead of 19, an empty extension,
  // a letter among the digits, and a missing dot.
  const std::pair<const char*, bool> names[] = {
      {"E:\\FDB\\h\\1011603051407090000.MPG", true}, {"1011603051407090000.AVI", true},
      {"notes.MPG", false},                          {"101160305140709000.MPG", false},
      {"1011603051407090000.", false},               {"10116030514070900x0.MPG", false},
      {"E:\\FDB\\h\\1011603051407090000MPG", false},
  };
  for (const auto& [name, ok] : names) EXPECT_EQ(IsRecordFileName(name), ok) << name;
}

}  // namespace
