#include "shell/Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMenu>
#include <QMetaObject>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "compat/datetime.h"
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
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/wsPopupVideo.h"
#include "live/unCameraGroup.h"
#include "setup/unAllSetup.h"
#include "setup/unLogManager.h"
#include "setup/unRecordUI.h"
#include "shell/uCPUInfo.h"
#include "shell/unAbout.h"
#include "shell/unUserLogin.h"
#include "shell/unWorkDesktop.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }


// Display names of the alarm kinds.
const char* const kAlarmKindNames[] = {"External Alarm", "Video Motion", "Video Lost", "Exception"};
std::string AlarmKindName(int kind) {
  return kind >= 0 && kind < 4 ? Translate(kAlarmKindNames[kind]) : std::string();
}

const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The recording engine's current disk when there is no disk manager: C:.
constexpr BYTE kDriveC = 3;
// The engine's "no disk chosen yet".
constexpr BYTE kNoDiskYet = 200;
// Alarm marks go after this long.
constexpr DWORD kAlarmMarkMs = 10000;
// The index rebuilt once after an index error restarted the program; a
// second error in a row only says so.
constexpr const char* kIndexRestartSetting = "IndexErrorRestart";

}  // namespace

// ---------------------------------------------------------------------------
// Settings of the record settings file and the index rebuild at start.

int ReadRecordParam(const std::string& name, int def) {
  const std::string file = compat::AppPath() + "data/RecordInfo.xml";
  if (!compat::FileExists(file)) return def;
  pugi::xml_document doc;
  if (!compat::LoadXmlFile(doc, file).ok) return def;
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
  imgTitle = new QLabel(pnTopBar);
  imgFlag = new QLabel(pnTopBar);
  top->addWidget(imgFlag);
  top->addWidget(imgTitle);
  imgTitle->setCursor(Qt::PointingHandCursor);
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
  top->addSpacing(16);
  for (TImgBtn* b : {imgbtnPreview, imgbtnSetup, imgbtnRecord, btnTools, imgbtnPlayer}) top->addWidget(b);
  top->addStretch();
  auto* labels = new QVBoxLayout;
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

  auto* split = new QSplitter(central);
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

  CreateRolesAndUsers();
  // The program and skin folders of the core's forms and picture index.
  InitSkinPaths();
  SkinIndex = ReadParamInt("SKINUI", 0);
  SkinPath = SkinFolder(compat::AppPath(), SkinIndex);

  if (!Login()) {
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    Busy = true;
    return false;
  }
  lbUser->setText(QString::fromStdString(CurrentUser->NAME));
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
    splash->LoadFile(QString::fromStdString(compat::AppPath() + "QZM_en.jpg"));
    SplashStay(*splash);
  }
  indexRestartDone_ = ReadParamBool(kIndexRestartSetting, false);
  WriteParamBool(kIndexRestartSetting, false);

  const std::string logFolder = compat::AppPath() + "logdata";
  compat::ForceDirectories(logFolder);
  OperationLog = std::make_unique<TLogClass>(logFolder + "/MSLog.db");
  AlarmLog = std::make_unique<TLogClass>(logFolder + "/AlarmLog.db");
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
  const std::string titleFile = FindPictureFile(compat::AppPath() + "appname_en");
  if (!title.load(QString::fromStdString(titleFile))) title.load(QString::fromStdString(titleFile));
  if (!title.isNull()) imgTitle->setPixmap(title);
  QPixmap logo;
  if (logo.load(QString::fromStdString(FindPictureFile(compat::AppPath() + "logo")))) imgFlag->setPixmap(logo);

  imgbtnPreview->SetDown(true);
  pnLeftToolBar->setFixedWidth(std::clamp(ReadParamInt("DevWidth", 222), 220, 279));
  pnLeftToolBar->setMinimumWidth(220);
  pnLeftToolBar->setMaximumWidth(279);
  PTZLock = ReadParamBool("PTZLock", true);
  actPTZLock->setChecked(PTZLock);

  tmrCurrent->start();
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

