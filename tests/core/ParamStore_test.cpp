/*
 * Checks the settings store: values kept as attributes of one Parameter element in an XML file
 * beside the program, passwords encrypted under a separate key file, registry values and the
 * autostart entry. Tests either save through the store or plant raw bytes, then read back through
 * the store and inspect the files themselves. Damaged or refused files are moved aside and entered
 * in lists that are emptied when taken, so tests drain a list before they provoke the next entry.
 */
#include "core/ParamStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "compat/damagedfile.h"
#include "compat/paths.h"
#include "compat/registry.h"
#include "compat/xml.h"
#include "core/Utilities.h"
#include "tests/support/HostileXml.h"
#include "tests/support/ScratchFolder.h"

namespace {

// GoogleTest builds a new fixture for each test, so each one starts in a folder of its own without
// a settings file or key.
class ParamStoreTest : public ::testing::Test {
 protected:
  // The file exactly as it lies on disk, with no decoding, for checks on encoding and for
  // comparing before and after.
  std::string SettingsBytes() {
    std::string bytes;
    compat::ReadFile(SettingsFilePath(), bytes);
    return bytes;
  }
  // Goes round the store, so a test can plant content the store would not write. The ASSERT ends
  // this helper only, not the calling test.
  void PutSettings(const std::string& bytes) { ASSERT_TRUE(compat::AtomicWriteFile(SettingsFilePath(), bytes)); }
  // The attribute as it stands in the file.
  std::string Stored(const std::string& key) {
    pugi::xml_document doc;
    compat::LoadXmlFile(doc, SettingsFilePath());
    return compat::AttrStr(compat::FindChild(doc.document_element(), "Parameter"), key, "<none>");
  }

  static std::string Bytes(const std::string& path) {
    std::string bytes;
    compat::ReadFile(path, bytes);
    return bytes;
  }
  // The damaged settings files kept aside.
  std::vector<std::string> KeptAside() {
    std::vector<std::string> aside;
    // The final dot keeps the live settings file out, as its name ends at ".xml".
    const std::string prefix = compat::AppExeName() + ".xml.";
    for (const auto& e : std::filesystem::directory_iterator(dir.Path))
      if (e.path().filename().string().starts_with(prefix) && e.path().extension() == ".bad")
        aside.push_back(e.path().string());
    // Directory order is not fixed, and one test compares two of these lists as a whole.
    std::sort(aside.begin(), aside.end());
    return aside;
  }

