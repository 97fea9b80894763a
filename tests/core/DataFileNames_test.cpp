// Names in the data files that the program cannot decode (bytes of no known
// encoding, a multi-byte sequence cut short, a label no reader knows) or
// that it could not write as it read them (":" in an object's ID): a load
// and a save give back the bytes the file held, and the names read again
// are the names read first.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "compat/paths.h"
#include "core/Device.h"
#include "core/UserRole.h"
#include "tests/support/ScratchFolder.h"

namespace {

// One damaged name or layer ID. The name is kept as raw bytes and pasted unescaped into the XML,
// so it must not hold a quote, '<' or '&'.
struct NameCase {
  const char* what;
  const char* label;      // the declaration's encoding label, "" for none
  std::string name;       // the name's bytes in the file
  // Only the device tree test uses the ID. In the users and roles test the two layer ID cases run
  // with the plain name "Hall".
  std::string id = "0123456789ABCDEF0123456789ABCDEF";  // the layer's ID in the file
};

// Literals are split after a hex escape because a following digit would be read as part of it. C3
// C5 is a whole GBK character and B8 a lead byte: in one case the closing quote follows it, in the
// next '7', and neither can be a second byte. 81 30 81 is three bytes of a four-byte GB18030
// sequence.
const NameCase kCases[] = {
    {"a byte no encoding has", "gb2312", "Gate\xFF" "1"},
    {"a lead byte without its second byte", "gb2312", "\xC3\xC5\xB8"},
    {"a lead byte cut by a digit", "gb2312", "\xC3\xC5\xB8" "7"},
    {"a four-byte sequence cut", "gbk", "\x81\x30\x81"},
    {"Chinese under an unknown label", "x-unknown", "\xB4\xF3\xC3\xC5\xFF"},
    {"GBK under a UTF-8 label, cut", "utf-8", "\xB4\xF3\xC3"},
    {"undecodable bytes without a label", "", "Lobby\xFF\xFE"},
    {"a layer ID holding ':'", "gb2312", "Hall", "ab:cd"},
    {"a layer ID of undecodable bytes", "gb2312", "Hall", "\xFF\xFE\xFF"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.what; }

// An empty label leaves out the whole declaration, so the reader gets no hint of the encoding.
std::string Declaration(const char* label) {
  return *label ? std::string("<?xml version=\"1.0\" encoding=\"") + label + "\"?>\n" : std::string();
}

class DataFileNames : public ::testing::TestWithParam<NameCase> {
 protected:
  // Answers the file undecoded, because the tests compare what lies on disk and not what a reader
  // makes of it.
  std::string Read(const std::string& path) const {
    std::string bytes;
    compat::ReadFile(path, bytes);
    return bytes;
  }

  ScratchFolder home_;
};

TEST_P(DataFileNames, DeviceTreeSavesTheBytesItRead) {
  const NameCase& c = GetParam();
  const std::string path = home_.Path + "DevData.xml";
  // The same bytes stand as system, layer, device, user and channel name, so one case takes all
  // five through load and save.
  ASSERT_TRUE(compat::AtomicWriteFile(
      path, Declaration(c.label) + "<Root Name=\"" + c.name + "\" Ver=\"1\">\n  <_" + c.id + " Name=\"" + c.name +
                "\" DeviceCount=\"1\" Master=\"1\" PGUID=\"\" DOT=\"1\" DT=\"0\">\n    <_dev Name=\"" + c.name +
                "\" Host=\"127.0.0.2\" User=\"" + c.name + "\" ChannelCount=\"1\">\n      <CAMERA C1=\"" + c.name +
                "\"/>\n    </_dev>\n  </_" + c.id + ">\n</Root>\n"));
  TDeviceManager first(path);
  first.DeviceFile()->Load();
  ASSERT_EQ(first.LayerCount(), 1) << c.what;
  ASSERT_TRUE(first.DeviceFile()->Save()) << c.what;
  const std::string saved = Read(path);
  // The closing quote is part of the search, so a byte added to the end of the name is a miss as
  // well as one changed or lost. The blank after the ID below does the same.
  EXPECT_NE(saved.find("Name=\"" + c.name + "\""), std::string::npos) << c.what << "\n" << saved;
  EXPECT_NE(saved.find("<_" + c.id + " "), std::string::npos) << c.what << "\n" << saved;

  // A fresh manager holds nothing from the first load, so its names can come only from the saved
  // file. They are compared with the first manager's and not with literals, which leaves open how
  // undecodable bytes look in memory.
  TDeviceManager again(path);
  ASSERT_TRUE(again.DeviceFile()->Load()) << c.what;
  EXPECT_EQ(again.SystemName, first.SystemName) << c.what;
  const TLayer& layer = *again.Layers.at(0);
  EXPECT_EQ(layer.Name, first.Layers.at(0)->Name) << c.what;
  EXPECT_EQ(layer.ID, first.Layers.at(0)->ID) << c.what;
  ASSERT_NE(layer.GetDevice(0), nullptr) << c.what;
  EXPECT_EQ(layer.GetDevice(0)->DeviceName, first.Layers.at(0)->GetDevice(0)->DeviceName) << c.what;
  EXPECT_EQ(layer.GetDevice(0)->User, first.Layers.at(0)->GetDevice(0)->User) << c.what;
  EXPECT_EQ(layer.GetDevice(0)->GetChannelName(0), first.Layers.at(0)->GetDevice(0)->GetChannelName(0)) << c.what;
}

TEST_P(DataFileNames, UsersAndRolesSaveTheBytesTheyRead) {
  const NameCase& c = GetParam();
  // The damaged bytes also serve as password, INHERIT, role ID and description. Both files must be
  // written before the managers load them.
  ASSERT_TRUE(compat::AtomicWriteFile(
      UsersFilePath(), Declaration(c.label) + "<Root>\n  <R01 PWD=\"" + c.name + "\" NAME=\"" + c.name +
                           "\" LEVEL=\"3\" INHERIT=\"" + c.name + "\"/>\n</Root>\n"));
  ASSERT_TRUE(compat::AtomicWriteFile(
      RolesFilePath(), Declaration(c.label) + "<Root>\n  <R01 ID=\"" + c.name + "\" NAME=\"" + c.name +
                           "\" LEVEL=\"3\" DESC=\"" + c.name + "\">\n    <CAMERA>\n      <C1 HOST=\"" + c.name +
                           "\" VIEW=\"1\"/>\n    </CAMERA>\n  </R01>\n</Root>\n"));
  TUserMgr users;
  TRoleMgr roles;
  ASSERT_TRUE(users.Load());
  ASSERT_TRUE(roles.Load());
  ASSERT_TRUE(users.Save());
  ASSERT_TRUE(roles.Save());
  // The raw check covers one kind of attribute in each file; the other fields are compared after
  // the second load.
  EXPECT_NE(Read(UsersFilePath()).find("NAME=\"" + c.name + "\""), std::string::npos) << c.what;
  EXPECT_NE(Read(RolesFilePath()).find("HOST=\"" + c.name + "\""), std::string::npos) << c.what;

  TUserMgr usersAgain;
  TRoleMgr rolesAgain;
  ASSERT_TRUE(usersAgain.Load());
  ASSERT_TRUE(rolesAgain.Load());
  EXPECT_EQ(usersAgain.GetUser(0)->NAME, users.GetUser(0)->NAME) << c.what;
  EXPECT_EQ(usersAgain.GetUser(0)->PWD, users.GetUser(0)->PWD) << c.what;
  EXPECT_EQ(usersAgain.GetUser(0)->INHERIT, users.GetUser(0)->INHERIT) << c.what;
  EXPECT_EQ(rolesAgain.GetRole(0)->NAME, roles.GetRole(0)->NAME) << c.what;
  EXPECT_EQ(rolesAgain.GetRole(0)->DESC, roles.GetRole(0)->DESC) << c.what;
  EXPECT_EQ(rolesAgain.GetRole(0)->GetCameraRight(0)->HOST, roles.GetRole(0)->GetCameraRight(0)->HOST) << c.what;
}

// Runs both tests for each of the nine cases, 18 runs in all; a new row in kCases is picked up by
// both.
INSTANTIATE_TEST_SUITE_P(Cases, DataFileNames, ::testing::ValuesIn(kCases));

}  // namespace
