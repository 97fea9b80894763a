// The main window offscreen without devices that answer: the stores made on
// a fresh installation, the login at start, the adapter budget of the device
// tree, the record settings, the index rebuild order, and the window state
// the core's events, the rights, the timer and the lock give.
#include "shell/Main.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <memory>
#include <sstream>

#include "compat/datetime.h"
#include "compat/library.h"
#include "compat/messages.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "components/FlashImage.h"
#include "components/QyStdCtrls.h"
#include "components/TrayIcon.h"
#include "core/AlarmClass.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/FileIndexCore.h"
#include "core/LogCore.h"
#include "core/SQLiteHelper.h"
#include "core/NetDVRCore.h"
#include "core/ParamStore.h"
#include "core/SkinData.h"
#include "core/StreamCore.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "core/unDVRDataCore.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "shell/unUserLogin.h"
#include "shell/unWorkDesktop.h"
#include "tests/live/GridEvents.h"
#include "tests/support/HostileXml.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::WidgetApp();
  }

  void SetUp() override {
    CurrentUser = nullptr;
    // The login dialog answers with the administrator of a fresh
    // installation (empty password) unless a test says otherwise.
    TfrmMain::ExecModal = [this](QDialog& d) {
      auto& login = dynamic_cast<TfrmUserLogin&>(d);
      ++dialogs;
      shownUser = login.edUser->text().toStdString();
      if (!acceptLogin) return int(QDialog::Rejected);
      return login.TryLogin(login.edUser->text().toStdString(), password) ? int(QDialog::Accepted)
                                                                          : int(QDialog::Rejected);
    };
    TfrmMain::Confirm = [](const std::string&, int) { return true; };
    TfrmMain::Prompt = [this](const std::string& text, int) { prompts.push_back(text); };
    TfrmMain::Toast = [this](const std::string&, const std::string& text, int) { toasts.push_back(text); };
  }

  void TearDown() override { window.reset(); }

  // Devices of the given channel counts, top to bottom, on ports nobody
  // listens on.
  void WriteDevices(const std::vector<int>& channels) {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    for (std::size_t i = 0; i < channels.size(); ++i) {
      TNetDVR* d = layer->AddDevice();
      d->DeviceName = "DVR" + std::to_string(i + 1);
      d->Host = "127.0.0." + std::to_string(2 + i);
      d->Port = 9;
      d->ChannelCount = channels[i];
      d->DVRType = 0;
    }
    ASSERT_TRUE(devices.DeviceFile()->Save());
  }

  bool Start() {
    window = std::make_unique<TfrmMain>();
    return window->FormCreate();
  }

  ScratchFolder scratch;
  std::unique_ptr<TfrmMain> window;
  bool acceptLogin = true;
  std::string password;
  int dialogs = 0;
  std::string shownUser;
  std::vector<std::string> prompts;
  std::vector<std::string> toasts;
};

TEST_F(MainWindow, AFreshInstallationGetsTwoRolesAndTheAdministrator) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(window->RoleMgr->Count(), 2);
  EXPECT_EQ(window->RoleMgr->GetRole(0)->LEVEL, 1);
  EXPECT_EQ(window->RoleMgr->GetRole(1)->LEVEL, 2);
  EXPECT_EQ(window->RoleMgr->GetRole(1)->GetRight(15), 0xFFFFFFFFu);
  ASSERT_EQ(window->UserMgr->Count(), 1);
  TUser* admin = window->UserMgr->GetUser(0);
  EXPECT_EQ(admin->NAME, "admin");
  EXPECT_EQ(admin->Role, window->RoleMgr->GetRole(0));
  EXPECT_EQ(CurrentUser, admin);
  EXPECT_TRUE(compat::FileExists(RolesFilePath()));
  EXPECT_TRUE(compat::FileExists(UsersFilePath()));
  EXPECT_EQ(window->lbUser->text(), "admin");
}

TEST_F(MainWindow, TheAdministratorsFirstPasswordIsTheInstallationsSetting) {
  WriteParamStr("AdminPassword", "Install-1");
  password = "Install-1";
  ASSERT_TRUE(Start());
  EXPECT_EQ(window->UserMgr->GetUser(0)->PWD, "Install-1");
}

TEST_F(MainWindow, AutomaticLoginWithWrongCredentialsShowsTheDialogWithTheRememberedName) {
  WriteParamInt("AutoLogin", 1);
  WriteParamStr("AutoUser", "Admin");
  WriteParamStr("AutoPwd", "wrong");
  acceptLogin = false;
  EXPECT_FALSE(Start());
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(shownUser, "Admin");
  // Nobody logged in: nothing after the user list was made.
  EXPECT_TRUE(window->Busy);
  EXPECT_EQ(window->DVRMgr, nullptr);
  EXPECT_EQ(window->OperationLog, nullptr);
}

TEST_F(MainWindow, AutomaticLoginRemembersThePasswordAndUntickedForgetsIt) {
  WriteParamInt("AutoLogin", 1);
  WriteParamStr("AutoUser", "ADMIN");
  WriteParamStr("AutoPwd", "");
  ASSERT_TRUE(Start());
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(ReadParamStr("AutoUser", ""), "admin");
  window.reset();

  WriteParamStr("AutoPwd", "kept?");
  WriteParamInt("AutoLogin", 0);
  ASSERT_TRUE(Start());
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(shownUser, "admin");
  EXPECT_EQ(ReadParamStr("AutoPwd", "none"), "");
}

TEST_F(MainWindow, AUserWithoutDeviceRightsSeesTheCameraAndPageButtonsOffWithTheirPictures) {
  // A guard who may watch and record, nothing more, logs in automatically.
  {
    TRoleMgr roles;
    TRole* role = roles.Add();
    role->NAME = "Guard";
    role->ID = NewGuidString();
    role->LEVEL = 3;
    role->SetRight(3, 0x2);
    ASSERT_TRUE(roles.Save());
    TUserMgr users;
    TUser* guard = users.Add();
    guard->NAME = "guard";
    guard->PWD = "Watch-42";
    guard->LEVEL = 3;
    guard->INHERIT = role->ID;
    ASSERT_TRUE(users.Save());
  }
  WriteParamInt("AutoLogin", 1);
  WriteParamStr("AutoUser", "guard");
  WriteParamStr("AutoPwd", "Watch-42");
  ASSERT_TRUE(Start());
  ASSERT_EQ(CurrentUser->NAME, "guard");
  for (QToolButton* b : {window->btnAddCamera, window->btnDelCamera, window->BtnModCam}) {
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
  }
  // The pages the role does not reach: off, with the skin's pictures.
  for (TImgBtn* b : {window->imgbtnSetup, window->imgbtnPlayer}) {
    EXPECT_FALSE(b->isEnabled()) << b->toolTip().toStdString();
    EXPECT_FALSE(b->Pic().Empty()) << b->toolTip().toStdString();
  }
}