  // Building it also makes it the program folder, which is why SettingsFilePath() points into it.
  ScratchFolder dir;
};

TEST_F(ParamStoreTest, SettingsFileLiesBesideTheProgram) {
  EXPECT_EQ(SettingsFilePath(), dir.Path + compat::AppExeName() + ".xml");
}

TEST_F(ParamStoreTest, ReadsWithoutAFileGiveDefaultsAndCreateNothing) {
  EXPECT_EQ(ReadParamStr("FTPServer", "dflt"), "dflt");
  EXPECT_EQ(ReadParamInt("DevWidth", 222), 222);
  EXPECT_TRUE(ReadParamBool("SaveSoftState", true));
  EXPECT_EQ(ReadParamStr("AutoPwd", ""), "");
  EXPECT_FALSE(compat::FileExists(SettingsFilePath()));
  // Reading a password setting must not create a key either; AutoPwd above is one.
  EXPECT_FALSE(compat::FileExists(SettingsKeyPath()));
}

TEST_F(ParamStoreTest, ReadCases) {
  PutSettings(
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Root><Parameter B2=\"2\" B256=\"256\" BNeg=\"-1\" "
      "BTrue=\"True\" BZero=\"0\" Empty=\"\" Int=\"-12\" NotNum=\"12a\" Spaced=\" 7\" MixedCase=\"m\"/></Root>");
  struct BoolCase { const char* key; bool def, expected; };
  // The numeric cases fit a test of the low byte alone: 256 is 0x100, whose low byte is 0 and so
  // false, while 2 and -1 have a non-zero one. Text that is no number, an empty value and a
  // missing one give the default.
  for (BoolCase c : {BoolCase{"B2", false, true}, BoolCase{"B256", true, false}, BoolCase{"BNeg", false, true},
                     BoolCase{"BTrue", false, false}, BoolCase{"BTrue", true, true}, BoolCase{"BZero", true, false},
                     BoolCase{"Missing", true, true}, BoolCase{"Empty", true, true}})
    EXPECT_EQ(ReadParamBool(c.key, c.def), c.expected) << c.key << " default " << c.def;
  struct IntCase { const char* key; int expected; };
  // "12a" is refused as a whole rather than read as 12. The last case asks for b2 and finds B2,
  // because setting names ignore case.
  for (IntCase c : {IntCase{"Int", -12}, IntCase{"NotNum", 99}, IntCase{"Empty", 99}, IntCase{"Missing", 99},
                    IntCase{"b2", 2}})
    EXPECT_EQ(ReadParamInt(c.key, 99), c.expected) << c.key;
  // A string that is present but empty is returned as it is. The default stands in just for a
  // missing attribute, unlike the number reads above.
  EXPECT_EQ(ReadParamStr("Empty", "dflt"), "");
  EXPECT_EQ(ReadParamStr("mixedcase", "dflt"), "m");
  EXPECT_EQ(ReadParamStr("Missing", "dflt"), "dflt");
}

TEST_F(ParamStoreTest, WritesGbkUnderTheGb2312LabelAndOverwriteInPlace) {
  EXPECT_TRUE(WriteParamBool("SaveSoftState", true));
  EXPECT_TRUE(WriteParamInt("DevWidth", 300));
  EXPECT_TRUE(WriteParamStr("MailSendUser", "监控中心"));
  EXPECT_TRUE(WriteParamInt("devwidth", -5));  // same setting, other case
  const std::string bytes = SettingsBytes();
  // Searching backwards from position 0 can match only at the start, so this checks that the file
  // begins with the declaration.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"gb2312\"?>", 0), 0u);
  // The four characters take two bytes apiece in GBK.
  EXPECT_NE(bytes.find("\xbc\xe0\xbf\xd8\xd6\xd0\xd0\xc4"), std::string::npos) << "GBK bytes on disk";
  EXPECT_EQ(bytes.find("监控"), std::string::npos) << "no UTF-8 on disk";
  EXPECT_NE(bytes.find("SaveSoftState=\"1\""), std::string::npos);
  // The second write of the setting keeps the spelling of the first.
  EXPECT_EQ(bytes.find("devwidth"), std::string::npos);
  EXPECT_LT(bytes.find("SaveSoftState"), bytes.find("DevWidth"));
  // DevWidth was written again after MailSendUser but still stands before it, so the value was
  // replaced in place and not removed and added anew.
  EXPECT_LT(bytes.find("DevWidth"), bytes.find("MailSendUser"));
  EXPECT_EQ(ReadParamInt("DevWidth", 0), -5);
  EXPECT_EQ(ReadParamStr("MailSendUser", ""), "监控中心");
  EXPECT_TRUE(ReadParamBool("SaveSoftState", false));
}

TEST_F(ParamStoreTest, ASaveCutOffHalfWayLeavesTheOldSettings) {
  ASSERT_TRUE(WriteParamInt("DevWidth", 300));
  ASSERT_TRUE(WriteParamStr("FTPServer", "127.0.0.1"));
  const std::string before = SettingsBytes();
  // The size limit is set in a child process because it holds for the whole process; the parent
  // must be able to write files afterwards.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file system stops the save after a few bytes, as a full disk or a
    // crash would.
    signal(SIGXFSZ, SIG_IGN);
    // 64 bytes is far less than the 4000 character value needs. With the signal ignored, the write
    // that crosses the limit returns an error instead of killing the child.
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit runs no destructors, so the child does not remove the scratch folder the parent still
    // uses. Status 0 means the save reported failure.
    _exit(WriteParamStr("MailSendUser", std::string(4000, 'x')) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save must report failure";
  // Byte for byte the same, so a save must not write into the live file before the new content is
  // complete.
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_EQ(ReadParamInt("DevWidth", 0), 300);
}

TEST_F(ParamStoreTest, ASaveThatCannotBeWrittenReportsFailure) {
  // This folder does not exist, so neither the settings file nor a password key can be written
  // there.
  compat::SetAppPath(dir.Path + "gone/");
  EXPECT_FALSE(WriteParamInt("DevWidth", 1));
  EXPECT_FALSE(WriteParamStr("AutoPwd", "x"));
}

// A write past the bound of the settings file is not saved and is told once,
// however many writes meet the same refusal; once a write is saved again,
// the next refusal is told anew. A refusal with nobody to tell it to is
// told to the next one.
TEST_F(ParamStoreTest, ARefusedWriteIsToldOnceUntilAWriteIsSavedAgain) {
  std::vector<std::string> told;
  // Plants a file padded to exactly the size bound, so that adding one more setting goes past it.
  auto atBound = [&] {
    pugi::xml_document doc;
    pugi::xml_attribute pad = doc.append_child("Root").append_child("Parameter").append_attribute("Pad");
    PutSettings(testsupport::SavedAtBytes(doc, pad, compat::XmlFileBound(SettingsFilePath()).bytes));
  };
  const std::string refused = "Save failed! " + compat::AppExeName() + ".xml: more than 1 MB; the file stays as it was.";
  atBound();
  const std::string before = SettingsBytes();
  // With no sink set, this refusal must not use up the one notice; the next refusal has to be
  // told.
  EXPECT_FALSE(WriteParamInt("DevWidth", 200)) << "nobody told";
  // The sink refers to the local list, so it must be removed before the test returns.
  SetFailedSaveSink([&](const std::string& text) { told.push_back(text); });
  EXPECT_FALSE(WriteParamInt("DevWidth", 200));
  EXPECT_FALSE(WriteParamStr("FTPServer", "127.0.0.1"));
  EXPECT_FALSE(WriteParamStr("AutoPwd", "secret"));
  EXPECT_EQ(SettingsBytes(), before);
  // Three refused writes of different settings gave one message, so the notice is tied to the
  // refusal and not to the setting.
  EXPECT_EQ(told, std::vector<std::string>{refused});

  PutSettings("<Root><Parameter/></Root>");
  // A small file takes the write, and this success is what allows the next refusal to be told.
  EXPECT_TRUE(WriteParamInt("DevWidth", 200));
  atBound();
  EXPECT_FALSE(WriteParamInt("DevWidth", 300));
  EXPECT_FALSE(WriteParamInt("DevWidth", 300));
  // Two further refusals added one message, since no save succeeded between them.
  EXPECT_EQ(told, (std::vector<std::string>{refused, refused}));
  SetFailedSaveSink(nullptr);
}

TEST_F(ParamStoreTest, DamagedFileIsKeptAsideNotDeleted) {
  // Cut off inside an attribute value, before the element is closed.
  const std::string damaged =
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Root><Parameter DevWidth=\"300\" FTPServer=\"127.0";
  PutSettings(damaged);
  // The returned value is not checked here. What counts is that a mere read moves the damaged file
  // away.
  ReadParamInt("DevWidth", 222);
  EXPECT_FALSE(compat::FileExists(SettingsFilePath()));
  const auto aside = KeptAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(Bytes(aside[0]), damaged);
  EXPECT_TRUE(WriteParamInt("Splitter", 4));
  EXPECT_EQ(ReadParamInt("Splitter", -1), 4);
  // The read moved the file aside, so the later write began with nothing and the old 300 is not
  // brought back.
  EXPECT_EQ(ReadParamInt("DevWidth", 222), 222);
}

TEST_F(ParamStoreTest, WriteOverADamagedFileKeepsACopyAndWhatParsed) {
  // The Parameter element is complete and the damage comes after it, so its 300 can still be
  // parsed.
  const std::string damaged = "<?xml version=\"1.0\"?>\n<Root><Parameter DevWidth=\"300\"/><Broken";
  PutSettings(damaged);
  EXPECT_TRUE(WriteParamInt("Splitter", 9));
  EXPECT_EQ(ReadParamInt("Splitter", -1), 9);
  // A write that meets the damage itself carries over what parsed. This differs from a read, after
  // which the next write starts empty.
  EXPECT_EQ(ReadParamInt("DevWidth", 0), 300);
  auto aside = KeptAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(Bytes(aside[0]), damaged);

  PutSettings("not xml at all");
  EXPECT_TRUE(WriteParamInt("Splitter", 16));
  EXPECT_EQ(ReadParamInt("Splitter", -1), 16) << "a file without a root still takes the new value";
  aside = KeptAside();
  ASSERT_EQ(aside.size(), 2u) << "the second damaged file is kept beside the first";
  // The order of the two names on disk does not matter, so the contents are sorted before they are
  // compared.
  std::vector<std::string> copies = {Bytes(aside[0]), Bytes(aside[1])};
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, (std::vector<std::string>{damaged, "not xml at all"}));
}

// A settings file that is there but does not read, every way a file on
// disk can be damaged, met by the start's first write or by a read: it was
// told only in a debug line, a folder in its place took no setting ever
// again, and the next damaged file overwrote the one copy. Each is kept
// aside under a name of its own and told, saying where it went and whether
// a new file took its place; a copy that never stood in for the file (its
// save failed) is not left behind.
TEST_F(ParamStoreTest, EachDamagedSettingsFileIsToldAndKeptAsideUnderANameOfItsOwn) {
  std::vector<testsupport::FileDamage> damages = testsupport::FileDamages();
  // Adds a file that ends before its root is closed. The last field is a piece of text the
  // reported reason must contain.
  damages.push_back({"cut short", [](const std::string& p) {
                       ASSERT_TRUE(compat::AtomicWriteFile(p, "<?xml version=\"1.0\"?>\n<Root><Parameter AutoLogin=\"1\"/>"));
                     }, "offset"});
  // Counts over both passes and is never reset, as the copies pile up in one folder. A reused name
  // would leave the count one short.
  int kept = 0;
  for (const bool writeFirst : {true, false}) {
    for (const auto& damage : damages) {
      SCOPED_TRACE(std::string(damage.what) + (writeFirst ? ", the start's first write" : ", a read"));
      // Empties the list, so that exactly one entry below belongs to this damage.
      compat::TakeDamagedFiles();
      damage.make(SettingsFilePath());
      // A folder has no bytes to compare, so a marker folder inside it shows that it was moved
      // whole.
      const bool folder = std::filesystem::is_directory(SettingsFilePath());
      const std::string before = folder ? std::string() : Bytes(SettingsFilePath());
      if (writeFirst) EXPECT_TRUE(WriteParamInt("Language", 2));
      else ReadParamInt("AutoLogin", 0);
      const auto told = compat::TakeDamagedFiles();
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].Path, SettingsFilePath());
      EXPECT_NE(told[0].Reason.find(damage.told), std::string::npos) << told[0].Reason;
      // A write puts a new file in place of the damaged one; a read moves the old one away and
      // leaves the place empty.
      EXPECT_EQ(told[0].MadeAnew, writeFirst);
      const auto aside = KeptAside();
      ASSERT_EQ(aside.size(), static_cast<std::size_t>(++kept)) << "every damaged file has a copy of its own";
      EXPECT_EQ(std::count(aside.begin(), aside.end(), told[0].KeptAs), 1) << told[0].KeptAs;
      if (folder) EXPECT_TRUE(std::filesystem::is_directory(told[0].KeptAs + "/inside"));
      else EXPECT_EQ(Bytes(told[0].KeptAs), before);
      EXPECT_EQ(compat::FileExists(SettingsFilePath()), writeFirst);
      EXPECT_TRUE(WriteParamInt("Language", 2));
      EXPECT_EQ(ReadParamInt("Language", 0), 2) << "settings are saved again";
      EXPECT_TRUE(compat::TakeDamagedFiles().empty()) << "told once";
      // Clears the path for the next kind of damage, which may be a folder.
      std::filesystem::remove_all(SettingsFilePath());
    }
  }

  // A save that fails over a damaged file leaves the file as it was and no
  // copy of it beside.
  PutSettings("<R");
  const auto before = KeptAside();
  compat::TakeDamagedFiles();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // Eight bytes leave room for a copy of the two-byte file but not for the new settings. The
    // save can therefore fail after a copy was already possible.
    const rlimit limit{8, 8};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Both checks run in the child, whose exit status carries the result: a status is what reaches
    // the parent, not a failed EXPECT.
    _exit(WriteParamInt("Language", 2) ? 1 : KeptAside() == before ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save did not fail; 2: a copy was left behind";
  EXPECT_EQ(SettingsBytes(), "<R");
}

