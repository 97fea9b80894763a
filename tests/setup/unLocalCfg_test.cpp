// The local settings page offscreen on a scratch program folder: the settings
// it loads and writes, its "Default" list, the two protected secrets, and
// configuration backups made and taken through its buttons, with archives
// whose names try to leave the folder they are unpacked into.
#include "setup/unLocalCfg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <map>
#include <set>

#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/registry.h"
#include "compat/xml.h"
#include "core/Language.h"
#include "core/ParamStore.h"
#include "core/WaitForm.h"
#include "setup/ZavZip.h"
#include "compat/debuglog.h"
#include "tests/support/Files.h"
#include "tests/support/HostileXml.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;

namespace {

const std::int64_t kCap = TfrmLocalCfg::UnpackCap;

// A data file that reads as what its name says, named by name: a users file
// of one user of the super administrator's role S1, a roles file of that
// role, a layer or an element.
std::string Doc(const std::string& name) {
  return "<?xml version=\"1.0\"?>\n<Root><R01 NAME=\"" + name + "\" ID=\"S1\" LEVEL=\"1\" INHERIT=\"S1\"/></Root>\n";
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The attribute names of the settings file's "Parameter" element.
std::set<std::string> StoredKeys() {
  pugi::xml_document doc;
  compat::LoadXmlFile(doc, SettingsFilePath());
  std::set<std::string> keys;
  for (pugi::xml_attribute a : doc.document_element().child("Parameter").attributes()) keys.insert(a.name());
  return keys;
}

// The first line of what the page told: the verdict; the lines after it
// name each item refused and why.
std::string Head(const std::string& text) { return text.substr(0, text.find('\n')); }

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

struct RawEntry {
  std::string name, data;
  bool badCrc = false;  // the stored check sum does not match the data
};

// A zip archive of stored entries, names as given, made byte by byte: the
// names and damage a hostile archive may carry, which no zip tool of ours
// would write.
std::string RawZip(const std::vector<RawEntry>& entries) {
  auto le = [](std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string body, central;
  for (const auto& [name, data, badCrc] : entries) {
    const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    const std::uint32_t crc = Crc32(data) ^ (badCrc ? 1u : 0u);
    std::string local = "PK\x03\x04";
    le(local, 20, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0, 2);
    le(local, crc, 4), le(local, data.size(), 4), le(local, data.size(), 4);
    le(local, name.size(), 2), le(local, 0, 2);
    body += local + name + data;
    std::string dir = "PK\x01\x02";
    le(dir, 20, 2), le(dir, 20, 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 2);
    le(dir, crc, 4), le(dir, data.size(), 4), le(dir, data.size(), 4);
    le(dir, name.size(), 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 4);
    le(dir, offset, 4);
    central += dir + name;
  }
  std::string end = "PK\x05\x06";
  le(end, 0, 2), le(end, 0, 2), le(end, entries.size(), 2), le(end, entries.size(), 2);
  le(end, central.size(), 4), le(end, body.size(), 4), le(end, 0, 2);
  return body + central + end;
}

class LocalCfg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (scratch.Path + "config").c_str(), 1);
    TfrmLocalCfg::Prompt = [this](const std::string& text, int) { told.push_back(text); };
    TfrmLocalCfg::Balloon = [this](const std::string& text, QWidget*) { told.push_back(text); };
    TfrmLocalCfg::FileDialog = [this](QWidget*, bool) { return QString::fromStdString(chosen); };
  }
  void TearDown() override {
    page.reset();
    TfrmLocalCfg::Prompt = nullptr;
    TfrmLocalCfg::Balloon = nullptr;
    TfrmLocalCfg::FileDialog = nullptr;
    TfrmLocalCfg::UnpackCap = kCap;
    TfrmLocalCfg::WhileUnpacking = nullptr;
    TfrmLocalCfg::MailCAFile.clear();
    StagedApplyHook = nullptr;
  }
  void Open() {
    page = std::make_unique<TfrmLocalCfg>();
    page->resize(760, 520);
    page->show();
    QCoreApplication::processEvents();
  }
  void ShowBackups() { QTest::mouseClick(page->btnPage3, Qt::LeftButton); }
  void WriteList(const std::vector<std::string>& entries) {
    std::string xml = "<?xml version=\"1.0\"?>\n<Root>";
    for (const std::string& e : entries) xml += "<F FILENAME=\"" + e + "\"/>";
    Write(scratch.Path + "QZConfig.dll", xml + "</Root>\n");
  }
  // Exports through the page's buttons into file.
  void Export(const std::string& file) {
    chosen = file;
    QTest::mouseClick(page->btnExSel, Qt::LeftButton);
    QTest::mouseClick(page->btnExport, Qt::LeftButton);
  }
  // Picks file through the import's "..." button.
  void Pick(const std::string& file) {
    chosen = file;
    QTest::mouseClick(page->btnImSel, Qt::LeftButton);
  }
  std::set<std::string> NamesIn(const std::string& archive) {
    TempFolder out;
    EXPECT_GT(zavzip::DecompressFile(archive, out.Dir), 0);
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(out.Dir)) names.insert(e.path().filename().string());
    return names;
  }

  // Each file in the form named by version: a data file that reads.
  void WriteAll(const std::vector<std::string>& files, const std::string& version) {
    for (const std::string& f : files) Write(scratch.Path + f, Doc(f + " " + version));
  }
  // The files that do not hold that form; "" when all do.
  std::string NotHolding(const std::vector<std::string>& files, const std::string& version) {
    std::string wrong;
    for (const std::string& f : files)
      if (!fs::exists(scratch.Path + f) || testsupport::ReadFile(scratch.Path + f) != Doc(f + " " + version))
        wrong += f + " ";
    return wrong;
  }
  // Exports the files as "v1" into backup, then imports it through the page
  // over the files as "v2"; the page goes.
  void StageV1OverV2(const std::vector<std::string>& files, const std::string& backup) {
    WriteAll(files, "v1");
    Open();
    ShowBackups();
    Export(backup);
    WriteAll(files, "v2");
    Pick(backup);
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    ASSERT_EQ(told.back(), "The data have been successfully imported, please restart the software!");
    page.reset();
  }
  static bool TempIsEmpty() {
    return fs::directory_iterator(TfrmLocalCfg::TempFolder()) == fs::directory_iterator();
  }

  // The list file lies in the program folder, the data in the data folder:
  // here one folder.
  BareProgramFolder scratch;
  std::unique_ptr<TfrmLocalCfg> page;
  std::vector<std::string> told;
  std::string chosen;
};

TEST_F(LocalCfg, AMissingFileGivesEveryDefault) {
  Open();
  for (const TSettingDef& def : LocalSettings()) {
    QWidget* c = page->Control(def.Key);
    if (def.Kind == TSettingKind::Zero) {
      EXPECT_EQ(c, nullptr);
      continue;
    }
    ASSERT_NE(c, nullptr) << def.Key;
    if (auto* box = qobject_cast<QCheckBox*>(c)) {
      EXPECT_EQ(box->isChecked(), def.Default != 0) << def.Key;
    }
    if (auto* list = qobject_cast<QComboBox*>(c)) {
      EXPECT_EQ(list->currentIndex(), def.Default) << def.Key;
    }
    if (auto* spin = qobject_cast<QSpinBox*>(c)) {
      EXPECT_EQ(spin->value(), def.Default) << def.Key;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(c)) {
      EXPECT_TRUE(edit->text().isEmpty()) << def.Key;
    }
    EXPECT_EQ(c->isVisible(), def.Shown) << def.Key;
  }
  EXPECT_FALSE(page->Control("AutoLogin")->isEnabled()) << "auto login can be cleared here, not set";
  EXPECT_FALSE(page->Control("Language")->isEnabled());
  EXPECT_FALSE(fs::exists(SettingsFilePath())) << "reading writes nothing";
}