TEST_F(MainWindow, AdaptersAreMadeFromTheBottomOfTheTreeUntil100ChannelsArePassed) {
  WriteDevices({32, 32, 32, 32, 32});
  ASSERT_TRUE(Start());
  // The camera list holds 64 channels: the first two devices.
  EXPECT_EQ(window->DVRMgr->GetCount(), 2);
  window->DeviceMgr->ChannelLimit = 1000;
  window->LoadDeviceTree();
  EXPECT_EQ(window->DVRMgr->GetCount(), 4);
  EXPECT_EQ(window->DVRMgr->FindDVR("127.0.0.2", 9), nullptr) << "the topmost device";
  for (int i = 3; i <= 6; ++i) EXPECT_NE(window->DVRMgr->FindDVR("127.0.0." + std::to_string(i), 9), nullptr);
  TDeviceList list;
  window->DeviceMgr->GetDeviceList(list);
  for (auto& [id, d] : list) EXPECT_EQ(d->ChannelCount, 32);
  EXPECT_FALSE(window->EmptyTree);
}

TEST_F(MainWindow, TheSavedWindowsHostsAreLoggedInFirstInSavedOrderThenTheOthers) {
  WriteDevices({1, 1, 1});
  compat::ForceDirectories(compat::AppPath() + "data");
  std::ofstream(compat::AppPath() + "data/Desktop.xml")
      << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root>"
         "<Iother SPLITTER=\"4\"><I1 HOST=\"127.0.0.9\" PORT=\"9\" CHANNEL=\"0\" PREVIEW=\"0\"/></Iother>"
         "<Iadmin SPLITTER=\"4\"><I1 HOST=\"127.0.0.3\" PORT=\"9\" CHANNEL=\"0\" PREVIEW=\"2\"/>"
         "<I2 HOST=\"127.0.0.2\" PORT=\"9\" CHANNEL=\"0\" PREVIEW=\"0\"/></Iadmin></Root>";
  ASSERT_TRUE(Start());
  // Adapters are made from the bottom of the tree: .4, .3, .2.
  EXPECT_EQ(window->DVRMgr->HostList, (std::vector<std::string>{"127.0.0.3", "127.0.0.2", "127.0.0.4"}));
}

TEST_F(MainWindow, ASavedGroupTourIsKeptInTheDesktopButNotStarted) {
  compat::ForceDirectories(compat::AppPath() + "data");
  std::ofstream(compat::AppPath() + "data/Desktop.xml")
      << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root>"
         "<Iadmin SPLITTER=\"9\" FULLSCREEN=\"0\" GROUP=\"1\" GId=\"2\" GPreview=\"-1\"/></Root>";
  ASSERT_TRUE(Start());
  window->show();
  EXPECT_EQ(window->PreviewFrame->GetPreviewCount(), 0);
  EXPECT_FALSE(window->RestoringDesktop);
  ASSERT_TRUE(window->close());
  TWorkDesktop saved(nullptr, nullptr);
  saved.Name = "admin";
  ASSERT_TRUE(saved.Load(false));
  EXPECT_TRUE(saved.GroupRunning);
  EXPECT_EQ(saved.GroupIndex, 2);
  EXPECT_EQ(saved.TourWindow, -1);
}

TEST_F(MainWindow, TheSplashStaysWhileTheCoreIsBuiltAndGoesAtTheEnd) {
  QString shown;
  bool logsThen = true;
  QPointer<TfrmStartupFlash> splash;
  TfrmMain::SplashStay = [&](TfrmStartupFlash& s) {
    shown = s.FileName();
    logsThen = window->OperationLog != nullptr;
    splash = &s;
  };
  const bool started = Start();
  TfrmMain::SplashStay = nullptr;
  ASSERT_TRUE(started);
  EXPECT_EQ(shown.toStdString(), compat::ProgramFolder() + "QZM_en.jpg");
  EXPECT_FALSE(logsThen) << "shown right after the login, before the logs";
  EXPECT_TRUE(splash.isNull());
}

TEST_F(MainWindow, TheTrayIconFollowsMinToTrayAndBringsTheWindowBack) {
  WriteParamInt("MinToTray", 1);
  ASSERT_TRUE(Start());
  ASSERT_NE(window->TrayIcon, nullptr);
  // Offscreen there is no notification area: the icon is refused, and
  // minimising leaves the window where the operator can bring it back.
  EXPECT_FALSE(window->TrayIcon->Visible());
  EXPECT_EQ(window->TrayIcon->PopupMenu(), window->pm1);
  window->show();
  window->showMinimized();
  testsupport::WaitUntil([] { return false; }, 200);
  EXPECT_TRUE(window->isVisible());
  SendMessage(window->TrayIcon->Handle(), WM_TRAYNOTIFY, 0, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());

  // The local settings saved: read again.
  WriteParamInt("MinToTray", 0);
  window->WndProc(WM_SETUPCHANGED, 100, 0);
  EXPECT_FALSE(window->TrayIcon->Visible());

  // The menu: "Show" brings the window back, "Exit" closes it after asking.
  const QList<QAction*> items = window->pm1->actions();
  ASSERT_EQ(items.size(), 2);
  window->showMinimized();
  items[0]->trigger();
  EXPECT_FALSE(window->isMinimized());
  int asked = 0;
  TfrmMain::Confirm = [&](const std::string& text, int) {
    ++asked;
    EXPECT_EQ(text, "Confirm exit software?");
    return true;
  };
  items[1]->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, ShowAndASecondStartBringTheWindowBackAsItWas) {
  ASSERT_TRUE(Start());
  const QList<QAction*> items = window->pm1->actions();
  ASSERT_EQ(items.size(), 2);
  QAction* show = items[0];
  window->showMaximized();
  // Minimised from maximised, then hidden to the tray from maximised.
  window->showMinimized();
  show->trigger();
  EXPECT_FALSE(window->isMinimized());
  EXPECT_TRUE(window->isMaximized());
  window->hide();
  window->dfds1Click();  // what a second start asks for
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isMaximized());
  // A normal window stays normal.
  window->showNormal();
  window->showMinimized();
  show->trigger();
  EXPECT_FALSE(window->isMinimized());
  EXPECT_FALSE(window->isMaximized());
}

