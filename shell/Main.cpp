#include "shell/Main.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMenu>
#include <QMetaObject>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "compat/damagedfile.h"
#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/paths.h"
#include "compat/qt/qtsink.h"
#include "compat/xml.h"
#include "core/AlarmClass.h"
#include "core/AlarmRecordStarter.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/DiskService.h"
#include "core/FileIndexCore.h"
#include "core/Language.h"
#include "core/LogCore.h"
#include "core/MessageHelpers.h"
#include "core/ParamStore.h"
#include "core/RecordCore_c.h"
#include "core/SkinData.h"
#include "core/StreamCore.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "core/unDVRDataCore.h"
#include "core/unPreChannelThread.h"
#include "components/FlashImage.h"
#include "components/QyStdCtrls.h"
#include "components/TrayIcon.h"
#include "emap/unMapEditor.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/unCameraGroup.h"
#include "live/wsDeviceControl.h"
#include "live/wsPopupVideo.h"
#include "setup/DEVDiscovery.h"
#include "setup/unLogManager.h"
#include "setup/unRecordUI.h"
#include "shell/uCPUInfo.h"
#include "shell/unAbout.h"
#include "shell/unSplitter.h"
#include "shell/SignalClose.h"
#include "shell/unUserLogin.h"
#include "shell/unWorkDesktop.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }


const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The recording engine's current disk when there is no disk manager: C:.
constexpr BYTE kDriveC = 3;
// The engine's "no disk chosen yet".
constexpr BYTE kNoDiskYet = 200;
// A log made anew while the program runs is told this long.
constexpr int kRenewedLogToastMs = 15000;
// Alarm marks go after this long.
constexpr DWORD kAlarmMarkMs = 10000;

}  // namespace

// ---------------------------------------------------------------------------
// Settings of the record settings file and the index rebuild at start.

int ReadRecordParam(const std::string& name, int def) {
  pugi::xml_document doc;
  if (!compat::LoadXmlDataFile(doc, compat::AppPath() + "data/RecordInfo.xml").ok) return def;
  pugi::xml_node param = compat::FindChild(doc.document_element(), "Param");
  if (!param) return def;
  return compat::AttrInt(param, name.c_str(), def);
}

int RecordFileMinutes() {
  const int v = ReadRecordParam("RecordLen", 30);
  return v < 5 || v > 60 ? 30 : v;
}

int AlarmHoldSeconds() {
  const int v = ReadRecordParam("AlarmLen", 15);
  return v < 10 || v > 999 ? 15 : v;
}

void RebuildFileIndexes(const TIndexState (&indexes)[3], const std::function<void(int kind)>& rebuild) {
  for (int kind = 0; kind < 3; ++kind) {
    if (indexes[kind].Damaged) WriteParamBool("RebuildNextTime", true);
    // The second video index is rebuilt for its own file only.
    const bool byFlag = kind < 2 && ReadParamBool("RebuildNextTime", false);
    if (!indexes[kind].Missing && !byFlag && !(kind == 2 && indexes[kind].Damaged)) continue;
    rebuild(kind);
    if (kind >= 1) WriteParamBool("RebuildNextTime", false);
  }
}

// ---------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  if (!ExecModal) ExecModal = [](QDialog& d) { return d.exec(); };
  // The timed boxes count down; a confirmation nobody answers is
  // cancelled, so that no exit or closing of all video happens unattended.
  if (!Confirm)
    Confirm = [](const std::string& text, int seconds) { return ShowConfirmBox(text, seconds, 2, 0) == IDYES; };
  if (!Prompt) Prompt = [](const std::string& text, int seconds) { ShowPromptBox(text, seconds, 0, 0); };
  if (!Toast)
    Toast = [](const std::string& caption, const std::string& text, int ms) {
      ShowToast(text, caption, false, nullptr, ms);
    };
  BuildControls();
  handle_ = compat::CreateQtSink(this, [this](UINT msg, WPARAM w, LPARAM l) { return WndProc(msg, w, l); });
}

