/*
 * Checks helper functions against tables of fixed inputs and answers, and checks the folder,
 * picture and sound helpers on a real directory tree. The UtilitiesFolders fixture rebuilds that
 * tree before each of its tests and maps the drive letters D: and E: into it, so tests call with
 * Windows paths and then verify the result through host paths. The wave test uses the same fixture
 * because its sound file is named relative to the scratch folder. Two things are shared by the
 * whole process and need care: the drive map, reloaded in SetUp, and the installed wave player,
 * which the test takes out again.
 */
#include "core/Utilities.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <regex>
#include <set>

#include "compat/drives.h"
#include "compat/paths.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

TEST(Utilities, FormatDurationTable) {
  struct Case { std::uint32_t seconds; std::uint8_t style; const char* text; };
  // Styles 0 and 1 put whole days in front: 90061 is 86400 + 3661, hence 1Day and 01:01:01, and
  // 359999 is 4 days plus 14399 seconds. Style 2 leaves out units that are zero but keeps the
  // seconds, so 86400 gives a day and 0 seconds with no hours between. Style 3 gives an empty
  // text.
  for (Case c : {Case{0, 0, "00:00:00"}, Case{59, 0, "00:00:59"}, Case{3661, 0, "01:01:01"},
                 Case{90061, 0, "1Day  01:01:01"}, Case{86400, 1, "1Day  00:00:00"}, Case{3600, 1, "01:00:00"},
                 Case{359999, 1, "4Day  03:59:59"}, Case{0, 2, "0秒"}, Case{3661, 2, "1小时1分钟1秒"},
                 Case{60, 2, "1分钟0秒"}, Case{90061, 2, "1 天1小时1分钟1秒"}, Case{86400, 2, "1 天0秒"},
                 Case{3661, 3, ""}})
    EXPECT_EQ(FormatDuration(c.seconds, c.style), c.text) << c.seconds << " style " << int(c.style);
}

TEST(Utilities, FormatSizeMBTable) {
  struct Case { std::uint32_t mb; const char* text; };
  // The change to GB comes above 1024, not at it. 1025 / 1024 is 1.00098 and prints as 1.00; the
  // largest 32-bit value divides to just under 4194304 and rounds up to it.
  for (Case c : {Case{0, "0 MB"}, Case{1024, "1024 MB"}, Case{1025, "1.00 GB"}, Case{1536, "1.50 GB"},
                 Case{4294967295u, "4194304.00 GB"}})
    EXPECT_EQ(FormatSizeMB(c.mb), c.text) << c.mb;
}

// A shown text is cut after kShownTextChars characters, never inside one,
// and a text of that length or less is shown whole.
TEST(Utilities, ShownTextCutsLongTextsOnACharacterBoundary) {
  // The rows are built from the constant, so they stay valid when the limit is changed.
  const std::size_t n = kShownTextChars;
  auto times = [](const std::string& unit, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += unit;
    return s;
  };
  const std::string undecoded = "\xB4";  // a GBK lead byte a load kept as it stood
  // The limit counts characters, not bytes: 门 takes three bytes in UTF-8 yet n of them are shown
  // whole. With "x" in front there are n + 1 characters, so the last 门 gives way to the ellipsis.
  // An undecodable byte counts as one character.
  struct Case {
    std::string text;
    std::string shown;
  } const cases[] = {
      {"", ""},
      {times("a", n), times("a", n)},
      {times("a", n + 1), times("a", n) + "…"},
      {times("门", n), times("门", n)},
      {times("门", n + 1), times("门", n) + "…"},
      {"x" + times("门", n), "x" + times("门", n - 1) + "…"},
      {times(undecoded, n + 5), times(undecoded, n) + "…"},
      {times("a", 50u << 20), times("a", n) + "…"},
  };
  for (const Case& c : cases) {
    // A failing row is named by its byte count, since the last text is 50 MiB long.
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(ShownText(c.text), c.shown);
  }
}