// The talk-audio and disk-manager servers are registered and made only from
// the libraries beside the program: copies planted in the data home, the
// program's own missing, are never loaded, and the program runs without them.
TEST_F(MainWindow, TheTalkAndDiskServersAreNeverLoadedFromTheDataHome) {
  TempFolder program;
  compat::SetProgramFolder(program.Dir);
  const std::string talk = scratch.Path + "libVUzez.so";
  const std::string disks = scratch.Path + "libDiskward.so";
  std::filesystem::copy_file(VUZEZ_FILE, talk);
  std::filesystem::copy_file(DISKWARD_FILE, disks);
  const bool started = Start();
  compat::SetProgramFolder("");
  ASSERT_TRUE(started);
  EXPECT_EQ(window->WaveIn, nullptr);
  EXPECT_EQ(window->DiskManager, nullptr);
  for (const std::string& planted : {talk, disks})
    EXPECT_EQ(dlopen(planted.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << planted << " was loaded";
}

// The same copies reached through links beside the program, where the
// servers' own files would lie, are refused as well.
TEST_F(MainWindow, TheTalkAndDiskServersAreNeverLoadedFromTheDataHomeThroughALink) {
  TempFolder program;
  compat::SetProgramFolder(program.Dir);
  const std::string talk = scratch.Path + "libVUzez.so";
  const std::string disks = scratch.Path + "libDiskward.so";
  std::filesystem::copy_file(VUZEZ_FILE, talk);
  std::filesystem::copy_file(DISKWARD_FILE, disks);
  std::filesystem::create_symlink(talk, program.Dir + "/libVUzez.so");
  std::filesystem::create_symlink(disks, program.Dir + "/libDiskward.so");
  const bool started = Start();
  compat::SetProgramFolder("");
  ASSERT_TRUE(started);
  EXPECT_EQ(window->WaveIn, nullptr);
  EXPECT_EQ(window->DiskManager, nullptr);
  for (const std::string& planted : {talk, disks})
    EXPECT_EQ(dlopen(planted.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << planted << " was loaded";
}

TEST_F(MainWindow, TheCoresProgramAndSkinFoldersAreSetAtStart) {
  ::AppPath = "elsewhere/";
  ::SkinPath.clear();
  WriteParamInt("SKINUI", 1);
  ASSERT_TRUE(Start());
  // The snapshot index is made at AppPath + "piData.idx": in the home, not
  // in whatever folder the program was started from.
  EXPECT_EQ(::AppPath, compat::AppPath());
  // The skin comes with the program, whatever the home holds.
  EXPECT_EQ(::SkinPath, compat::ProgramFolder() + "skin/black/");
}

// A P2P camera's host is its UID: the adapter must know its type before it
// is given the host, or the UID would be taken for a name to resolve.
TEST_F(MainWindow, AP2PCamerasUIDIsNeverTakenForAHostName) {
  {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    TNetDVR* d = layer->AddDevice();
    d->DeviceName = "Door";
    d->Host = "VSTM0000000000000001";
    d->ChannelCount = 1;
    d->DVRType = P2PTypeCode;
    ASSERT_TRUE(devices.DeviceFile()->Save());
  }
  ASSERT_TRUE(Start());
  ASSERT_EQ(window->DVRMgr->GetCount(), 1);
  const TNetDVRBase* adapter = window->DVRMgr->GetDVR(0);
  EXPECT_EQ(adapter->Host, "VSTM0000000000000001");
  EXPECT_FALSE(adapter->NeedsDNS);
}

TEST_F(MainWindow, AnEmptyTreeOffersAddCamera) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(window->EmptyTree);
  ASSERT_GT(window->TreeView->topLevelItemCount(), 0);
  QTreeWidgetItem* root = window->TreeView->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(root->child(0)->data(0, TREE_ROLE_IMAGE).toInt(), TREE_IMAGE_ADD_CAMERA);
}

// A device record left out of the device file at start is told once, in a
// box over the window: which file, which device, which value. A value that
// is no number is no reason to leave a device out, and is not told.
TEST_F(MainWindow, TheStartTellsTheDeviceRecordsItLeftOutOnce) {
  const std::string file = compat::AppPath() + "DevData.xml";
  ASSERT_TRUE(compat::AtomicWriteFile(file,
                                      "<Root Name=\"Plant\">\n"
                                      " <_AAAA NAME=\"Hall\" DeviceCount=\"3\" Master=\"1\">\n"
                                      "  <_D1 Name=\"gate\" Host=\"127.0.0.2\" Port=\"9\" ChannelCount=\"1\"/>\n"
                                      "  <_D2 Name=\"yard\" Host=\"127.0.0.3\" Port=\"65536\" ChannelCount=\"1\"/>\n"
                                      "  <_D3 Name=\"dock\" Host=\"127.0.0.4\" Port=\"9x\" ChannelCount=\"1\"/>\n"
                                      " </_AAAA>\n"
                                      "</Root>\n"));
  ASSERT_TRUE(Start());
  auto told = [this, &file] {
    return std::count_if(prompts.begin(), prompts.end(),
                         [&file](const std::string& text) { return text.find(file) != std::string::npos; });
  };
  EXPECT_EQ(told(), 0) << "the start does not wait for the box";
  window->show();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return told() > 0; }, 5000));
  const std::string text = *std::find_if(prompts.begin(), prompts.end(),
                                         [&file](const std::string& t) { return t.find(file) != std::string::npos; });
  EXPECT_NE(text.find("\"yard\": Port=\"65536\""), std::string::npos) << text;
  EXPECT_EQ(text.find("gate"), std::string::npos) << text;
  EXPECT_EQ(text.find("dock"), std::string::npos) << text;
  ASSERT_EQ(window->DVRMgr->GetCount(), 2);
  EXPECT_NE(window->DVRMgr->FindDVR("127.0.0.4", 8000), nullptr) << "a port that is no number takes the default";

  // Shown again, or the tree loaded again after an edit: told no more.
  window->hide();
  window->show();
  window->LoadDeviceTree();
  testsupport::WaitUntil([] { return false; }, 200);
  EXPECT_EQ(told(), 1);
}