void TfrmMain::BuildControls() {
  setWindowTitle(QStringLiteral("ZAV2013 Profession"));
  resize(1280, 680);
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  pnTopBar = new QWidget(central);
  pnTopBar->setFixedHeight(64);
  pnTopBar->setAutoFillBackground(true);
  auto* top = new QHBoxLayout(pnTopBar);
  // The three state lines need the bar's height but for a few pixels, and
  // the title, the page, split and frame buttons and the state lines share
  // a bar 1280 pixels wide with little room to spare.
  top->setContentsMargins(6, 2, 6, 2);
  top->setSpacing(4);
  imgTitle = new QLabel(pnTopBar);
  imgFlag = new QLabel(pnTopBar);
  top->addWidget(imgFlag);
  top->addWidget(imgTitle);
  imgTitle->setCursor(Qt::PointingHandCursor);
  // On a narrow screen the title picture is cut, never the buttons.
  imgTitle->setMinimumWidth(1);
  OnLeftClick(imgTitle, [this] { imgTitleClick(); });
  // Picture buttons: the skin gives their pictures, the hint their name.
  auto button = [this](const char* hint, TButtonStyle style, int side) {
    auto* b = new TImgBtn(pnTopBar);
    b->SetStyle(style);
    b->setFixedSize(side == 0 ? QSize(72, 56) : QSize(side, side));
    b->setToolTip(Tr(hint));
    b->setCursor(Qt::PointingHandCursor);
    return b;
  };
  imgbtnPreview = button("Preview", TButtonStyle::bsCheck, 0);
  imgbtnSetup = button("Setup", TButtonStyle::bsCheck, 0);
  imgbtnPlayer = button("Local Player", TButtonStyle::bsCheck, 0);
  imgbtnRecord = button("Record", TButtonStyle::bsCheck, 0);
  btnTools = button("Tools", TButtonStyle::bsCheck, 0);
  top->addSpacing(10);
  for (TImgBtn* b : {imgbtnPreview, imgbtnSetup, imgbtnRecord, btnTools, imgbtnPlayer}) top->addWidget(b);
  top->addStretch();
  auto* labels = new QVBoxLayout;
  labels->setSpacing(0);
  lbTimer = new QLabel(pnTopBar);
  lbState = new QLabel(pnTopBar);
  auto* userLine = new QHBoxLayout;
  lbUser = new QLabel(pnTopBar);
  lbRunTime = new QLabel(pnTopBar);
  userLine->addStretch();
  userLine->addWidget(lbUser);
  userLine->addSpacing(8);
  userLine->addWidget(lbRunTime);
  for (QLabel* l : {lbTimer, lbState}) l->setAlignment(Qt::AlignRight);
  labels->addWidget(lbTimer);
  labels->addWidget(lbState);
  labels->addLayout(userLine);
  top->addLayout(labels);
  btnLock = button("Lock/unlock", TButtonStyle::bsCheck, 24);
  btnClose = button("Close", TButtonStyle::bsBasic, 24);
  top->addSpacing(8);
  top->addWidget(btnLock, 0, Qt::AlignTop);
  top->addWidget(btnClose, 0, Qt::AlignTop);
  outer->addWidget(pnTopBar);

  auto* split = splMain = new QSplitter(central);
  pnLeftToolBar = new QWidget(split);
  auto* left = new QVBoxLayout(pnLeftToolBar);
  left->setContentsMargins(0, 0, 0, 0);
  pnDeviceTree = new QWidget(pnLeftToolBar);
  auto* treeLayout = new QVBoxLayout(pnDeviceTree);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  left->addWidget(pnDeviceTree);
  pnShow = new QWidget(split);
  auto* show = new QVBoxLayout(pnShow);
  show->setContentsMargins(0, 0, 0, 0);
  split->addWidget(pnLeftToolBar);
  split->addWidget(pnShow);
  split->setStretchFactor(1, 1);
  outer->addWidget(split, 1);
  setCentralWidget(central);

  auto action = [this](const char* text) {
    auto* a = new QAction(Tr(text), this);
    addAction(a);
    return a;
  };
  actPreview = action("Preview");
  actSetup = action("Setup");
  actPlayer = action("Local Player");
  actRecord = action("Record");
  actLogManager = action("Log Manager");
  actAlarm = action("Alarm");
  actSplitter = action("Splitter");
  actExtTools = action("Tools");
  actShutdown = action("Exit");
  actCaptureImage = action("Capture");
  actCaptureFile = action("Record");
  actStartVoice = action("Start Voice");
  actAsyncCam = action("Synchron Camera Name");
  mniSyncTime = action("Synchron time");
  mniReboot = action("Reboot");
  actPicture = action("Picture Manager");
  actAddCam = action("Add Camera");
  actModifyCam = action("Modify Camera");
  actDelCam = action("Delete Camera");
  MISet = action("Setting Camera");
  actPTZLock = action("PTZ Lock");
  actPTZLock->setCheckable(true);
  actPartZoom = action("Part Zoom");
  actPartZoom->setCheckable(true);
  actFullScreen = action("Full Screen");
  actFullScreen->setCheckable(true);
  actCloseVideo = action("Close Video");
  actStopAllPlay = action("Close all video");
  actGoLast = action("Back");
  actGoNext = action("Forward");
  mniOpenBehind = action("Open all behind");

  pm1 = new QMenu(this);
  connect(pm1->addAction(Tr("Show")), &QAction::triggered, this, [this] { dfds1Click(); });
  connect(pm1->addAction(Tr("Exit")), &QAction::triggered, this, [this] { close(); });

  tmrCurrent = new QTimer(this);
  tmrCurrent->setInterval(1000);
  connect(tmrCurrent, &QTimer::timeout, this, [this] { tmrCurrentTimer(); });
  btnLock->OnClick = [this](QWidget*) { btnLockClick(); };
  btnClose->OnClick = [this](QWidget*) { close(); };
  connect(actShutdown, &QAction::triggered, this, [this] { close(); });
  connect(actPreview, &QAction::triggered, this, [this] { SwitchPage(0); });
  imgbtnPreview->OnClick = [this](QWidget*) { SwitchPage(0); };
  // The recording status page (3) and, through the tools menu, the log
  // viewer (4).
  connect(actRecord, &QAction::triggered, this, [this] { SwitchPage(3); });
  imgbtnRecord->OnClick = [this](QWidget*) {
    if (actRecord->isEnabled()) actRecord->trigger();
    SetPageButton(CurrentPage);
  };
  connect(actLogManager, &QAction::triggered, this, [this] { SwitchPage(4); });
  pmOper = new QMenu(this);
  pmOper->addAction(actLogManager);
  pmOper->addAction(actPicture);
  connect(actExtTools, &QAction::triggered, this, [this] { actExtToolsExecute(); });
  btnTools->OnClick = [this](QWidget*) {
    SetPageButton(CurrentPage);
    if (actExtTools->isEnabled()) actExtTools->trigger();
  };
  connect(actCloseVideo, &QAction::triggered, this, [this] {
    if (PreviewFrame && LiveView) LiveView->CloseWindowVideo(PreviewFrame->CurrChannel());
  });
  connect(actStopAllPlay, &QAction::triggered, this, [this] {
    if (!PreviewFrame || PreviewFrame->GetPreviewCount() == 0) return;
    if (!Confirm(Translate("Really want to stop all watch?"), 5)) return;
    CloseAllVideo();
    WriteOperation(Translate("Close all video"), 2);
  });
  connect(actPTZLock, &QAction::triggered, this, [this] {
    PTZLock = !PTZLock;
    actPTZLock->setChecked(PTZLock);
    WriteParamBool("PTZLock", PTZLock);
    if (PreviewFrame && PreviewFrame->CurrChannel()) PreviewFrame->CurrChannel()->PTZNotify = !PTZLock;
  });
  connect(actPartZoom, &QAction::triggered, this, [this](bool on) {
    if (!PreviewFrame) return;
    if (on) {
      if (PreviewFrame->CurrChannel()) PreviewFrame->CurrChannel()->SetPartZoomMode(true);
    } else {
      for (int i = 0; i < PreviewFrame->ChannelCount(); ++i) PreviewFrame->GetChannel(i)->SetPartZoomMode(false);
    }
  });
  // The live page's commands and the device tree's (MainCommands.cpp,
  // MainTree.cpp).
  BuildLiveCommands();
  BuildTreeCommands();
  BuildCameraCommands();
  BuildSetupCommands();
  BuildPlayerCommands();
  BuildP2PCommands();
}

compat::TCriticalSection& TfrmMain::WindowLock() { return LiveView->WindowLock; }

void TfrmMain::WriteOperation(const std::string& text, int subType) {
  if (OperationLog && CurrentUser)
    OperationLog->AddOperationLog(static_cast<std::uint8_t>(subType), text, CurrentUser->NAME, 2);
}

