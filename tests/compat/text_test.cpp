#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "compat/debuglog.h"
#include "compat/encoding.h"
#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "tests/support/Files.h"
#include "tests/support/HostileXml.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kZhong = "\xE4\xB8\xAD";      // 中 in UTF-8
const std::string kWen = "\xE6\x96\x87";        // 文
const std::string kZhongGbk = "\xD6\xD0";
const std::string kWenGbk = "\xCE\xC4";
const std::string kEmoji = "\xF0\x9F\x98\x80";  // not in GBK
const std::string kPolish = "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87";  // zażółć: ż, ł, ć not in GBK
const std::string kEuro = "\xE2\x82\xAC";
const std::string kSheXiangJi = "\xE6\x94\x9D\xE5\x83\x8F\xE6\xA9\x9F";  // 攝像機: GBK; GB2312 holds only 像
const std::string kSheXiangJiGbk = "\x94\x7A\xCF\xF1\x99\x43";

TEST(Encoding, Gb18030KeepsEveryCharacterAndGbksBytes) {
  struct Case {
    std::string text;
    std::string bytes;  // "" where only the round trip matters
  };
  const Case cases[] = {
      {"Cam " + kZhong + kWen, "Cam " + kZhongGbk + kWenGbk},  // what GBK holds keeps its bytes
      {kSheXiangJi, kSheXiangJiGbk},
      {kEuro, "\x80"},  // the code page's single byte, as files of older installations hold it
      {kPolish + "12", ""},
      {"a" + kEmoji + "b", ""},
  };
  for (const auto& c : cases) {
    const std::string bytes = compat::Utf8ToGb18030(c.text);
    if (!c.bytes.empty()) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    EXPECT_EQ(compat::Gb18030ToUtf8(bytes), c.text);
  }
  EXPECT_EQ(compat::Utf8ToGb18030("a\xFF" "b"), "a?b");  // broken UTF-8
  EXPECT_EQ(compat::Gb18030ToUtf8("a\xD6"), "a?");        // cut double byte at the end
  EXPECT_FALSE(compat::IsValidUtf8("\xC0\xAF"));                  // overlong "/"
  EXPECT_FALSE(compat::IsValidUtf8("\xED\xA0\x80"));              // surrogate
  EXPECT_TRUE(compat::IsValidUtf8(kEmoji));
}