// A settings file nested 100,000 levels deep (a backup of 4 KB carries
// it): the first write of a start, saved indented, grew with the square of
// the depth and ended every start. It is refused as a damaged file: kept
// aside whole, told, and the write starts a fresh file; so does the read.
TEST_F(ParamStoreTest, ASettingsFileNestedTooDeepIsKeptAsideAndTheWriteStartsAFreshOne) {
  // The settings stand before the nesting and are well formed, so the checks below can tell
  // whether anything was taken from the refused file.
  const std::string deep = testsupport::NestedXml(
      "<?xml version=\"1.0\"?>\n<Root><Parameter AutoLogin=\"1\" DevWidth=\"300\"/>", 100000, "</Root>\n");
  for (const bool writeFirst : {true, false}) {
    SCOPED_TRACE(writeFirst ? "the start's first write" : "a read");
    // Removes the copy of the previous pass, so that one copy is expected in both.
    for (const std::string& old : KeptAside()) compat::DeleteFile(old);
    PutSettings(deep);
    compat::TakeRefusedXmlFiles();
    if (writeFirst) {
      EXPECT_TRUE(WriteParamInt("Language", 2));
    } else {
      EXPECT_EQ(ReadParamInt("DevWidth", 222), 222);
      EXPECT_FALSE(compat::FileExists(SettingsFilePath()));
      EXPECT_TRUE(WriteParamInt("Language", 2));
    }
    EXPECT_EQ(ReadParamInt("Language", 0), 2);
    // Falls back to 222 although DevWidth 300 is readable in the old file. A file refused for its
    // depth gives nothing, unlike one with a syntax error.
    EXPECT_EQ(ReadParamInt("DevWidth", 222), 222) << "nothing of the refused file is taken";
    EXPECT_LT(SettingsBytes().size(), 200u);
    const auto aside = KeptAside();
    ASSERT_EQ(aside.size(), 1u);
    // Compared inside EXPECT_TRUE, so a failure does not print the huge text.
    EXPECT_TRUE(Bytes(aside[0]) == deep) << "the damaged file is not kept whole";
    const auto refused = compat::TakeRefusedXmlFiles();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Path, SettingsFilePath());
    EXPECT_EQ(refused[0].KeptAs, aside[0]);
  }
}