bool TfrmMain::SaveDevices(const std::string& operation, const std::function<bool(const TDeviceObject*)>& omit) {
  if (!DeviceMgr || DeviceMgr->DeviceFile() == nullptr) return false;
  return DeviceMgr->DeviceFile()->SaveOrReport(
      operation, [](const std::string& text) { Toast(Translate("Prompt"), text, 5000); },
      [this](const std::string& text) { WriteOperation(text, 2); }, omit);
}

bool TfrmMain::DeviceFileUnread() const {
  if (!DeviceMgr || DeviceMgr->DeviceFile() == nullptr) return false;
  const TDeviceFile& file = *DeviceMgr->DeviceFile();
  // A folder in the file's place reads as no file, yet may hide one.
  const std::string path = compat::LocalPath(file.FileName);
  return file.Damaged || compat::DirectoryExists(path);
}

// ---------------------------------------------------------------------------
// Creation.

bool TfrmMain::FormCreate() {
  InitFormatSettings();
  QApplication::setApplicationDisplayName(Tr("Network Video Surveillance Software"));
  setStyleSheet(QStringLiteral("QMainWindow { background: rgb(172, 216, 248); }"));
  UIData = std::make_unique<TUIData>();
  ::UIData = UIData.get();
  Busy = false;
  Restart = false;
  CurrentPage = 0;
  // The folder as it exists in any spelling ("Data" from a device list
  // export): a second one would hide the files of the first.
  compat::ForceDirectories(compat::LocalPath("data"));

  StreamMgr = std::make_unique<TStreamMgr>(handle_);
  PreChannel = std::make_unique<TPreChannelThread>(StreamMgr.get());
  posted_ = std::make_unique<TPostedServices>(*this);
  InitNotifyWindow(0, nullptr);
  CreateTrayIcon();

  const std::string usersNotice = CreateRolesAndUsers();
  // The program and skin folders of the core's forms and picture index.
  InitSkinPaths();
  SkinIndex = ReadParamInt("SKINUI", 0);
  SkinPath = ShippedSkinFolder(SkinIndex);

  // Told before the login, whose accounts it concerns. A signal to end
  // that closes the box or the login ends the start as a cancelled login.
  if (!usersNotice.empty()) {
    TSignalClose::TWaiting waiting("the notice of the users");
    Prompt(usersNotice, kStartNoticeSeconds);
  }
  // The start ends as after a cancelled login.
  const auto endStart = [this] {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    Busy = true;
    return false;
  };
  if (TSignalClose::EndRequested() || !Login() || TSignalClose::EndRequested()) return endStart();
  lbUser->setText(QString::fromStdString(ShownText(CurrentUser->NAME)));
  if (autoLogin_) {
    WriteParamStr("AutoUser", CurrentUser->NAME);
    WriteParamStr("AutoPwd", CurrentUser->PWD);
  } else {
    WriteParamStr("AutoPwd", std::string());
  }
  LanguageIndex = ReadParamInt("Language", 0);
  std::unique_ptr<TfrmStartupFlash> splash;
  if (SplashStay) {
    splash = std::make_unique<TfrmStartupFlash>();
    // The program always runs in English: the English splash.
    splash->LoadFile(QString::fromStdString(compat::ShippedPath("QZM_en.jpg")));
    TSignalClose::TWaiting waiting("the splash");
    SplashStay(*splash);
  }
  if (TSignalClose::EndRequested()) return endStart();
  indexRestartDone_ = ReadParamBool(kIndexRestartSetting, false);
  WriteParamBool(kIndexRestartSetting, false);

  const std::string logFolder = compat::AppPath() + "logdata";
  compat::ForceDirectories(logFolder);
  OperationLog = std::make_unique<TLogClass>(logFolder + "/MSLog.db");
  AlarmLog = std::make_unique<TLogClass>(logFolder + "/AlarmLog.db", LOG_MT_ALARM);
  // Damaged at the start, a log is told in the box of the start; damaged
  // later, where the operator is.
  const auto tellRenewed = [this](const compat::TDamagedFile& file) {
    QMetaObject::invokeMethod(
        this, [this, file] { Toast(Translate("Prompt"), RefusedFilesNotice({file}), kRenewedLogToastMs); },
        Qt::QueuedConnection);
  };
  OperationLog->SetOnRenewed(tellRenewed);
  AlarmLog->SetOnRenewed(tellRenewed);
  const auto tellWrites = [this](const TLogWriteState& state) {
    QMetaObject::invokeMethod(
        this, [this, text = LogWriteNotice(state)] { Toast(Translate("Prompt"), text, kRenewedLogToastMs); },
        Qt::QueuedConnection);
  };
  OperationLog->SetOnWriteState(tellWrites);
  AlarmLog->SetOnWriteState(tellWrites);
  // The saves made of the program's own accord (the saved windows, the
  // settings) tell their failures here: logged, and shown over the pages
  // while the window stays (at the exit the log alone).
  SetFailedSaveSink([this](const std::string& text) {
    WriteOperation(text, 2);
    QMetaObject::invokeMethod(this, [this, text] {
      if (formClosed_ || shutDown_) return;
      LastCommandMessage = text;
      ShowMessageStrip(NoticeHandleOf(pnShow), text, nullptr, 0, 5000);
    });
  });
  WriteOperation(Translate("User login") + ": " + CurrentUser->NAME);

  TreeView = new QTreeWidget(pnDeviceTree);
  TreeView->setHeaderHidden(true);
  TreeView->setFrameShape(QFrame::NoFrame);
  TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView->setCursor(Qt::PointingHandCursor);
  pnDeviceTree->layout()->addWidget(TreeView);
  AttachTreeCommands();
  CreateGrid();
  CreatePreviewTool();

  CreateDiskManager();
  // Talk audio comes with its automation server; without one talk is off.
  CreateTalkAudio();

  DVRMgr = std::make_unique<TDVRMgr>();
  DVRMgr->OnDeviceStatus.Set([this](const std::string& host, WORD port, int reserved, bool online) {
    if (!Busy) posted_->OnDeviceOnline(host, port, reserved, online);
  });
  DeviceMgr = std::make_unique<TDeviceManager>(compat::AppPath() + "DevData.xml");
  DeviceMgr->SystemName = Translate("Network video surveillance system");
  LiveView = std::make_unique<TLiveView>(PreviewFrame, PreChannel.get(), [this](const std::string& host, WORD port) {
    return DVRMgr ? DVRMgr->FindDVR(host, port) : nullptr;
  });
  LiveView->SubStreamThreshold = SubStreamThreshold;
  LiveView->OnOperation = [this](const std::string& text) { WriteOperation(text, 2); };
  LiveView->OnReaderClosing = [this](TNetDVRDirect* reader) {
    if (reader->ManualRecording && RecordCore && RecordCore->Thread()) RecordCore->Thread()->RemoveRecord(reader);
  };
  LiveView->OnNoRight = [this](const QString& text) {
    ShowMessageStrip(NoticeHandleOf(PreviewFrame), text.toStdString(), nullptr, 0, 2000);
  };

  LoadDeviceTree();
  startNotice_ = SkippedDevicesNotice(*DeviceMgr->DeviceFile());
  LiveView->AttachTree(TreeView);
  CreateCameraGroupPanel();
  LoadDesktopHosts();
  DVRMgr->SetActive(true);
  DVRMgr->SetSyncTimeInterval(ReadParamInt("SyncTimeInterval", 0));
  splash.reset();

  ApplyRights(CurrentUser);
  CreateRecordCore();
  CheckIndexes();

  StreamMgr->SetActive(true);
  RecordCore->SetActive(true);
  AlarmMgr = std::make_unique<TAlarmTaskMgr>(DVRMgr.get());
  HookAlarmThread();
  ApplySkin(SkinIndex);

  // The title picture: a second failure is ignored as for the logo.
  QPixmap title;
  const std::string titleFile = FindPictureFile(compat::ProgramFolder() + "appname_en");
  if (!title.load(QString::fromStdString(titleFile))) title.load(QString::fromStdString(titleFile));
  if (!title.isNull()) imgTitle->setPixmap(title);
  QPixmap logo;
  if (logo.load(QString::fromStdString(FindPictureFile(compat::ProgramFolder() + "logo")))) imgFlag->setPixmap(logo);

  imgbtnPreview->SetDown(true);
  pnLeftToolBar->setMinimumWidth(220);
  pnLeftToolBar->setMaximumWidth(279);
  // The splitter would start the bar at its contents' wish (its tool bar's
  // buttons ask for more than the bar takes) and leave the difference empty
  // beside the grid: the bar gets its stored width, pnShow the rest.
  splMain->setSizes({std::clamp(ReadParamInt("DevWidth", 222), 220, 279), QWIDGETSIZE_MAX});
  PTZLock = ReadParamBool("PTZLock", true);
  actPTZLock->setChecked(PTZLock);
  pnDevice->setFixedHeight(btnAddCamera->height() + 8);

  tmrCurrent->start();
  TellAdminWithoutPassword();
  StartupDone = true;
  return true;
}