TEST(Encoding, CutsOnCharacterBoundaries) {
  const std::string l = "\xC5\x82";         // ł: four bytes in GB18030
  const std::string lBytes = "\x81\x30\x92\x30";
  const std::string text = "a" + kZhong + l + kWen;  // 1 + 2 + 4 + 2 bytes
  const std::string a = "a", az = a + kZhongGbk, azl = az + lBytes;
  const std::pair<std::size_t, std::string> cuts[] = {
      {0, ""}, {1, a}, {2, a}, {3, az}, {4, az}, {5, az}, {6, az}, {7, azl}, {8, azl}, {9, azl + kWenGbk}};
  for (const auto& [max, expected] : cuts) EXPECT_EQ(compat::Gb18030Cut(text, max), expected) << max;
  const char split[] = {'a', '\x81', '\x30', '\x92'};  // a field that ends inside ł
  EXPECT_EQ(compat::GetGb18030Field(split, sizeof split), "a");
  const std::string text2 = "a" + kZhong + kWen;
  EXPECT_EQ(compat::Utf8Cut(text2, 3), "a");
  EXPECT_EQ(compat::Utf8Cut(text2, 4), "a" + kZhong);
  EXPECT_EQ(compat::Utf8Cut(text2, 99), text2);

  char field[5];
  std::memset(field, 'x', sizeof field);
  compat::PutGb18030Field(field, sizeof field, text2);  // room for 4 bytes and the zero
  EXPECT_EQ(std::string(field, sizeof field), "a" + kZhongGbk + std::string(2, '\0'));
  EXPECT_EQ(compat::GetGb18030Field(field, sizeof field), "a" + kZhong);
  const char full[3] = {'a', 'b', 'c'};  // no terminating zero
  EXPECT_EQ(compat::GetGb18030Field(full, sizeof full), "abc");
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

// Whether bytes convert from GB2312 without a single error, as strict readers
// of a "gb2312" file (libxml2 through iconv) need.
bool IsStrictGb2312(const std::string& bytes) {
  const iconv_t cd = iconv_open("UTF-8", "GB2312");
  std::string out(bytes.size() * 3 + 16, '\0');
  char* src = const_cast<char*>(bytes.data());
  char* dst = out.data();
  std::size_t srcLeft = bytes.size(), dstLeft = out.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && srcLeft == 0;
  iconv_close(cd);
  return ok;
}

TEST_F(XmlFile, CharactersGb2312LacksSurviveAsReferences) {
  const std::string polish = "Wej\xC5\x9B" "cie \xC5\x81\xC3\xB3" "d\xC5\xBA";  // Wejście Łódź
  const std::string name = polish + " '\"" + kZhong + kSheXiangJi + " 10" + kEuro;
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  root.append_child(pugi::node_comment).set_value((" " + polish + kSheXiangJi + " ").c_str());
  pugi::xml_node cam = root.append_child("Cam");
  compat::SetAttr(cam, "Name", name);
  cam.text().set((kEmoji + "<x>" + kWen).c_str());
  const std::string bytes = compat::SaveXmlText(doc);
  EXPECT_TRUE(IsStrictGb2312(bytes)) << bytes;
  EXPECT_NE(bytes.find("Wej&#x15B;cie"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find(kZhongGbk + "&#x651D;\xCF\xF1&#x6A5F; 10&#x20AC;"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("&#x1F600;&lt;x&gt;" + kWenGbk), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<!-- Wej?cie"), std::string::npos) << bytes;  // no references in comments

  pugi::xml_document back;
  ASSERT_TRUE(compat::LoadXmlText(back, bytes).ok);
  const pugi::xml_node c = back.child("Root").child("Cam");
  EXPECT_EQ(compat::AttrStr(c, "name"), name);
  EXPECT_EQ(std::string(c.text().get()), kEmoji + "<x>" + kWen);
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
      {"<Root a=\"\xCE\xB4\xD6\xAA\"/>", "\xE6\x9C\xAA\xE7\x9F\xA5"},  // 未知 in GBK: UTF-8 too, but read as GBK
      // older installations wrote GBK's other characters and the euro's byte 0x80
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?><Root a=\"" + kSheXiangJiGbk + "\x80\"/>", kSheXiangJi + kEuro},
      // a label that does not match the bytes, or that no reader knows: GBK bytes are still GBK
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root a=\"" + kZhongGbk + "\"/>", kZhong},
      {"<?xml version=\"1.0\" encoding=\"gb2302\"?><Root a=\"" + kZhongGbk + "\"/>", kZhong},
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

// Nesting beyond the bound is refused once parsed, and nothing of the file
// is kept (not even what came before the fault of one cut short), so that
// no walk and no indented save of it runs; the file stays as it is, and is
// told once however often it is read. The program's own depth reads whole.
TEST_F(XmlFile, AFileNestedDeeperThanTheBoundIsRefusedAndLeftEmpty) {
  compat::TakeRefusedXmlFiles();
  const std::string head = "<?xml version=\"1.0\"?>\n<Root Name=\"kept\">";
  const std::string deepest = testsupport::NestedXml(head, 100000, "</Root>");
  const struct {
    const char* what;
    std::string bytes;
    bool reads;
  } cases[] = {
      {"as deep as the bound", testsupport::NestedXml(head, compat::kMaxXmlDepth - 1, "</Root>"), true},
      {"a level deeper", testsupport::NestedXml(head, compat::kMaxXmlDepth, "</Root>"), false},
      {"100,000 levels", deepest, false},
      {"100,000 levels cut short", deepest.substr(0, deepest.size() / 3), false},
  };
  const std::string path = dir_ + "/deep.xml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(compat::AtomicWriteFile(path, c.bytes));
    pugi::xml_document doc;
    compat::XmlLoadResult r;
    for (int pass = 0; pass < 2; ++pass) r = compat::LoadXmlFile(doc, path);
    const std::vector<compat::XmlRefusedFile> refused = compat::TakeRefusedXmlFiles();
    EXPECT_TRUE(r.exists);
    EXPECT_EQ(r.ok, c.reads) << r.error;
    EXPECT_EQ(r.refused, !c.reads);
    if (c.reads) {
      EXPECT_EQ(compat::AttrStr(doc.child("Root"), "Name"), "kept");
      EXPECT_TRUE(refused.empty());
      continue;
    }
    EXPECT_FALSE(doc.first_child()) << "what was parsed is dropped";
    EXPECT_LT(compat::SaveXmlText(doc).size(), 100u);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Path, path);
    EXPECT_EQ(refused[0].Reason, "nested more than 16 levels deep");
    EXPECT_EQ(testsupport::ReadFile(path), c.bytes) << "the file stays as it is";
  }
}

// A file larger than the bound is refused before it is read: a file by the
// size its folder tells, a pipe (which tells none) after at most a piece
// beyond the bound. The file stays as it is.
TEST_F(XmlFile, AFileLargerThanTheBoundIsRefusedUnread) {
  compat::TakeRefusedXmlFiles();
  constexpr std::int64_t kBound = std::int64_t{1} << 20;
  const std::string head = "<?xml version=\"1.0\"?>\n<Root Name=\"kept\">", tail = "</Root>\n";
  const std::string path = dir_ + "/large.xml";
  for (const std::int64_t size : {kBound, kBound + 1}) {
    SCOPED_TRACE(size);
    const std::string bytes = testsupport::PaddedXml(head, tail, size);
    ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), size);
    ASSERT_TRUE(compat::AtomicWriteFile(path, bytes));
    pugi::xml_document doc;
    const compat::XmlLoadResult r = compat::LoadXmlFile(doc, path, kBound);
    const std::vector<compat::XmlRefusedFile> refused = compat::TakeRefusedXmlFiles();
    if (size == kBound) {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(compat::AttrStr(doc.child("Root"), "Name"), "kept");
      EXPECT_TRUE(refused.empty());
      continue;
    }
    EXPECT_TRUE(r.exists);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.bytes, size);
    EXPECT_FALSE(doc.first_child());
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Reason, "1048577 bytes (2 MB), more than 1 MB");
    EXPECT_EQ(testsupport::ReadFile(path), bytes);
  }

  // A pipe fed without end: the writer counts what the reader took in.
  const std::string pipe = dir_ + "/pipe.xml";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  std::int64_t written = 0, pipeBytes = 0;
  std::thread writer([&] {
    // Opened once the reader has it open, within 10 s; else its open goes
    // on to an empty pipe, so that nothing waits for ever.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 1000; ++tries)
      if ((fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) ::usleep(10000);
    if (fd < 0) {
      ::close(::open(pipe.c_str(), O_RDWR | O_CLOEXEC));
      return;
    }
    ::fcntl(fd, F_SETFL, 0);
    pipeBytes = ::fcntl(fd, F_GETPIPE_SZ);
    const std::string piece = head + "<!--" + std::string(65536, 'x');
    for (int i = 0; i < 1024; ++i) {
      const ssize_t n = ::write(fd, piece.data(), piece.size());
      if (n <= 0) break;
      written += n;
    }
    ::close(fd);
  });
  pugi::xml_document doc;
  const compat::XmlLoadResult r = compat::LoadXmlFile(doc, pipe, kBound);
  writer.join();
  std::signal(SIGPIPE, oldPipe);
  EXPECT_TRUE(r.refused);
  EXPECT_FALSE(doc.first_child());
  EXPECT_GT(pipeBytes, 0);
  EXPECT_LE(written, kBound + 65536 + pipeBytes) << "read beyond the bound";
  const auto refused = compat::TakeRefusedXmlFiles();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].Reason, "more than 1 MB");
}