TEST(Utilities, IsIPAddressTable) {
  struct Case { const char* text; bool ip; };
  for (Case c : {Case{"1.2.3.4", true}, Case{"127.0.0.1", true}, Case{"1.2.3", false}, Case{"1.2.3.", false},
                 Case{"255.255.255.255", false}, Case{"10.0.0.256", false}, Case{"1.2.3.4.5", false},
                 Case{"", false}, Case{"        ", false}, Case{" 1.2.3.4", false}, Case{"1.2.3.4 ", true},
                 Case{"cam.example.com", false}, Case{"1.2.3.4x", false}}) {
    EXPECT_EQ(IsIPAddress(c.text), c.ip) << '"' << c.text << '"';
    // The two functions are exact opposites, so even the empty text counts as a host name.
    EXPECT_EQ(IsHostName(c.text), !c.ip) << '"' << c.text << '"';
  }
}

TEST(Utilities, AddressNumbers) {
  // With false the first part of the address lands in the lowest byte, with true in the highest. A
  // number has to be turned back with the same flag it was made with.
  EXPECT_EQ(IPToInt("1.2.3.4", false), 0x04030201u);
  EXPECT_EQ(IPToInt("1.2.3.4", true), 0x01020304u);
  EXPECT_EQ(IPToInt("no address", true), 0xFFFFFFFFu);
  EXPECT_EQ(IntToIP(0x01020304u, true), "1.2.3.4");
  EXPECT_EQ(IntToIP(0x04030201u, false), "1.2.3.4");
  EXPECT_EQ(IntToIP(IPToInt("127.0.0.9", true), true), "127.0.0.9");
}

TEST(Utilities, ResolveHostTellsItsCallerWhenItFailed) {
  bool ok = false;
  EXPECT_EQ(ResolveHost("127.0.0.2", &ok), "127.0.0.2");
  EXPECT_TRUE(ok);
  EXPECT_EQ(ResolveHost("localhost", &ok), "127.0.0.1");
  EXPECT_TRUE(ok);
  // An empty name fails inside the resolver, without asking any server.
  EXPECT_EQ(ResolveHost("", &ok), kUnresolvedHost);
  EXPECT_FALSE(ok);
  // The flag pointer may be left out. The failure answer then looks like an ordinary address, so a
  // caller that has to notice a failure must pass the flag.
  EXPECT_EQ(ResolveHost(""), "1.0.0.1");
}

TEST(Utilities, NewGuidStringsAreUpperHexAndDistinct) {
  std::set<std::string> seen;
  // regex_match compares the whole string, so dashes, braces or a 33rd digit fail as well.
  const std::regex shape("[0-9A-F]{32}");
  for (int i = 0; i < 100; ++i) {
    std::string g = NewGuidString();
    EXPECT_TRUE(std::regex_match(g, shape)) << g;
    seen.insert(g);
  }
  // The set drops duplicates, so a repeated GUID would leave fewer than 100 entries.
  EXPECT_EQ(seen.size(), 100u);
}

class UtilitiesFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(compat::AtomicWriteFile(dir.Path + "drives.ini", "[Drives]\nD=disks/D\nE=disks/E\n"));
    compat::ReloadDriveMap();
    for (const char* f : {"disks/E/FDB/127.0.0.2/1012403011200000030.MPG", "disks/E/FDB/127.0.0.2/x.mpg",
                          "disks/E/FDB/127.0.0.2/x.idx", "disks/E/FDB/top.MPG", "disks/E/FDB/host2/a.AVI",
                          "disks/E/FDB/host2/deep/gone.MPG", "disks/E/FDB/host2/deep/deeper/keep.MPG"})
      Put(f);
    // A folder named like a recording: listings of files must leave it out and clearing files must
    // not remove it.
    ASSERT_TRUE(compat::ForceDirectories(dir.Path + "disks/E/FDB/127.0.0.2/sub.MPG"));
  }
  // The parent folder is made first, as the write needs it. A failing ASSERT leaves just this
  // helper, and the calling test goes on.
  void Put(const std::string& rel) {
    ASSERT_TRUE(compat::ForceDirectories(compat::ExtractFilePath(dir.Path + rel)));
    ASSERT_TRUE(compat::AtomicWriteFile(dir.Path + rel, "x"));
  }
  // Tests compare sorted copies, so they don't depend on the order in which the file system
  // returns entries.
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  ScratchFolder dir;
};

