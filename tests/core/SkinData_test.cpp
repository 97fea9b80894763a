/*
 * Tests the skin's colours and pictures and the naming of snapshot files. Colours come from
 * skin.ini with a default for each value, pictures keep their old content when loading fails, and
 * snapshot names are built from the drive a disk manager picks. The snapshot tests work on shared
 * globals (the manager pointer, the index and AppPath), which the fixture sets before and clears
 * after each test.
 */
#include "core/SkinData.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <filesystem>

#include "compat/drives.h"
#include "compat/paths.h"
#include "tests/core/FakeDiskManager.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(SkinColours, FolderWithoutSkinIniKeepsTheDefaults) {
  ScratchFolder home;
  TUIData data;
  data.LoadSkin(home.Path);
  EXPECT_EQ(data.PlayDateColor, 0xF0CAA6u);
  EXPECT_EQ(data.DeviceTreeColor, 0xF0CAA6u);
  EXPECT_EQ(data.PlayTimeBarTitle, 0xF0CA74u);
  EXPECT_EQ(data.PlayTimeBarColor, 0xF0CAA6u);
  EXPECT_EQ(data.MainColor, 0xF0CAA6u);
  EXPECT_EQ(data.MessageBoxColor, 0xF0CAA6u);
  EXPECT_EQ(data.PreviewBarColor, 0x998273u);
}

TEST(SkinColours, SkinIniValuesAreLowByteRed) {
  ScratchFolder home;
  // Covers three spellings: plain decimal, hexadecimal after "$", and text that is no number.
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "skin.ini",
                                      "[COLOR]\r\nMainColor=255\r\nPreviewBarColor=$FF0000\r\nPlayDateColor=x\r\n"));
  TUIData data;
  data.LoadSkin(home.Path);
  EXPECT_EQ(data.MainColor, 255u);
  EXPECT_EQ(QColor(SkinColorToRgb(data.MainColor)), QColor(Qt::red));
  // Red is the low byte, so 0xFF0000 is blue, the reverse of Qt's order. SkinColorToRgb does the
  // swap.
  EXPECT_EQ(QColor(SkinColorToRgb(data.PreviewBarColor)), QColor(Qt::blue));
  EXPECT_EQ(data.PlayDateColor, 0xF0CAA6u);  // unreadable: the default
}

TEST(SkinColours, SkinFolderFollowsTheSetting) {
  EXPECT_EQ(SkinFolder("/opt/v/", 1), "/opt/v/skin/black/");
  EXPECT_EQ(SkinFolder("/opt/v/", 0), "/opt/v/skin/blue/");
  // Only 1 selects black; an unknown value such as 2 falls back to blue.
  EXPECT_EQ(SkinFolder("/opt/v/", 2), "/opt/v/skin/blue/");
}

TEST(SkinPictures, LoadersKeepThePictureOnFailureAndKeyOutFuchsia) {
  // Qt needs the application object before a QPixmap can be made.
  testsupport::WidgetApp();
  ScratchFolder home;
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  QImage picture = red;
  LoadPictureFile(picture, home.Path + "missing.png");
  EXPECT_EQ(picture, red);
  // It starts with the bitmap mark but has no valid header, so decoding fails although the file
  // exists.
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "broken.bmp", "BM not a bitmap"));
  LoadPictureFile(picture, home.Path + "broken.bmp");
  EXPECT_EQ(picture, red);
  QPixmap pixmap = QPixmap::fromImage(red);
  LoadTransparentGraphic(pixmap, home.Path + "missing.bmp");
  EXPECT_EQ(pixmap.toImage().pixelColor(0, 0), QColor(Qt::red));

  QImage keyed(2, 1, QImage::Format_RGB32);
  keyed.setPixel(0, 0, qRgb(255, 0, 255));
  // One step away from fuchsia in blue. It must stay opaque, so the key colour is matched exactly
  // and not by nearness.
  keyed.setPixel(1, 0, qRgb(255, 0, 254));
  ASSERT_TRUE(keyed.save(QString::fromStdString(home.Path + "Normalbtn.bmp")));
  QImage graphic;
  // A stored name in another letter case still finds the file.
  LoadTransparentGraphic(graphic, "NORMALBTN.BMP");
  ASSERT_EQ(graphic.size(), QSize(2, 1));
  EXPECT_EQ(qAlpha(graphic.pixel(0, 0)), 0);
  EXPECT_EQ(graphic.pixel(1, 0), qRgb(255, 0, 254));
}

class Snapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.Dir + "/disks/E");
    ASSERT_TRUE(compat::AtomicWriteFile(home_.Path + "drives.ini", "[Drives]\nE=disks/E\n"));
    // ScratchFolder loaded the drive map before drives.ini existed, so it must be read again for
    // E: to lead into the scratch folder.
    compat::ReloadDriveMap();
    AppPath = home_.Path;
  }
  void TearDown() override {
    // The global points to disks_, which dies with the fixture, so it must be cleared before the
    // next test.
    SetSnapshotDiskManager(nullptr);
    SnapshotIndex.reset();
    AppPath.clear();
  }
  ScratchFolder home_;
  FakeDiskManager disks_;
};

TEST_F(Snapshots, NameOnDriveFiveIsOnEWithItsFolderMade) {
  disks_.Disk = 5;
  SetSnapshotDiskManager(&disks_);
  const std::string path = MakeSnapshotFileName("192.168.1.64", 2, 2);
  // Drives count from A = 1, so 5 is E. The compared start is 3 + 4 + 12 + 1 + 3 = 23 characters:
  // drive, PDB folder, host, backslash and the first three of the file name.
  ASSERT_EQ(path.substr(0, 23), "E:\\PDB\\192.168.1.64\\203");
  ASSERT_EQ(path.size(), 23u + 12 + 4 + 4);
  EXPECT_EQ(path.substr(path.size() - 8), "0000.JPG");
  // Making the name also creates the host's folder, so the caller can write the file at once.
  EXPECT_TRUE(fs::is_directory(home_.Dir + "/disks/E/PDB/192.168.1.64"));
  EXPECT_TRUE(SnapshotIndex != nullptr);
}

TEST_F(Snapshots, NoDiskMeansNoName) {
  EXPECT_EQ(MakeSnapshotFileName("h", 0, 2), "");  // no disk manager
  SetSnapshotDiskManager(&disks_);
  // Valid drives run from 1 to 26; 27 is the first number past Z.
  for (BYTE drive : {0, 200, 27}) {
    disks_.Disk = drive;
    EXPECT_EQ(MakeSnapshotFileName("h", 0, 2), "") << drive;
  }
  // A refused name must leave no folder behind.
  EXPECT_FALSE(fs::exists(home_.Dir + "/disks/E/PDB"));
}

TEST_F(Snapshots, HostTextNeverLeavesTheSnapshotFolder) {
  disks_.Disk = 5;
  SetSnapshotDiskManager(&disks_);
  const std::string path = MakeSnapshotFileName("../../etc", 0, 2);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.find(".."), std::string::npos) << path;
  EXPECT_EQ(path.rfind("E:\\PDB\\", 0), 0u);
  // The three separators follow the drive, PDB and the host folder. A fourth would mean that the
  // host text had opened a level of its own.
  EXPECT_EQ(std::count(path.begin(), path.end(), '\\'), 3) << path;
}

}  // namespace