TEST_F(ParamStoreTest, ReadersDuringWritesFromManyThreadsLoseNothing) {
  // Written before the threads start, so from here on a reader has no good reason to get the
  // default.
  ASSERT_TRUE(WriteParamStr("Anchor", "kept"));
  constexpr int kWriters = 4, kKeys = 20;
  std::atomic<bool> done{false};
  std::atomic<int> lost{0};
  // Reads throughout the writing. Getting "lost" would mean that a read met a missing or
  // half-written file.
  std::thread reader([&] {
    while (!done)
      if (ReadParamStr("Anchor", "lost") != "kept") ++lost;
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t)
    writers.emplace_back([t] {
      // The threads write different settings into one file, 80 in total from T0K0 to T3K19. A save
      // that started from an old state would drop another thread's value.
      for (int i = 0; i < kKeys; ++i) WriteParamInt("T" + std::to_string(t) + "K" + std::to_string(i), i);
    });
  for (auto& w : writers) w.join();
  // Set after the writers have ended, so the reader covers their whole run.
  done = true;
  reader.join();
  EXPECT_EQ(lost, 0);
  for (int t = 0; t < kWriters; ++t)
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(ReadParamInt("T" + std::to_string(t) + "K" + std::to_string(i), -1), i);
  // A read that took a file in the middle of a save for a damaged one would have left a copy here.
  EXPECT_TRUE(KeptAside().empty());
}

TEST_F(ParamStoreTest, PasswordsAreStoredEncryptedUnderAPrivateKey) {
  ASSERT_TRUE(WriteParamStr("AutoPwd", "s3cret!"));
  // Written in lower case and read back as MailPassword, so password settings are also recognised
  // whatever their case.
  ASSERT_TRUE(WriteParamStr("mailpassword", "中文密码"));
  ASSERT_TRUE(WriteParamStr("FTPPassWord", ""));
  const std::string bytes = SettingsBytes();
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
  EXPECT_EQ(Stored("AutoPwd").rfind(kProtectedPrefix, 0), 0u);
  // An empty password is stored in protected form too, and reads back as empty rather than as the
  // default.
  EXPECT_EQ(Stored("FTPPassWord").rfind(kProtectedPrefix, 0), 0u);
  EXPECT_EQ(ReadParamStr("AutoPwd", "dflt"), "s3cret!");
  EXPECT_EQ(ReadParamStr("MailPassword", "dflt"), "中文密码");
  EXPECT_EQ(ReadParamStr("FTPPassWord", "dflt"), "");
  // Two writes of one password differ on disk (a fresh nonce each time).
  const std::string first = Stored("AutoPwd");
  ASSERT_TRUE(WriteParamStr("AutoPwd", "s3cret!"));
  // Equal passwords cannot be recognised by comparing stored values.
  EXPECT_NE(Stored("AutoPwd"), first);

  struct stat st {};
  ASSERT_EQ(stat(SettingsKeyPath().c_str(), &st), 0);
  // Readable and writable by the owner alone, with no rights for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(ParamStoreTest, PasswordThatDoesNotDecryptReadsAsTheDefault) {
  ASSERT_TRUE(WriteParamStr("AutoPwd", "s3cret!"));
  const std::string good = Stored("AutoPwd");
  std::string tampered = good;
  // Changes one character near the end. If it is already A it becomes B, so the value is sure to
  // differ.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  // Three ways to fail: an altered value, an intact one under another setting's name, and a prefix
  // followed by text that holds no encrypted value.
  PutSettings("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Root><Parameter AutoPwd=\"" + tampered +
              "\" MailPassword=\"" + good + "\" FTPPassWord=\"" + std::string(kProtectedPrefix) + "@@@\"/></Root>");
  EXPECT_EQ(ReadParamStr("AutoPwd", "dflt"), "dflt");
  // The value is intact and the key is right, so the setting's name must take part in the
  // protection.
  EXPECT_EQ(ReadParamStr("MailPassword", "dflt"), "dflt") << "a value moved to another setting";
  EXPECT_EQ(ReadParamStr("FTPPassWord", "dflt"), "dflt");

  // Another installation's key does not open this one's values.
  ScratchFolder other;
  PutSettings("<?xml version=\"1.0\"?>\n<Root><Parameter AutoPwd=\"" + good + "\"/></Root>");
  EXPECT_EQ(ReadParamStr("AutoPwd", "dflt"), "dflt");
  EXPECT_FALSE(compat::FileExists(SettingsKeyPath())) << "reading makes no key";
}

// A key file that holds no key: every remembered password would read as its
// default at every start. The first read tells it once, keeps it aside and
// makes a new key, under which the next write remembers the password again.
TEST_F(ParamStoreTest, ADamagedKeyIsToldOnceKeptAsideAndANewOneMade) {
  // The last field is a piece of the expected reason. The two lengths, 31 and 33, lie just either
  // side of the valid 32.
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* told;
  } const cases[] = {
      {"a key cut short", [](const std::string& p) { ASSERT_TRUE(compat::AtomicWriteFile(p, std::string(31, 'k'))); },
       "31 bytes, not 32"},
      {"a key too long", [](const std::string& p) { ASSERT_TRUE(compat::AtomicWriteFile(p, std::string(33, 'k'))); },
       "33 bytes, not 32"},
      {"an empty file", [](const std::string& p) { ASSERT_TRUE(compat::AtomicWriteFile(p, "")); }, "0 bytes, not 32"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directories(p + "/inside"); },
       "a folder stands in its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder home;  // a key path of its own: keys are kept once read
    // The prefix marks the value as encrypted, so reading it needs the key. The rest never has to
    // decrypt.
    PutSettings(std::string("<?xml version=\"1.0\"?>\n<Root><Parameter AutoPwd=\"") + kProtectedPrefix +
                "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"/></Root>");
    c.make(SettingsKeyPath());
    const bool folder = std::filesystem::is_directory(SettingsKeyPath());
    std::string damaged;
    if (!folder) ASSERT_TRUE(compat::ReadFile(SettingsKeyPath(), damaged));
    // Drained after the damage is made and before the read, so the single entry below comes from
    // that read.
    compat::TakeDamagedFiles();

    // The read gives the default, and also replaces the key. This happens for a damaged key file;
    // with none there, reading creates nothing.
    EXPECT_EQ(ReadParamStr("AutoPwd", "dflt"), "dflt");
    const auto told = compat::TakeDamagedFiles();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Path, SettingsKeyPath());
    EXPECT_NE(told[0].Reason.find(c.told), std::string::npos) << told[0].Reason;
    ASSERT_TRUE(told[0].KeptAs.ends_with(".bad")) << told[0].KeptAs;
    EXPECT_TRUE(told[0].MadeAnew);
    if (folder) {
      EXPECT_TRUE(std::filesystem::is_directory(told[0].KeptAs + "/inside"));
    } else {
      std::string aside;
      ASSERT_TRUE(compat::ReadFile(told[0].KeptAs, aside));
      EXPECT_EQ(aside, damaged);
    }
    EXPECT_EQ(compat::FileSize(SettingsKeyPath()), 32) << "a new key";

    // Saved under the new key. The value planted above stays unreadable, so the password has to be
    // entered again.
    ASSERT_TRUE(WriteParamStr("AutoPwd", "typed again"));
    EXPECT_EQ(ReadParamStr("AutoPwd", "dflt"), "typed again");
    EXPECT_TRUE(compat::TakeDamagedFiles().empty()) << "told once";
  }
}