TEST_F(LocalCfg, SaveWritesEveryKeyIncludingHiddenOnes) {
  Open();
  static_cast<QCheckBox*>(page->Control("ShowClock"))->setChecked(true);  // hidden
  static_cast<QSpinBox*>(page->Control("FTPPort"))->setValue(2121);
  QTest::mouseClick(page->btnOK, Qt::LeftButton);
  EXPECT_EQ(told, std::vector<std::string>{"Save Success"});
  std::set<std::string> expected;
  for (const TSettingDef& def : LocalSettings())
    if (def.Kind != TSettingKind::Registry) expected.insert(def.Key);
  EXPECT_EQ(StoredKeys(), expected);
  EXPECT_TRUE(ReadParamBool("ShowClock", false));
  EXPECT_EQ(ReadParamInt("FTPPort", 0), 2121);
  EXPECT_EQ(ReadParamInt("SpeedSplitter", 0), 64);
  EXPECT_EQ(ReadParamInt("AlarmRecType", 7), 0);
  EXPECT_EQ(ReadParamInt("AutoLogin", 7), 0);
  EXPECT_TRUE(RegReadBool("OneApp", false));
  EXPECT_FALSE(compat::AutostartExists("QZMSoft"));
  // Ticked, the next save starts the program with the session.
  static_cast<QCheckBox*>(page->Control("AutoRun"))->setChecked(true);
  QTest::mouseClick(page->btnOK, Qt::LeftButton);
  EXPECT_TRUE(compat::AutostartExists("QZMSoft"));
}

TEST_F(LocalCfg, DefaultWritesExactlyItsList) {
  Open();
  static_cast<QCheckBox*>(page->Control("ChangeBit"))->setChecked(false);
  QTest::mouseClick(page->btnDefault, Qt::LeftButton);
  std::set<std::string> expected;
  for (const auto& [key, value] : DefaultSettings())
    if (std::string(key) != "OneApp") expected.insert(key);
  EXPECT_EQ(StoredKeys(), expected);
  EXPECT_EQ(ReadParamInt("SpeedSplitter", 0), 1);
  EXPECT_EQ(ReadParamInt("MouseLeave", 0), 5);
  EXPECT_TRUE(ReadParamBool("ChangeBit", false));
  EXPECT_TRUE(static_cast<QCheckBox*>(page->Control("ChangeBit"))->isChecked());
  EXPECT_TRUE(RegReadBool("OneApp", false));
  // Saving afterwards keeps it.
  QTest::mouseClick(page->btnOK, Qt::LeftButton);
  EXPECT_TRUE(ReadParamBool("ChangeBit", false));
  // The default is off; a file without the key reads 64.
  EXPECT_FALSE(page->btnDefault->isHidden());
  ShowBackups();
  EXPECT_TRUE(page->btnDefault->isHidden());
}

TEST_F(LocalCfg, TheTwoSecretsNeverLieInClearInAnyFile) {
  Open();
  static_cast<QLineEdit*>(page->Control("FTPPassWord"))->setText("ftp-Secret-17");
  static_cast<QLineEdit*>(page->Control("MailPassword"))->setText("mail-Secret-42");
  EXPECT_EQ(static_cast<QLineEdit*>(page->Control("MailPassword"))->echoMode(), QLineEdit::Password);
  QTest::mouseClick(page->btnOK, Qt::LeftButton);
  EXPECT_EQ(ReadParamStr("FTPPassWord", ""), "ftp-Secret-17");
  EXPECT_EQ(ReadParamStr("MailPassword", ""), "mail-Secret-42");
  for (auto& e : fs::recursive_directory_iterator(scratch.Dir)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = testsupport::ReadFile(e.path());
    EXPECT_EQ(bytes.find("ftp-Secret-17"), std::string::npos) << e.path();
    EXPECT_EQ(bytes.find("mail-Secret-42"), std::string::npos) << e.path();
  }
  // A new page shows them again.
  page.reset();
  Open();
  EXPECT_EQ(static_cast<QLineEdit*>(page->Control("FTPPassWord"))->text().toStdString(), "ftp-Secret-17");
}

// "Test" of the mail settings through a server that takes the log-in only
// under TLS, in a language whose text is not ASCII: a strict mail parser
// finds nothing wrong, the body is the translated text in UTF-8, the
// receiver is named by the receiver's name, which is the subject too.
TEST_F(LocalCfg, TheTestMailCarriesItsTranslatedTextInUtf8AndTheReceiversName) {
  const std::string text = "To jest informacja z QZM – zażółć gęślą jaźń!";
  Write(scratch.Path + "langPolski.ini", "[string]\nThis is the information from the QZM!=" + text + "\n");
  LanguageIndex = 4;
  ResetTranslationCache();
  testsupport::SmtpServer server(scratch.Path, testsupport::SmtpServer::kTls);
  ASSERT_NE(server.Port, 0);
  TfrmLocalCfg::MailCAFile = server.CertFile;
  Open();
  auto box = [&](const char* key) { return static_cast<QLineEdit*>(page->Control(key)); };
  box("MailAddr")->setText("127.0.0.1");
  static_cast<QSpinBox*>(page->Control("MailPort"))->setValue(server.Port);
  box("MailUser")->setText("mailer@example.com");
  box("MailPassword")->setText("right-pass");
  box("MailRecvUser")->setText("Zoë Łukasz");
  box("MailRecvAddr")->setText("zoe@example.com");
  page->pgcLocal->setCurrentIndex(1);  // the page that holds the mail settings
  QTest::mouseClick(page->btnTestMail, Qt::LeftButton);
  LanguageIndex = 2;
  ResetTranslationCache();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), "Mail send success!");
  EXPECT_TRUE(page->btnTestMail->isEnabled());
  const testsupport::StrictMessage read = testsupport::ReadStrictly(server.MessageFile(1), scratch.Dir);
  EXPECT_TRUE(read.Defects.empty()) << ::testing::PrintToString(read.Defects) << "\n" << server.Message(1);
  EXPECT_EQ(read.From, (std::vector<std::pair<std::string, std::string>>{{"", "mailer@example.com"}}));
  EXPECT_EQ(read.To, (std::vector<std::pair<std::string, std::string>>{{"Zoë Łukasz", "zoe@example.com"}}));
  EXPECT_EQ(read.Subject, "Zoë Łukasz");
  EXPECT_EQ(read.ContentType, "text/plain");
  EXPECT_EQ(read.Charset, "utf-8");
  EXPECT_EQ(read.Body, text + "\r\n");
}

// "Test" with no user name sends without a log-in, as the alarm mail does:
// a server without TLS takes it, from the sender's address; with a user
// name the same server gets no log-in in clear, and the send fails saying
// why.
TEST_F(LocalCfg, TheTestMailWithoutAUserNameSendsWithoutALogIn) {
  testsupport::SmtpServer server(scratch.Path, testsupport::SmtpServer::kPlain);
  ASSERT_NE(server.Port, 0);
  Open();
  auto box = [&](const char* key) { return static_cast<QLineEdit*>(page->Control(key)); };
  box("MailAddr")->setText("127.0.0.1");
  static_cast<QSpinBox*>(page->Control("MailPort"))->setValue(server.Port);
  box("MailUser")->clear();
  box("MailPassword")->clear();
  box("MailSendUser")->setText("Gate house");
  box("MailSendAddr")->setText("gate@example.com");
  box("MailRecvUser")->setText("Guard");
  box("MailRecvAddr")->setText("guard@example.com");
  page->pgcLocal->setCurrentIndex(1);
  QTest::mouseClick(page->btnTestMail, Qt::LeftButton);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), "Mail send success!");
  const testsupport::StrictMessage read = testsupport::ReadStrictly(server.MessageFile(1), scratch.Dir);
  EXPECT_EQ(read.From, (std::vector<std::pair<std::string, std::string>>{{"Gate house", "gate@example.com"}}));
  EXPECT_EQ(read.To, (std::vector<std::pair<std::string, std::string>>{{"Guard", "guard@example.com"}}));

  box("MailUser")->setText("mailer@example.com");
  box("MailPassword")->setText("pw");
  QTest::mouseClick(page->btnTestMail, Qt::LeftButton);
  EXPECT_EQ(told.back().rfind("Mail send fail!\n", 0), 0u) << told.back();
  EXPECT_NE(told.back().find("offers no TLS"), std::string::npos) << told.back();
}