TEST_F(UtilitiesFolders, ListingKeepsTheCallersPathForm) {
  // The old entry shows that a listing replaces the contents of the vector instead of adding to
  // them.
  std::vector<std::string> list{"stale"};
  std::vector<std::string> drives;
  ListDrives(drives);
  EXPECT_EQ(drives, (std::vector<std::string>{"D:", "E:"}));
  EXPECT_TRUE(ListFolders("E:\\FDB", list));
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"E:\\FDB\\127.0.0.2", "E:\\FDB\\host2"}));
  // The closing backslash must not be doubled in the results, and the extension matches without
  // regard to case.
  EXPECT_TRUE(ListFiles("E:\\FDB\\127.0.0.2\\", "MPG", list));
  EXPECT_EQ(Sorted(list), (std::vector<std::string>{"E:\\FDB\\127.0.0.2\\1012403011200000030.MPG",
                                                    "E:\\FDB\\127.0.0.2\\x.mpg"}));
  // A host path comes back in host form. The three entries are the two recordings and x.idx; the
  // folder sub.MPG is not counted.
  EXPECT_TRUE(ListFiles(dir.Path + "disks/E/FDB/127.0.0.2", "*", list));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(Sorted(list).front(), dir.Path + "disks/E/FDB/127.0.0.2/1012403011200000030.MPG");
  EXPECT_FALSE(ListFiles("E:\\nowhere", "MPG", list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(ListFolders("Q:\\FDB", list));  // an unmapped drive
}

TEST_F(UtilitiesFolders, ClearAndDeleteGoOnlyAsDeepAsTheyShould) {
  EXPECT_FALSE(ClearFolder("", false));
  EXPECT_FALSE(ClearFolder("E:\\nowhere", false));
  EXPECT_TRUE(ClearFolder("E:\\FDB\\127.0.0.2", false));
  EXPECT_TRUE(compat::DirectoryExists(dir.Path + "disks/E/FDB/127.0.0.2/sub.MPG"));
  // With true the folder itself should go too, which fails while sub.MPG is still inside.
  EXPECT_FALSE(ClearFolder("E:\\FDB\\127.0.0.2", true)) << "a sub-folder keeps it";

  // Files go from host2 and from deep, one level down. The file in deeper stays, so its parents
  // stay and the answer is false.
  EXPECT_FALSE(DeleteFolder("E:\\FDB\\host2", true)) << "the level below the sub-folders is not visited";
  EXPECT_FALSE(compat::FileExists(dir.Path + "disks/E/FDB/host2/a.AVI"));
  EXPECT_FALSE(compat::FileExists(dir.Path + "disks/E/FDB/host2/deep/gone.MPG"));
  EXPECT_TRUE(compat::FileExists(dir.Path + "disks/E/FDB/host2/deep/deeper/keep.MPG"));
  EXPECT_TRUE(DeleteFolder("E:\\FDB\\127.0.0.2", true));
  EXPECT_FALSE(compat::DirectoryExists(dir.Path + "disks/E/FDB/127.0.0.2"));
}

TEST_F(UtilitiesFolders, DeleteFolderRefusesRootsOfTheSystemAndOfTheDisks) {
  // The same roots are spelled in several ways: FDB/.. is the disk's own folder and /.././ is the
  // system root, so comparing the text as given would not be enough to refuse them.
  for (const std::string& root : {std::string("/"), std::string("E:\\"), std::string("C:\\"), dir.Path + "disks/E",
                                  dir.Path + "disks/E/", dir.Path + "disks/E/FDB/..", std::string("/.././")})
    EXPECT_FALSE(DeleteFolder(root, false)) << root;
  EXPECT_TRUE(compat::FileExists(dir.Path + "disks/E/FDB/top.MPG"));
  EXPECT_TRUE(compat::FileExists(dir.Path + "drives.ini"));
}

TEST_F(UtilitiesFolders, ForceFoldersAndPictureFiles) {
  ForceFolders("data\\Map\\sub");
  EXPECT_TRUE(compat::DirectoryExists(dir.Path + "data/Map/sub"));
  const std::string base = dir.Path + "skin/back";
  // With no picture there, the .bmp name is still answered, so a result does not prove that the
  // file exists.
  EXPECT_EQ(FindPictureFile(base), base + ".bmp");
  Put("skin/back.jpg");
  EXPECT_EQ(FindPictureFile(base), base + ".jpg");
  // The .jpg is still present here, which shows that .png is preferred to it.
  Put("skin/back.png");
  EXPECT_EQ(FindPictureFile(base), base + ".png");
}

TEST(UtilitiesControls, EnableControlsRecursesIntoGroupsAndKeepsTheSkippedEdit) {
  testsupport::WidgetApp();
  QWidget form;
  auto* edit = new QLineEdit(&form);
  auto* skipped = new QLineEdit(&form);
  skipped->setProperty("Tag", 5);
  auto* group = new QGroupBox(&form);
  auto* inner = new QComboBox(group);
  auto* innerSkipped = new QLineEdit(group);
  innerSkipped->setProperty("Tag", 1000);
  auto* label = new QLabel(&form);
  // Read before the call, to compare with afterwards.
  const QColor before = skipped->palette().color(QPalette::Active, QPalette::Base);

  EnableControls(&form, false, 5);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(label->isEnabled());
  EXPECT_FALSE(inner->isEnabled());
  EXPECT_NE(edit->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(skipped->palette().color(QPalette::Active, QPalette::Base), before);
  EXPECT_EQ(inner->palette().color(QPalette::Active, QPalette::Base), edit->palette().color(QPalette::Active, QPalette::Base));
  // Tag 1000 is not the tag passed to the call, yet this edit must not take the changed colour
  // either.
  EXPECT_NE(innerSkipped->palette().color(QPalette::Active, QPalette::Base), edit->palette().color(QPalette::Active, QPalette::Base));
  EnableControls(&form, true, 5);
  EXPECT_TRUE(inner->isEnabled());
  // Enabling sets the background to white.
  EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Base), QColor(Qt::white));
}

}  // namespace

