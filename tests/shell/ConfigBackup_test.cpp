// A configuration backup made with the list file the build puts beside the
// program: a setting, a device and a user exported through the settings
// page's buttons, changed, imported through its buttons, and back when the
// program starts again on the data home.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "compat/drives.h"
#include "compat/paths.h"
#include "core/Device.h"
#include "core/ParamStore.h"
#include "core/TimedForm.h"
#include "core/UserRole.h"
#include "setup/ZavZip.h"
#include "setup/unLocalCfg.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "shell/SingleInstance.h"
#include "shell/unUserLogin.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The names of the devices in the file.
std::vector<std::string> DeviceNames(const TDeviceManager& devices) {
  TDeviceList list;
  devices.GetDeviceList(list);
  std::vector<std::string> names;
  for (const auto& [key, d] : list) names.push_back(d->DeviceName);
  std::sort(names.begin(), names.end());
  return names;
}

void SaveDevices(const std::vector<std::string>& names) {
  TDeviceManager devices(compat::AppPath() + "DevData.xml");
  TLayer* layer = devices.AddLayer(true);
  layer->Name = "Area";
  int host = 250;
  for (const std::string& name : names) {
    TNetDVR* d = layer->AddDevice();
    d->DeviceName = name;
    d->Host = "127.0.0." + std::to_string(host++);  // nothing answers there
    d->Port = 8000;
    d->ChannelCount = 1;
  }
  ASSERT_TRUE(devices.DeviceFile()->Save());
}

// The administrator the login answers as (with password), and one more user.
void SaveUsers(const std::string& other, const std::string& password = std::string()) {
  TRoleMgr roles;
  roles.Load();  // made and saved when missing
  ASSERT_NE(roles.SuperUserRole(), nullptr);
  TUserMgr users;
  for (const std::string& name : {std::string("admin"), other}) {
    TUser* u = users.Add();
    u->NAME = name;
    u->LEVEL = name == "admin" ? 1 : 2;
    if (name == "admin") u->PWD = password;
    u->INHERIT = roles.SuperUserRole()->ID;
  }
  ASSERT_TRUE(users.Save());
}

class ConfigBackup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    ASSERT_EQ(setenv("VISTAMON_HOME", home.Dir.c_str(), 1), 0);
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", (home.Dir + "/config").c_str(), 1), 0);
    compat::ReloadDriveMap();
    testsupport::AnswerMainWindowBoxes();
    TfrmLocalCfg::Prompt = [this](const std::string& text, int) { told.push_back(text); };
    TfrmLocalCfg::Balloon = [this](const std::string& text, QWidget*) { told.push_back(text); };
    TfrmLocalCfg::FileDialog = [this](QWidget*, bool) { return QString::fromStdString(chosen); };
  }
  void TearDown() override {
    TfrmLocalCfg::Prompt = nullptr;
    TfrmLocalCfg::Balloon = nullptr;
    TfrmLocalCfg::FileDialog = nullptr;
    unsetenv("VISTAMON_HOME");
    compat::ReloadDriveMap();
  }
  // The settings page on its backup page, with the list file read.
  std::unique_ptr<TfrmLocalCfg> OpenPage() {
    auto page = std::make_unique<TfrmLocalCfg>();
    page->show();
    QTest::mouseClick(page->btnPage3, Qt::LeftButton);
    // The settings file is named after the program; here the program is
    // this test.
    auto settings = std::find(page->ConfigFileList.begin(), page->ConfigFileList.end(), "vistamon.xml");
    EXPECT_NE(settings, page->ConfigFileList.end());
    if (settings != page->ConfigFileList.end()) *settings = compat::AppExeName() + ".xml";
    return page;
  }
  void SaveVideoBack(TfrmLocalCfg& page, bool on) {
    static_cast<QCheckBox*>(page.Control("VideoBack"))->setChecked(on);
    QTest::mouseClick(page.btnOK, Qt::LeftButton);
  }

  // Exports through the page's buttons into backup.
  void Export(TfrmLocalCfg& page, const std::string& backup) {
    chosen = backup;
    QTest::mouseClick(page.btnExSel, Qt::LeftButton);
    QTest::mouseClick(page.btnExport, Qt::LeftButton);
    ASSERT_EQ(told.back().rfind("Successfully exported", 0), 0u) << told.back();
  }

  // What a start of the program finds once the administrator logged in with
  // password; nothing when the login fails.
  struct TFound {
    bool LoggedIn = false;
    bool Alice = false;
    std::vector<std::string> Devices;
    std::vector<std::string> Prompts;  // the timed boxes of the start
  };
  TFound Start(const std::string& password) {
    TFound found;
    TfrmMain::ExecModal = [password](QDialog& d) {
      auto* login = dynamic_cast<TfrmUserLogin*>(&d);
      return login != nullptr && login->TryLogin("admin", password) ? int(QDialog::Accepted)
                                                                     : int(QDialog::Rejected);
    };
    TProgramHooks hooks;
    hooks.Started = [&](TfrmMain& w) {
      found.LoggedIn = true;
      found.Alice = w.UserMgr->FindByName("alice") != nullptr;
      found.Devices = DeviceNames(*w.DeviceMgr);
      w.close();
    };
    hooks.Restart = [](TSingleInstance&) {};
    // A timed box of the start is read and closed.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<TfrmTimedForm*>(w); box != nullptr && box->isVisible()) {
          found.Prompts.push_back(box->lbMsg->text().toStdString());
          box->done(1);
        }
    });
    boxes.start(10);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(90000);
    EXPECT_EQ(RunProgram(hooks), 0);
    testsupport::AnswerMainWindowBoxes();
    return found;
  }

  TempFolder home;
  std::vector<std::string> told;
  std::string chosen;
};