TEST_F(LocalCfg, BackupRoundTripIsStagedAndAppliedAtTheNextStart) {
  WriteList({"data", "Users.xml"});
  // The roles of the users, in use: the backup holds none.
  Write(scratch.Path + "Roles.xml", Doc("roles in use"));
  Write(scratch.Path + "data/DevData.xml", Doc("devices v1"));
  Write(scratch.Path + "data/maps/Map1.xml", Doc("map v1"));
  Write(scratch.Path + "Users.xml", Doc("users v1"));
  Open();
  ShowBackups();
  ASSERT_EQ(page->ConfigFileList, (std::vector<std::string>{"data", "Users.xml"}));
  chosen = scratch.Path + "backup";
  QTest::mouseClick(page->btnExSel, Qt::LeftButton);
  EXPECT_EQ(page->edExport->text().toStdString(), scratch.Path + "backup.bak");
  QTest::mouseClick(page->btnExport, Qt::LeftButton);
  EXPECT_EQ(told, std::vector<std::string>{"Successfully exported 2 configuration item!"});
  EXPECT_EQ(NamesIn(scratch.Path + "backup.bak"), (std::set<std::string>{"0.dir", "Users.xml", "Info.ini"}));

  Write(scratch.Path + "data/DevData.xml", Doc("devices v2"));
  Write(scratch.Path + "data/maps/Map1.xml", Doc("map v2"));
  Write(scratch.Path + "Users.xml", Doc("users v2"));
  Write(scratch.Path + "temp/zip/stale/left.txt", "an earlier unpack");
  chosen = scratch.Path + "backup.bak";
  QTest::mouseClick(page->btnImSel, Qt::LeftButton);
  EXPECT_TRUE(page->lbImportTip->text().endsWith("there are a total of 2 configuration item!"))
      << page->lbImportTip->text().toStdString();
  EXPECT_TRUE(page->lbImportTip->text().startsWith("Backup time: 20"));
  ASSERT_TRUE(page->btnImport->isEnabled());
  EXPECT_FALSE(fs::exists(scratch.Path + "temp/zip")) << "emptied after reading the date";
  QTest::mouseClick(page->btnImport, Qt::LeftButton);
  EXPECT_EQ(told.back(), "The data have been successfully imported, please restart the software!");
  // The running program's files stay as they are until the next start.
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Users.xml"), Doc("users v2"));
  EXPECT_FALSE(fs::exists(scratch.Path + "temp/zip/stale"));

  std::vector<std::string> failed;
  EXPECT_EQ(ApplyStagedConfig(&failed), 0);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Users.xml"), Doc("users v1"));
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "data/DevData.xml"), Doc("devices v1"));
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "data/maps/Map1.xml"), Doc("map v1"));
  EXPECT_FALSE(fs::exists(TfrmLocalCfg::StageFolder()));
  EXPECT_EQ(ApplyStagedConfig(), 0) << "applied once";
}

TEST_F(LocalCfg, AListedFolderNotMadeYetGoesAsAnEmptyArchive) {
  WriteList({"snapshots"});
  Open();
  ShowBackups();
  chosen = scratch.Path + "empty.qzip";
  QTest::mouseClick(page->btnExSel, Qt::LeftButton);
  QTest::mouseClick(page->btnExport, Qt::LeftButton);
  EXPECT_EQ(told, std::vector<std::string>{"Successfully exported 1 configuration item!"});
  QTest::mouseClick(page->btnImSel, Qt::LeftButton);
  QTest::mouseClick(page->btnImport, Qt::LeftButton);
  EXPECT_EQ(told.back(), "The data have been successfully imported, please restart the software!");
  EXPECT_EQ(ApplyStagedConfig(), 0);
  EXPECT_TRUE(fs::is_directory(scratch.Path + "snapshots"));
}

TEST_F(LocalCfg, AnItemTheBackupLacksKeepsTheFileInUse) {
  WriteList({"Users.xml"});
  // The roles of the users, in use: the backup holds none.
  Write(scratch.Path + "Roles.xml", Doc("roles in use"));
  Write(scratch.Path + "Users.xml", Doc("users v1"));
  Open();
  ShowBackups();
  Export(scratch.Path + "one.qzip");
  page.reset();
  WriteList({"Users.xml", "Roles.xml"});  // the list grew since
  Write(scratch.Path + "Users.xml", Doc("users v2"));
  Write(scratch.Path + "Roles.xml", Doc("roles v2"));
  Open();
  ShowBackups();
  Pick(scratch.Path + "one.qzip");
  ASSERT_TRUE(page->btnImport->isEnabled());
  QTest::mouseClick(page->btnImport, Qt::LeftButton);
  EXPECT_EQ(told.back(), "The data have been successfully imported, please restart the software!");
  EXPECT_EQ(ApplyStagedConfig(), 0);
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Users.xml"), Doc("users v1"));
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Roles.xml"), Doc("roles v2"));
}

// Damaged backups, each picked through "..." and, as a file that changed
// after it was picked, imported through "Import": refused with the reason,
// nothing staged, nothing of the data folder changed at the next start, and
// nothing left in the temporary folder.
TEST_F(LocalCfg, ADamagedBackupIsRefusedWholeAndChangesNothing) {
  WriteList({"Users.xml", "data"});
  // The roles of the users, in use: the backup holds none.
  Write(scratch.Path + "Roles.xml", Doc("roles in use"));
  Write(scratch.Path + "Users.xml", Doc("users v1"));
  Write(scratch.Path + "data/a.xml", Doc("a v1"));
  Open();
  ShowBackups();
  Export(scratch.Path + "good.qzip");
  const std::string good = testsupport::ReadFile(scratch.Path + "good.qzip");
  Write(scratch.Path + "Users.xml", Doc("users v2"));
  Write(scratch.Path + "data/a.xml", Doc("a v2"));
  const RawEntry info{"Info.ini", "[PUBLIC]\r\nDate=46000.5\r\nCount=2\r\n"};
  const RawEntry users{"Users.xml", Doc("users v1")};
  // Highly compressible: a few hundred bytes packed, past the cap unpacked.
  TempFolder big;
  Write(big.Dir + "/zeros/a.xml", std::string(200000, '\0'));
  ASSERT_TRUE(zavzip::CompressDir(big.Dir + "/zeros", big.Dir + "/zeros.dir"));
  ASSERT_GT(zavzip::CompressFile({{big.Dir + "/zeros/a.xml", "Users.xml"}, {big.Dir + "/zeros.dir", "1.dir"}},
                                 big.Dir + "/outer.zip"),
            0);
  const std::string zeros = testsupport::ReadFile(big.Dir + "/zeros.dir");
  ASSERT_LT(zeros.size(), 2000u);
  TfrmLocalCfg::UnpackCap = 100000;
  const std::string tooLarge = "The configuration file is too large to import!";
  const std::string unreadable = "Import failed: 1 configuration items could not be read!";
  const struct {
    const char* what;
    std::string bytes;
    std::string told;
  } cases[] = {
      {"CRC error in the folder archive", RawZip({info, users, {"1.dir", RawZip({{"a.xml", Doc("a v1"), true}})}}),
       unreadable},
      {"folder archive climbing out", RawZip({info, users, {"1.dir", RawZip({{"../Users.xml", "evil"}})}}),
       unreadable},
      {"folder archive no zip", RawZip({info, users, {"1.dir", "no zip at all"}}), unreadable},
      {"no zip", "PK\x03\x04 no zip at all", "Bad configuration file!"},
      {"a file past the cap", testsupport::ReadFile(big.Dir + "/outer.zip"), tooLarge},
      {"a folder past the cap", RawZip({info, users, {"1.dir", zeros}}), tooLarge},
  };
  const std::string backup = scratch.Path + "backup.qzip";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(backup, c.bytes);
    Pick(backup);
    EXPECT_EQ(Head(page->lbImportTip->text().toStdString()), c.told);
    EXPECT_FALSE(page->btnImport->isEnabled());
    Write(backup, good);
    Pick(backup);
    ASSERT_TRUE(page->btnImport->isEnabled());
    Write(backup, c.bytes);
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    EXPECT_EQ(Head(told.back()), c.told);
    EXPECT_EQ(ApplyStagedConfig(), 0) << "nothing staged";
    EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Users.xml"), Doc("users v2"));
    EXPECT_EQ(testsupport::ReadFile(scratch.Path + "data/a.xml"), Doc("a v2"));
    EXPECT_FALSE(fs::exists(scratch.Path + "evil")) << "nothing outside";
    std::set<std::string> left;
    for (auto& e : fs::directory_iterator(TfrmLocalCfg::TempFolder())) left.insert(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << *left.begin();
  }
}

