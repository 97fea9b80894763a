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
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>

#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/registry.h"
#include "compat/xml.h"
#include "core/ParamStore.h"
#include "setup/ZavZip.h"
#include "tests/support/Files.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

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

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A zip archive of stored entries, names as given, made byte by byte: the
// names a hostile archive may carry, which no zip tool of ours would write.
std::string RawZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto le = [](std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string body, central;
  for (const auto& [name, data] : entries) {
    const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    const std::uint32_t crc = Crc32(data);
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
  std::set<std::string> NamesIn(const std::string& archive) {
    TempFolder out;
    EXPECT_GT(zavzip::DecompressFile(archive, out.Dir), 0);
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(out.Dir)) names.insert(e.path().filename().string());
    return names;
  }

  ScratchFolder scratch;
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

TEST_F(LocalCfg, BackupRoundTripIsStagedAndAppliedAtTheNextStart) {
  WriteList({"data", "Users.xml"});
  Write(scratch.Path + "data/DevData.xml", "devices v1");
  Write(scratch.Path + "data/maps/Map1.xml", "map v1");
  Write(scratch.Path + "Users.xml", "users v1");
  Open();
  ShowBackups();
  ASSERT_EQ(page->ConfigFileList, (std::vector<std::string>{"data", "Users.xml"}));
  chosen = scratch.Path + "backup";
  QTest::mouseClick(page->btnExSel, Qt::LeftButton);
  EXPECT_EQ(page->edExport->text().toStdString(), scratch.Path + "backup.bak");
  QTest::mouseClick(page->btnExport, Qt::LeftButton);
  EXPECT_EQ(told, std::vector<std::string>{"Successfully exported 2 configuration item!"});
  EXPECT_EQ(NamesIn(scratch.Path + "backup.bak"), (std::set<std::string>{"0.dir", "Users.xml", "Info.ini"}));

  Write(scratch.Path + "data/DevData.xml", "devices v2");
  Write(scratch.Path + "data/maps/Map1.xml", "map v2");
  Write(scratch.Path + "Users.xml", "users v2");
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
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Users.xml"), "users v2");
  EXPECT_FALSE(fs::exists(scratch.Path + "temp/zip/stale"));

  std::vector<std::string> failed;
  EXPECT_EQ(ApplyStagedConfig(&failed), 0);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "Users.xml"), "users v1");
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "data/DevData.xml"), "devices v1");
  EXPECT_EQ(testsupport::ReadFile(scratch.Path + "data/maps/Map1.xml"), "map v1");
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

TEST_F(LocalCfg, AnItemTheArchiveLacksFailsTheImportAndStagesNothing) {
  WriteList({"Users.xml"});
  Write(scratch.Path + "Users.xml", "users v1");
  Open();
  ShowBackups();
  chosen = scratch.Path + "one.qzip";
  QTest::mouseClick(page->btnExSel, Qt::LeftButton);
  QTest::mouseClick(page->btnExport, Qt::LeftButton);
  page.reset();
  WriteList({"Users.xml", "Roles.xml"});  // the list grew since
  Open();
  ShowBackups();
  QTest::mouseClick(page->btnImSel, Qt::LeftButton);
  ASSERT_TRUE(page->btnImport->isEnabled());
  QTest::mouseClick(page->btnImport, Qt::LeftButton);
  EXPECT_EQ(told.back(), "Import failed: 1 configuration items could not be read!");
  EXPECT_FALSE(fs::exists(TfrmLocalCfg::StageFolder()));
  EXPECT_EQ(ApplyStagedConfig(), 0);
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
