#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "compat/paths.h"
#include "core/unCameraGroupClass.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace {

void WriteGroupFile(const std::string& home, const std::string& xml) {
  std::filesystem::create_directories(home + "data");
  std::ofstream(home + "data/CameraGroup.xml", std::ios::binary) << xml;
}

void AddCamera(TCameraGroup* g, const std::string& host, int port, int channel, const std::string& name, int level,
               int gno) {
  TCameraItem* i = g->AddItem();
  i->Host = host;
  i->Port = static_cast<std::uint16_t>(port);
  i->Channel = static_cast<std::uint8_t>(channel);
  i->Name = name;
  i->Level = static_cast<std::uint8_t>(level);
  i->GNO = static_cast<std::uint16_t>(gno);
}

// Two groups (2 cameras and 1) are written as G0 with I1 children and G1 with
// an I2 child, attributes in their fixed order, a Chinese name in GBK and a
// name GBK cannot hold as character references; loading and saving again
// gives the same bytes.
TEST(CameraGroups, SaveLoadRoundTripsByteForByte) {
  ScratchFolder home;
  TCameraGroupMgr groups;
  TCameraGroup* lobby = groups.AddGroup();
  lobby->Name = "Lobby";
  lobby->Splitter = 4;
  lobby->Interval = 10;
  lobby->SubStream = 0;
  AddCamera(lobby, "127.0.0.2", 8000, 0, "Camera 01", 10, 1);
  AddCamera(lobby, "127.0.0.2", 8000, 1, "大厅 \xF0\x9F\x98\x80", 10, 2);  // 大厅 and an emoji
  TCameraGroup* yard = groups.AddGroup();
  yard->Name = "院子";
  yard->Splitter = 9;
  yard->Interval = 600;
  yard->SubStream = 1;
  AddCamera(yard, "ABCD-123456-EFGHI", 0, 3, "P2P", 7, 33);
  ASSERT_TRUE(groups.Save());

  const std::string path = home.Path + "data/CameraGroup.xml";
  const std::string bytes = testsupport::ReadFile(path);
  EXPECT_NE(bytes.find("encoding=\"gb2312\""), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<Root>"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<G0 NAME=\"Lobby\" SPLITTER=\"4\" INTERVAL=\"10\" SUBSTREAM=\"0\">"), std::string::npos)
      << bytes;
  EXPECT_NE(bytes.find("<I1 HOST=\"127.0.0.2\" PORT=\"8000\" CHANNEL=\"0\" NAME=\"Camera 01\" LEVEL=\"10\" GNO=\"1\""),
            std::string::npos)
      << bytes;
  // 大厅 in GBK, the emoji as a reference.
  EXPECT_NE(bytes.find("NAME=\"\xB4\xF3\xCC\xFC &#x1F600;\""), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<I2 HOST=\"ABCD-123456-EFGHI\" PORT=\"0\" CHANNEL=\"3\" NAME=\"P2P\" LEVEL=\"7\" GNO=\"33\""),
            std::string::npos)
      << bytes;
  EXPECT_EQ(bytes.find("<I2", bytes.find("<G1")), bytes.find("<I2")) << "I2 belongs to G1 only";
  EXPECT_EQ(bytes.find("<I1", bytes.find("<G1")), std::string::npos);

  TCameraGroupMgr back;
  back.Load(-1);
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetGroup(0)->Name, "Lobby");
  EXPECT_EQ(back.GetGroup(1)->Name, "院子");
  EXPECT_EQ(back.GetGroup(1)->Index, 1);
  EXPECT_EQ(back.GetGroup(1)->Interval, 600);
  ASSERT_EQ(back.GetGroup(0)->GetCount(), 2);
  EXPECT_EQ(back.GetGroup(0)->GetItem(1)->Name, "大厅 \xF0\x9F\x98\x80");
  EXPECT_EQ(back.GetGroup(0)->GetItem(1)->Channel, 1);
  EXPECT_EQ(back.GetGroup(1)->GetItem(0)->GNO, 33);
  ASSERT_TRUE(back.Save());
  EXPECT_EQ(testsupport::ReadFile(path), bytes);
}

// Missing attributes take the reader's defaults, numbers keep their low bits,
// and element names are not looked at (children count by position).
TEST(CameraGroups, DefaultsAndTruncation) {
  ScratchFolder home;
  WriteGroupFile(home.Path,
                 "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
                 "<Root><!-- note --><Any NAME=\"a\"><X HOST=\"h\"/>"
                 "<Y HOST=\"h\" PORT=\"70000\" CHANNEL=\"300\" LEVEL=\"-1\" GNO=\"65537\" NAME=\"n\"/></Any>"
                 "<G1 SPLITTER=\"260\" INTERVAL=\"5\"/></Root>");
  TCameraGroupMgr groups;
  groups.Load(-1);
  ASSERT_EQ(groups.GetCount(), 2);
  const TCameraGroup* a = groups.GetGroup(0);
  EXPECT_EQ(a->Name, "a");
  EXPECT_EQ(a->Splitter, 0);
  EXPECT_EQ(a->Interval, 10);
  EXPECT_EQ(a->SubStream, 1);
  ASSERT_EQ(a->GetCount(), 2);
  const TCameraItem* bare = a->GetItem(0);
  EXPECT_EQ(bare->Host, "h");
  EXPECT_EQ(bare->Port, 0);
  EXPECT_EQ(bare->Channel, 0);
  EXPECT_EQ(bare->Level, 0);
  EXPECT_EQ(bare->GNO, 0);
  EXPECT_EQ(bare->Name, "");
  const TCameraItem* big = a->GetItem(1);
  EXPECT_EQ(big->Port, 70000 & 0xFFFF);
  EXPECT_EQ(big->Channel, 300 & 0xFF);
  EXPECT_EQ(big->Level, 255);
  EXPECT_EQ(big->GNO, 1);
  const TCameraGroup* b = groups.GetGroup(1);
  EXPECT_EQ(b->Name, "");
  EXPECT_EQ(b->Splitter, 260 & 0xFF);
  EXPECT_EQ(b->Interval, 5);
  EXPECT_EQ(b->Index, 1);
  EXPECT_EQ(b->GetCount(), 0);
}