// The next start puts the staged set in place whole: when one file cannot
// take its place, every file already replaced gets its old content back and
// the set waits for the start after.
TEST_F(LocalCfg, TheStagedSetIsAppliedWholeOrNotAtAll) {
  WriteList({"Users.xml", "data", "Roles.xml"});
  Write(scratch.Path + "Users.xml", Doc("users v1"));
  Write(scratch.Path + "data/a.xml", Doc("a v1"));
  Write(scratch.Path + "data/map/m.dat", "m v1");
  Write(scratch.Path + "Roles.xml", Doc("roles v1"));
  Open();
  ShowBackups();
  Export(scratch.Path + "b.qzip");
  Write(scratch.Path + "Users.xml", Doc("users v2"));
  Write(scratch.Path + "data/a.xml", Doc("a v2"));
  fs::remove(scratch.Path + "data/map/m.dat");
  Write(scratch.Path + "data/new.xml", Doc("made since"));
  Pick(scratch.Path + "b.qzip");
  QTest::mouseClick(page->btnImport, Qt::LeftButton);
  ASSERT_EQ(told.back(), "The data have been successfully imported, please restart the software!");
  // Something in the way of the last item.
  fs::remove(scratch.Path + "Roles.xml");
  Write(scratch.Path + "Roles.xml/in the way", "x");

  std::vector<std::string> failed;
  EXPECT_EQ(ApplyStagedConfig(&failed), 1);
  EXPECT_EQ(failed, std::vector<std::string>{"Roles.xml"});
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Users.xml"), Doc("users v2"));
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "data/a.xml"), Doc("a v2"));
  EXPECT_FALSE(fs::exists(scratch.Path + "data/map/m.dat"));
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Roles.xml/in the way"), "x");

  fs::remove_all(scratch.Path + "Roles.xml");
  EXPECT_EQ(ApplyStagedConfig(), 0);
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Users.xml"), Doc("users v1"));
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "data/a.xml"), Doc("a v1"));
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "data/map/m.dat"), "m v1");
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Roles.xml"), Doc("roles v1"));
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "data/new.xml"), Doc("made since")) << "the folder is unpacked over";
  EXPECT_EQ(fs::directory_iterator(TfrmLocalCfg::TempFolder()), fs::directory_iterator()) << "nothing left staged";
}

// Items that unpack whole but do not read as what they are: each refuses
// the import with the item's name, picked through "..." and, as a file that
// changed after it was picked, imported through "Import"; nothing is staged
// and the next start changes nothing. The same set with every item sound
// imports.
TEST_F(LocalCfg, AnItemThatDoesNotReadAsWhatItIsRefusesTheImport) {
  const std::string settings = compat::AppExeName() + ".xml";
  WriteList({"Users.xml", "Roles.xml", "DevData.xml", settings, "data"});
  const std::string device =
      "<?xml version=\"1.0\"?>\n<Root><_L1 NAME=\"Area\" DeviceCount=\"1\"><_D1 NAME=\"Cam\" Port=\"8000\"/>"
      "</_L1></Root>\n";
  const std::map<std::string, std::string> sound = {
      {"Users.xml", Doc("users v1")},
      {"Roles.xml", Doc("roles v1")},
      {"DevData.xml", device},
      {settings, "<?xml version=\"1.0\"?>\n<Root><Parameter VideoBack=\"0\"/></Root>\n"},
      {"data/a.xml", Doc("a v1")},
      {"data/sub/b.xml", Doc("b v1")},
  };
  std::map<std::string, std::string> inUse;
  for (const auto& [name, bytes] : sound) {
    inUse[name] = name == settings ? "<?xml version=\"1.0\"?>\n<Root><Parameter VideoBack=\"1\"/></Root>\n"
                                   : Doc(name + " in use");
    Write(scratch.Path + name, inUse[name]);
  }
  // The set with one item in other bytes.
  auto backup = [&](const std::string& item, const std::string& bytes) {
    std::map<std::string, std::string> items = sound;
    if (!item.empty()) items[item] = bytes;
    std::vector<RawEntry> top = {{"Info.ini", "[PUBLIC]\r\nDate=46000.5\r\nCount=5\r\n"}}, folder;
    for (const auto& [name, b] : items) {
      if (name.rfind("data/", 0) == 0) folder.push_back({name.substr(5), b});
      else top.push_back({name, b});
    }
    top.push_back({"4.dir", RawZip(folder)});
    return RawZip(top);
  };
  std::string outOfRange = device;
  outOfRange.replace(outOfRange.find("8000"), 4, "70000");
  const struct {
    const char* what;
    std::string item, bytes, named;
  } cases[] = {
      {"users: no XML", "Users.xml", "users v1", "Users.xml"},
      {"users: cut short", "Users.xml", Doc("users v1").substr(0, 30), "Users.xml"},
      {"users: no user", "Users.xml", "<?xml version=\"1.0\"?>\n<Root/>\n", "Users.xml"},
      // Nobody who logs in could reach Setup after the start.
      {"users: only an ordinary user of no role", "Users.xml",
       "<?xml version=\"1.0\"?>\n<Root><R01 NAME=\"op\" LEVEL=\"3\" INHERIT=\"none\"/></Root>\n", "Users.xml"},
      {"users: the super administrator has no name", "Users.xml",
       "<?xml version=\"1.0\"?>\n<Root><R01 NAME=\"\" LEVEL=\"1\" INHERIT=\"S1\"/></Root>\n", "Users.xml"},
      {"users: the super administrator behind an earlier user of its name", "Users.xml",
       "<?xml version=\"1.0\"?>\n<Root><R01 NAME=\"Op\" INHERIT=\"none\"/><R02 NAME=\"op\" INHERIT=\"S1\"/></Root>\n",
       "Users.xml"},
      {"roles: the users' role is no super administrator's", "Roles.xml",
       "<?xml version=\"1.0\"?>\n<Root><R01 ID=\"S1\" NAME=\"Operators\" LEVEL=\"3\"/></Root>\n", "Users.xml"},
      {"roles: no role", "Roles.xml", "<?xml version=\"1.0\"?>\n<Root/>\n", "Roles.xml"},
      {"devices: cut short", "DevData.xml", device.substr(0, device.size() / 2), "DevData.xml"},
      {"devices: a record left out", "DevData.xml", outOfRange, "DevData.xml"},
      {"devices: a device directly under the root", "DevData.xml",
       "<?xml version=\"1.0\"?>\n<Root NAME=\"Demo\" Ver=\"1\"><_00000000000000000000000000000001 NAME=\"Hik 1\" "
       "DOT=\"3\" Host=\"127.0.0.2\" Port=\"8000\" ChannelCount=\"4\"/></Root>\n",
       "DevData.xml"},
      {"devices: an area among the devices of an area", "DevData.xml",
       "<?xml version=\"1.0\"?>\n<Root><_L1 NAME=\"Area\" DeviceCount=\"1\"><_L2 NAME=\"Inner\" DOT=\"1\"/>"
       "</_L1></Root>\n",
       "DevData.xml"},
      {"settings: no settings", settings, Doc("settings v1"), settings},
      {"a file of the folder: cut short", "data/a.xml", Doc("a v1").substr(0, 25), "data/a.xml"},
      {"a file below in the folder: no XML", "data/sub/b.xml", "b v1", "data/sub/b.xml"},
  };
  Open();
  ShowBackups();
  const std::string file = scratch.Path + "backup.qzip";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string refused = "Import failed: these configuration items cannot be loaded: " + c.named;
    Write(file, backup(c.item, c.bytes));
    Pick(file);
    EXPECT_EQ(Head(page->lbImportTip->text().toStdString()), refused);
    EXPECT_FALSE(page->btnImport->isEnabled());
    Write(file, backup("", ""));
    Pick(file);
    ASSERT_TRUE(page->btnImport->isEnabled()) << page->lbImportTip->text().toStdString();
    Write(file, backup(c.item, c.bytes));
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    EXPECT_EQ(Head(told.back()), refused);
    EXPECT_EQ(ApplyStagedConfig(), 0) << "nothing staged";
    for (const auto& [name, bytes] : inUse) EXPECT_EQ(testsupport::ReadFile(scratch.Path + name), bytes) << name;
    EXPECT_TRUE(TempIsEmpty());
  }
  Write(file, backup("", ""));
  Pick(file);
  QTest::mouseClick(page->btnImport, Qt::LeftButton);
  ASSERT_EQ(told.back(), "The data have been successfully imported, please restart the software!");
  EXPECT_EQ(ApplyStagedConfig(), 0);
  for (const auto& [name, bytes] : sound) EXPECT_EQ(testsupport::ReadFile(scratch.Path + name), bytes) << name;
}