void TfrmMain::CreateTrayIcon() {
  TrayIcon = std::make_unique<TQyTrayIcon>();
  TrayIcon->SetOwnerForm(this);
  TrayIcon->SetApplication(qApp);
  TrayIcon->OnRestore = [this](QObject*) { OnTrayRestore(); };
  TrayIcon->SetPopupMenu(pm1);
  TrayIcon->SetBalloonTitle(QApplication::applicationDisplayName());
  TrayIcon->SetVisible(ReadParamInt("MinToTray", 0) == 1);
}

std::string TfrmMain::CreateRolesAndUsers() {
  RoleMgr = std::make_unique<TRoleMgr>();
  const std::string rolesFile = RolesFilePath();
  // A roles file that is there but gives no role (damaged, empty, a
  // folder) is no first start: the users still name the roles it held.
  const bool rolesLost = compat::FileExists(rolesFile) || compat::DirectoryExists(rolesFile);
  bool rolesMade = false;
  if (!RoleMgr->Load()) {
    rolesMade = true;
    RoleMgr->Clear();
    struct {
      const char* name;
      std::uint8_t level;
      const char* desc;
    } const roles[] = {
        {"Super administrator", 1, "The administrator has the unrestricted full access"},
        {"Administrator", 2, "Restricted administrator, but support the majority of access"},
    };
    for (const auto& r : roles) {
      TRole* role = RoleMgr->Add();
      role->NAME = Translate(r.name);
      role->ID = NewGuidString();
      role->LEVEL = r.level;
      role->DESC = Translate(r.desc);
      for (int g = 0; g < TRoleMgr::kRightGroups; ++g) role->SetRight(g, 0xFFFFFFFFu);
    }
    // Saved once the users' roles are known (below).
  }
  UserMgr = std::make_unique<TUserMgr>();
  const std::string usersFile = UsersFilePath();
  std::string notice;
  if (!UserMgr->Load()) {
    // A file that gave no user because it does not read (or a folder in its
    // place) is no first start: the accounts it held are gone.
    usersReset_ = UserMgr->Damaged || compat::DirectoryExists(usersFile);
    UserMgr->Clear();
    TUser* admin = UserMgr->Add();
    admin->NAME = "admin";
    // The installation's initial administrator password (empty when the
    // installation set none).
    admin->PWD = ReadParamStr("AdminPassword", std::string());
    admin->CANPWD = 1;
    admin->ST = Now();
    admin->ET = admin->ST;
    admin->LEVEL = 1;
    if (TRole* super = RoleMgr->SuperUserRole()) admin->INHERIT = super->ID;
    const bool saved = UserMgr->Save();
    if (usersReset_) {
      notice = FillIn(Translate("The users file %s could not be read."), {usersFile});
      if (!UserMgr->KeptAs.empty()) notice += " " + FillIn(Translate("It was kept as %s."), {UserMgr->KeptAs});
    }
    if (!saved) {
      if (!notice.empty()) notice += " ";
      notice += FillIn(Translate("A new users file could not be saved as %s."), {usersFile});
    }
    if (!notice.empty()) {
      notice += "\n" + Translate(admin->PWD.empty() ? "Only the administrator \"admin\" can log in now, without a "
                                                      "password until one is set: log in as admin and set one."
                                                    : "Only the administrator \"admin\" can log in now, with the "
                                                      "installation's first password.");
      compat::OutputDebugString("[QZM]" + notice);
    }
  } else if (UserMgr->Damaged) {
    notice = FillIn(Translate("The users file %s could not be read whole: the users read from it are used, and a "
                              "copy of it as it is now is kept beside it when the users are next saved."),
                    {usersFile});
    compat::OutputDebugString("[QZM]" + notice);
  }
  if (rolesMade) {
    const std::string rolesNotice = RolesMadeAgain(rolesLost);
    if (!rolesNotice.empty()) notice += (notice.empty() ? "" : "\n\n") + rolesNotice;
  }
  for (int i = 0; i < UserMgr->Count(); ++i) {
    TUser* user = UserMgr->GetUser(i);
    user->Role = RoleMgr->FindByID(user->INHERIT);
  }
  return notice;
}