// A device file that does not read (garbage, or a folder in its place) opens
// none of the saved windows; the exit keeps them in the desktop as they were
// saved, so that they open again once the device file is put right.
TEST_F(MainWindow, TheExitKeepsTheSavedWindowsOfADeviceFileThatDoesNotRead) {
  WriteDevices({1, 1});
  const std::string devices = compat::AppPath() + "DevData.xml";
  std::string good;
  ASSERT_TRUE(compat::ReadFile(devices, good));
  compat::ForceDirectories(compat::AppPath() + "data");
  const std::string desktop = TWorkDesktop::FilePath();
  const std::string saved =
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root><Iadmin SPLITTER=\"4\" FULLSCREEN=\"0\">"
      "<I1 HOST=\"127.0.0.2\" PORT=\"9\" CHANNEL=\"0\" PREVIEW=\"1\"/>"
      "<I2 HOST=\"127.0.0.3\" PORT=\"9\" CHANNEL=\"0\" PREVIEW=\"3\"/></Iadmin></Root>";
  // The admin's windows as the desktop file holds them.
  auto windows = [] {
    TWorkDesktop d(nullptr, nullptr);
    d.Name = "admin";
    d.Load(false);
    std::vector<std::string> list;
    for (int i = 0; i < d.Count(); ++i)
      list.push_back(d.GetItem(i)->Host + " " + std::to_string(d.GetItem(i)->WindowIndex));
    return list;
  };
  const std::vector<std::string> expected = {"127.0.0.2 1", "127.0.0.3 3"};
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "garbage");
    ASSERT_TRUE(compat::AtomicWriteFile(desktop, saved));
    std::filesystem::remove_all(devices);
    if (folder)
      ASSERT_TRUE(compat::ForceDirectories(devices));
    else
      ASSERT_TRUE(compat::AtomicWriteFile(devices, "\x8f\x01garbage<<>>\xff"));
    ASSERT_TRUE(Start());
    window->show();
    EXPECT_EQ(window->PreviewFrame->GetPreviewCount(), 0);
    ASSERT_TRUE(window->close());
    window.reset();
    EXPECT_EQ(windows(), expected);

    // The device file put right: the windows open again in their places.
    std::filesystem::remove_all(devices);
    ASSERT_TRUE(compat::AtomicWriteFile(devices, good));
    ASSERT_TRUE(Start());
    window->show();
    EXPECT_EQ(window->PreviewFrame->GetPreviewCount(), 2);
    EXPECT_NE(TLiveView::ReaderOf(window->PreviewFrame->GetChannel(3)), nullptr);
    ASSERT_TRUE(window->close());
    window.reset();
    EXPECT_EQ(windows(), expected);
  }
}

// A camera the operator deleted takes its saved window with it: the exit
// keeps the other windows, and a device added later at the deleted camera's
// address does not open in that window.
TEST_F(MainWindow, TheExitDropsTheSavedWindowOfACameraTheOperatorDeleted) {
  WriteDevices({1, 1});
  compat::ForceDirectories(compat::AppPath() + "data");
  ASSERT_TRUE(compat::AtomicWriteFile(
      TWorkDesktop::FilePath(),
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root><Iadmin SPLITTER=\"4\" FULLSCREEN=\"0\">"
      "<I1 HOST=\"127.0.0.2\" PORT=\"9\" CHANNEL=\"0\" PREVIEW=\"1\"/>"
      "<I2 HOST=\"127.0.0.3\" PORT=\"9\" CHANNEL=\"0\" PREVIEW=\"3\"/></Iadmin></Root>"));
  ASSERT_TRUE(Start());
  window->show();
  ASSERT_EQ(window->PreviewFrame->GetPreviewCount(), 2);
  QTreeWidgetItem* node = window->NodeOfDevice("127.0.0.2", 9);
  ASSERT_NE(node, nullptr);
  window->TreeView->setCurrentItem(node);
  ASSERT_TRUE(window->actDelCam->isEnabled());
  window->actDelCam->trigger();
  ASSERT_EQ(window->NodeOfDevice("127.0.0.2", 9), nullptr);
  EXPECT_EQ(window->PreviewFrame->GetPreviewCount(), 1);
  ASSERT_TRUE(window->close());
  window.reset();
  TWorkDesktop saved(nullptr, nullptr);
  saved.Name = "admin";
  ASSERT_TRUE(saved.Load(false));
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(saved.GetItem(0)->Host, "127.0.0.3");
  EXPECT_EQ(saved.GetItem(0)->WindowIndex, 3);

  WriteDevices({1, 1});
  ASSERT_TRUE(Start());
  window->show();
  EXPECT_EQ(window->PreviewFrame->GetPreviewCount(), 1);
  EXPECT_EQ(TLiveView::ReaderOf(window->PreviewFrame->GetChannel(1)), nullptr);
  EXPECT_NE(TLiveView::ReaderOf(window->PreviewFrame->GetChannel(3)), nullptr);
}

// Every data file the start reads, nested 100,000 levels deep (a backup
// of a few KB brings them): the start goes on with each refused as a
// damaged file, and the box over the window names each file and why, once.
TEST_F(MainWindow, TheStartTellsTheDataFilesItRefusedOnce) {
  const std::vector<std::string> files = {SettingsFilePath(),
                                          compat::AppPath() + "Users.xml",
                                          compat::AppPath() + "Roles.xml",
                                          compat::AppPath() + "DevData.xml",
                                          compat::AppPath() + "data/Desktop.xml",
                                          compat::AppPath() + "data/CameraGroup.xml",
                                          compat::AppPath() + "data/AlarmDef.xml",
                                          compat::AppPath() + "data/RecordTask.xml",
                                          compat::AppPath() + "data/RecordInfo.xml"};
  compat::ForceDirectories(compat::AppPath() + "data");
  for (const std::string& file : files)
    ASSERT_TRUE(compat::AtomicWriteFile(file, testsupport::NestedXml("<?xml version=\"1.0\"?><Root>", 100000, "</Root>")));
  compat::TakeRefusedXmlFiles();
  ASSERT_TRUE(Start());
  window->show();
  const std::string head = "These data files are damaged and were not read:";
  auto told = [&] {
    return std::count_if(prompts.begin(), prompts.end(),
                         [&](const std::string& text) { return text.find(head) != std::string::npos; });
  };
  ASSERT_TRUE(testsupport::WaitUntil([&] { return told() > 0; }, 5000));
  const std::string text =
      *std::find_if(prompts.begin(), prompts.end(), [&](const std::string& t) { return t.find(head) != std::string::npos; });
  // (a file bounded to fewer elements is refused for them before its depth is seen)
  for (const std::string& file : files) {
    const std::int64_t elements = compat::XmlFileBound(file).elements;
    const std::string why = elements >= 0 && elements < 100000 ? "more than " + std::to_string(elements) + " elements"
                                                               : "nested more than 16 levels deep";
    EXPECT_NE(text.find(file + ": " + why), std::string::npos) << file << "\n" << text;
  }
  window->hide();
  window->show();
  testsupport::WaitUntil([] { return false; }, 200);
  EXPECT_EQ(told(), 1);
}