// A backup of the roles alone is read with the users in use: roles that
// leave those users without a super administrator are refused as an item
// that does not load, through the page's buttons and at the staged apply.
TEST_F(LocalCfg, RolesThatLeaveTheUsersInUseWithoutASuperAdministratorRefuseTheImport) {
  WriteList({"Roles.xml"});
  Write(scratch.Path + "Users.xml", Doc("users in use"));
  Write(scratch.Path + "Roles.xml", Doc("roles in use"));
  const std::string info = "[PUBLIC]\r\nDate=46000.5\r\nCount=1\r\n";
  const std::string otherRole = "<?xml version=\"1.0\"?>\n<Root><R01 ID=\"S2\" NAME=\"Super\" LEVEL=\"1\"/></Root>\n";
  const std::string file = scratch.Path + "roles.qzip";
  const std::string refused = "Import failed: these configuration items cannot be loaded: Roles.xml";
  Open();
  ShowBackups();
  Write(file, RawZip({{"Info.ini", info}, {"Roles.xml", otherRole}}));
  Pick(file);
  EXPECT_EQ(Head(page->lbImportTip->text().toStdString()), refused);
  EXPECT_FALSE(page->btnImport->isEnabled());
  Write(file, RawZip({{"Info.ini", info}, {"Roles.xml", Doc("roles v1")}}));
  Pick(file);
  ASSERT_TRUE(page->btnImport->isEnabled()) << page->lbImportTip->text().toStdString();
  QTest::mouseClick(page->btnImport, Qt::LeftButton);
  ASSERT_EQ(told.back(), "The data have been successfully imported, please restart the software!");
  // Staged, then changed before the start.
  Write(TfrmLocalCfg::StageFolder() + "Roles.xml", otherRole);
  std::vector<std::string> failed;
  TStagedOutcome outcome = TStagedOutcome::None;
  EXPECT_EQ(ApplyStagedConfig(&failed, &outcome), 1);
  EXPECT_EQ(outcome, TStagedOutcome::Refused);
  EXPECT_EQ(failed, std::vector<std::string>{"Roles.xml"});
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Roles.xml"), Doc("roles in use"));
}

// A backup of a few KB that carries an item nested 100,000 levels deep, or
// one that unpacks beyond what the program reads (a device file of 65 MB, a
// map file of 9 MB): the import refuses it before it is staged, as the
// program would refuse the file, without reading the large one, and tells
// of the item itself.
TEST_F(LocalCfg, AnItemTooDeepOrTooLargeForTheProgramRefusesTheImportBeforeItIsStaged) {
  const std::string settings = compat::AppExeName() + ".xml";
  WriteList({settings, "DevData.xml", "data"});
  const std::map<std::string, std::string> inUse = {
      {settings, "<?xml version=\"1.0\"?>\n<Root><Parameter VideoBack=\"1\"/></Root>\n"},
      {"DevData.xml", Doc("devices in use")},
      {"data/Desktop.xml", Doc("desktop in use")},
  };
  for (const auto& [name, bytes] : inUse) Write(scratch.Path + name, bytes);
  const std::string deviceHead =
      "<?xml version=\"1.0\"?>\n<Root><_L1 NAME=\"Area\" DeviceCount=\"1\"><_D1 NAME=\"Cam\"/></_L1>";
  const struct {
    const char* what;
    std::string item, bytes;
    std::string told;  // the debug line of a file refused unread
  } cases[] = {
      {"settings nested 100,000 levels", settings,
       testsupport::NestedXml("<?xml version=\"1.0\"?>\n<Root><Parameter VideoBack=\"0\"/>", 100000, "</Root>"),
       ""},
      {"a device file beyond the bound the start keeps", "DevData.xml",
       testsupport::PaddedXml(deviceHead, "</Root>", compat::XmlFileBound("DevData.xml").bytes + 1),
       "DevData.xml: 8388609 bytes (9 MB), more than 8 MB; not read"},
      {"a desktop file nested 100,000 levels", "data/Desktop.xml",
       testsupport::NestedXml("<?xml version=\"1.0\"?><Root>", 100000, "</Root>"), ""},
      {"a map file beyond its bound", "data/Map/map.dat",
       testsupport::PaddedXml("<?xml version=\"1.0\"?><Root MapPic=\"a.jpg\">", "</Root>", (8 << 20) + 1),
       "map.dat: 8388609 bytes (9 MB), more than 8 MB; not read"},
  };
  Open();
  ShowBackups();
  Export(scratch.Path + "good.qzip");
  const std::string good = testsupport::ReadFile(scratch.Path + "good.qzip");
  const std::string file = scratch.Path + "backup.qzip";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The backup as an export packs it: the item and the folder's archive.
    TempFolder pack;
    const std::string info = pack.Dir + "/Info.ini";
    Write(info, "[PUBLIC]\r\nDate=46000.5\r\nCount=3\r\n");
    std::vector<zavzip::TEntry> entries = {{info, "Info.ini"}};
    if (c.item.rfind("data/", 0) == 0) {
      Write(pack.Dir + "/" + c.item, c.bytes);
      ASSERT_TRUE(zavzip::CompressDir(pack.Dir + "/data", pack.Dir + "/2.dir"));
      entries.push_back({pack.Dir + "/2.dir", "2.dir"});
    } else {
      Write(pack.Dir + "/" + c.item, c.bytes);
      entries.push_back({pack.Dir + "/" + c.item, c.item});
    }
    ASSERT_GT(zavzip::CompressFile(entries, file), 0);
    EXPECT_LT(fs::file_size(file), 200000u) << "not a small backup";
    const std::string hostile = testsupport::ReadFile(file);
    std::vector<std::string> logged;
    compat::SetDebugHook([&](const std::string& line) { logged.push_back(line); });
    compat::TakeRefusedXmlFiles();
    const std::string refused = "Import failed: these configuration items cannot be loaded: " + c.item;
    Pick(file);
    EXPECT_EQ(Head(page->lbImportTip->text().toStdString()), refused);
    EXPECT_FALSE(page->btnImport->isEnabled());
    // Picked sound, then changed before "Import".
    Write(file, good);
    Pick(file);
    ASSERT_TRUE(page->btnImport->isEnabled()) << page->lbImportTip->text().toStdString();
    Write(file, hostile);
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    compat::SetDebugHook(nullptr);
    EXPECT_EQ(Head(told.back()), refused);
    // Told by its name and why: too large as too large, not as damaged.
    EXPECT_NE(told.back().find("\n" + c.item + ": " + (c.told.empty() ? "not an XML document: nested" : "too large: ")),
              std::string::npos)
        << told.back();
    EXPECT_TRUE(compat::TakeRefusedXmlFiles().empty()) << "the import tells of its items itself";
    if (!c.told.empty())
      EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                              [&](const std::string& line) { return line.find(c.told) != std::string::npos; }),
                2)
          << "refused unread, once by the pick and once by the import";
    EXPECT_EQ(ApplyStagedConfig(), 0) << "nothing staged";
    for (const auto& [name, bytes] : inUse) EXPECT_EQ(testsupport::ReadFile(scratch.Path + name), bytes) << name;
    EXPECT_FALSE(fs::exists(scratch.Path + "data/Map"));
    EXPECT_TRUE(TempIsEmpty());
  }
}