std::string TfrmMain::RolesMadeAgain(bool lost) {
  // The built-in roles take the IDs the users name, so that every user
  // keeps a role and can log in: the administrator's is the super
  // administrator's, every other one the ordinary user's, which holds no
  // right until the administrator gives them again (the rights the file
  // held are lost, and nobody gains one), each under its own ID so that the
  // users of one role stay together.
  TRole* super = RoleMgr->SuperUserRole();
  TRole* ordinary = nullptr;  // made when a user needs it
  for (int i = 0; i < RoleMgr->Count() && ordinary == nullptr; ++i)
    if (RoleMgr->GetRole(i)->LEVEL >= 3) ordinary = RoleMgr->GetRole(i);
  TUser* admin = UserMgr->FindByName("admin");
  for (int i = 0; i < UserMgr->Count() && admin == nullptr; ++i)
    if (UserMgr->GetUser(i)->LEVEL == 1) admin = UserMgr->GetUser(i);
  if (admin == nullptr) admin = UserMgr->GetUser(0);
  bool usersChanged = false;
  std::set<const TRole*> taken;  // built-in roles whose ID a user's role took
  if (super != nullptr && admin != nullptr) {
    if (admin->INHERIT.empty()) {
      admin->INHERIT = super->ID;
      usersChanged = true;
    } else if (RoleMgr->FindByID(admin->INHERIT) == nullptr) {
      super->ID = admin->INHERIT;
    }
    taken.insert(super);
  }
  std::vector<std::pair<std::string, std::string>> given;  // user, role
  for (int i = 0; i < UserMgr->Count(); ++i) {
    TUser* user = UserMgr->GetUser(i);
    // (a user of no role had no right at all: left as it is)
    if (user->INHERIT.empty() || user == admin) continue;
    if (TRole* role = RoleMgr->FindByID(user->INHERIT)) {
      given.emplace_back(user->NAME, role->NAME);
      continue;
    }
    if (ordinary == nullptr) {
      ordinary = RoleMgr->Add();
      ordinary->NAME = Translate("普通用户");
      ordinary->LEVEL = 3;
      ordinary->DESC = Translate("受限操作员，可由管理员设置其权限明细");
      ordinary->ID = user->INHERIT;
      taken.insert(ordinary);
      given.emplace_back(user->NAME, ordinary->NAME);
      continue;
    }
    TRole* role = ordinary;
    if (!taken.insert(role).second) {
      TRole* copy = RoleMgr->Add();
      copy->NAME = role->NAME + " " + std::to_string(RoleMgr->Count());
      copy->LEVEL = role->LEVEL;
      copy->DESC = role->DESC;
      copy->Masks = role->Masks;
      role = copy;
    }
    role->ID = user->INHERIT;
    given.emplace_back(user->NAME, role->NAME);
  }
  // A user's level is the level of the role it has now: the Users page
  // shows it, and the ranks among users follow it.
  for (int i = 0; i < UserMgr->Count(); ++i) {
    TUser* user = UserMgr->GetUser(i);
    const TRole* role = RoleMgr->FindByID(user->INHERIT);
    if (role == nullptr || user->LEVEL == role->LEVEL) continue;
    user->LEVEL = role->LEVEL;
    usersChanged = true;
  }
  const bool rolesSaved = RoleMgr->Save();
  const bool usersSaved = !usersChanged || UserMgr->Save();
  if (!lost && rolesSaved && usersSaved) return {};
  const std::string file = RolesFilePath();
  std::string text;
  if (lost) {
    text = FillIn(Translate("The roles file %s could not be read."), {file});
    if (!RoleMgr->KeptAs.empty()) text += " " + FillIn(Translate("It was kept as %s."), {RoleMgr->KeptAs});
    text += " " + Translate("The built-in roles were made again under the roles the users had:");
    if (admin != nullptr && super != nullptr)
      text += "\n" + FillIn(Translate("\"%s\" has the role \"%s\" with every right."), {admin->NAME, super->NAME});
    for (const auto& [user, role] : given)
      text += "\n" + FillIn(Translate("\"%s\" has the role \"%s\"."), {user, role});
    if (!given.empty()) text += "\n" + Translate("Give the users their rights again on the user page of Setup.");
  }
  const auto add = [&text](const std::string& line) { text += (text.empty() ? "" : "\n") + line; };
  if (!rolesSaved) add(FillIn(Translate("A new roles file could not be saved as %s."), {file}));
  if (!usersSaved) add(FillIn(Translate("A new users file could not be saved as %s."), {UsersFilePath()}));
  compat::OutputDebugString("[QZM]" + text);
  return text;
}

bool TfrmMain::Login() {
  TfrmUserLogin dialog(UserMgr.get(), SkinPath, LanguageIndex.load(), this);
  dialog.chkAuto->setChecked(ReadParamInt("AutoLogin", 0) == 1);
  bool done = false;
  if (dialog.chkAuto->isChecked() && !usersReset_) {
    dialog.edUser->setText(QString::fromStdString(ReadParamStr("AutoUser", "admin")));
    dialog.edPassWord->setText(QString::fromStdString(ReadParamStr("AutoPwd", std::string())));
    done = dialog.TryLogin(dialog.edUser->text().toStdString(), dialog.edPassWord->text().toStdString());
    silentLogin_ = done;
  } else {
    dialog.edUser->setText(QStringLiteral("admin"));
  }
  if (!done) {
    TSignalClose::TWaiting waiting("the login");
    done = ExecModal(dialog) == QDialog::Accepted;
  }
  adminAsked_ = dialog.QuestionAsked();
  autoLogin_ = dialog.chkAuto->isChecked();
  WriteParamInt("AutoLogin", autoLogin_ ? 1 : 0);
  return done && CurrentUser != nullptr;
}

void TfrmMain::TellAdminWithoutPassword() {
  // The login just asked for the password: its warning told it already.
  TUser* admin = AdminWithoutPassword(UserMgr.get());
  if (adminAsked_ || admin == nullptr || CurrentUser == nullptr) return;
  // Told to who can set it: the administrator logged in automatically
  // (through the dialog it is asked), or another super administrator.
  const bool super = CurrentUser->Role != nullptr && CurrentUser->Role->IsSuperUser();
  if (CurrentUser == admin ? !silentLogin_ : !super) return;
  // After the start, so that no stand-in box of the notice holds it.
  QTimer::singleShot(0, this, [] {
    Toast(Translate("Prompt"),
          Translate("The administrator has no password: anyone can log in as the administrator. "
                    "Please set one on the user page of Setup."),
          15000);
  });
}