void TfrmMain::CreateRolesAndUsers() {
  RoleMgr = std::make_unique<TRoleMgr>();
  if (!RoleMgr->Load()) {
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
    RoleMgr->Save();
  }
  UserMgr = std::make_unique<TUserMgr>();
  if (!UserMgr->Load()) {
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
    UserMgr->Save();
  }
  for (int i = 0; i < UserMgr->Count(); ++i) {
    TUser* user = UserMgr->GetUser(i);
    user->Role = RoleMgr->FindByID(user->INHERIT);
  }
}

bool TfrmMain::Login() {
  TfrmUserLogin dialog(UserMgr.get(), SkinPath, LanguageIndex.load(), this);
  dialog.chkAuto->setChecked(ReadParamInt("AutoLogin", 0) == 1);
  bool done = false;
  if (dialog.chkAuto->isChecked()) {
    dialog.edUser->setText(QString::fromStdString(ReadParamStr("AutoUser", "admin")));
    dialog.edPassWord->setText(QString::fromStdString(ReadParamStr("AutoPwd", std::string())));
    done = dialog.TryLogin(dialog.edUser->text().toStdString(), dialog.edPassWord->text().toStdString());
  } else {
    dialog.edUser->setText(QStringLiteral("admin"));
  }
  if (!done) done = ExecModal(dialog) == QDialog::Accepted;
  autoLogin_ = dialog.chkAuto->isChecked();
  WriteParamInt("AutoLogin", autoLogin_ ? 1 : 0);
  return done && CurrentUser != nullptr;
}