// Each file the program keeps is read within the bounds of its name, and
// a save never writes what its next read refuses: a document past them in
// bytes (a file read at its bound grows in the save's indented layout) or in
// elements is not written, the file stays as it was and the refusal is
// traced by name; one just within them is saved and reads back whole. A
// file past them that another writer made is refused unparsed and told.
TEST_F(XmlFile, ASaveNeverWritesWhatTheNextReadOfTheFileRefuses) {
  const std::string names[] = {compat::AppExeName() + ".xml", "DevData.xml", "Users.xml", "Roles.xml",
                               "CameraGroup.xml", "Desktop.xml", "AlarmDef.xml", "RecordTask.xml"};
  std::vector<std::string> traced;
  compat::SetDebugHook([&](const std::string& line) { traced.push_back(line); });
  // Files that share their bounds are read and saved alike: each bound is
  // tried once, on the first file that has it (a document at 8 MB takes
  // minutes under the sanitizers).
  std::vector<std::pair<std::int64_t, std::int64_t>> tried;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const compat::XmlFileBounds bounds = compat::XmlFileBound(dir_ + "/" + name);
    ASSERT_LT(bounds.bytes, compat::kMaxXmlFileBytes) << "no bound of its own";
    if (std::find(tried.begin(), tried.end(), std::pair(bounds.bytes, bounds.elements)) != tried.end()) continue;
    tried.emplace_back(bounds.bytes, bounds.elements);
    const std::string path = dir_ + "/" + name;
    const std::string before = "<?xml version=\"1.0\"?>\n<Root Name=\"before\"/>\n";
    // A document of one value, saved as exactly bytes bytes.
    auto ofBytes = [](pugi::xml_document& doc, std::int64_t bytes) {
      doc.reset();
      pugi::xml_attribute value = doc.append_child("Root").append_attribute("V");
      const auto empty = static_cast<std::int64_t>(compat::SaveXmlText(doc).size());
      value.set_value(std::string(static_cast<std::size_t>(bytes - empty), 'x').c_str());
    };
    // A document of elements elements, the declaration counted.
    auto ofElements = [](pugi::xml_document& doc, std::int64_t elements) {
      doc.reset();
      pugi::xml_node root = doc.append_child("Root");
      for (std::int64_t i = 2; i < elements; ++i) root.append_child("a");
    };
    struct Case {
      const char* what;
      std::function<void(pugi::xml_document&, std::int64_t)> make;
      std::int64_t bound;
    };
    std::vector<Case> cases = {{"bytes", ofBytes, bounds.bytes}};
    if (bounds.elements >= 0) cases.push_back({"elements", ofElements, bounds.elements});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      for (const std::int64_t size : {c.bound, c.bound + 1}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(compat::AtomicWriteFile(path, before));
        pugi::xml_document doc;
        c.make(doc, size);
        const std::string text = compat::SaveXmlText(doc);
        traced.clear();
        std::string why = "?";
        const bool saved = compat::SaveXmlFile(doc, path, &why);
        pugi::xml_document read;
        const compat::XmlLoadResult loaded = compat::LoadXmlFile(read, path);
        compat::TakeRefusedXmlFiles();
        if (size == c.bound) {
          EXPECT_TRUE(saved);
          EXPECT_EQ(why, "");
          EXPECT_TRUE(loaded.ok) << loaded.error;
          EXPECT_EQ(compat::SaveXmlText(read), text);
          continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(testsupport::ReadFile(path), before) << "the file was written over";
        EXPECT_TRUE(loaded.ok);
        ASSERT_EQ(traced.size(), 1u);
        EXPECT_NE(traced[0].find(path + ": not saved, " + std::to_string(text.size()) +
                                 " bytes, " + why + ", "),
                  std::string::npos)
            << traced[0];
        if (c.bound == bounds.elements)
          EXPECT_EQ(why, "more than " + std::to_string(bounds.elements) + " elements");
        else
          EXPECT_EQ(why, "more than " + std::to_string(bounds.bytes >> 20) + " MB");

        // as another writer would leave it
        ASSERT_TRUE(compat::AtomicWriteFile(path, text));
        const compat::XmlLoadResult refused = compat::LoadXmlFile(read, path);
        EXPECT_TRUE(refused.exists && refused.refused && refused.tooLarge);
        EXPECT_FALSE(read.first_child());
        const auto told = compat::TakeRefusedXmlFiles();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].Path, path);
        if (c.bound == bounds.elements)
          EXPECT_EQ(told[0].Reason, "more than " + std::to_string(bounds.elements) + " elements");
      }
    }
  }
  compat::SetDebugHook(nullptr);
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
      {"a" + kEmoji, "a_"},            // cannot be written in GB2312
      {"_" + kSheXiangJi, "__\xE5\x83\x8F_"},  // GBK has all three, GB2312 only 像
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