void TfrmMain::CreateGrid() {
  PreviewFrame = new TPreviewFrame(pnShow);
  pnShow->layout()->addWidget(PreviewFrame);
  PreviewFrame->SetChannelCount(ReadParamBool("UseBigChan", false) ? 81 : 64);
  if (ReadParamBool("VideoBack", true))
    PreviewFrame->SetPicFile(QString::fromStdString(FindPictureFile(compat::ProgramFolder() + "VideoBack")));
  // A stored split the grid cannot show would leave it without windows.
  PreviewFrame->SetSplitter(PreviewFrame->NearestSplit(ReadParamInt("Splitter", 9)));
  Windows.clear();
  for (int i = 0; i < PreviewFrame->ChannelCount(); ++i) {
    TChannel* w = PreviewFrame->GetChannel(i);
    TWindowEntry entry;
    entry.Index = i;
    entry.Window = w;
    entry.AddButton = new TImgBtn(w);
    entry.AddButton->setCursor(Qt::PointingHandCursor);
    entry.AddButton->setFixedSize(24, 24);
    w->OnSize = [w, b = entry.AddButton](QObject*) {
      b->move((w->width() - b->width()) / 2, (w->height() - b->height()) / 2);
    };
    // An idle window offers adding a camera, where that command is offered
    // at all (it belongs to the device pages, not part of this program yet).
    auto offerAdd = [this, w, b = entry.AddButton] { b->setVisible(!w->Previewing() && actAddCam->isEnabled()); };
    offerAdd();
    w->OnPreviewed = [offerAdd](QObject*) { offerAdd(); };
    Windows.push_back(entry);
  }
  PreviewFrame->UseToolBar = true;
  PreviewFrame->ToolBar->SetToolPanel(pnPreviewToolBar);
  PreviewFrame->CanMoveWnd = true;
  PreviewFrame->SetKeyColor(QColor(10, 10, 10));
  PreviewFrame->SetActive(true);
  SubStreamThreshold = ReadParamInt("SpeedSplitter", 64);
  DXMode = ReadParamInt("DXMode", 0);
  AttachGridCommands();
}

void TfrmMain::CreateDiskManager() {
  // The manager's events come on its own thread (or inside SetRecordingDisks
  // on this one): they are handed to the window thread.
  auto onDiskFull = [this] {
    if (!Busy) QMetaObject::invokeMethod(this, [this] { HandleDiskFull(); }, Qt::QueuedConnection);
  };
  auto onDiskChanged = [this](BYTE drive) {
    QMetaObject::invokeMethod(this, [this, drive] { HandleDiskChanged(drive); }, Qt::QueuedConnection);
  };
  auto onDiskRoom = [this] { QMetaObject::invokeMethod(this, [this] { HandleDiskRoom(); }, Qt::QueuedConnection); };
  DiskManager = MakeDiskManager ? StartDiskManager(MakeDiskManager(), onDiskFull, onDiskChanged, onDiskRoom)
                                : StartDiskManager(onDiskFull, onDiskChanged, onDiskRoom);
  // Snapshots are taken on the manager's current disk.
  SetSnapshotDiskManager(DiskManager.get());
}

void TfrmMain::CreateRecordCore() {
  RecordCore = std::make_unique<TRecordCore>(StreamMgr.get(), [this](const std::string& host, WORD port) {
    return DVRMgr ? DVRMgr->FindDVR(host, port) : nullptr;
  });
  RecordCore->Services = posted_.get();
  AlarmRecorder = std::make_unique<TAlarmRecordStarter>(
      RecordCore.get(), StreamMgr.get(),
      [this](const std::string& host, WORD port) { return DVRMgr ? DVRMgr->FindDVR(host, port) : nullptr; });
  RecordCore->FileMinutes = static_cast<WORD>(RecordFileMinutes());
  RecordCore->HoldSeconds = static_cast<WORD>(AlarmHoldSeconds());
  if (DiskManager) {
    RecordCore->SetCurrentDisk(kNoDiskYet);
    SetRecordingDisks(*DiskManager, ReadRecordParam("RecDisk", -4));
  } else {
    RecordCore->SetCurrentDisk(kDriveC);
  }
}

void TfrmMain::CheckIndexes() {
  static const char* const kFiles[] = {"fiData.idx", "piData.idx", "aiData.idx"};
  TIndexState states[3];
  for (int kind = 0; kind < 3; ++kind) {
    const std::string file = compat::AppPath() + kFiles[kind];
    // (a folder in its place is a damaged index, set aside and told as any)
    states[kind].Missing = !compat::EntryExists(file);
    if (!states[kind].Missing) states[kind].Damaged = TFileIndexCore(file).Renewed;
  }
  RebuildFileIndexes(states, [this](int kind) {
    compat::DeleteFile(compat::AppPath() + kFiles[kind]);
    if (kind != 0) {
      RecordCore->RebuildIndex(static_cast<BYTE>(kind));
      return;
    }
    ShowWaitForm(true, nullptr, 1, 0);
    SetWaitText(std::string(), Translate("Creating a video file, please wait") + "...");
    const int count = RecordCore->RebuildIndex(0);
    SetWaitText(std::string(), FillIn(Translate("Create complete, there are a total of %d file!"),
                                      {std::to_string(count)}));
    ShowWaitForm(false, nullptr, 1, 0);
  });
}