// INI items are read as XML items are, by the program's own reader within
// the same bound: the registry's values or a map's list past it (a small
// backup: the file is sparse) or holding no text refuse the import before
// it is staged; so does a folder where the list or the data folder names a
// file. Each is named, with why.
TEST_F(LocalCfg, AnIniItemPastTheBoundOrAFolderForAFileRefusesTheImportNamingItAndWhy) {
  WriteList({"registry.ini", "Users.xml", "data"});
  const std::map<std::string, std::string> inUse = {
      {"registry.ini", "[Software\\Tavrel]\r\nOneApp=1\r\n"},
      {"Users.xml", Doc("users in use")},
      {"Roles.xml", Doc("roles in use")},
      {"data/Desktop.xml", Doc("desktop in use")},
      {"data/Map/MapInfo.ini", "[Map]\r\nCount=0\r\n"},
  };
  for (const auto& [name, bytes] : inUse) Write(scratch.Path + name, bytes);
  const std::string past = std::to_string(compat::kMaxXmlFileBytes + 1) + " bytes (65 MB), more than 64 MB";
  const std::string loaded = "Import failed: these configuration items cannot be loaded: ";
  const struct {
    const char* what;
    std::string item, bytes;  // an item ending in "/" is a folder holding a file
    bool sparse;              // the item made as large as the bound and a byte
    std::string told;
  } cases[] = {
      {"registry past the bound", "registry.ini", "[Software\\Tavrel]\r\nOneApp=0\r\n", true,
       loaded + "registry.ini\nregistry.ini: too large: " + past},
      {"a map's list past the bound", "data/Map/MapInfo.ini", "[Map]\r\nCount=1\r\n", true,
       loaded + "data/Map/MapInfo.ini\ndata/Map/MapInfo.ini: too large: " + past},
      {"registry of no text", "registry.ini", "[Software\\Tavrel]\r\nOneApp=0" + std::string(2, '\0'), false,
       loaded + "registry.ini\nregistry.ini: not an INI file: not a text file (it holds NUL bytes)"},
      {"a folder for the users file", "Users.xml/", "", false,
       "Import failed: 1 configuration items could not be read!\nUsers.xml: a folder, where a file is named"},
      {"a folder for the desktop in the data folder", "data/Desktop.xml/", "", false,
       loaded + "data/Desktop.xml\ndata/Desktop.xml: a folder, where a file is named"},
  };
  Open();
  ShowBackups();
  Export(scratch.Path + "good.qzip");
  const std::string good = testsupport::ReadFile(scratch.Path + "good.qzip");
  const std::string file = scratch.Path + "backup.qzip";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The backup as an export packs it: the items and the folder's archive.
    TempFolder pack;
    const std::string info = pack.Dir + "/Info.ini";
    Write(info, "[PUBLIC]\r\nDate=46000.5\r\nCount=3\r\n");
    const bool folder = c.item.back() == '/';
    const std::string item = folder ? c.item.substr(0, c.item.size() - 1) : c.item;
    const std::string at = pack.Dir + "/" + item;
    if (folder) {
      Write(at + "/inside.txt", "a file in it");
    } else {
      Write(at, c.bytes);
      if (c.sparse) ASSERT_EQ(::truncate(at.c_str(), compat::kMaxXmlFileBytes + 1), 0);
    }
    Write(pack.Dir + "/data/a.xml", Doc("a"));
    std::vector<zavzip::TEntry> entries = {{info, "Info.ini"}};
    ASSERT_TRUE(zavzip::CompressDir(pack.Dir + "/data", pack.Dir + "/2.dir"));
    entries.push_back({pack.Dir + "/2.dir", "2.dir"});
    std::vector<RawEntry> raw;
    if (item.rfind("data/", 0) != 0) {
      if (folder) {
        // (a folder no export makes: written as an archive may hold it)
        for (const auto& e : entries) raw.push_back({e.Name, testsupport::ReadFile(e.Path)});
        raw.push_back({item + "/", ""});
        raw.push_back({item + "/inside.txt", "a file in it"});
      } else {
        entries.push_back({at, item});
      }
    }
    if (raw.empty())
      ASSERT_GT(zavzip::CompressFile(entries, file), 0);
    else
      Write(file, RawZip(raw));
    EXPECT_LT(fs::file_size(file), 1u << 20) << "not a small backup";
    const std::string hostile = testsupport::ReadFile(file);
    compat::TakeRefusedXmlFiles();
    Pick(file);
    EXPECT_EQ(page->lbImportTip->text().toStdString(), c.told);
    EXPECT_FALSE(page->btnImport->isEnabled());
    // Picked sound, then changed before "Import".
    Write(file, good);
    Pick(file);
    ASSERT_TRUE(page->btnImport->isEnabled()) << page->lbImportTip->text().toStdString();
    Write(file, hostile);
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    EXPECT_EQ(told.back(), c.told);
    EXPECT_TRUE(compat::TakeRefusedXmlFiles().empty()) << "the import tells of its items itself";
    EXPECT_EQ(ApplyStagedConfig(), 0) << "nothing staged";
    for (const auto& [name, bytes] : inUse) EXPECT_EQ(testsupport::ReadFile(scratch.Path + name), bytes) << name;
    EXPECT_TRUE(TempIsEmpty());
  }
}