// Every file the start reads, damaged every way a file on disk can be: the
// box over the window names each (none is taken for a first start), the
// logs go on in new files that say where the old ones went, and the key is
// made anew.
TEST_F(MainWindow, TheStartTellsEveryFileThatIsThereButDoesNotRead) {
  const std::string random("\x9f\x03\xe1\x00\x7f<\xfe\x11\x88\x42", 10);
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    bool emptyDatabase;  // what it makes of a database is one, only empty
  } damages[] = {
      {"random bytes", [&](const std::string& p) { ASSERT_TRUE(compat::AtomicWriteFile(p, random)); }, false},
      {"an empty file", [](const std::string& p) { ASSERT_TRUE(compat::AtomicWriteFile(p, "")); }, true},
      {"a folder", [](const std::string& p) { std::filesystem::create_directories(p + "/inside"); }, false},
  };
  const char* const dataFiles[] = {"DevData.xml", "data/CameraGroup.xml", "data/AlarmDef.xml",
                                   "data/RecordTask.xml", "data/RecordInfo.xml", "piData.idx"};
  const char* const logs[] = {"logdata/MSLog.db", "logdata/AlarmLog.db"};
  const std::string head = "These data files are damaged and were not read:";
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    ScratchFolder home;
    compat::ForceDirectories(home.Path + "data");
    compat::ForceDirectories(home.Path + "logdata");
    // The settings, the saved windows and, but for an empty one (no drives
    // is no damage), the drive map.
    std::vector<std::string> told = {SettingsKeyPath(), SettingsFilePath(), home.Path + "data/Desktop.xml"};
    if (!damage.emptyDatabase) told.push_back(home.Path + "drives.ini");
    for (const char* file : dataFiles) told.push_back(home.Path + file);
    for (const char* file : logs)
      if (!damage.emptyDatabase) told.push_back(home.Path + file);
    for (const std::string& file : told) damage.make(file);
    if (damage.emptyDatabase)
      for (const char* file : logs) damage.make(home.Path + file);
    compat::TakeRefusedXmlFiles();
    prompts.clear();
    ASSERT_TRUE(Start());
    window->show();
    const auto box = [&] {
      for (const std::string& text : prompts)
        if (text.find(head) != std::string::npos) return text;
      return std::string();
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !box().empty(); }, 5000));
    const std::string text = box();
    for (const std::string& file : told)
      EXPECT_NE(text.find("\n" + file + ": "), std::string::npos) << file << "\n" << text;
    // One whole sentence each; the settings file went aside at once.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.empty() || line.ends_with(".") || line.ends_with(":")) << line;
    const std::size_t settings = text.find("\n" + SettingsFilePath() + ": ");
    ASSERT_NE(settings, std::string::npos);
    const std::string settingsLine = text.substr(settings + 1, text.find('\n', settings + 1) - settings - 1);
    EXPECT_NE(settingsLine.find("; it is kept as " + SettingsFilePath() + "."), std::string::npos) << settingsLine;
    for (const char* file : logs)
      if (damage.emptyDatabase) EXPECT_EQ(text.find(home.Path + file), std::string::npos) << file << "\n" << text;
    EXPECT_EQ(compat::FileSize(SettingsKeyPath()), 32) << "a new key";
    window.reset();
    // The login went into the new operation log, after the notice of the old one.
    TLogClass log(home.Path + "logdata/MSLog.db");
    TLogQuery all;
    all.EndTime = 1e6;
    int count = 0;
    auto rows = log.Query(all, count);
    std::string entries;
    TLogRecord rec;
    while (log.Next(rows.get(), rec)) entries += GetLogText(rec.DESC) + "\n";
    EXPECT_NE(entries.find("User login: admin"), std::string::npos) << entries;
    if (!damage.emptyDatabase)
      EXPECT_NE(entries.find("The log was damaged and is kept as MSLog.db."), std::string::npos) << entries;
  }
}

// A device file whose device stands directly under the root (as a backup
// may bring it): the start goes on, tells the record by name in its box, and
// the tree shows no node of it, nor of anything it is not.
TEST_F(MainWindow, TheStartTellsARecordOfTheWrongKindForItsPlaceAndLeavesItOut) {
  const std::string devices = compat::AppPath() + "DevData.xml";
  ASSERT_TRUE(compat::AtomicWriteFile(
      devices,
      "<Root NAME=\"Demo\" Ver=\"1\"><_00000000000000000000000000000001 NAME=\"Hik 1\" DOT=\"3\" "
      "Host=\"127.0.0.2\" User=\"admin\" Pwd=\"12345\" Port=\"8000\" CameraBase=\"1\" Vendor=\"0\" DVRType=\"0\" "
      "ChannelCount=\"4\" AlarmIn=\"4\" AlarmOut=\"1\"/></Root>"));
  ASSERT_TRUE(Start());
  window->show();
  const std::string head = "These records of " + devices + " are not loaded:";
  auto box = [&] {
    for (const std::string& text : prompts)
      if (text.find(head) != std::string::npos) return text;
    return std::string();
  };
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !box().empty(); }, 5000));
  EXPECT_NE(box().find("\"Hik 1\": a device directly under the root, where only areas stand"), std::string::npos)
      << box();
  EXPECT_EQ(window->NodeOfDevice("127.0.0.2", 8000), nullptr);
  for (QTreeWidgetItemIterator it(window->TreeView); *it != nullptr; ++it)
    EXPECT_EQ(window->DeviceOfNode(*it), nullptr) << (*it)->text(0).toStdString();
}