TEST(IniFile, DecidesTheEncodingForTheWholeFile) {
  const std::string weiZhi = "\xE6\x9C\xAA\xE7\x9F\xA5";  // 未知
  const std::string weiZhiGbk = "\xCE\xB4\xD6\xAA";          // also the UTF-8 of "δ֪"
  const std::string cafe = "caf\xC3\xA9";                      // é: C3 A9, a GB2312 pair too
  struct Case {
    std::string value;  // bytes on disk
    std::string text;
  };
  const Case cases[] = {
      {weiZhiGbk, weiZhi},
      {kZhongGbk + "x" + kWenGbk, kZhong + "x" + kWen},  // not UTF-8 at all
      {weiZhi, weiZhi},
      {cafe + " " + kPolish, cafe + " " + kPolish},
      {cafe, cafe},
  };
  for (const auto& c : cases) {
    const std::string bytes = "[S]\r\nA=" + c.value + "\r\nB=plain\r\n";
    const compat::TIniFile ini = compat::TIniFile::FromText(bytes);
    EXPECT_EQ(ini.ReadString("S", "A", ""), c.text) << c.text;
    EXPECT_EQ(ini.Text(), bytes) << c.text;  // saved back the way it came
  }
  // UTF-8 text that would read as GBK is saved marked as UTF-8.
  compat::TIniFile fresh = compat::TIniFile::FromText("");
  fresh.WriteString("S", "A", "\xCE\xB4\xD6\xAA");
  const std::string saved = fresh.Text();
  EXPECT_EQ(saved, "\xEF\xBB\xBF[S]\r\nA=\xCE\xB4\xD6\xAA\r\n");
  EXPECT_EQ(compat::TIniFile::FromText(saved).ReadString("S", "A", ""), "\xCE\xB4\xD6\xAA");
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
  fresh.SetGb18030(true);
  EXPECT_EQ(fresh.Text(), "[S]\r\nk=" + kZhongGbk + "\r\n");
}

}  // namespace
