/*
 * Exercises the role and user managers through the files they keep, Roles.xml and Users.xml, in a
 * scratch folder made for each test. Some tests fill a manager, save it and load a second one;
 * others write a file by hand and look at what loading makes of it. Together they fix the stored
 * format, the meaning of right masks and camera masks, what happens to missing or damaged files,
 * and how passwords are stored.
 */
#include "core/UserRole.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "core/DESCrypt.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

class RolesAndUsers : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(compat::AtomicWriteFile(Path(name), bytes));
  }
  std::string Read(const std::string& name) const {
    std::string bytes;
    compat::ReadFile(Path(name), bytes);
    return bytes;
  }

  // The contents of the files kept aside for name.
  std::vector<std::string> KeptAside(const std::string& name) const {
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // Directory order is unspecified, so callers compare contents only where at most one file is
      // expected.
      const std::string file = e.path().filename().string();
      // The length test demands something between the name and the ending: "Roles.xml.bad" has 13
      // characters, exactly 9 + 4, and is not counted.
      if (file.rfind(name + ".", 0) == 0 && file.size() > name.size() + 4 && file.ends_with(".bad"))
        kept.push_back(Read(file));
    }
    return kept;
  }

  ScratchFolder home_;
  // A reference into home_, so home_ has to be declared first.
  const std::string& dir_ = home_.Dir;
};

// Held as UTF-8 here and converted before the comparison, since the file itself is in the Chinese
// encoding. All sixteen right groups are written even when zero, and a role without camera rights
// still gets an empty CAMERA element.
const char kRolesFixture[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
    "<!--注意，不能自行修改内容！-->\n"
    "<Root>\n"
    "  <R01 ID=\"0123456789ABCDEF0123456789ABCDEF\" NAME=\"值班员\" LEVEL=\"2\" SUBVIDEO=\"1\" DESC=\"a &amp; b\" "
    "WallTemplet=\"3\">\n"
    "    <I01 RIGHT=\"16\" />\n"
    "    <I02 RIGHT=\"0\" />\n"
    "    <I03 RIGHT=\"0\" />\n"
    "    <I04 RIGHT=\"0\" />\n"
    "    <I05 RIGHT=\"0\" />\n"
    "    <I06 RIGHT=\"0\" />\n"
    "    <I07 RIGHT=\"0\" />\n"
    "    <I08 RIGHT=\"0\" />\n"
    "    <I09 RIGHT=\"0\" />\n"
    "    <I10 RIGHT=\"0\" />\n"
    "    <I11 RIGHT=\"0\" />\n"
    "    <I12 RIGHT=\"0\" />\n"
    "    <I13 RIGHT=\"0\" />\n"
    "    <I14 RIGHT=\"0\" />\n"
    "    <I15 RIGHT=\"0\" />\n"
    "    <I16 RIGHT=\"4294967295\" />\n"
    "    <CAMERA>\n"
    "      <C1 HOST=\"FEDCBA9876543210FEDCBA9876543210\" VIEW=\"15\" />\n"
    "      <C2 HOST=\"00000000000000000000000000000002\" VIEW=\"4294967295\" />\n"
    "    </CAMERA>\n"
    "  </R01>\n"
    "  <R02 ID=\"22222222222222222222222222222222\" NAME=\"Guest\" LEVEL=\"3\" SUBVIDEO=\"0\" DESC=\"\" "
    "WallTemplet=\"0\">\n"
    "    <I01 RIGHT=\"0\" />\n"
    "    <I02 RIGHT=\"0\" />\n"
    "    <I03 RIGHT=\"0\" />\n"
    "    <I04 RIGHT=\"0\" />\n"
    "    <I05 RIGHT=\"0\" />\n"
    "    <I06 RIGHT=\"0\" />\n"
    "    <I07 RIGHT=\"0\" />\n"
    "    <I08 RIGHT=\"0\" />\n"
    "    <I09 RIGHT=\"0\" />\n"
    "    <I10 RIGHT=\"0\" />\n"
    "    <I11 RIGHT=\"0\" />\n"
    "    <I12 RIGHT=\"0\" />\n"
    "    <I13 RIGHT=\"0\" />\n"
    "    <I14 RIGHT=\"0\" />\n"
    "    <I15 RIGHT=\"0\" />\n"
    "    <I16 RIGHT=\"0\" />\n"
    "    <CAMERA />\n"
    "  </R02>\n"
    "</Root>\n";

TEST_F(RolesAndUsers, RolesFileIsWrittenByteForByteAndReadBack) {
  TRoleMgr out;
  // duty is used again after guest is added and after the save, so Add must not move the roles
  // already there.
  TRole* duty = out.Add();
  duty->ID = "0123456789ABCDEF0123456789ABCDEF";
  duty->NAME = "值班员";
  duty->LEVEL = 2;
  duty->SUBVIDEO = true;
  duty->DESC = "a & b";
  duty->WallTemplet = 3;
  // Groups count from 0 in the code and from 1 in the file: group 0 becomes I01 and group 15
  // becomes I16.
  duty->SetRight(0, 16);
  duty->SetRight(15, 0xFFFFFFFFu);
  TCameraRight* c1 = duty->AddCameraRight();
  c1->HOST = "FEDCBA9876543210FEDCBA9876543210";
  c1->VIEW = 15;
  TCameraRight* c2 = duty->AddCameraRight();
  c2->HOST = "00000000000000000000000000000002";
  c2->VIEW = 0xFFFFFFFFu;
  TRole* guest = out.Add();
  guest->ID = "22222222222222222222222222222222";
  guest->NAME = "Guest";
  guest->LEVEL = 3;
  ASSERT_TRUE(out.Save());
  EXPECT_EQ(Read("Roles.xml"), compat::Utf8ToGb18030(kRolesFixture));

  TRoleMgr in;
  ASSERT_TRUE(in.Load());
  ASSERT_EQ(in.Count(), 2);
  const TRole* r = in.FindByID("0123456789ABCDEF0123456789ABCDEF");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->NAME, "值班员");
  EXPECT_EQ(r->DESC, "a & b");
  EXPECT_TRUE(r->SUBVIDEO);
  EXPECT_EQ(r->WallTemplet, 3);
  EXPECT_EQ(r->Masks, duty->Masks);
  ASSERT_EQ(r->CameraRightCount(), 2);
  // The stored VIEW of 15 wins over the 32 channels passed in, which would otherwise give a full
  // mask.
  EXPECT_EQ(r->CameraViewMask("FEDCBA9876543210FEDCBA9876543210", 32), 15u);
  EXPECT_EQ(in.FindByID("0123456789abcdef0123456789abcdef"), nullptr) << "IDs compare exactly";
  EXPECT_EQ(in.IndexOfID("22222222222222222222222222222222"), 1);

  ASSERT_TRUE(in.Load());
  EXPECT_EQ(in.Count(), 4) << "loading again appends";
}