// An index that is a sound database but whose table has other columns (an
// index of another program, a hand edit) is told in the start's box, set
// aside and rebuilt: the engine then records into an index it can write.
TEST_F(MainWindow, AnIndexWhoseTableHasOtherColumnsIsToldSetAsideAndRebuiltAtTheStart) {
  const std::string path = compat::AppPath() + "fiData.idx";
  {
    TSQLiteHelper db(path);
    db.SetConnected(true);
    ASSERT_TRUE(db.ExecSQLEx("CREATE TABLE Data (GUID varchar(32), FILE varchar(100), DT Double)"));
  }
  compat::TakeRefusedXmlFiles();
  ASSERT_TRUE(Start());
  window->show();
  const std::string told = "\n" + path + ": the table Data has other columns than an index; it is kept as " + path + ".";
  auto box = [&] {
    for (const std::string& text : prompts)
      if (text.find(told) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(testsupport::WaitUntil(box, 5000));
  TFileIndex index(path);
  EXPECT_FALSE(index.Renewed);
  TFileIndexData row;
  row.DT = Now();
  row.LOGHOST = "h";
  row.FILE = "D:\\FDB\\h\\1011601010000000000.MPG";
  EXPECT_TRUE(index.BeginRecordFile(row));
  EXPECT_TRUE(std::none_of(prompts.begin(), prompts.end(), [](const std::string& t) {
    return t.find("Index error") != std::string::npos;
  }));
}

// A log the disk stops taking while the program runs is told on the strip
// over the window at once, and told again once its entries are written.
TEST_F(MainWindow, ALogTheDiskRefusesIsToldAtOnceAndAgainWhenItsEntriesAreWritten) {
  ASSERT_TRUE(Start());
  window->show();
  const std::string path = compat::AppPath() + "logdata/AlarmLog.db";
  auto toast = [&](const std::string& part) {
    return std::any_of(toasts.begin(), toasts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  ASSERT_TRUE(window->AlarmLog->File->DB->ExecSQLEx("PRAGMA query_only=1"));
  window->AlarmLog->AddAlarmLog(1, "motion", "127.0.0.2", 0, "system", 3);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return toast("The log " + path + " cannot be written ("); }, 10000));
  EXPECT_TRUE(toast("Its entries are kept in memory and written once it can be written again."));
  ASSERT_TRUE(window->AlarmLog->File->DB->ExecSQLEx("PRAGMA query_only=0"));
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return toast("The log " + path + " can be written again; the entries kept meanwhile are written (1)."); },
      10000));
}

// The box says of each file, in one whole sentence, what became of it: kept
// aside (and a new one made), or still in its place until the program
// writes over it; never the second of a file that was moved.
TEST(RefusedFiles, TheNoticeSaysWhatBecameOfEachFileInOneSentence) {
  EXPECT_EQ(RefusedFilesNotice({}), "");
  const std::string text = RefusedFilesNotice({
      {"/h/logdata/MSLog.db", "file is not a database", "/h/x.bad", true},
      {"/h/vistamon.xml", "the file is empty", "/h/vistamon.xml.20261225100000.bad", false},
      {"/h/DevData.xml", "a folder stands in its place", "", false},
  });
  EXPECT_EQ(text,
            "These data files are damaged and were not read:\n"
            "/h/logdata/MSLog.db: file is not a database; it is kept as /h/x.bad and a new one was made.\n\n"
            "/h/vistamon.xml: the file is empty; it is kept as /h/vistamon.xml.20261225100000.bad.\n\n"
            "/h/DevData.xml: a folder stands in its place; it stays as it is, and is kept beside it under a name "
            "ending in \".bad\" before the program writes over it.");
}

// A log damaged while the program runs is told where the operator is, and
// logging goes on in a new file.
TEST_F(MainWindow, ALogDamagedWhileTheProgramRunsIsToldOnScreen) {
  ASSERT_TRUE(Start());
  window->show();
  const std::string file = compat::AppPath() + "logdata/MSLog.db";
  {
    TSQLiteHelper db(file);
    db.SetConnected(true);
    ASSERT_TRUE(db.ExecBatch({"DROP TABLE [LOG]", "CREATE TABLE [LOG] (x INTEGER)"}));
  }
  window->OperationLog->AddOperationLog(2, "after the damage", "admin", 2);
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        return std::any_of(toasts.begin(), toasts.end(), [&](const std::string& text) {
          return text.find(file + ": the table LOG has other columns") != std::string::npos &&
                 text.find("it is kept as " + file + ".") != std::string::npos;
        });
      },
      10000));
  window.reset();
  TLogClass log(file);
  TLogQuery all;
  all.EndTime = 1e6;
  int count = 0;
  auto rows = log.Query(all, count);
  std::string entries;
  TLogRecord rec;
  while (log.Next(rows.get(), rec)) entries += GetLogText(rec.DESC) + "\n";
  EXPECT_NE(entries.find("after the damage"), std::string::npos) << entries;
}

// A key of the remembered password that holds no key: the password is asked
// once, remembered under a new key, and the next start logs in by itself.
TEST_F(MainWindow, ADamagedKeyAsksForThePasswordOnceAndIsToldOnce) {
  WriteParamStr("AdminPassword", "Install-1");
  WriteParamInt("AutoLogin", 1);
  WriteParamStr("AutoUser", "admin");
  ASSERT_TRUE(compat::AtomicWriteFile(SettingsKeyPath(), "1234567"));
  password = "Install-1";
  ASSERT_TRUE(Start());
  EXPECT_EQ(dialogs, 1);
  window->show();
  const auto toldKey = [&] {
    return std::count_if(prompts.begin(), prompts.end(), [&](const std::string& text) {
      return text.find(SettingsKeyPath() + ": ") != std::string::npos && text.find(".bad") != std::string::npos;
    });
  };
  ASSERT_TRUE(testsupport::WaitUntil([&] { return toldKey() > 0; }, 5000));
  window.reset();
  ASSERT_TRUE(Start());
  window->show();
  EXPECT_EQ(dialogs, 1) << "the password was remembered";
  testsupport::WaitUntil([] { return false; }, 200);
  EXPECT_EQ(toldKey(), 1);
}