// A staged item that does not read at the next start (as an import that did
// not read its items staged it) fails the whole apply: every file in use
// stays, and the set is dropped.
TEST_F(LocalCfg, AStagedItemThatDoesNotReadFailsTheWholeApply) {
  WriteList({"Users.xml", "data", "Roles.xml"});
  const std::vector<std::string> files = {"Users.xml", "data/a.xml", "Roles.xml"};
  const struct {
    const char* what;
    std::string file, bytes;
  } cases[] = {{"users", "Users.xml", "users v1"},
               {"users without a super administrator", "Users.xml",
                "<?xml version=\"1.0\"?>\n<Root><R01 NAME=\"op\" LEVEL=\"3\" INHERIT=\"none\"/></Root>\n"},
               {"a file of the folder", "data/a.xml", "<Root><R01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StageV1OverV2(files, scratch.Path + "b.qzip");
    Write(TfrmLocalCfg::StageFolder() + c.file, c.bytes);
    std::vector<std::string> failed;
    TStagedOutcome outcome = TStagedOutcome::None;
    EXPECT_EQ(ApplyStagedConfig(&failed, &outcome), 1);
    EXPECT_EQ(outcome, TStagedOutcome::Refused);
    EXPECT_EQ(failed, std::vector<std::string>{c.file});
    EXPECT_EQ(NotHolding(files, "v2"), "");
    EXPECT_TRUE(TempIsEmpty()) << "the set is dropped";
    EXPECT_EQ(ApplyStagedConfig(), 0);
    EXPECT_EQ(NotHolding(files, "v2"), "");
  }
}

// The program ended at any step of the apply, and again at any step of the
// start after, until one start runs through: then the set is in place
// whole. When the next start's retry fails instead, every file in use is
// its own again and the start after puts the set in place.
TEST_F(LocalCfg, AnApplyCutShortAtAnyStepEndsWholeAtALaterStart) {
  WriteList({"Users.xml", "data", "Roles.xml"});
  const std::vector<std::string> files = {"Users.xml", "data/a.xml", "data/map/m.xml", "Roles.xml"};
  StageV1OverV2(files, scratch.Path + "b.qzip");
  TempFolder snap;
  fs::copy(TfrmLocalCfg::TempFolder(), snap.Dir + "/temp", fs::copy_options::recursive);
  auto restage = [&] {
    WriteAll(files, "v2");
    fs::remove_all(TfrmLocalCfg::TempFolder());
    fs::copy(snap.Dir + "/temp", TfrmLocalCfg::TempFolder(), fs::copy_options::recursive);
  };
  auto stopAt = [](int k) {
    return [k](int step, const std::string&) { return step == k ? TApplyStep::Stop : TApplyStep::Go; };
  };
  // The steps of an apply that runs through.
  int steps = 0;
  StagedApplyHook = [&](int step, const std::string&) {
    steps = step + 1;
    return TApplyStep::Go;
  };
  ASSERT_EQ(ApplyStagedConfig(), 0);
  ASSERT_EQ(NotHolding(files, "v1"), "");
  ASSERT_GE(steps, 9);
  const std::string lastStaged = TfrmLocalCfg::StageFolder() + "Roles.xml";
  for (int k = 0; k < steps; ++k) {
    for (int j = 0;; ++j) {
      SCOPED_TRACE("cut at step " + std::to_string(k) + ", then at step " + std::to_string(j));
      restage();
      StagedApplyHook = stopAt(k);
      ASSERT_EQ(ApplyStagedConfig(), -1);
      StagedApplyHook = stopAt(j);
      const bool cutAgain = ApplyStagedConfig() == -1;
      StagedApplyHook = nullptr;
      EXPECT_EQ(ApplyStagedConfig(), 0);
      EXPECT_EQ(NotHolding(files, "v1"), "");
      EXPECT_TRUE(TempIsEmpty());
      if (!cutAgain) break;
    }
    SCOPED_TRACE("cut at step " + std::to_string(k) + ", then the retry fails");
    restage();
    StagedApplyHook = stopAt(k);
    ASSERT_EQ(ApplyStagedConfig(), -1);
    const bool inPlace = !fs::exists(TfrmLocalCfg::TempFolder() + "Stage.ini");
    StagedApplyHook = [&](int, const std::string& path) {
      return path == lastStaged ? TApplyStep::Fail : TApplyStep::Go;
    };
    std::vector<std::string> failed;
    TStagedOutcome outcome = TStagedOutcome::None;
    ApplyStagedConfig(&failed, &outcome);
    StagedApplyHook = nullptr;
    if (!inPlace) {
      EXPECT_EQ(outcome, TStagedOutcome::Waiting);
      EXPECT_EQ(failed, std::vector<std::string>{"Roles.xml"});
      EXPECT_EQ(NotHolding(files, "v2"), "") << "every file in use is its own";
      EXPECT_FALSE(fs::exists(TfrmLocalCfg::TempFolder() + "previous/0"));
    }
    EXPECT_EQ(ApplyStagedConfig(), 0);
    EXPECT_EQ(NotHolding(files, "v1"), "");
    EXPECT_TRUE(TempIsEmpty());
  }
}

// A file set aside that cannot be put back after a failed apply stays, with
// the journal, until a start puts it back; meanwhile no other import is
// staged over it.
TEST_F(LocalCfg, AFileSetAsideThatCannotGoBackIsKept) {
  WriteList({"Users.xml", "data", "Roles.xml"});
  const std::vector<std::string> files = {"Users.xml", "data/a.xml", "Roles.xml"};
  StageV1OverV2(files, scratch.Path + "b.qzip");
  const std::string kept = TfrmLocalCfg::TempFolder() + "previous/0";
  StagedApplyHook = [&](int, const std::string& path) {
    return path == TfrmLocalCfg::StageFolder() + "Roles.xml" || path == kept ? TApplyStep::Fail : TApplyStep::Go;
  };
  std::vector<std::string> failed;
  TStagedOutcome outcome = TStagedOutcome::None;
  EXPECT_EQ(ApplyStagedConfig(&failed, &outcome), 1);
  StagedApplyHook = nullptr;
  EXPECT_EQ(outcome, TStagedOutcome::Held);
  EXPECT_EQ(failed, std::vector<std::string>{"Users.xml"});
  EXPECT_EQ(testsupport::ReadFile(kept), Doc("Users.xml v2"));
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Users.xml"), Doc("Users.xml v1")) << "never no users file";
  EXPECT_EQ(NotHolding({"data/a.xml", "Roles.xml"}, "v2"), "");

  Open();
  ShowBackups();
  Pick(scratch.Path + "b.qzip");
  QTest::mouseClick(page->btnImport, Qt::LeftButton);
  EXPECT_EQ(told.back(), "The configuration imported last is not in place yet, please restart the software!");

  EXPECT_EQ(ApplyStagedConfig(&failed, &outcome), 0);
  EXPECT_EQ(outcome, TStagedOutcome::Applied);
  EXPECT_EQ(NotHolding(files, "v1"), "");
  EXPECT_TRUE(TempIsEmpty());
}

// A journal that does not read (cut short while it was written, or past
// the bound) is settled by one start: kept aside, the set finished from
// what is still staged, the files an earlier pass set aside kept in a
// folder of their own, the operator told; no later import is refused.
TEST_F(LocalCfg, AJournalThatDoesNotReadIsSettledByOneStartAndNeverBlocksAnImport) {
  WriteList({"Users.xml", "data", "Roles.xml"});
  const std::vector<std::string> files = {"Users.xml", "data/a.xml", "Roles.xml"};
  const std::string journal = StagedJournalPath();
  const struct {
    const char* what;
    int movedFirst;         // steps of the apply before the program ended (0: none)
    std::string bytes;      // the journal then
    std::int64_t size = 0;  // made this large, sparse
  } cases[] = {
      {"cut short as it was written", 0, "vistamon-apply 1\n5573657273"},
      {"cut short after a file was set aside", 3, "vistamon-app"},
      {"past the bound", 3, "vistamon-apply 1\n", compat::kMaxXmlFileBytes + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(TfrmLocalCfg::TempFolder());
    StageV1OverV2(files, scratch.Path + "b.qzip");
    if (c.movedFirst > 0) {
      StagedApplyHook = [&](int step, const std::string&) {
        return step == c.movedFirst ? TApplyStep::Stop : TApplyStep::Go;
      };
      ASSERT_EQ(ApplyStagedConfig(), -1);
      StagedApplyHook = nullptr;
      ASSERT_EQ(testsupport::ReadFile(TfrmLocalCfg::TempFolder() + "previous/0"), Doc("Users.xml v2"));
    }
    Write(journal, c.bytes);
    if (c.size > 0) ASSERT_EQ(::truncate(journal.c_str(), c.size), 0);

    std::vector<std::string> failed;
    TStagedOutcome outcome = TStagedOutcome::None;
    std::string notice;
    EXPECT_EQ(ApplyStagedConfig(&failed, &outcome, &notice), 0);
    EXPECT_EQ(outcome, TStagedOutcome::Applied);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(NotHolding(files, "v1"), "") << "the set is whole";
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_NE(notice.find("The journal " + journal + " of the last configuration apply cannot be read."),
              std::string::npos)
        << notice;
    // The journal and what it had set aside, kept.
    std::string journalKept, asideKept;
    for (const auto& e : fs::directory_iterator(TfrmLocalCfg::TempFolder())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("Apply.journal.", 0) == 0 && name.ends_with(".bad")) journalKept = e.path().string();
      if (name.rfind("previous.", 0) == 0) asideKept = e.path().string();
    }
    ASSERT_FALSE(journalKept.empty());
    EXPECT_NE(notice.find("It was kept as " + journalKept), std::string::npos) << notice;
    EXPECT_EQ(compat::FileSize(journalKept), c.size > 0 ? c.size : std::int64_t(c.bytes.size()));
    if (c.movedFirst > 0) {
      ASSERT_FALSE(asideKept.empty());
      EXPECT_EQ(testsupport::ReadFile(asideKept + "/0"), Doc("Users.xml v2"));
      EXPECT_NE(notice.find("The files it had set aside are kept in " + asideKept), std::string::npos) << notice;
    } else {
      EXPECT_TRUE(asideKept.empty()) << asideKept;
    }

    // Settled: the next start finds nothing, an import is staged.
    notice.clear();
    EXPECT_EQ(ApplyStagedConfig(&failed, &outcome, &notice), 0);
    EXPECT_EQ(outcome, TStagedOutcome::None);
    EXPECT_TRUE(notice.empty()) << notice;
    Open();
    ShowBackups();
    Pick(scratch.Path + "b.qzip");
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    EXPECT_EQ(told.back(), "The data have been successfully imported, please restart the software!");
    page.reset();
    EXPECT_EQ(ApplyStagedConfig(&failed, &outcome), 0);
    EXPECT_EQ(outcome, TStagedOutcome::Applied);
  }
}

// The list of a staged set is bounded as every data file: one past the
// bound (sparse here) names no set to trust; the files in use stay, the set
// is dropped, named with why, and the list is kept aside.
TEST_F(LocalCfg, AStagedListPastTheBoundIsRefusedUnreadAndTheFilesInUseStay) {
  WriteList({"Users.xml", "data", "Roles.xml"});
  const std::vector<std::string> files = {"Users.xml", "data/a.xml", "Roles.xml"};
  StageV1OverV2(files, scratch.Path + "b.qzip");
  const std::string list = TfrmLocalCfg::TempFolder() + "Stage.ini";
  ASSERT_TRUE(fs::exists(list));
  ASSERT_EQ(::truncate(list.c_str(), compat::kMaxXmlFileBytes + 1), 0);
  std::vector<std::string> failed;
  TStagedOutcome outcome = TStagedOutcome::None;
  std::string notice;
  EXPECT_EQ(ApplyStagedConfig(&failed, &outcome, &notice), 1);
  EXPECT_EQ(outcome, TStagedOutcome::Refused);
  EXPECT_EQ(failed, std::vector<std::string>{"Stage.ini: 67108865 bytes (65 MB), more than 64 MB"});
  EXPECT_EQ(NotHolding(files, "v2"), "");
  // Only the list is left, kept aside.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(TfrmLocalCfg::TempFolder())) left.push_back(e.path().string());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(list + ".", 0), 0u) << left[0];
  EXPECT_TRUE(left[0].ends_with(".bad")) << left[0];
  EXPECT_EQ(fs::file_size(left[0]), std::uintmax_t(compat::kMaxXmlFileBytes + 1));
  EXPECT_NE(notice.find("It was kept as " + left[0]), std::string::npos) << notice;
  EXPECT_TRUE(compat::TakeRefusedXmlFiles().empty()) << "the apply tells of it itself";
}

TEST_F(LocalCfg, WhatAKilledUnpackLeftGoesAtTheNextStart) {
  Write(TfrmLocalCfg::TempFolder() + ".unpack-a1B2c3/Users.xml", Doc("half"));
  Write(TfrmLocalCfg::TempFolder() + ".unpack-Zz9yX8/data/a.xml", "<Ro");
  EXPECT_EQ(ApplyStagedConfig(), 0);
  EXPECT_TRUE(TempIsEmpty());
}

// While a backup unpacks, the window goes on handling its events behind the
// busy window, the page's buttons held.
TEST_F(LocalCfg, ABackupUnpacksOnAWorkerBehindTheBusyWindow) {
  WriteList({"Users.xml"});
  // The roles of the users, in use: the backup holds none.
  Write(scratch.Path + "Roles.xml", Doc("roles in use"));
  Write(scratch.Path + "Users.xml", Doc("users v1"));
  Open();
  ShowBackups();
  Export(scratch.Path + "b.qzip");
  std::atomic<bool> seen{false};
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (page->Busy() && WaitForm != nullptr && !page->btnImSel->isEnabled() && !page->btnOK->isEnabled())
      seen = true;
  });
  look.start(1);
  bool seenWhileUnpacking = false;
  TfrmLocalCfg::WhileUnpacking = [&] {
    // Unpacking on the window thread, this waits in vain.
    seenWhileUnpacking = testsupport::WaitFor([&] { return seen.load(); }, std::chrono::seconds(30));
  };
  Pick(scratch.Path + "b.qzip");
  EXPECT_TRUE(seenWhileUnpacking);
  EXPECT_TRUE(page->btnImport->isEnabled());
  EXPECT_TRUE(page->btnImSel->isEnabled()) << "given back";
  EXPECT_EQ(WaitForm, nullptr);
}