TEST_F(RolesAndUsers, RightsOfRoles) {
  // The LEVEL 1 role carries a zero right and a camera entry to show that both are overridden on
  // loading. The other role tries odd values: -1 becomes all ones, 4294967296 is 2^32 and leaves 0
  // in 32 bits, and a missing RIGHT reads as 0.
  Write("Roles.xml",
        "<Root>"
        "<R01 ID=\"S\" NAME=\"super\" LEVEL=\"1\"><I01 RIGHT=\"0\"/><CAMERA><C1 HOST=\"D\" VIEW=\"1\"/></CAMERA></R01>"
        "<R02 ID=\"U\" NAME=\"user\" LEVEL=\"3\">"
        "<I01 RIGHT=\"-1\"/><I02 RIGHT=\"4294967296\"/><I03 RIGHT=\"16\"/><I04/><I05 RIGHT=\"2147483648\"/>"
        "<CAMERA><C1 HOST=\"D\"/></CAMERA></R02>"
        "</Root>");
  TRoleMgr m;
  ASSERT_TRUE(m.Load());
  const TRole* super = m.FindByID("S");
  ASSERT_EQ(m.SuperUserRole(), super);
  EXPECT_EQ(super->CameraRightCount(), 0) << "a super administrator sees every camera";
  for (int g = 0; g < TRoleMgr::kRightGroups; ++g) {
    EXPECT_EQ(super->GetRight(g), 0xFFFFFFFFu) << g;
    for (int bit = 1; bit <= 32; ++bit) ASSERT_TRUE(super->HasRight(g, bit)) << g << "/" << bit;
  }

  const TRole* user = m.FindByID("U");
  EXPECT_EQ(user->GetRight(0), 0xFFFFFFFFu);
  EXPECT_EQ(user->GetRight(1), 0u) << "cut to 32 bits";
  EXPECT_EQ(user->GetRight(3), 0u);
  EXPECT_EQ(user->GetRight(16), 0u);
  // Bits count from 1, so 16 (1 << 4) in group 2 is bit 5 and 2147483648 (1 << 31) in group 4 is
  // bit 32. Groups outside 0 to 15 hold no right.
  struct Case {
    int group, bit;
    bool has;
  } cases[] = {
      {2, 5, true},  {2, 4, false}, {2, 6, false},
      {2, 0, false},   // no bit 0: it must not wrap to bit 32
      {2, 33, false}, {4, 32, true}, {4, 31, false},
      {16, 1, false}, {-1, 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(user->HasRight(c.group, c.bit), c.has) << c.group << "/" << c.bit;

  EXPECT_EQ(user->CameraViewMask("D", 4), 0xFFFFFFFFu) << "a camera right without VIEW allows every channel";
  // A host without a camera right gets one bit per channel: 4 channels give 15. From 32 channels
  // on the mask is full; it needs its own case, because shifting a 32-bit value by 32 is
  // undefined.
  struct Mask {
    int bits;
    std::uint32_t mask;
  } masks[] = {{0, 0u}, {4, 15u}, {31, 0x7FFFFFFFu}, {32, 0xFFFFFFFFu}, {64, 0xFFFFFFFFu}};
  for (const auto& c : masks)
    EXPECT_EQ(user->CameraViewMask("other", static_cast<std::uint8_t>(c.bits)), c.mask) << c.bits;
}

TEST_F(RolesAndUsers, MissingRolesFileGetsTheBuiltInRoles) {
  TRoleMgr m;
  // False says that no roles could be read, yet the manager is usable afterwards: it holds the
  // built-in roles and has written them to disk.
  EXPECT_FALSE(m.Load());
  ASSERT_EQ(m.Count(), 3);
  EXPECT_EQ(m.GetRole(0)->NAME, "超级管理员");
  EXPECT_EQ(m.GetRole(0)->LEVEL, 1);
  EXPECT_EQ(m.GetRole(1)->GetRight(7), 0xFFFFFFFFu);
  EXPECT_EQ(m.GetRole(2)->GetRight(7), 0u);
  EXPECT_EQ(m.GetRole(2)->ID.size(), 32u);
  TRoleMgr again;
  EXPECT_TRUE(again.Load());
  // Equal IDs show that the second manager read the stored roles and did not make new ones.
  EXPECT_EQ(again.GetRole(2)->ID, m.GetRole(2)->ID);
}

TEST_F(RolesAndUsers, DamagedFilesAreKeptAsideBeforeTheyAreWrittenOver) {
  const std::string damagedRoles = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Roo";
  Write("Roles.xml", damagedRoles);
  TRoleMgr roles;
  // Roles go aside during Load already, because the built-in ones replace the file at once. Users
  // are only put aside by Save, since Load leaves their file alone.
  EXPECT_FALSE(roles.Load());
  EXPECT_EQ(roles.Count(), 3);
  EXPECT_EQ(KeptAside("Roles.xml"), (std::vector<std::string>{damagedRoles}));
  TRoleMgr fresh;
  EXPECT_TRUE(fresh.Load()) << "the built-in roles were written";

  // A cut users file still gives the accounts before the cut; the whole
  // file goes aside before the first save.
  const std::string damagedUsers = "<Root><R01 NAME=\"Anna\" PWD=\"abc\"/><R02 NAME=\"Bo";
  Write("Users.xml", damagedUsers);
  TUserMgr users;
  EXPECT_TRUE(users.Load());
  EXPECT_EQ(users.GetUser(0)->NAME, "Anna");
  EXPECT_TRUE(KeptAside("Users.xml").empty()) << "loading alone changes nothing";
  ASSERT_TRUE(users.Save());
  EXPECT_EQ(KeptAside("Users.xml"), (std::vector<std::string>{damagedUsers}));
  ASSERT_TRUE(users.Save());
  EXPECT_EQ(KeptAside("Users.xml").size(), 1u) << "only the damaged file is kept";
}

TEST_F(RolesAndUsers, SavesReportFailure) {
  // Folders bearing the files' names stand in the way, so neither file can be written.
  fs::create_directories(Path("Roles.xml"));
  fs::create_directories(Path("Users.xml"));
  TRoleMgr roles;
  roles.Add()->ID = "X";
  EXPECT_FALSE(roles.Save());
  TUserMgr users;
  users.Add()->NAME = "x";
  EXPECT_FALSE(users.Save());
}

TEST_F(RolesAndUsers, PasswordsInAnyLanguageSurviveARestart) {
  struct Case {
    std::string password;
    std::string gbk;  // the bytes older installations enciphered, where GBK holds the password
  };
  // The literals are split because a \x escape swallows every hex digit after it: "\x87" followed
  // directly by 12 would be read as one escape. An empty gbk marks a password whose stored form is
  // not compared, only its return after loading.
  const Case cases[] = {
      {"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87" "12", ""},  // zażółć12
      {"\xE5\xAF\x86\xE7\xA0\x81" "2024", "\xC3\xDC\xC2\xEB" "2024"},  // 密码2024
      {"\xE2\x82\xAC" "uro-1234", "\x80" "uro-1234"},  // €uro-1234
  };
  TUserMgr m;
  for (const auto& c : cases) m.Add()->PWD = c.password;
  ASSERT_TRUE(m.Save());
  TUserMgr in;
  ASSERT_TRUE(in.Load());
  ASSERT_EQ(in.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in.GetUser(i)->PWD, cases[i].password);

  // Passwords stored by older installations read as before and are stored alike.
  pugi::xml_document doc;
  ASSERT_TRUE(compat::LoadXmlFile(doc, Path("Users.xml")).ok);
  // Elements are numbered from 01, so R02 belongs to cases[1]. What is enciphered is the GBK form,
  // not the UTF-8 one held in PWD.
  EXPECT_STREQ(doc.document_element().child("R02").attribute("PWD").value(), DesEncryptHex(cases[1].gbk, "QVK").c_str());
  EXPECT_STREQ(doc.document_element().child("R03").attribute("PWD").value(), DesEncryptHex(cases[2].gbk, "QVK").c_str());
}

TEST_F(RolesAndUsers, UsersKeepEncipheredPasswordsAndTimes) {
  const std::string hex = DesEncryptHex("longpassword", "QVK");
  // Anna's password stands in the file unenciphered and Bob's enciphered; both must load as
  // readable text. ET uses a decimal comma, so "45001,5" has to become 45001.5.
  Write("Users.xml",
        "<Root>"
        "<R01 PWD=\"abc123\" NAME=\"Anna\" LEVEL=\"3\" INHERIT=\"U\" CANPWD=\"1\" ET=\"45001,5\" ST=\"45000\" "
        "NOREPEAT=\"1\" INNER=\"0\" Permanent=\"2\"/>"
        "<R02 PWD=\"" + hex + "\" NAME=\"Bob\"/>"
        "<R03 PWD=\"\" NAME=\"Empty\"/>"
        "</Root>");
  TUserMgr m;
  ASSERT_TRUE(m.Load());
  ASSERT_EQ(m.Count(), 3);
  TUser* anna = m.FindByName("ANNA");
  ASSERT_EQ(anna, m.GetUser(0));
  EXPECT_EQ(anna->PWD, "abc123");
  EXPECT_EQ(anna->INHERIT, "U");
  EXPECT_EQ(anna->CANPWD, 1);
  EXPECT_DOUBLE_EQ(anna->ET, 45001.5);
  EXPECT_DOUBLE_EQ(anna->ST, 45000);
  EXPECT_TRUE(anna->NOREPEAT);
  EXPECT_FALSE(anna->Permanent) << "only 1 is true";
  EXPECT_EQ(m.GetUser(1)->PWD, "longpassword");
  EXPECT_EQ(m.GetUser(2)->PWD, "");
  // Names compare without regard to case, and the user passed second is left out of the search, so
  // Anna may keep her own name.
  EXPECT_TRUE(m.NameTaken("bob", anna));
  EXPECT_FALSE(m.NameTaken("anna", anna));

  anna->ET = 45001.123456789;  // a time of day survives exactly
  ASSERT_TRUE(m.Save());
  pugi::xml_document doc;
  ASSERT_TRUE(compat::LoadXmlFile(doc, Path("Users.xml")).ok);
  const std::string stored = doc.document_element().child("R01").attribute("PWD").value();
  EXPECT_EQ(stored, DesEncryptHex("abc123", "QVK"));
  // Saving enciphers the password that was plain before. Its six characters fit one 8-byte DES
  // block, which makes 16 hex digits.
  EXPECT_EQ(stored.size(), 16u);
  EXPECT_STREQ(doc.document_element().child("R03").attribute("PWD").value(), "");

  TUserMgr in;
  ASSERT_TRUE(in.Load());
  EXPECT_EQ(in.GetUser(0)->PWD, "abc123");
  // Compared with EXPECT_EQ because EXPECT_DOUBLE_EQ would accept a value a few steps off, and the
  // time must come back bit for bit.
  EXPECT_EQ(in.GetUser(0)->ET, 45001.123456789);
  EXPECT_EQ(in.GetUser(1)->PWD, "longpassword");

  TRole role(16);
  in.GetUser(1)->Role = &role;
  // Only Bob points to this role. He is handed back to the caller, not just dropped, and the count
  // falls from 3 to 2.
  auto taken = in.RemoveByRole(&role);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0]->NAME, "Bob");
  EXPECT_EQ(in.Count(), 2);
}

}  // namespace