void TfrmMain::ApplySkin(int skin) {
  SkinIndex = skin;
  SkinPath = ShippedSkinFolder(skin);
  UIData->LoadSkin(SkinPath);
  const QColor window = skin == 1 ? QColor(112, 112, 112) : QColor::fromRgb(SkinColorToRgb(UIData->MainColor));
  const QColor tree = skin == 1 ? QColor(Qt::white) : QColor::fromRgb(SkinColorToRgb(UIData->DeviceTreeColor));
  QPalette p = palette();
  p.setColor(QPalette::Window, window);
  QPalette bar = p;
  QPixmap back;
  LoadPictureFile(back, SkinPath + "topback.jpg");
  if (!back.isNull()) bar.setBrush(QPalette::Window, back.scaled(back.width(), pnTopBar->height()));
  pnTopBar->setPalette(bar);
  pnLeftToolBar->setAutoFillBackground(true);
  pnLeftToolBar->setPalette(p);
  if (TreeView) {
    QPalette tp = TreeView->palette();
    tp.setColor(QPalette::Base, tree);
    TreeView->setPalette(tp);
  }
  if (PreviewFrame)
    for (int i = 0; i < PreviewFrame->ChannelCount(); ++i)
      PreviewFrame->GetChannel(i)->SetBarColor(QColor::fromRgb(SkinColorToRgb(UIData->PreviewBarColor)));
  const struct {
    TImgBtn* button;
    const char* name;
  } pictures[] = {{btnLock, "lock"},      {btnClose, "close"},       {imgbtnPreview, "preview"},
                  {imgbtnSetup, "setup"}, {imgbtnPlayer, "player"},  {btnHide, "mini"},
                  {imgbtnRecord, "record"}, {btnTools, "tools"},
                  {btnMaxSize, "Maximize"}};
  for (const auto& [button, name] : pictures) {
    // A button the rights turned off takes its pictures too, for when it is
    // enabled.
    const bool enabled = button->Enabled();
    button->setEnabled(true);
    LoadButtonPictures(button, SkinPath, std::string(name) + ".png", std::string(name) + "1.png",
                       std::string(name) + "2.png");
    button->setEnabled(enabled);
  }
  // Every window's add-camera button shares one set of pictures.
  TImgBtn addPictures;
  LoadButtonPictures(&addPictures, SkinPath, "VAdd.png", "VAdd1.png", "VAdd2.png");
  for (TWindowEntry& entry : Windows) entry.AddButton->SetPicBtn(&addPictures);
  SkinTreeBar();
  SkinWindowTools();
}

void TfrmMain::imgTitleClick() {
  const TAboutInfo info =
      ReadAboutInfo({QApplication::applicationDisplayName().toStdString(), "V2.0.28.5359", "", "", ""});
  const QString product = QString::fromStdString(info.Product);
  TfrmAbout about(SkinPath, LanguageIndex.load(), this);
  about.setWindowTitle(Tr("About") + " " + product);
  about.setPalette(pnLeftToolBar->palette());
  about.lbProduction->setText(product);
  about.lbVersion->setText(QString::fromStdString(info.Version));
  about.SetHttp(QString::fromStdString(info.Http));
  about.SetCompany(QString::fromStdString(info.Company));
  if (!info.Memo.empty()) about.SetLines({QString::fromStdString(info.Memo)});
  ExecModal(about);
}

void TfrmMain::FormShow() {
  if (shown_) return;
  shown_ = true;
  RestoreDesktop();
  TranslateControl(this);
  // The data files the start refused, the settings before the window too.
  const std::string refused = RefusedFilesNotice(compat::TakeRefusedXmlFiles());
  if (!refused.empty()) startNotice_ += (startNotice_.empty() ? "" : "\n\n") + refused;
  // The box comes over the window once it is up; the start never waits for it.
  if (!startNotice_.empty())
    QMetaObject::invokeMethod(
        this, [this, text = std::exchange(startNotice_, std::string())] { Prompt(text, kStartNoticeSeconds); },
        Qt::QueuedConnection);
}

void TfrmMain::RestoreDesktop() {
  if (CurrentUser == nullptr || !LiveView || !ReadParamBool("SaveSoftState", true)) return;
  RestoringDesktop = true;
  TWorkDesktop desktop(LiveView.get(), TreeView);
  desktop.Name = CurrentUser->NAME;
  desktop.Load(true);
  keptTour_ = {desktop.GroupRunning, desktop.GroupIndex, desktop.TourWindow};
  // The recorded tour runs again; from then on the panel knows it.
  if (keptTour_.Running && StartKeptTour(keptTour_.Group, keptTour_.Window)) keptTour_ = {};
  RestoringDesktop = false;
}

void TfrmMain::dfds1Click() {
  if (!StartupDone) return;
  // Back as it was before it was minimised or hidden: maximised stays so.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TfrmMain::OnTrayRestore() {
  // Before start-up is done there is no window to show yet.
  if (!StartupDone) hide();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (StartupDone) FormShow();
}


// ---------------------------------------------------------------------------
// Status timer, rights, lock.

void TfrmMain::tmrCurrentTimer() {
  ++RunSeconds;
  const QDateTime now = QDateTime::currentDateTime();
  lbTimer->setText(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + "[" +
                   Tr(kWeekdays[now.date().dayOfWeek() % 7]) + "]");
  static TMemoryStatus memory;
  GetMemoryStatus(memory);
  const int mem = memory.TotalMB == 0
                      ? 0
                      : static_cast<int>((memory.TotalMB * memory.LoadPercent / 100) * 100 / memory.TotalMB);
  static double cpu = 0;
  try {
    CollectCPUData();
    cpu = GetCPUUsage(0);
  } catch (const std::exception&) {
    // the last value stays
  }
  lbState->setText(QStringLiteral("CPU: %1%  MEM: %2%")
                       .arg(static_cast<int>(std::lround(cpu * 100)), 2, 10, QChar(' '))
                       .arg(mem));
  lbRunTime->setText("[" + QString::fromStdString(FormatDuration(RunSeconds, 1)) + "]");
  SetKeepAwake(false);
  DisableScreenSaver();
  ++TimerTicks;
  ReleaseAlarmMarks();
}

void TfrmMain::ReleaseAlarmMarks() {
  const DWORD now = GetTickCount();
  for (TWindowEntry& entry : Windows) {
    // Tick differences wrap with the 32-bit counter.
    if (entry.AlarmTick == 0 || static_cast<DWORD>(now - entry.AlarmTick) <= kAlarmMarkMs) continue;
    entry.AlarmTick = 0;
    entry.Window->CB->GetButton(1)->SetDown(false);
  }
}

void TfrmMain::Allow(QAction* action, bool allowed) {
  action->setProperty(kAllowedProperty, allowed);
  action->setEnabled(allowed && std::find(notBuilt_.begin(), notBuilt_.end(), action) == notBuilt_.end());
}