TEST_F(LocalCfg, NamesThatLeaveTheFolderRefuseTheWholeArchive) {
  const std::pair<std::string, bool> names[] = {
      {"a/b.txt", true},     {"../evil.txt", false},  {"a/../../evil.txt", false}, {"..\\evil.txt", false},
      {"/tmp/evil.txt", false}, {"C:\\evil.txt", false}, {"a\\..\\..\\evil.txt", false},
  };
  TempFolder target;
  for (const auto& [name, safe] : names) {
    EXPECT_EQ(zavzip::IsSafeEntryName(name), safe) << name;
    Write(scratch.Path + "hostile.zip", RawZip({{"ok.txt", "fine"}, {name, "evil"}}));
    const int n = zavzip::DecompressFile(scratch.Path + "hostile.zip", target.Dir + "/in");
    EXPECT_EQ(n, safe ? 2 : -1) << name;
    EXPECT_EQ(fs::exists(target.Dir + "/in/ok.txt"), safe) << name << ": nothing of a refused archive";
    fs::remove_all(target.Dir + "/in");
  }
  EXPECT_FALSE(fs::exists(target.Dir + "/evil.txt"));
  EXPECT_FALSE(fs::exists(scratch.Path + "evil.txt"));
}

// An archive that fails part way, or would come to more bytes than allowed,
// leaves nothing of itself: not in a new folder, not over an existing one.
TEST_F(LocalCfg, AnUnpackThatFailsLeavesNothing) {
  TempFolder target;
  const std::string archive = scratch.Path + "a.zip";
  Write(target.Dir + "/old/ok.txt", "old");
  Write(archive, RawZip({{"ok.txt", "fine"}, {"bad.txt", "broken", true}}));
  EXPECT_EQ(zavzip::DecompressFile(archive, target.Dir + "/new"), -1);
  EXPECT_EQ(zavzip::DecompressFile(archive, target.Dir + "/old"), -1);
  Write(archive, RawZip({{"ok.txt", "fine"}, {"more.txt", "0123456789"}}));
  std::int64_t budget = 13;
  EXPECT_EQ(zavzip::DecompressFile(archive, target.Dir + "/new", &budget), zavzip::kTooLarge);
  EXPECT_EQ(budget, 13);
  std::set<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(target.Dir)) names.insert(e.path().lexically_relative(target.Dir).string());
  EXPECT_EQ(names, (std::set<std::string>{"old", "old/ok.txt"}));
  EXPECT_EQ(testsupport::ReadFile(target.Dir + "/old/ok.txt"), "old");
  // Within the budget, over the existing folder; the budget goes down.
  budget = 14;
  EXPECT_EQ(zavzip::DecompressFile(archive, target.Dir + "/old", &budget), 2);
  EXPECT_EQ(budget, 0);
  EXPECT_EQ(testsupport::ReadFile(target.Dir + "/old/ok.txt"), "fine");

  // Through the page: a bad configuration file.
  WriteList({"Users.xml"});
  Write(scratch.Path + "hostile.qzip",
        RawZip({{"Info.ini", "[PUBLIC]\r\nDate=46000.5\r\nCount=1\r\n"}, {"../Users.xml", "evil"}}));
  Open();
  ShowBackups();
  chosen = scratch.Path + "hostile.qzip";
  QTest::mouseClick(page->btnImSel, Qt::LeftButton);
  EXPECT_EQ(page->lbImportTip->text().toStdString(), "Bad configuration file!");
  EXPECT_FALSE(page->btnImport->isEnabled());
  EXPECT_FALSE(fs::exists(scratch.Path + "temp/Users.xml"));
}

TEST_F(LocalCfg, APathTooLongForTheStoredEntriesIsRefusedNotCut) {
  const std::string dir = scratch.Path + std::string(200, 'd');
  const std::string longFile = dir + "/" + std::string(60, 'f') + ".xml";
  Write(longFile, "x");
  ASSERT_GE(longFile.size(), zavzip::kPathBytes);
  EXPECT_EQ(zavzip::CompressFile({{longFile, "f.xml"}}, scratch.Path + "long.zip"), -1);
  EXPECT_FALSE(fs::exists(scratch.Path + "long.zip"));
}

TEST_F(LocalCfg, Screenshot) {
  Open();
  ASSERT_TRUE(QDir().mkpath(VISTAMON_SCREENSHOT_DIR));
  EXPECT_TRUE(page->grab().save(VISTAMON_SCREENSHOT_DIR "/setup_local_settings.png"));
  ShowBackups();
  EXPECT_TRUE(page->grab().save(VISTAMON_SCREENSHOT_DIR "/setup_local_settings_backup.png"));
}

}  // namespace
