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
#include <memory>
#include <string>
#include <vector>

#include "compat/drives.h"
#include "compat/paths.h"
#include "core/Device.h"
#include "core/ParamStore.h"
#include "core/UserRole.h"
#include "setup/unLocalCfg.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "shell/SingleInstance.h"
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

// The administrator the login answers as, and one more user.
void SaveUsers(const std::string& other) {
  TRoleMgr roles;
  roles.Load();  // made and saved when missing
  ASSERT_NE(roles.SuperUserRole(), nullptr);
  TUserMgr users;
  for (const std::string& name : {std::string("admin"), other}) {
    TUser* u = users.Add();
    u->NAME = name;
    u->LEVEL = name == "admin" ? 1 : 2;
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

  TempFolder home;
  std::vector<std::string> told;
  std::string chosen;
};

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

}  // namespace