void TfrmMain::ApplyRights(TUser* user) {
  TRole* role = user ? user->Role : nullptr;
  const bool super = role != nullptr && role->IsSuperUser();
  auto has = [role, super](int group, int bit) { return super || (role != nullptr && role->HasRight(group, bit)); };
  Allow(actPlayer, has(3, 5));
  Allow(actCaptureImage, has(3, 1));
  Allow(actCaptureFile, has(3, 2));
  Allow(actStartVoice, has(3, 3));
  Allow(actAsyncCam, has(3, 9));
  Allow(mniSyncTime, has(3, 8));
  Allow(mniReboot, has(3, 7));
  Allow(actSetup, has(1, 1) || has(1, 2) || has(1, 3) || has(1, 4) || has(1, 5));
  Allow(actShutdown, true);
  Allow(actLogManager, has(1, 6));
  Allow(actPicture, has(1, 7));
  // Adding, changing and deleting devices, in the tree and through the
  // search window.
  for (QAction* a : {actAddCam, actModifyCam, actDelCam, MISet, actFindDevice}) Allow(a, has(1, 2));
  if (!DeviceMgr) return;
  TDeviceList devices;
  DeviceMgr->GetDeviceList(devices);
  for (auto& [id, record] : devices) {
    if (super)
      record->ViewMask = -1;
    else
      record->ViewMask = role ? static_cast<std::int32_t>(role->CameraViewMask(
                                    record->ID, static_cast<std::uint8_t>(record->ChannelCount)))
                              : 0;
  }
}

void TfrmMain::SetLockedControls(bool enabled) {
  for (QAction* a : {actPreview, actSetup, actPlayer, actSplitter, actRecord, actAlarm, actExtTools, actShutdown})
    Allow(a, enabled);
  // The search window adds and deletes devices: it waits behind the lock
  // with its button.
  Allow(actFindDevice, enabled);
  pnLeftToolBar->setEnabled(enabled);
  pnShow->setEnabled(enabled);
  // The open windows of the window's own commands wait too; they keep what
  // they show.
  for (QWidget* w : ModelessWindows()) w->setEnabled(enabled);
  // No split changes behind the lock.
  for (QToolButton* b : SplitButtons) b->setEnabled(enabled);
  imgbtnSplitter->setEnabled(enabled);
  imgbtnPreview->setEnabled(enabled);
}

std::vector<QWidget*> TfrmMain::ModelessWindows() const {
  std::vector<QWidget*> windows;
  for (QWidget* w : std::initializer_list<QWidget*>{frmDEVDiscovery, frmSplitter, MapViewer.data(), frmPopupVideo})
    if (w != nullptr) windows.push_back(w);
  // A device control whose batch still runs outlives the next one made.
  for (QObject* child : children())
    if (auto* control = dynamic_cast<TfrmDeviceControl*>(child)) windows.push_back(control);
  return windows;
}

bool TfrmMain::AskUserPassword() {
  if (CurrentUser == nullptr) return false;
  TfrmUserLogin dialog(UserMgr.get(), SkinPath, LanguageIndex.load(), this);
  dialog.edUser->setText(QString::fromStdString(CurrentUser->NAME));
  dialog.edUser->setReadOnly(true);
  dialog.chkAuto->hide();
  TUser* before = CurrentUser;
  const bool ok = ExecModal(dialog) == QDialog::Accepted;
  // Only the same account unlocks.
  const bool same = ok && CurrentUser == before;
  CurrentUser = before;
  return same;
}

bool TfrmMain::LockScreen(bool lock, bool) {
  if (lock) {
    SetLockedControls(false);
    LockState = 1;
    btnLock->SetDown(true);
    Toast(Translate("Prompt"), Translate("The interface has a locking!"), 5000);
    return false;
  }
  if (!AskUserPassword()) {
    btnLock->SetDown(LockState == 1);
    return false;
  }
  SetLockedControls(true);
  ApplyRights(CurrentUser);
  LockState = 0;
  btnLock->SetDown(false);
  return true;
}

void TfrmMain::btnLockClick() { LockScreen(LockState == 0, false); }

// ---------------------------------------------------------------------------
// Pages and split.

void TfrmMain::SwitchPage(int page) {
  if (RestoringDesktop || page < 0 || page > 4) return;
  if (page == CurrentPage && page != 0) return;
  // Leaving a page form frees it; the recording engine tells it nothing more.
  if (CurrentPage == 1 && page != 1) LeaveSetupPage();
  if (CurrentPage == 2 && page != 2) LeavePlayerPage();
  if (frmRecordUI) {
    if (RecordCore) RecordCore->OwnerWnd = nullptr;
    compat::ReleaseWindow(frmRecordUI);
    frmRecordUI = nullptr;
  }
  compat::ReleaseWindow(frmLogManager);
  frmLogManager = nullptr;
  if (PreviewFrame) PreviewFrame->setVisible(page == 0);
  // The setup page takes the whole width.
  pnLeftToolBar->setVisible(page != 1);
  if (page == 0) ParkLiveView(false);
  if (page == 1) {
    EnterSetupPage();
  } else if (page == 2) {
    EnterPlayerPage();
  } else if (page == 3) {
    frmRecordUI = new TfrmRecordUI(RecordCore.get(), DiskManager.get(), pnShow);
    pnShow->layout()->addWidget(frmRecordUI);
    frmRecordUI->show();
    frmRecordUI->FillRecordList();
    if (RecordCore) RecordCore->OwnerWnd = frmRecordUI->Handle();
  } else if (page == 4) {
    frmLogManager = new TfrmLogManager(OperationLog.get(), AlarmLog.get(), UserMgr.get(), CurrentUser, pnShow);
    pnShow->layout()->addWidget(frmLogManager);
    frmLogManager->show();
  }
  // The playback page plays from the device tree alone.
  ShowDevicePanel(page != 2);
  SetPageButton(page);
  CurrentPage = page;
}

void TfrmMain::SetPageButton(int page) {
  const std::pair<TImgBtn*, int> buttons[] = {
      {imgbtnPreview, 0}, {imgbtnSetup, 1}, {imgbtnPlayer, 2}, {imgbtnRecord, 3}, {btnTools, 4}};
  for (const auto& [button, number] : buttons) button->SetDown(number == page);
}

void TfrmMain::actExtToolsExecute() { pmOper->popup(btnTools->mapToGlobal(QPoint(0, btnTools->height() + 2))); }

void TfrmMain::SetSplitter(int count) {
  if (!PreviewFrame) return;
  PreviewFrame->SetSplitter(count);
  actGoLast->setEnabled(true);
  actGoNext->setEnabled(true);
  SyncSplitControls();
  WriteParamInt("Splitter", PreviewFrame->Splitter());
  WriteOperation(Translate("Frame number: ") + std::to_string(PreviewFrame->Splitter()), 2);
}

void TfrmMain::CloseAllVideo() {
  if (LiveView) LiveView->CloseAllVideo();
}

// ---------------------------------------------------------------------------
// Closing and shutdown.