void TfrmMain::CreateGrid() {
  PreviewFrame = new TPreviewFrame(pnShow);
  pnShow->layout()->addWidget(PreviewFrame);
  PreviewFrame->SetChannelCount(ReadParamBool("UseBigChan", false) ? 81 : 64);
  if (ReadParamBool("VideoBack", true))
    PreviewFrame->SetPicFile(QString::fromStdString(FindPictureFile(compat::AppPath() + "VideoBack")));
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
  DiskManager = StartDiskManager(
      [this] {
        if (!Busy) QMetaObject::invokeMethod(this, [this] { HandleDiskFull(); }, Qt::QueuedConnection);
      },
      [this](BYTE drive) {
        QMetaObject::invokeMethod(this, [this, drive] { HandleDiskChanged(drive); }, Qt::QueuedConnection);
      });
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
    states[kind].Missing = !compat::FileExists(file);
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

// ---------------------------------------------------------------------------
// Device tree and adapters.

void TfrmMain::SetNodeImage(QTreeWidgetItem* node, int image) {
  node->setData(0, TREE_ROLE_IMAGE, image);
  const std::string icon = SkinPath + "ico/" + std::to_string(500 + image) + ".ico";
  if (compat::FileExists(icon)) node->setIcon(0, QIcon(QString::fromStdString(icon)));
}

TNetDVR* TfrmMain::DeviceOfNode(const QTreeWidgetItem* node) const { return TLiveView::DeviceOfNode(node); }

QTreeWidgetItem* TfrmMain::NodeOfDevice(const std::string& host, WORD port) const {
  if (TreeView == nullptr) return nullptr;
  for (QTreeWidgetItemIterator it(TreeView); *it != nullptr; ++it)
    if (TNetDVR* d = DeviceOfNode(*it); d != nullptr && d->Host == host && d->Port == port) return *it;
  return nullptr;
}

std::vector<TNetDVR*> TfrmMain::DevicesInTreeOrder() const {
  std::vector<TNetDVR*> devices;
  if (TreeView == nullptr) return devices;
  for (QTreeWidgetItemIterator it(TreeView); *it != nullptr; ++it)
    if (TNetDVR* d = DeviceOfNode(*it)) devices.push_back(d);
  return devices;
}

void TfrmMain::ConfigureAdapter(TNetDVRBase& a, const TNetDVR& record) {
  // The type code first: it decides whether the host is a P2P UID or a
  // name to resolve.
  a.TypeCode = record.DVRType;
  a.SetHost(record.Host);
  a.Port = record.Port;
  a.DeviceID = record.ID;
  a.User = record.User;
  a.Password = record.Password;
  a.UseDataCallback = true;
  a.SetQuality(record.Quality);
  a.DeviceName = record.DeviceName;
  a.OnAlarm.Set([this](TNetDVRBase* d, int type, int length, const BYTE* flags) { OnDeviceAlarm(d, type, length, flags); });
  a.OnQualityChange.Set([this](TNetDVRBase* d) {
    if (Busy) return;
    QMetaObject::invokeMethod(this, [this, d] { OnQualityChange(d); }, Qt::QueuedConnection);
  });
}

void TfrmMain::MirrorChannels(TNetDVRBase* adapter, int count) {
  TStreamDVR* mirror = nullptr;
  for (TStreamDVR* d : StreamMgr->Devices())
    if (d->DVR == adapter) mirror = d;
  if (mirror == nullptr) mirror = StreamMgr->AddDVR(adapter);
  for (int c = mirror->ChannelCount(); c < count; ++c) mirror->AddChannel(c);
}

TNetDVRBase* TfrmMain::AddAdapter(TNetDVR* record) {
  TNetDVRBase* adapter =
      DVRMgr->AddDVR(record->DVRType, 1, [&](TNetDVRBase& a) { ConfigureAdapter(a, *record); });
  if (adapter != nullptr) MirrorChannels(adapter, record->ChannelCount);
  return adapter;
}

// A log-in or log-out waits for the device, which may not answer: it runs
// on a worker behind the busy window, so that the window goes on painting.
static void RunBesideWindow(QWidget* window, const std::function<void()>& work) {
  const bool ownWait = WaitForm == nullptr;
  if (ownWait) ShowWaitForm(true, window, 0, 0);
  TExecThread::RunAndWait(work, false);
  if (ownWait) ShowWaitForm(false, nullptr, 0, 0);
}

int TfrmMain::OnDeviceChanged(QObject*, TNetDVR* record, int kind) {
  if (record == nullptr || !DVRMgr || !StreamMgr) return 0;
  switch (kind) {
    case 0: {
      TNetDVRBase* adapter = DVRMgr->FindRemoved(record->Host, record->Port);
      if (adapter != nullptr) {
        adapter->Removed = false;
        ConfigureAdapter(*adapter, *record);
        MirrorChannels(adapter, record->ChannelCount);
      } else {
        adapter = AddAdapter(record);
      }
      if (adapter == nullptr) return 0;
      RunBesideWindow(this, [adapter] { adapter->SetActive(true); });
      return adapter->Active ? 1 : 0;
    }
    case 1: {
      if (RecordCore && RecordCore->Thread()) RecordCore->Thread()->StopDVR(record->Host, record->Port);
      if (PreviewFrame && LiveView)
        for (int i = 0; i < PreviewFrame->Splitter() && i < PreviewFrame->ChannelCount(); ++i) {
          TChannel* w = PreviewFrame->GetChannel(i);
          const TNetDVRDirect* reader = TLiveView::ReaderOf(w);
          // Closed through the preview-opening thread, which frees it.
          if (reader != nullptr && reader->Host == record->Host && reader->Port == record->Port)
            LiveView->CloseWindowVideo(w);
        }
      if (TNetDVRBase* adapter = DVRMgr->FindDVR(record->Host, record->Port)) {
        adapter->Removed = true;
        RunBesideWindow(this, [adapter] { adapter->SetActive(false); });
      }
      return 0;
    }
    case 2: {
      TNetDVRBase* adapter = DVRMgr->FindByID(record->ID);
      if (adapter == nullptr) return 0;
      const bool changed = adapter->Host != record->Host || adapter->Port != record->Port ||
                           adapter->TypeCode != record->DVRType || adapter->Password != record->Password ||
                           adapter->User != record->User;
      ConfigureAdapter(*adapter, *record);
      if (changed)
        RunBesideWindow(this, [adapter] {
          adapter->SetActive(false);
          // A P2P camera's host is its UID: there is nothing to ping.
          if (adapter->TypeCode == P2PTypeCode || PingHost(adapter->Host, 1, 500)) adapter->SetActive(true);
        });
      MirrorChannels(adapter, record->ChannelCount);
      return adapter->Active ? 1 : 0;
    }
    default:
      return 0;
  }
}

void TfrmMain::LoadDeviceTree() {
  TreeView->clear();
  DeviceMgr->DeviceFile()->Load();
  DeviceMgr->CenterLayerName = Translate("Camera List");
  DeviceMgr->BuildCenterTree(TreeView, true);
  int nodes = 0;
  for (QTreeWidgetItemIterator it(TreeView); *it != nullptr; ++it) ++nodes;
  EmptyTree = nodes < 2;
  if (EmptyTree && TreeView->topLevelItemCount() > 0) {
    auto* add = new QTreeWidgetItem(TreeView->topLevelItem(0), QStringList(Tr("Add Camera")));
    SetNodeImage(add, TREE_IMAGE_ADD_CAMERA);
  }

  StreamMgr->SetActive(false);
  DVRMgr->SetActive(false);
  StreamMgr->Clear();
  DVRMgr->Clear();

  std::vector<QTreeWidgetItem*> order;
  for (QTreeWidgetItemIterator it(TreeView); *it != nullptr; ++it) order.push_back(*it);
  int channels = 0;
  for (auto it = order.rbegin(); it != order.rend() && channels <= kAdapterChannelBudget; ++it) {
    TNetDVR* record = DeviceOfNode(*it);
    if (record == nullptr) continue;
    SetNodeImage(*it, TREE_IMAGE_OFFLINE);
    AddAdapter(record);
    channels += record->ChannelCount;
  }
  TreeView->expandAll();
  if (nodes > 1) {
    QTreeWidgetItemIterator it(TreeView);
    ++it;
    if (*it) TreeView->setCurrentItem(*it);
  }
}

void TfrmMain::LoadDesktopHosts() {
  auto& hosts = DVRMgr->HostList;
  hosts.clear();
  // The hosts of the user's saved windows first, in saved order.
  TWorkDesktop desktop(LiveView.get(), TreeView);
  desktop.Name = CurrentUser->NAME;
  desktop.Load(false);
  hosts = desktop.Hosts();
  // Then every other device: the connection manager logs in only the hosts
  // listed here (only P2P cameras are logged in again by its later passes),
  // so a device left out would never come on line.
  for (int i = 0; i < DVRMgr->GetCount(); ++i) {
    const std::string& host = DVRMgr->GetDVR(i)->Host;
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
}

void TfrmMain::HookAlarmThread() {
  if (!AlarmMgr) return;
  SetAlarmThread(nullptr);
  if (AlarmMgr->Active()) AlarmMgr->SetActive(false);
  AlarmMgr->LoadFromFile();
  AlarmMgr->SetActive(true);
  TAlarmThread* thread = AlarmMgr->Thread();
  if (thread == nullptr) return;
  thread->OnAlarmEvent.Set([this](int kind, const std::string& host, WORD port, int channel, int sub) {
    if (!Busy) posted_->OnAlarmArrived(kind, host, port, channel, sub);
  });
  thread->OnAction.Set([this](int action, const std::string& host, WORD port, int channel, int kind) {
    if (!Busy) posted_->OnAlarmLinkage(action, host, port, channel, kind);
  });
  SetAlarmThread(thread);
}

void TfrmMain::SetAlarmThread(TAlarmThread* thread) {
  // A device alarm in flight holds the lock: the engine it posts to is
  // freed only once it let go.
  std::lock_guard g(alarmThreadLock_);
  alarmThread_ = thread;
}

void TfrmMain::ApplySkin(int skin) {
  SkinIndex = skin;
  SkinPath = SkinFolder(compat::AppPath(), skin);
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
  for (const auto& [button, name] : pictures)
    LoadButtonPictures(button, SkinPath, std::string(name) + ".png", std::string(name) + "1.png",
                       std::string(name) + "2.png");
  // Every window's add-camera button shares one set of pictures.
  TImgBtn addPictures;
  LoadButtonPictures(&addPictures, SkinPath, "VAdd.png", "VAdd1.png", "VAdd2.png");
  for (TWindowEntry& entry : Windows) entry.AddButton->SetPicBtn(&addPictures);
  SkinTreeBar();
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
// Events of the core.

void TfrmMain::OnDeviceOnline(const std::string& host, WORD port, int, bool online) {
  if (Busy) return;
  if (QTreeWidgetItem* node = NodeOfDevice(host, port))
    SetNodeImage(node, online ? TREE_IMAGE_ONLINE : TREE_IMAGE_OFFLINE);
}

void TfrmMain::OnDeviceAlarm(TNetDVRBase* device, int alarmType, int length, const BYTE* flags) {
  if (Busy || device == nullptr) return;
  std::lock_guard g(alarmThreadLock_);
  if (alarmThread_ != nullptr) alarmThread_->PostDeviceAlarm(device, alarmType, length, flags);
}

TfrmMain::TWindowEntry* TfrmMain::ShownWindow(const std::string& host, WORD port, int channel) {
  // In grid order: the windows keep their entries when they change places.
  for (int position = 0; position < PreviewFrame->Splitter(); ++position) {
    TChannel* window = PreviewFrame->GetChannel(position);
    const TNetDVRDirect* reader = TLiveView::ReaderOf(window);
    if (reader == nullptr || reader->Host != host || reader->Port != port || reader->Channel != channel) continue;
    for (TWindowEntry& entry : Windows)
      if (entry.Window == window) return &entry;
  }
  return nullptr;
}

void TfrmMain::OnAlarmArrived(int kind, const std::string& host, WORD port, int channel, int) {
  if (Busy) return;
  TNetDVR* record = DeviceMgr ? DeviceMgr->FindDevice(host, port) : nullptr;
  const std::string name = record ? record->DeviceName : host;
  if (PreviewFrame && LiveView) {
    compat::CsGuard g(WindowLock());
    if (TWindowEntry* entry = ShownWindow(host, port, channel)) {
      entry->AlarmTick = std::max<DWORD>(GetTickCount(), 1);
      entry->Window->CB->GetButton(1)->SetDown(true);
    }
  }
  if (AlarmLog)
    AlarmLog->AddAlarmLog(static_cast<std::uint8_t>(kind + 1),
                          FillIn(Translate("Video Device %s, Channel %d, Alarm Type %s"),
                                 {host, std::to_string(channel + 1), AlarmKindName(kind)}),
                          name, 0, "system", 3);
}

void TfrmMain::OnAlarmLinkage(int action, const std::string& host, WORD port, int channel, int kind) {
  if (Busy) return;
  switch (action) {
    case AlarmActionShowWord:
      Toast(Translate("Alarm information"),
            FillIn(Translate("Video Device %s, Channel %d, Type %s"),
                   {host, std::to_string(channel + 1), AlarmKindName(kind)}) +
                "\r",
            5000);
      break;
    case AlarmActionShowVideo: {
      TNetDVR* record = DeviceMgr ? DeviceMgr->FindDevice(host, port) : nullptr;
      PostMessage(handle_, WM_POPUPVIDEO, reinterpret_cast<WPARAM>(record), static_cast<LPARAM>(channel));
      break;
    }
    case AlarmActionShowEMap: {
      TNetDVR* record = DeviceMgr ? DeviceMgr->FindDevice(host, port) : nullptr;
      PostMessage(handle_, WM_OPENEMAP, reinterpret_cast<WPARAM>(record), static_cast<LPARAM>(channel));
      break;
    }
    case AlarmActionMakeRecord:
      if (kind == AlarmKindExternal || kind == AlarmKindMotion)
        StartAlarmRecord(host, port, channel, kind == AlarmKindMotion ? RecordKindMotion : RecordKindAlarm);
      break;
    default:
      break;
  }
}

void TfrmMain::StartAlarmRecord(const std::string& host, WORD port, int channel, int kind) {
  if (Busy || !RecordCore || !RecordCore->Thread() || !AlarmRecorder) return;
  // A running recording is renewed here unless the engine holds its list
  // (writing its files); then the starter renews it, as it starts one that
  // does not run: opening the camera's stream waits for the device.
  if (RecordCore->Thread()->TryRenewRecord(host, port, channel, static_cast<BYTE>(kind)) == 1) return;
  AlarmRecorder->Post(host, port, channel, static_cast<BYTE>(kind), DXMode);
}

void TfrmMain::OnRecordCoreEvent(TRecordCore* sender, int code, TNetDVRDirect* reader, int value) {
  if (reader == nullptr) return OnRecordStreamEvent(sender, code, nullptr, value);
  const TRecordEventStream stream{reader->Host, reader->Port, reader->Channel, reader->RecordKind};
  OnRecordStreamEvent(sender, code, &stream, value);
}

void TfrmMain::OnRecordStreamEvent(TRecordCore*, int code, const TRecordEventStream* stream, int value) {
  if (Busy) return;
  if (code == RecordEventIndexDamaged) {
    Prompt(Translate("Index error, you must restart the software."), 10);
    if (OperationLog) OperationLog->AddOperationLog(2, Translate("Index error, restart software."), "system", 2);
    // One restart to rebuild the index; a second error in a row would only
    // restart again and again.
    if (indexRestartDone_) return;
    indexRestartDone_ = true;
    WriteParamBool(kIndexRestartSetting, true);
    PostMessage(handle_, WM_RELOGIN, 0, 0);
    return;
  }
  if (code != RecordEventState || stream == nullptr || !PreviewFrame || !LiveView) return;
  // A recording of the camera a window shows, the window's own or another
  // reader of it (an alarm recording has its own).
  compat::CsGuard g(WindowLock());
  if (TWindowEntry* entry = ShownWindow(stream->Host, stream->Port, stream->Channel))
    entry->Window->CB->GetButton(0)->SetDown(value > 0);
}

void TfrmMain::OnQualityChange(TNetDVRBase* adapter) {
  if (Busy || !DeviceMgr || !DVRMgr) return;
  // The adapter may have gone with a tree rebuild since it called.
  bool known = false;
  for (int i = 0; i < DVRMgr->GetCount() && !known; ++i) known = DVRMgr->GetDVR(i) == adapter;
  if (!known) return;
  DeviceMgr->Lock(true);
  if (TNetDVR* record = DeviceMgr->FindDevice(adapter->Host, 0)) {
    record->Quality = adapter->Quality;
    DeviceMgr->DeviceFile()->Save();
  }
  DeviceMgr->Lock(false);
}

void TfrmMain::HandleDiskFull() {
  if (Busy || !DiskManager || !OperationLog || !RecordCore) return;
  if (DisksInUse(*DiskManager) == 0) return;
  if (!RecordCore->DiskFull) RecordCore->SetDiskFull(true);
  WriteOperation(Translate("Disk is full!"));
}

void TfrmMain::HandleDiskChanged(BYTE newDisk) {
  // During shutdown the engine is being stopped beside the window thread.
  if (shutDown_) return;
  if (RecordCore) RecordCore->SetCurrentDisk(newDisk);
}

LRESULT TfrmMain::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_RELOGIN:
      // Straight out of the event loop: no close confirmation (which no one
      // may be there to answer) and no desktop save.
      Restart = true;
      QCoreApplication::exit(0);
      return 0;
    case WM_OPENEMAP:
      OpenEMap(wParam, lParam);
      return 0;
    case WM_RELOADTASKS:
      // The alarm engine disarms its devices on its way out: the reload
      // runs on a worker while the window goes on.
      ReloadBesideWindow([this] { ReloadTasks(); });
      return 0;
    case WM_SETUPCHANGED:
      if (wParam == 100) {
        SubStreamThreshold = ReadParamInt("SpeedSplitter", 64);
        if (LiveView) LiveView->SubStreamThreshold = SubStreamThreshold;
        ApplySkin(ReadParamInt("SKINUI", 0));
        if (DVRMgr) DVRMgr->SetSyncTimeInterval(ReadParamInt("SyncTimeInterval", 0));
        if (TrayIcon) TrayIcon->SetVisible(ReadParamInt("MinToTray", 0) == 1);
        DXMode = ReadParamInt("DXMode", 0);
      } else if (wParam == 101) {
        ReloadBesideWindow([this] {
          if (Busy.exchange(true)) return;
          HookAlarmThread();
          Busy = false;
        });
      }
      return 0;
    case WM_CAMGROUPCHANGED:
      RefreshCameraGroups();
      return 0;
    case WM_POPUPVIDEO:
      ShowPopupVideo(reinterpret_cast<TNetDVR*>(wParam), static_cast<int>(lParam));
      return 0;
    default:
      // The camera groups and device-name messages come from forms this
      // program does not have yet.
      return 0;
  }
}

void TfrmMain::ReloadBesideWindow(const std::function<void()>& work) {
  reloading_ = true;
  TExecThread::RunAndWait(work);
  reloading_ = false;
  // The operator asked to close meanwhile: asked now, as usual.
  if (closeAsked_) {
    closeAsked_ = false;
    close();
  }
}

void TfrmMain::ReloadTasks() {
  if (Busy.exchange(true)) return;
  ++TaskReloads;
  if (RecordCore) RecordCore->ReloadPlan();
  SetAlarmThread(nullptr);
  if (AlarmMgr) AlarmMgr->SetActive(false);
  HookAlarmThread();
  Busy = false;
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
  // A super administrator keeps the camera commands as they are.
  if (!super)
    for (QAction* a : {actAddCam, actModifyCam, actDelCam, MISet}) Allow(a, has(1, 2));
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
  pnLeftToolBar->setEnabled(enabled);
  pnShow->setEnabled(enabled);
  // No split changes behind the lock.
  for (QToolButton* b : SplitButtons) b->setEnabled(enabled);
  imgbtnSplitter->setEnabled(enabled);
  imgbtnPreview->setEnabled(enabled);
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
    delete frmRecordUI;
    frmRecordUI = nullptr;
  }
  delete frmLogManager;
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

bool TfrmMain::FormCloseQuery() {
  if (LockState == 1) {
    Toast(Translate("Prompt"), Translate("You must unlock the ability to exit!"), 5000);
    return false;
  }
  if (ReadParamBool("CheckExit", false)) return AskUserPassword();
  return Confirm(Translate("Confirm exit software?"), 5);
}

void TfrmMain::FormClose() {
  if (CurrentUser == nullptr) return;
  if (ReadParamBool("SaveSoftState", true) && CurrentPage == 0 && LiveView) {
    TWorkDesktop desktop(LiveView.get(), TreeView);
    desktop.Name = CurrentUser->NAME;
    // A recorded whole-grid tour saves no windows: it is kept only while the
    // operator has opened none of their own.
    desktop.GroupRunning =
        keptTour_.Running && (keptTour_.Window >= 0 || PreviewFrame->GetPreviewCount() == 0);
    desktop.GroupIndex = keptTour_.Group;
    desktop.TourWindow = keptTour_.Window;
    if (frmCameraGroup && frmCameraGroup->Running()) {
      desktop.GroupRunning = true;
      desktop.GroupIndex = frmCameraGroup->RunningIndex();
      desktop.TourWindow = frmCameraGroup->GridTour() ? -1 : frmCameraGroup->TourWindow()->Tag;
    }
    desktop.Save();
  }
  WriteParamInt("DevWidth", pnLeftToolBar->width());
}

void TfrmMain::CloseWithoutAsking() {
  if (StartupDone && !Busy) FormClose();
  // exit, not quit: quit would ask the window, which asks the operator
  QCoreApplication::exit(0);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A reload runs beside the window (the core's callbacks are off till it
  // ends): the close waits for it.
  if (reloading_) {
    closeAsked_ = true;
    event->ignore();
    return;
  }
  if (!StartupDone || Busy || Restart) {
    event->accept();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
  QApplication::quit();
}

TfrmMain::~TfrmMain() {
  // No message reaches a window that is being taken apart.
  compat::UnregisterSink(handle_);
  if (StartupDone && CurrentUser) WriteOperation(Translate("Exit the system") + ": " + CurrentUser->NAME);
  SetKeepAwake(true);
  Busy = true;
  if (StreamMgr) StreamMgr->SetClosing(true);
  if (StartupDone) {
    ShowWaitForm(true, nullptr, 1, 0);
    SetWaitText(std::string(), Translate("The software is exit") + "...");
  }
  ShutdownAll();
  ShowWaitForm(false, nullptr, 1, 0);
}

void TfrmMain::ShutdownAll() {
  if (shutDown_) return;
  shutDown_ = true;
  tmrCurrent->stop();
  // The setup pages go before the managers they show.
  delete frmAllSetup;
  frmAllSetup = nullptr;
  LeavePlayerPage();
  // 1. Nothing from the core acts any more.
  Busy = true;
  if (StreamMgr) StreamMgr->SetClosing(true);
  // The alarm engine goes first: its thread uses the adapters and the main
  // window's handlers, both freed below.
  SetAlarmThread(nullptr);
  // The page forms go before the engine and the logs they show, also when
  // the desktop's restore kept the page from changing.
  SwitchPage(0);
  if (RecordCore) RecordCore->OwnerWnd = nullptr;
  delete frmRecordUI;
  frmRecordUI = nullptr;
  delete frmLogManager;
  frmLogManager = nullptr;
  // The threads that talk to devices end beside the window thread: each may
  // be waiting for a device that does not answer (the alarm engine disarms
  // its devices on its way out).
  TExecThread::RunAndWait([this] {
    if (AlarmMgr) AlarmMgr->SetActive(false);
    // No recording starts from now on.
    if (AlarmRecorder) AlarmRecorder->Stop();
    // 2. Devices stop delivering and reconnecting.
    if (DVRMgr) DVRMgr->SetActive(false);
    // 4. 5. The hub stops.
    if (StreamMgr) StreamMgr->SetActive(false);
  }, false);
  AlarmRecorder.reset();
  // Talk ends before its device goes; every live window closes.
  StopTalk();
  WaveIn.reset();
  WaveOut.reset();
  // A tour hands its readers to the opening thread while it still runs.
  if (frmCameraGroup) frmCameraGroup->StopGroup(false);
  // The popup video lets its reader go while the hub stands; the window
  // itself goes with this one.
  if (frmPopupVideo) {
    frmPopupVideo->CloseVideo();
    frmPopupVideo->hide();
  }
  CloseAllVideo();
  LiveView.reset();
  // 6.
  TrayIcon.reset();
  // 7. The preview-opening thread ends after it freed what was queued;
  // 8. the recording engine stops. Both may be opening a stream.
  TExecThread::RunAndWait([this] {
    if (PreChannel) PreChannel->TerminateAndWait();
    if (RecordCore) RecordCore->SetActive(false);
  }, false);
  PreChannel.reset();
  // 10. 11. The disk manager lets go of the engine (Clean, then release)
  // before the engine goes.
  SetSnapshotDiskManager(nullptr);
  StopDiskManager(DiskManager);
  RecordCore.reset();
  // 12. The tree and the grid.
  delete TreeView;
  TreeView = nullptr;
  Windows.clear();
  delete PreviewFrame;
  PreviewFrame = nullptr;
  // 13. The rest of the core.
  if (StreamMgr) StreamMgr->SetActive(false);
  AlarmMgr.reset();
  OperationLog.reset();
  AlarmLog.reset();
  DeviceMgr.reset();
  StreamMgr.reset();
  // Every device logs out beside the window thread.
  if (DVRMgr) TExecThread::RunAndWait([this] { DVRMgr->Clear(); }, false);
  DVRMgr.reset();
  posted_.reset();
  CurrentUser = nullptr;
  UserMgr.reset();
  RoleMgr.reset();
  SnapshotIndex.reset();
  // 15.
  InitNotifyWindow(-1, nullptr);
  ::UIData = nullptr;
  UIData.reset();
}