TEST_F(ParamStoreTest, LegacyPlainPasswordIsTakenAndProtectedAtTheNextWrite) {
  PutSettings("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Root><Parameter FTPPassWord=\"oldpass\"/></Root>");
  // Without the prefix the stored text is taken as the password itself.
  EXPECT_EQ(ReadParamStr("FTPPassWord", ""), "oldpass");
  // Writing back what was read is enough to replace the plain text with the encrypted form.
  ASSERT_TRUE(WriteParamStr("FTPPassWord", ReadParamStr("FTPPassWord", "")));
  EXPECT_EQ(SettingsBytes().find("oldpass"), std::string::npos);
  EXPECT_EQ(ReadParamStr("FTPPassWord", ""), "oldpass");
}

TEST_F(ParamStoreTest, DesKeyIsASettingWithTheOldDefault) {
  EXPECT_EQ(DesKey(), "QVK");
  ASSERT_TRUE(WriteParamStr(kDesKeyParam, "K9z"));
  // The new value is seen by the very next call, so the key is not fixed at the first use.
  EXPECT_EQ(DesKey(), "K9z");
}

TEST_F(ParamStoreTest, RegistryValues) {
  EXPECT_EQ(RegReadInt("PANSpeed", 50), 50);
  // -1 comes back unchanged as a default, and -3 below survives being stored, so no negative value
  // is set aside as a marker.
  EXPECT_EQ(RegReadInt("QZMDefaultLU", -1), -1);
  EXPECT_TRUE(RegReadBool("OneApp", true));
  EXPECT_TRUE(RegWriteInt("PANSpeed", 70));
  EXPECT_TRUE(RegWriteInt("LENSpeed", -3));
  EXPECT_TRUE(RegWriteBool("OneApp", false));
  EXPECT_EQ(RegReadInt("PANSpeed", 50), 70);
  EXPECT_EQ(RegReadInt("LENSpeed", 50), -3);
  EXPECT_FALSE(RegReadBool("OneApp", true));
  // The values end up in a file in the program folder, which keeps the tests away from the user's
  // own settings.
  EXPECT_TRUE(compat::FileExists(dir.Path + "registry.ini"));
}