TEST_F(MainWindow, RecordSettingsOutsideTheirBoundsTakeTheDefaults) {
  struct Case {
    const char* attrs;
    int minutes;
    int hold;
  } const cases[] = {
      {"", 30, 15},
      {"RecordLen=\"4\" AlarmLen=\"1000\"", 30, 15},
      {"RecordLen=\"61\" AlarmLen=\"9\"", 30, 15},
      {"RecordLen=\"5\" AlarmLen=\"999\"", 5, 999},
      {"RecordLen=\"60\" AlarmLen=\"10\"", 60, 10},
  };
  compat::ForceDirectories(compat::AppPath() + "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    std::ofstream(compat::AppPath() + "data/RecordInfo.xml")
        << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root Ver=\"1\"><Param " << c.attrs << "/></Root>";
    EXPECT_EQ(RecordFileMinutes(), c.minutes);
    EXPECT_EQ(AlarmHoldSeconds(), c.hold);
  }
  std::ofstream(compat::AppPath() + "data/RecordInfo.xml") << "<Root><Param";
  EXPECT_EQ(RecordFileMinutes(), 30);
  EXPECT_EQ(ReadRecordParam("RecDisk", -4), -4);
}

TEST_F(MainWindow, IndexesAreRebuiltInOrderAndTheFlagClearedAfterThePictureIndex) {
  struct Case {
    const char* name;
    bool flag;
    TIndexState states[3];
    std::vector<int> rebuilt;
    bool flagAfter;
  } const cases[] = {
      {"all present, flag set", true, {}, {0, 1}, false},
      {"all present, no flag", false, {}, {}, false},
      {"second video index missing", false, {{}, {}, {true, false}}, {2}, false},
      {"recordings damaged", false, {{false, true}, {}, {}}, {0, 1}, false},
      {"second video index damaged", false, {{}, {}, {false, true}}, {2}, false},
      {"flag set, second video index missing", true, {{}, {}, {true, false}}, {0, 1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteParamBool("RebuildNextTime", c.flag);
    std::vector<int> rebuilt;
    RebuildFileIndexes(c.states, [&](int kind) {
      rebuilt.push_back(kind);
    });
    EXPECT_EQ(rebuilt, c.rebuilt);
    EXPECT_EQ(ReadParamBool("RebuildNextTime", false), c.flagAfter);
  }
}

class MainWindowWithDevice : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    WriteDevices({4});
    ASSERT_TRUE(Start());
    device = window->NodeOfDevice("127.0.0.2", 9);
    ASSERT_NE(device, nullptr);
  }
  QTreeWidgetItem* device = nullptr;
};

TEST_F(MainWindowWithDevice, DeviceStatusShowsOnItsNodeUnlessTheWindowIsBusy) {
  EXPECT_EQ(device->data(0, TREE_ROLE_IMAGE).toInt(), TREE_IMAGE_OFFLINE);
  window->OnDeviceOnline("127.0.0.2", 9, 0, true);
  EXPECT_EQ(device->data(0, TREE_ROLE_IMAGE).toInt(), TREE_IMAGE_ONLINE);
  window->OnDeviceOnline("127.0.0.2", 10, 0, false);  // another port: another device
  EXPECT_EQ(device->data(0, TREE_ROLE_IMAGE).toInt(), TREE_IMAGE_ONLINE);

  window->Busy = true;
  window->OnDeviceOnline("127.0.0.2", 9, 0, false);
  window->OnAlarmLinkage(AlarmActionShowWord, "127.0.0.2", 9, 0, AlarmKindExternal);
  EXPECT_EQ(device->data(0, TREE_ROLE_IMAGE).toInt(), TREE_IMAGE_ONLINE);
  EXPECT_TRUE(toasts.empty());
  window->Busy = false;
  window->OnAlarmLinkage(AlarmActionShowWord, "127.0.0.2", 9, 1, AlarmKindMotion);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_NE(toasts[0].find("Channel 2"), std::string::npos);
}

TEST_F(MainWindowWithDevice, DeviceEditsKeepTheAdapterAndItsStreamMirror) {
  TNetDVR* record = window->DeviceOfNode(device);
  TNetDVRBase* adapter = window->DVRMgr->FindByID(record->ID);
  ASSERT_NE(adapter, nullptr);
  ASSERT_EQ(window->StreamMgr->Devices().size(), 1u);
  TStreamDVR* mirror = window->StreamMgr->Devices()[0];
  TNetDVRChannel* first = mirror->GetChannel(0);

  record->ChannelCount = 6;
  record->DeviceName = "Renamed";
  window->OnDeviceChanged(nullptr, record, 2);
  ASSERT_EQ(window->StreamMgr->Devices().size(), 1u);
  EXPECT_EQ(window->StreamMgr->Devices()[0], mirror);
  EXPECT_EQ(mirror->ChannelCount(), 6);
  EXPECT_EQ(mirror->GetChannel(0), first) << "the channels it had stay";
  EXPECT_EQ(adapter->DeviceName, "Renamed");

  window->OnDeviceChanged(nullptr, record, 1);
  EXPECT_TRUE(adapter->Removed);
  window->OnDeviceChanged(nullptr, record, 0);
  EXPECT_FALSE(adapter->Removed);
  EXPECT_EQ(window->DVRMgr->GetCount(), 1) << "the removed adapter came back";
  EXPECT_EQ(window->StreamMgr->Devices().size(), 1u);
}

TEST_F(MainWindowWithDevice, RightsOfARoleEnableItsCommandsAndCameras) {
  TRole role(TRoleMgr::kRightGroups);
  role.LEVEL = 3;
  role.SetRight(1, 1);  // (1, 1) only
  TUser user;
  user.Role = &role;
  window->ApplyRights(&user);
  auto allowed = [](QAction* a) { return a->property(TfrmMain::kAllowedProperty).toBool(); };
  EXPECT_TRUE(allowed(window->actSetup));
  EXPECT_TRUE(window->actSetup->isEnabled());
  EXPECT_TRUE(window->actShutdown->isEnabled());
  for (QAction* a : {window->actPlayer, window->actCaptureImage, window->actCaptureFile, window->actStartVoice,
                     window->actLogManager, window->actPicture, window->actAddCam, window->actModifyCam,
                     window->mniReboot, window->mniSyncTime})
    EXPECT_FALSE(allowed(a)) << a->text().toStdString();
  TNetDVR* record = window->DeviceOfNode(device);
  EXPECT_EQ(record->ViewMask, 0xF) << "no camera right: every channel";
  TCameraRight* right = role.AddCameraRight();
  right->HOST = record->ID;
  right->VIEW = 2;
  window->ApplyRights(&user);
  EXPECT_EQ(record->ViewMask, 2);

  TUser nobody;  // no role: no right
  window->ApplyRights(&nobody);
  EXPECT_FALSE(allowed(window->actSetup));
  window->ApplyRights(CurrentUser);
  EXPECT_TRUE(allowed(window->actPlayer) && allowed(window->mniReboot));
  EXPECT_TRUE(window->mniReboot->isEnabled());
  EXPECT_EQ(record->ViewMask, -1);
}