// Load(index) reads one group; an index outside the file, a broken or a
// missing file give an empty list, and each load replaces what was there.
TEST(CameraGroups, LoadOneIndexAndBrokenFiles) {
  ScratchFolder home;
  WriteGroupFile(home.Path, "<Root><G0 NAME=\"one\"/><G1 NAME=\"two\"><I2 HOST=\"x\"/></G1></Root>");
  TCameraGroupMgr groups;
  groups.Load(1);
  ASSERT_EQ(groups.GetCount(), 1);
  EXPECT_EQ(groups.GetGroup(0)->Name, "two");
  EXPECT_EQ(groups.GetGroup(0)->Index, 1);
  EXPECT_EQ(groups.GetGroup(0)->GetCount(), 1);
  for (int index : {2, -2, 1000}) {
    groups.Load(index);
    EXPECT_EQ(groups.GetCount(), 0) << index;
  }
  groups.Load(-1);
  EXPECT_EQ(groups.GetCount(), 2);

  WriteGroupFile(home.Path, "<Root><G0 NAME=\"one\"><I1 HOST=");
  groups.Load(-1);
  EXPECT_EQ(groups.GetCount(), 0);
  groups.Load(0);
  EXPECT_EQ(groups.GetCount(), 0);

  std::filesystem::remove(home.Path + "data/CameraGroup.xml");
  groups.AddGroup();
  groups.Load(-1);
  EXPECT_EQ(groups.GetCount(), 0);
  EXPECT_EQ(groups.GetGroup(0), nullptr);
}

// A save that cannot be written answers false and leaves the old file whole.
TEST(CameraGroups, FailedSaveIsReportedAndKeepsTheFile) {
  ScratchFolder home;
  TCameraGroupMgr groups;
  groups.AddGroup()->Name = "kept";
  ASSERT_TRUE(groups.Save());
  const std::string before = testsupport::ReadFile(home.Path + "data/CameraGroup.xml");
  // A folder that cannot be written to, even for root: the data folder's
  // place is taken by a file.
  std::filesystem::remove_all(home.Path + "data");
  std::ofstream(home.Path + "data") << "not a folder";
  groups.GetGroup(0)->Name = "lost";
  EXPECT_FALSE(groups.Save());
  std::filesystem::remove(home.Path + "data");
  WriteGroupFile(home.Path, before);
  // Nor when the file's place is a folder: the rename fails, the folder stays.
  std::filesystem::remove(home.Path + "data/CameraGroup.xml");
  std::filesystem::create_directories(home.Path + "data/CameraGroup.xml/x");
  EXPECT_FALSE(groups.Save());
  EXPECT_TRUE(std::filesystem::is_directory(home.Path + "data/CameraGroup.xml/x"));
}

TEST(CameraGroups, NamesAndCamerasCompareExactly) {
  TCameraGroupMgr groups;
  TCameraGroup* lobby = groups.AddGroup();
  lobby->Name = "Lobby";
  TCameraGroup* other = groups.AddGroup();
  EXPECT_TRUE(groups.NameExists("Lobby", nullptr));
  EXPECT_TRUE(groups.NameExists("Lobby", other));
  EXPECT_FALSE(groups.NameExists("Lobby", lobby));
  EXPECT_FALSE(groups.NameExists("lobby", nullptr));

  AddCamera(lobby, "Cam-A", 8000, 2, "", 0, 0);
  EXPECT_TRUE(lobby->Contains("Cam-A", 8000, 2));
  EXPECT_FALSE(lobby->Contains("cam-a", 8000, 2));
  EXPECT_FALSE(lobby->Contains("Cam-A", 8001, 2));
  EXPECT_FALSE(lobby->Contains("Cam-A", 8000, 3));

  TCameraItem* first = lobby->GetItem(0);
  lobby->DeleteItem(first);
  EXPECT_EQ(lobby->GetCount(), 0);
  groups.DeleteGroup(lobby);
  ASSERT_EQ(groups.GetCount(), 1);
  EXPECT_EQ(groups.GetGroup(0), other);
}

}  // namespace

namespace {

// The program's list is read from the file when first asked for, and the
// same list is answered after.
TEST(CameraGroups, TheProgramsListIsReadOnce) {
  ScratchFolder home;
  WriteGroupFile(home.Path, "<Root><G0 NAME=\"Lobby\"><I1 HOST=\"h\"/></G0></Root>");
  TCameraGroupMgr* list = ProgramCameraGroups();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list, CameraGroups);
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetGroup(0)->Name, "Lobby");
  list->AddGroup()->Name = "Yard";
  EXPECT_EQ(ProgramCameraGroups(), list);
  EXPECT_EQ(list->GetCount(), 2) << "not read again";
}

}  // namespace