// The backup at from with one item in other bytes, packed again into to.
void ReplaceItem(const std::string& from, const std::string& item, const std::string& bytes, const std::string& to) {
  namespace fs = std::filesystem;
  TempFolder out;
  ASSERT_GT(zavzip::DecompressFile(from, out.Dir + "/x"), 0);
  std::ofstream(out.Dir + "/x/" + item, std::ios::binary | std::ios::trunc) << bytes;
  std::vector<zavzip::TEntry> files;
  for (const auto& e : fs::directory_iterator(out.Dir + "/x"))
    files.push_back({e.path().string(), e.path().filename().string()});
  ASSERT_GT(zavzip::CompressFile(files, to), 0);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ConfigBackup, ASettingADeviceAndAUserComeBackAtTheNextStart) {
  ASSERT_TRUE(compat::FileExists(compat::ProgramFolder() + "QZConfig.dll")) << "the build ships the list file";
  SaveDevices({"Before"});
  SaveUsers("alice");
  const std::string backup = home.Dir + "/config.qzip";
  {
    auto page = OpenPage();
    SaveVideoBack(*page, false);
    chosen = backup;
    QTest::mouseClick(page->btnExSel, Qt::LeftButton);
    QTest::mouseClick(page->btnExport, Qt::LeftButton);
    ASSERT_EQ(told.back().rfind("Successfully exported", 0), 0u) << told.back();

    SaveVideoBack(*page, true);
    SaveDevices({"After", "Added"});
    SaveUsers("bob");
    QTest::mouseClick(page->btnImSel, Qt::LeftButton);
    ASSERT_TRUE(page->btnImport->isEnabled()) << page->lbImportTip->text().toStdString();
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    ASSERT_EQ(told.back(), "The data have been successfully imported, please restart the software!");
  }
  // Until the next start the program's files stay as they are.
  EXPECT_TRUE(ReadParamBool("VideoBack", false));

  bool videoBack = true;
  std::vector<std::string> devices;
  bool alice = false, bob = true;
  TProgramHooks hooks;
  hooks.Started = [&](TfrmMain& w) {
    videoBack = ReadParamBool("VideoBack", true);
    devices = DeviceNames(*w.DeviceMgr);
    alice = w.UserMgr->FindByName("alice") != nullptr;
    bob = w.UserMgr->FindByName("bob") != nullptr;
    w.close();
  };
  hooks.Restart = [](TSingleInstance&) {};
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(90000);
  EXPECT_EQ(RunProgram(hooks), 0);
  EXPECT_FALSE(videoBack);
  EXPECT_EQ(devices, std::vector<std::string>{"Before"});
  EXPECT_TRUE(alice);
  EXPECT_FALSE(bob);
}