TEST_F(MainWindowWithDevice, ClosingIsRefusedWhileLockedAndTheUserUnlocks) {
  window->show();
  window->btnLockClick();
  EXPECT_EQ(window->LockState, 1);
  EXPECT_FALSE(window->actShutdown->isEnabled());
  EXPECT_FALSE(window->pnShow->isEnabled());
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back(), "You must unlock the ability to exit!");

  password = "wrong";
  window->btnLockClick();
  EXPECT_EQ(window->LockState, 1);
  password = "";
  window->btnLockClick();
  EXPECT_EQ(window->LockState, 0);
  EXPECT_TRUE(window->pnShow->isEnabled());
  EXPECT_EQ(shownUser, "admin");
}

TEST_F(MainWindowWithDevice, AnIndexErrorRestartsTheProgramOnlyOnceInARow) {
  window->OnRecordCoreEvent(nullptr, 10000, nullptr, 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return window->Restart; }, 2000));
  EXPECT_TRUE(ReadParamBool("IndexErrorRestart", false));
  window->Restart = false;
  window->OnRecordCoreEvent(nullptr, 10000, nullptr, 0);
  testsupport::WaitUntil([] { return false; }, 100);
  EXPECT_FALSE(window->Restart);
  EXPECT_EQ(prompts.size(), 2u);
}

// Marks go to the first window in grid order that shows the camera, found
// by host, port and channel: a window moved to the front is found first,
// and a recording of its own (an alarm recording) marks it too, even when
// the recording's reader is gone by the time the window hears of it.
TEST_F(MainWindowWithDevice, RecordAndAlarmMarksGoToTheFirstWindowInGridOrderShowingTheCamera) {
  window->SetSplitter(4);
  TNetDVR* record = window->DeviceMgr->FindDevice("127.0.0.2", 9);
  ASSERT_NE(record, nullptr);
  TPreviewFrame* grid = window->PreviewFrame;
  ASSERT_EQ(window->LiveView->OpenDeviceVideo(record, 3, 1), TLiveView::kOpened);
  ASSERT_EQ(window->LiveView->OpenDeviceVideo(record, 1, 0), TLiveView::kOpened);
  ASSERT_EQ(window->LiveView->OpenDeviceVideo(record, 2, 1), TLiveView::kOpened);
  // The window at place 3 is dragged onto place 1: they change places.
  TChannel* moved = grid->GetChannel(3);
  ASSERT_TRUE(gridevents::Drop(grid->GetChannel(1), grid->WindowDragData(moved)));
  ASSERT_EQ(grid->GetChannel(1), moved);
  TChannel* second = grid->GetChannel(2);

  window->OnAlarmArrived(AlarmKindExternal, "127.0.0.2", 9, 1, 0);
  EXPECT_TRUE(moved->CB->GetButton(1)->Down());
  EXPECT_FALSE(second->CB->GetButton(1)->Down());

  // An alarm recording of that camera, its event posted and the reader
  // freed before the window thread runs it.
  auto* recording = new TNetDVRDirect;
  recording->Host = "127.0.0.2";
  recording->Port = 9;
  recording->Channel = 1;
  recording->RecordKind = RecordKindAlarm;
  TPostedServices posted(*window);
  posted.OnRecordCoreEvent(nullptr, 10004, recording, 1);
  delete recording;
  QCoreApplication::processEvents();
  EXPECT_TRUE(moved->CB->GetButton(0)->Down());
  EXPECT_FALSE(second->CB->GetButton(0)->Down());
  window->OnRecordCoreEvent(nullptr, 10004, nullptr, 0);  // names no camera
  EXPECT_TRUE(moved->CB->GetButton(0)->Down());
}

// Device alarms arrive on library threads while the alarm engine is
// replaced (a reload) and ended: none reaches an engine that was freed (the
// sanitizer build sees a use of a freed one).
TEST_F(MainWindowWithDevice, DeviceAlarmsDuringReloadsNeverReachAFreedAlarmEngine) {
  TNetDVRBase* adapter = window->DVRMgr->FindDVR("127.0.0.2", 9);
  ASSERT_NE(adapter, nullptr);
  adapter->AlarmInCount = 4;
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread library([&] {
    const BYTE flags[16] = {1, 1, 1, 1};
    while (!stop) {
      window->OnDeviceAlarm(adapter, 0, 16, flags);
      ++sent;
    }
  });
  for (int i = 0; i < 1000; ++i) window->ReloadTasks();
  stop = true;
  library.join();
  EXPECT_GT(sent, 0);
}

TEST(MainWindowMarks, AlarmMarksOfAllWindowsGoAfter10SecondsAcrossTheTickWrap) {
  testsupport::WidgetApp();
  ScratchFolder scratch;
  WriteParamBool("UseBigChan", true);
  TfrmMain::ExecModal = testsupport::LogInAsAdmin;
  compat::ManualClock clock(45000.5, 0xFFFFFFFFull - 3000);
  compat::ScopedClock scoped(clock);
  TfrmMain window;
  ASSERT_TRUE(window.FormCreate());
  ASSERT_EQ(window.Windows.size(), 81u);
  for (int i = 69; i < 81; ++i) {
    window.Windows[i].AlarmTick = GetTickCount();
    window.Windows[i].Window->CB->GetButton(1)->SetDown(true);
  }
  clock.Advance(9000);  // the tick count wrapped meanwhile
  window.tmrCurrentTimer();
  for (int i = 69; i < 81; ++i) EXPECT_TRUE(window.Windows[i].Window->CB->GetButton(1)->Down()) << i;
  clock.Advance(1500);
  window.tmrCurrentTimer();
  for (int i = 69; i < 81; ++i) {
    EXPECT_FALSE(window.Windows[i].Window->CB->GetButton(1)->Down()) << i;
    EXPECT_EQ(window.Windows[i].AlarmTick, 0u);
  }
  EXPECT_TRUE(window.lbState->text().startsWith("CPU: "));
}

}  // namespace