TEST_F(ParamStoreTest, AutoRunEntry) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied now, because the setenv calls below may invalidate the pointer from getenv. Afterwards
  // the pointer serves just to tell unset from empty.
  std::string restore = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", (dir.Path + "config").c_str(), 1);
  const std::string program = dir.Path + "vistamon";
  EXPECT_TRUE(SetAutoRun("QZMSoft", program, true));
  EXPECT_FALSE(SetAutoRun("QZMSoft", program, true)) << "the same entry again writes nothing";
  // The entry exists but names another program, so it is written again and the answer is true.
  EXPECT_TRUE(SetAutoRun("QZMSoft", program + "2", true));
  EXPECT_TRUE(SetAutoRun("QZMSoft", program, false));
  EXPECT_FALSE(compat::AutostartExists("QZMSoft"));
  EXPECT_TRUE(SetAutoRun("QZMSoft", program, false)) << "removing an absent entry";

  ASSERT_TRUE(compat::AtomicWriteFile(dir.Path + "plainfile", "x"));
  // The path runs through a plain file, so no folder can be made there, whatever rights the user
  // has.
  setenv("XDG_CONFIG_HOME", (dir.Path + "plainfile/config").c_str(), 1);
  // False therefore has two meanings: nothing needed changing, as above, or the write failed.
  EXPECT_FALSE(SetAutoRun("QZMSoft", program, true)) << "a failed write is a failure";
  if (saved != nullptr)
    setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(IsWow64());
}

}  // namespace
