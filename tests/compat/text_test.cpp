#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "compat/encoding.h"
#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kZhong = "\xE4\xB8\xAD";      // 中 in UTF-8
const std::string kWen = "\xE6\x96\x87";        // 文
const std::string kZhongGbk = "\xD6\xD0";
const std::string kWenGbk = "\xCE\xC4";
const std::string kEmoji = "\xF0\x9F\x98\x80";  // not in GBK

TEST(Encoding, GbkRoundTripAndReplacement) {
  EXPECT_EQ(compat::Utf8ToGbk("Cam " + kZhong + kWen), "Cam " + kZhongGbk + kWenGbk);
  EXPECT_EQ(compat::GbkToUtf8("Cam " + kZhongGbk + kWenGbk), "Cam " + kZhong + kWen);
  EXPECT_EQ(compat::Utf8ToGbk("a" + kEmoji + "b"), "a?b");       // one "?" per character
  EXPECT_EQ(compat::Utf8ToGbk("a\xFF" "b"), "a?b");               // broken UTF-8
  EXPECT_EQ(compat::GbkToUtf8("a\xD6"), "a?");                    // cut double byte at the end
  EXPECT_EQ(compat::AnyToUtf8(kZhongGbk), kZhong);
  EXPECT_EQ(compat::AnyToUtf8(kZhong), kZhong);
  EXPECT_FALSE(compat::IsValidUtf8("\xC0\xAF"));                  // overlong "/"
  EXPECT_FALSE(compat::IsValidUtf8("\xED\xA0\x80"));              // surrogate
  EXPECT_TRUE(compat::IsValidUtf8(kEmoji));
}

TEST(Encoding, CutsOnCharacterBoundaries) {
  const std::string text = "a" + kZhong + kWen;  // GBK: 1 + 2 + 2 bytes
  const std::pair<std::size_t, std::string> gbk[] = {
      {0, ""}, {1, "a"}, {2, "a"}, {3, "a" + kZhongGbk}, {4, "a" + kZhongGbk}, {5, "a" + kZhongGbk + kWenGbk}};
  for (const auto& [max, expected] : gbk) EXPECT_EQ(compat::GbkCut(text, max), expected) << max;
  EXPECT_EQ(compat::Utf8Cut(text, 3), "a");
  EXPECT_EQ(compat::Utf8Cut(text, 4), "a" + kZhong);
  EXPECT_EQ(compat::Utf8Cut(text, 99), text);

  char field[5];
  std::memset(field, 'x', sizeof field);
  compat::PutGbkField(field, sizeof field, text);  // room for 4 bytes and the zero
  EXPECT_EQ(std::string(field, sizeof field), "a" + kZhongGbk + std::string(2, '\0'));
  EXPECT_EQ(compat::GetGbkField(field, sizeof field), "a" + kZhong);
  const char full[3] = {'a', 'b', 'c'};  // no terminating zero
  EXPECT_EQ(compat::GetGbkField(full, sizeof full), "abc");
}

class XmlFile : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  TempFolder folder_;
  const std::string& dir_ = folder_.Dir;
};

TEST_F(XmlFile, SavesGbkWithTheGb2312LabelAndReadsItBack) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  root.append_attribute("Ver") = 1;
  pugi::xml_node dev = root.append_child("Device");
  compat::SetAttr(dev, "NAME", kZhong + kWen + " & <1>");
  const std::string path = dir_ + "/DevData.xml";
  ASSERT_TRUE(compat::SaveXmlFile(doc, path));

  std::string bytes;
  ASSERT_TRUE(compat::ReadFile(path, bytes));
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"gb2312\"?>", 0), 0u) << bytes;
  EXPECT_NE(bytes.find(kZhongGbk + kWenGbk), std::string::npos);
  EXPECT_EQ(bytes.find(kZhong), std::string::npos);  // no UTF-8 on disk

  pugi::xml_document back;
  const compat::XmlLoadResult r = compat::LoadXmlFile(back, path);
  ASSERT_TRUE(r.ok) << r.error;
  const pugi::xml_node d = compat::FindChild(back.child("Root"), "device");
  EXPECT_EQ(compat::AttrStr(d, "Name"), kZhong + kWen + " & <1>");
  EXPECT_EQ(compat::AttrInt(back.child("Root"), "ver"), 1);
}

TEST_F(XmlFile, CharactersGbkLacksSurviveAsReferences) {
  const std::string polish = "Wej\xC5\x9B" "cie \xC5\x81\xC3\xB3" "d\xC5\xBA";  // Wejście Łódź
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  root.append_child(pugi::node_comment).set_value((" " + polish + " ").c_str());
  pugi::xml_node cam = root.append_child("Cam");
  compat::SetAttr(cam, "Name", polish + " '\"" + kZhong);
  cam.text().set((kEmoji + "<x>").c_str());
  const std::string bytes = compat::SaveXmlText(doc);
  EXPECT_FALSE(compat::IsValidUtf8(bytes));  // GBK on disk
  EXPECT_NE(bytes.find("Wej&#x15B;cie"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<!-- Wej?cie"), std::string::npos) << bytes;  // no references in comments

  pugi::xml_document back;
  ASSERT_TRUE(compat::LoadXmlText(back, bytes).ok);
  const pugi::xml_node c = back.child("Root").child("Cam");
  EXPECT_EQ(compat::AttrStr(c, "name"), polish + " '\"" + kZhong);
  EXPECT_EQ(std::string(c.text().get()), kEmoji + "<x>");
}

TEST_F(XmlFile, ReadsWhateverTheLabel) {
  struct Case {
    std::string bytes;
    std::string name;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?><Root a=\"" + kZhongGbk + "\"/>", kZhong},
      {"<?xml version='1.0' encoding='gbk'?><Root a='" + kZhongGbk + "'/>", kZhong},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root a=\"" + kZhong + "\"/>", kZhong},
      {"\xEF\xBB\xBF<Root a=\"" + kZhong + "\"/>", kZhong},
      {"<Root a=\"" + kZhongGbk + "\"/>", kZhong},  // unlabelled and not UTF-8
  };
  for (const auto& c : cases) {
    pugi::xml_document doc;
    const compat::XmlLoadResult r = compat::LoadXmlText(doc, c.bytes);
    EXPECT_TRUE(r.ok) << c.bytes << ": " << r.error;
    EXPECT_EQ(compat::AttrStr(doc.child("Root"), "A"), c.name) << c.bytes;
  }
}