namespace {

struct FakeWavePlayer : TWavePlayer {
  std::vector<std::string> calls;
  void Stop() override { calls.push_back("stop"); }
  bool Play(const std::string& file, bool loop) override {
    // Logs the bare file name, so the expected list does not depend on where the scratch folder
    // lies.
    calls.push_back("play " + compat::ExtractFileName(file) + (loop ? " loop" : ""));
    return true;
  }
};

TEST_F(UtilitiesFolders, PlayWaveStopsFirstAndNeedsAFileAndAPlayer) {
  Put("sound/alarm1.wav");
  EXPECT_FALSE(PlayWave("sound\\alarm1.wav", false, true)) << "no player installed";
  // An empty name with the second argument true is a plain request to stop, which succeeds without
  // a player.
  EXPECT_TRUE(PlayWave("", true, false));
  FakeWavePlayer player;
  SetWavePlayer(&player);
  EXPECT_TRUE(PlayWave("sound\\alarm1.wav", false, true));
  EXPECT_FALSE(PlayWave("sound\\missing.wav", false, false));
  EXPECT_TRUE(PlayWave("", true, false));
  // The player is a local object, so the shared pointer is cleared before it is destroyed. EXPECT
  // does not leave the test on failure; an ASSERT above this line could skip the reset.
  SetWavePlayer(nullptr);
  // The stops come from the played file, the missing file and the stop request, in that order: a
  // missing file still silences what was playing.
  EXPECT_EQ(player.calls, (std::vector<std::string>{"stop", "play alarm1.wav loop", "stop", "stop"}));
}

}  // namespace