// A backup whose users or devices file does not read is refused through the
// page's buttons, picked and, changed after it was picked, imported; the next
// start finds the users, the administrator's password and the devices in use.
TEST_F(ConfigBackup, ABackupWhoseUsersOrDevicesDoNotReadIsRefusedAndTheUsersStay) {
  const std::string password = "admin-Pw-5";
  SaveDevices({"Before"});
  SaveUsers("alice", password);
  const std::string good = home.Dir + "/good.qzip";
  const std::string backup = home.Dir + "/backup.qzip";
  {
    auto page = OpenPage();
    Export(*page, good);
    const std::string devices = FileBytes(compat::AppPath() + "DevData.xml");
    const struct {
      std::string item, bytes;
    } cases[] = {{"Users.xml", "not a users file"}, {"DevData.xml", devices.substr(0, devices.size() / 2)}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.item);
      // The verdict, then the item with why.
      const std::string refused = "Import failed: these configuration items cannot be loaded: " + c.item + "\n" +
                                  c.item + ": not an XML document: ";
      ReplaceItem(good, c.item, c.bytes, backup);
      const std::string damaged = FileBytes(backup);
      chosen = backup;
      QTest::mouseClick(page->btnImSel, Qt::LeftButton);
      const std::string tip = page->lbImportTip->text().toStdString();
      EXPECT_EQ(tip.rfind(refused, 0), 0u) << tip;
      EXPECT_FALSE(page->btnImport->isEnabled());
      std::filesystem::copy_file(good, backup, std::filesystem::copy_options::overwrite_existing);
      QTest::mouseClick(page->btnImSel, Qt::LeftButton);
      ASSERT_TRUE(page->btnImport->isEnabled());
      std::ofstream(backup, std::ios::binary | std::ios::trunc) << damaged;
      QTest::mouseClick(page->btnImport, Qt::LeftButton);
      EXPECT_EQ(told.back().rfind(refused, 0), 0u) << told.back();
    }
  }
  const TFound found = Start(password);
  EXPECT_TRUE(found.LoggedIn) << "the administrator keeps the password";
  EXPECT_TRUE(found.Alice);
  EXPECT_EQ(found.Devices, std::vector<std::string>{"Before"});
  EXPECT_TRUE(found.Prompts.empty()) << found.Prompts.front();
}

// A users file staged without being read (as an import that did not read
// its items staged it) fails the apply at the next start: the start tells
// it, and finds the users and the administrator's password in use.
TEST_F(ConfigBackup, AStagedUsersFileThatDoesNotReadLeavesTheUsersAtTheNextStart) {
  const std::string password = "admin-Pw-5";
  SaveDevices({"Before"});
  SaveUsers("alice", password);
  const std::string backup = home.Dir + "/config.qzip";
  {
    auto page = OpenPage();
    Export(*page, backup);
    QTest::mouseClick(page->btnImSel, Qt::LeftButton);
    QTest::mouseClick(page->btnImport, Qt::LeftButton);
    ASSERT_EQ(told.back(), "The data have been successfully imported, please restart the software!");
  }
  std::ofstream(TfrmLocalCfg::StageFolder() + "Users.xml", std::ios::binary | std::ios::trunc) << "not a users file";
  const TFound found = Start(password);
  EXPECT_TRUE(found.LoggedIn) << "the administrator keeps the password";
  EXPECT_TRUE(found.Alice);
  EXPECT_EQ(found.Devices, std::vector<std::string>{"Before"});
  ASSERT_EQ(found.Prompts.size(), 1u);
  EXPECT_EQ(found.Prompts[0].rfind("The imported configuration was not applied and the one in use is kept", 0), 0u)
      << found.Prompts[0];
  EXPECT_NE(found.Prompts[0].find("\nUsers.xml"), std::string::npos) << found.Prompts[0];
  EXPECT_FALSE(std::filesystem::exists(TfrmLocalCfg::StageFolder())) << "the set is dropped";
}

}  // namespace