TEST_F(XmlFile, DamagedAndMissingFiles) {
  pugi::xml_document doc;
  compat::XmlLoadResult r = compat::LoadXmlText(doc, "<Root><Cam ID=\"1\"/><Cam ID=\"2\"/><Cam ID=");
  EXPECT_TRUE(r.exists);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  // What was read before the damage is kept.
  EXPECT_EQ(compat::AttrInt(doc.child("Root").child("Cam").next_sibling("Cam"), "ID"), 2);

  r = compat::LoadXmlFile(doc, dir_ + "/none.xml");
  EXPECT_FALSE(r.exists);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(doc.first_child());
  EXPECT_EQ(compat::AttrInt(doc.child("Root"), "x", -5), -5);
  EXPECT_DOUBLE_EQ(compat::AttrFloat(doc.child("Root"), "x", 2.5), 2.5);
}

TEST(Xml, SafeElementNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"Camera_1", "Camera_1"},
      {"a.b-c", "a.b-c"},
      {"192.168.1.10", "_192.168.1.10"},
      {"ABCD-1234 UID/x", "ABCD-1234_UID_x"},
      {"<x>", "_x_"},
      {"", "_"},
      {"-a", "_-a"},
      {kZhong + kWen, kZhong + kWen},  // a valid name comes back unchanged
      {"a" + kEmoji, "a_"},            // cannot be written in GBK
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(compat::SafeElementName(in), out) << in;
}

TEST(IniFile, WindowsSemantics) {
  compat::TIniFile ini = compat::TIniFile::FromText(
      "; language file\r\n"
      "[String]\r\n"
      "Open=Open Device\r\n"
      "a=b=c\r\n"
      "  Spaced  =  \"quoted value\"  \r\n"
      "open=second\r\n"
      "; a comment\r\n"
      "\r\n"
      "[Other]\r\n"
      "Hex=0x1F\r\n"
      "Bad=12x\r\n");
  EXPECT_EQ(ini.ReadString("string", "OPEN", ""), "Open Device");  // first of two
  EXPECT_EQ(ini.ReadString("STRING", "a", ""), "b=c");
  EXPECT_EQ(ini.ReadString("String", "spaced", ""), "quoted value");
  EXPECT_EQ(ini.ReadString("String", "none", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("other", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("other", "bad", 7), 7);
  EXPECT_TRUE(ini.ReadBool("other", "hex", false));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"String", "Other"}));
  EXPECT_EQ(ini.ReadSection("string"), (std::vector<std::string>{"Open", "a", "Spaced", "open"}));

  ini.WriteString("STRING", "new", "v");
  ini.WriteInteger("Other", "HEX", -3);
  ini.WriteString("Third", "x", "line\nbreak");
  ini.DeleteKey("string", "a");
  EXPECT_EQ(ini.Text(),
            "; language file\r\n"
            "[String]\r\n"
            "Open=Open Device\r\n"
            "Spaced=quoted value\r\n"
            "open=second\r\n"
            "; a comment\r\n"
            "new=v\r\n"
            "\r\n"
            "[Other]\r\n"
            "Hex=-3\r\n"
            "Bad=12x\r\n"
            "[Third]\r\n"
            "x=line break\r\n");
  ini.EraseSection("other");
  EXPECT_FALSE(ini.SectionExists("Other"));
  EXPECT_TRUE(ini.ValueExists("third", "X"));
}

TEST_F(XmlFile, IniReadsGbkAndSavesItBackAsGbk) {
  const std::string path = dir_ + "/langchs.ini";
  ASSERT_TRUE(compat::AtomicWriteFile(path, "[string]\nOpen=" + kZhongGbk + "\n"));
  compat::TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("String", "Open", ""), kZhong);
  ini.WriteString("string", "Close", kWen);
  ASSERT_TRUE(ini.UpdateFile());
  std::string bytes;
  ASSERT_TRUE(compat::ReadFile(path, bytes));
  EXPECT_EQ(bytes, "[string]\nOpen=" + kZhongGbk + "\nClose=" + kWenGbk + "\n");

  compat::TIniFile fresh(dir_ + "/new.ini");
  fresh.WriteString("S", "k", kZhong);
  fresh.SetGbk(true);
  EXPECT_EQ(fresh.Text(), "[S]\r\nk=" + kZhongGbk + "\r\n");
}

}  // namespace
