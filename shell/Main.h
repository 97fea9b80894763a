#pragma once
// The program's main window: it builds the monitoring core in its fixed
// order, logs the operator in, shows the device tree and the live preview
// grid, turns the core's events into window state on the GUI thread, keeps
// the status line, the rights and the screen lock, and releases the core in
// order at exit.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/thread.h"
#include "compat/wintypes.h"
#include "core/MainServices.h"
#include "setup/SetupMessages.h"
#include "shell/TalkAudio.h"

namespace compat {
struct TDamagedFile;
}

class QDialog;
class QIcon;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolButton;
class TAlarmRecordStarter;
class TAlarmTaskMgr;
class TAlarmThread;
class TChannel;
class TDeviceFile;
class TDeviceManager;
class TDeviceObject;
class TDVRMgr;
class TLiveView;
class TLogClass;
struct TLogWriteState;
class TNetDVR;
class TPreChannelThread;
class TPreviewFrame;
class TRecordCore;
class TRoleMgr;
class TStreamMgr;
class TUIData;
class TUser;
class TUserMgr;
class TDiskwardView;
class TQyTrayIcon;
class TfrmStartupFlash;
class TImgBtn;
class TfrmSplitter;
class TfrmMapEditor;
class TfrmLogManager;
class TfrmRecordUI;
class TfrmAllSetup;
class TfrmDEVDiscovery;
class TfrmDeviceControl;
class TfrmPopupVideo;
class TfrmCameraGroup;
class TNetDVRDirect;
class TfrmLocalPlayer;
class TfrmPreviewTool;

// The main window's messages (their numbers are counted from WM_USER; those
// the setup side sends come with it).
constexpr UINT WM_POPUPVIDEO = WM_USER + 4025;
constexpr UINT WM_OPENEMAP = WM_USER + 4026;

// Pictures of the device tree nodes the main window sets.
constexpr int TREE_IMAGE_ONLINE = 4;
constexpr int TREE_IMAGE_OFFLINE = 5;
constexpr int TREE_IMAGE_ADD_CAMERA = 12;

// At most this many channels get device adapters (the device that crosses
// the budget still gets one).
constexpr int kAdapterChannelBudget = 100;
// The countdown of the box that tells what the start left out.
constexpr int kStartNoticeSeconds = 30;

// Whether each of the three file indexes must be rebuilt at this start, and
// the "RebuildNextTime" setting that goes with it: the recording index and
// the picture index follow the setting, the second video index only its own
// file; the setting is cleared after the picture index.
struct TIndexState {
  bool Missing = false;
  bool Damaged = false;
};
// Runs rebuild(kind) for each index 0..2 that needs it, in order; reads and
// writes "RebuildNextTime".
void RebuildFileIndexes(const TIndexState (&indexes)[3], const std::function<void(int kind)>& rebuild);
// The index rebuilt once after an index error restarted the program; a
// second error in a row only says so.
inline constexpr const char* kIndexRestartSetting = "IndexErrorRestart";

// What the operator is told of the device records a load of the device
// file left out ("" when none was): the file, and each record's name and
// the value that is out of range.
std::string SkippedDevicesNotice(const TDeviceFile& file);
// What the operator is told of the files the start found damaged ("" when
// none was): each file, why, and where it was kept aside when it already is.
std::string RefusedFilesNotice(const std::vector<compat::TDamagedFile>& files);
// What the operator is told when a log's entries cannot be written, and when
// they are written again.
std::string LogWriteNotice(const TLogWriteState& state);

// A record-settings integer of data\RecordInfo.xml ("Param" element), or
// the default when the file, the element or the value is missing.
int ReadRecordParam(const std::string& name, int def);
// "RecordLen" 5..60 (else 30) and "AlarmLen" 10..999 (else 15).
int RecordFileMinutes();
int AlarmHoldSeconds();

class TfrmMain : public QMainWindow, public TMainServices {
 public:
  // One per preview window.
  struct TWindowEntry {
    int Index = 0;
    TImgBtn* AddButton = nullptr;
    DWORD AlarmTick = 0;  // 0: no alarm mark
    TChannel* Window = nullptr;
  };

  // Modal dialogs and the timed boxes go through these, so that tests can
  // answer them. ExecModal answers the dialog's result; Confirm true for OK.
  static inline std::function<int(QDialog&)> ExecModal;
  static inline std::function<bool(const std::string& text, int seconds)> Confirm;
  static inline std::function<void(const std::string& text, int seconds)> Prompt;
  static inline std::function<void(const std::string& caption, const std::string& text, int ms)> Toast;
  // The start-up splash's stay on screen (the program shows it its three
  // seconds); unset, no splash is made, so that windows made by tests do not
  // wait for it.
  static inline std::function<void(TfrmStartupFlash& splash)> SplashStay;

  // Builds the window's controls; FormCreate builds the core.
  explicit TfrmMain(QWidget* parent = nullptr);
  // FormDestroy.
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // The creation steps; false when nobody logged in (the application is
  // then asked to quit and nothing after the user list exists).
  bool FormCreate();
  // The first show reopens the saved desktop.
  void FormShow();
  // Reopens the user's saved live layout (once, at first show).
  void RestoreDesktop();

  // "Show" of the tray menu, and a later start asking this one to come
  // forward: the window shown in the state it had before it was minimised
  // or hidden (maximised stays maximised), raised and active (after start-up).
  void dfds1Click();
  // The tray icon brought the window back.
  void OnTrayRestore();

  void LoadDeviceTree();
  // The hosts the connection manager logs in at its first pass.
  void LoadDesktopHosts();
  void HookAlarmThread();
  void ApplySkin(int skin);
  // Enables the commands the user's role allows; what it allows shows in
  // each action's property kAllowedProperty (pages not built stay off).
  void ApplyRights(TUser* user);
  static constexpr const char* kAllowedProperty = "allowed";
  bool LockScreen(bool lock, bool anyUser);
  void btnLockClick();
  void tmrCurrentTimer();
  void ShutdownAll();
  // A request to end from outside (a signal): closed as the close command
  // does, without asking (a system that shuts down waits for nobody); a
  // window not yet started saves no desktop.
  void CloseWithoutAsking();
  // Window messages; answers the result of a sent one.
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
  void ReloadTasks();
  void CloseAllVideo();
  void SwitchPage(int page);
  // Presses the button of the page and releases the others.
  void SetPageButton(int page);
  // "Tools": the menu with the log viewer.
  void actExtToolsExecute();
  // The setup page (MainSetup.cpp): the hub made on entering, freed on
  // leaving (a reload of the tasks is posted when it changed devices).
  void EnterSetupPage();
  void LeaveSetupPage();
  // An empty tree's "Add Camera" node goes once the tree shows a device.
  void DropAddCameraNode();
  // "Alarm": the setup page with its alarm linkage.
  void actAlarmExecute();
  // The "Add Camera" node of an empty tree: the device manager's new device.
  void OpenDeviceManager();
  // The setup page's e-map editor (MainSetup.cpp), from the tools menu.
  void OpenMapEditor();
  TfrmAllSetup* frmAllSetup = nullptr;
  // "On line search" (MainSetup.cpp): the discovery window, made once and
  // shown modeless over the live page with the tree's layers.
  void actFindDeviceExecute();
  TfrmDEVDiscovery* frmDEVDiscovery = nullptr;
  // The playback page (MainPlayer.cpp): the local player made on entering
  // (the live windows parked meanwhile), freed on leaving; the picture
  // manager, modal.
  void EnterPlayerPage();
  // The live page's PTZ panel and device control under the tree, which the
  // playback page's search panel replaces.
  void ShowLiveTools(bool show);
  void LeavePlayerPage();
  void ParkLiveView(bool park);
  void actPictureExecute();
  TfrmLocalPlayer* frmLocalPlayer = nullptr;
  // The About box, from a click on the title picture.
  void imgTitleClick();
  void SetSplitter(int count);

  // TMainServices (on the GUI thread, except OnDeviceAlarm).
  void OnDeviceOnline(const std::string& host, WORD port, int reserved, bool online) override;
  void OnDeviceAlarm(TNetDVRBase* device, int alarmType, int length, const BYTE* flags) override;
  void OnAlarmArrived(int kind, const std::string& host, WORD port, int channel, int sub) override;
  void OnAlarmLinkage(int action, const std::string& host, WORD port, int channel, int kind) override;
  void StartAlarmRecord(const std::string& host, WORD port, int channel, int kind) override;
  void OnRecordCoreEvent(TRecordCore* sender, int code, TNetDVRDirect* reader, int value) override;
  void OnRecordFileError(TRecordCore* sender, const TRecordEventStream& stream, const std::string& folder,
                         int error) override;
  void OnRecordStreamEvent(TRecordCore* sender, int code, const TRecordEventStream* stream,
                           int value) override;
  void OnQualityChange(TNetDVRBase* adapter);
  // A setup page added (0), removed (1) or changed (2) a device; answers
  // whether its adapter is logged in.
  int OnDeviceChanged(QObject* sender, TNetDVR* record, int kind);
  // The disk manager's news, on the window thread: a full disk is logged
  // once as it fills and once as it has room again (HandleDiskRoom), the
  // engine cleaning at each report.
  void HandleDiskFull();
  void HandleDiskRoom();
  void HandleDiskChanged(BYTE newDisk);
  // Shows the e-map viewer (made once) with the camera's node alarmed
  // (MainEMap.cpp); record 0 or one no longer in the tree does nothing.
  void OpenEMap(WPARAM record, LPARAM channel);
  // Whether the device file still holds a record posted earlier.
  bool HoldsDevice(const TNetDVR* record) const;
  QPointer<TfrmMapEditor> MapViewer;

  // Commands of the live page (MainCommands.cpp): the split buttons and
  // menu, the split picker, back and forward, full screen, the grid's popup
  // menu and the window frame's buttons.
  void OnSetSplitter(int tag);
  void SetSplitterItem(QAction* item);  // an item of MenuScreen
  void actSplitterExecute();
  void OnSplitterPicked(int kind, int number);
  void actGoLastExecute();
  void actGoNextExecute();
  void SetFullScreen(bool on);
  bool FullScreen() const { return fullScreen_; }
  void mniN7Click();
  void actFullScreenExecute();
  void FormShortCut();
  void GridMouseDown(QObject* sender, Qt::MouseButton button, int x, int y);
  void pmVideoPopup();
  void btnHideClick();
  void btnMaxSizeClick();
  void imgTopBackDblClick();
  // Commands of the device tree (MainTree.cpp).
  void btnSearchDeviceClick();
  void edKeyChange();
  void btnFindNextClick();
  bool FindInTree(const QString& key);
  void actExpandAllExecute();
  void actCloseUpAllExecute();
  void actFlexDeviceExecute();
  void mniRenameClick();
  void pmDevicePopup();
  void pmP2PTreePopup();
  void mniOpenBehindClick();
  void mniOpenLayerClick();
  void MIConnectClick();
  void MIDisconnectClick();
  // The SD-card player of the selected P2P camera, modal.
  void mniSDPlayerClick();
  // The SD-card player of the camera of that UID, modal over owner.
  void OpenSDPlayer(QWidget* owner, const std::string& uid, const std::string& caption);
  void TreeMouseDown(Qt::MouseButton button, const QPoint& pos);

  // Commands on the camera of the selected window and on the device selected
  // in the tree (MainCameraCommands.cpp): the grid's tool panel, the grid's
  // popup menu and the tree's.
  void actCaptureImageExecute();
  void actCaptureFileExecute();
  void actCameraPropExecute();
  void actAudioPreviewExecute();
  void actStartVoiceExecute();
  void actGetVideoQualityExecute();
  void MenuSetQualityClick(QAction* item);
  void actVideoModeLRExecute();
  void actVideoModeUpDownExecute();
  // The cruise buttons: down starts, up stops.
  void ToolButton1Click(bool down);  // vertical
  void ToolButton2Click(bool down);  // horizontal
  void actRebootExecute();
  void mniSyncTimeClick(int tag);  // 0 reboot, 1 shut down, 100 time
  void actAsyncCamExecute();
  void actRemoteIEExecute();
  bool StartManualRecord(TNetDVRDirect* reader);
  // The window's reader that records the stream by hand, or nullptr.
  TNetDVRDirect* ManualReaderOf(const TRecordEventStream& stream) const;
  // The record button over the selected window holds while its manual
  // recording is kept.
  void ShowRecordButton(const TNetDVRDirect* reader);
  // The engine's state of a manual recording: its first kept file tells the
  // success; the mark follows what is written.
  void ShowManualRecord(const TRecordEventStream& stream, bool kept);
  void StopManualRecord(TNetDVRDirect* reader);
  // The picture mode (0 normal, 1 upside down, 2 mirrored), -1 without an
  // answer; SetVideoMode answers whether the camera took it.
  int GetVideoMode(TNetDVRBase* adapter, int channel);
  bool SetVideoMode(int mode, TNetDVRBase* adapter, int channel);
  void SendCruise(int direction, bool start, int channel, TNetDVRBase* adapter);
  // Sound from the talking device (its thread), and captured sound (the
  // wave input's thread).
  void OnTalkData(const BYTE* data, int size);
  void OnWaveData(const VARIANT& data, LONG size);
  TNetDVRDirect* GetCurrentDirect() const;
  // Whether a camera group tour runs (the camera commands wait for it).
  bool TourRunning() const;
  // The talk-audio server's objects; unset, the server library beside the
  // program makes them.
  static inline TTalkObjectFactory CreateTalkObject;
  // The disk manager's object, not started yet; unset, Diskward's object
  // from the library beside the program (tests put one over fake drives).
  static inline std::function<std::unique_ptr<TDiskwardView>()> MakeDiskManager;
  // Opens a web address in the desktop's browser; tests catch it.
  static inline std::function<bool(const QUrl& url)> OpenUrl;
  // Which message strip the camera commands, or a failed save of the
  // program's own, showed last (for tests).
  std::string LastCommandMessage;
  // Recording file failures that came while the window was busy (a reload
  // beside it), the latest of each recording: told once the reload ends,
  // never dropped (the engine tells each one only once).
  struct THeldFileError {
    TRecordEventStream Stream;
    std::string Folder;
    int Error = 0;
  };
  std::vector<THeldFileError> HeldFileErrors;

  QAction *actCameraProp = nullptr, *actAudioPreview = nullptr, *actGetVideoQuality = nullptr,
          *actVideoModeLR = nullptr, *actVideoModeUpDown = nullptr, *actReboot = nullptr, *actRemoteIE = nullptr;
  QMenu* MenuQuality = nullptr;
  // The window tools that float over the selected window.
  QWidget* pnPreviewToolBar = nullptr;
  QToolButton *btnCameraProp = nullptr, *btnCaptureImage = nullptr, *btnAudioPreview = nullptr,
              *btnRecord = nullptr, *btnStartVoice = nullptr, *btnReboot = nullptr, *ToolButton1 = nullptr,
              *ToolButton2 = nullptr, *btnQuality = nullptr, *btnModifyVideo = nullptr;
  QPointer<TfrmDeviceControl> frmDeviceControl;
  // The group-tour panel beside the device tree (MainGroupTour.cpp).
  TfrmCameraGroup* frmCameraGroup = nullptr;
  QToolButton *btnShowDevice = nullptr, *btnShowGroup = nullptr;
  void btnShowDeviceClick(bool group);
  // The device panel (the tree's tool bar and its search panel) and the
  // "Group" tab, which the playback page takes away; taken, the tree shows.
  void ShowDevicePanel(bool show);
  void RefreshCameraGroups();
  // Starts the tour a saved desktop recorded (window -1: the whole grid).
  bool StartKeptTour(int group, int window);
  // The popup video of alarms: made on the first request, kept.
  TfrmPopupVideo* frmPopupVideo = nullptr;
  // WM_POPUPVIDEO: the device record and its 0-based channel.
  void ShowPopupVideo(TNetDVR* record, int channel);
  std::unique_ptr<TWaveIn> WaveIn;
  std::unique_ptr<TWaveOut> WaveOut;
  // Read by the audio threads.
  std::atomic<TNetDVRBase*> TalkingAdapter{nullptr};

  // Controls of the live page's commands.
  std::vector<QToolButton*> SplitButtons;  // tags 1, 4, 6, 9, 16, 25, 36
  QToolButton* imgbtnSplitter = nullptr;
  QToolButton* btnFullScreen = nullptr;
  QToolButton* btnShowDeviceBar = nullptr;  // brings the device bar back
  TImgBtn* btnHide = nullptr;
  TImgBtn* btnMaxSize = nullptr;
  QMenu* MenuScreen = nullptr;
  QMenu* pmVideo = nullptr;
  QMenu* pmP2PTree = nullptr;
  QMenu* pmDevice = nullptr;
  QAction *MenuPerior = nullptr, *MenuBack = nullptr, *mniN7 = nullptr;
  QAction *MIConnect = nullptr, *MIDisconnect = nullptr, *mniRename = nullptr, *mniOpenLayer = nullptr;
  QAction* mniSDPlayer = nullptr;
  QAction* actWifi = nullptr;
  QAction* mniDeviceManager = nullptr;
  QAction* actMapEditor = nullptr;
  QAction* actMotion = nullptr;
  QAction *actExpandAll = nullptr, *actCloseUpAll = nullptr, *actFlexDevice = nullptr, *actFindDevice = nullptr;
  // The tree's tool bar and its search panel; the bar's camera buttons run
  // actAddCam, actDelCam and actModifyCam.
  QWidget* pnDevice = nullptr;
  QToolButton *btnAddCamera = nullptr, *btnDelCamera = nullptr, *BtnModCam = nullptr;
  QToolButton* btnSearchDevice = nullptr;
  QToolButton* btnPlayCamera = nullptr;
  QWidget* pnSearch = nullptr;
  QLineEdit* edKey = nullptr;
  QToolButton* btnFindNext = nullptr;
  TfrmSplitter* frmSplitter = nullptr;
  // The preview tool panel under the device tree (MainPreviewTool.cpp): PTZ
  // and colour of the selected window's camera.
  TfrmPreviewTool* PreviewTool = nullptr;
  // The colour frame's values to the selected camera, or to every camera
  // shown; the selected camera's colour into the frame.
  void ApplyVideoColor(bool allWindows);
  void RefreshVideoColor();

  HWND Handle() const { return handle_; }
  TNetDVR* DeviceOfNode(const QTreeWidgetItem* node) const;
  QTreeWidgetItem* NodeOfDevice(const std::string& host, WORD port) const;

  // Controls.
  QWidget* pnTopBar;
  QLabel* lbTimer;
  QLabel* lbState;
  QLabel* lbRunTime;
  QLabel* lbUser;
  QLabel* imgTitle;
  QLabel* imgFlag;
  TImgBtn* imgbtnPreview;
  TImgBtn* imgbtnSetup;
  TImgBtn* imgbtnPlayer;
  TImgBtn* imgbtnRecord;
  TImgBtn* btnTools;
  QMenu* pmOper;
  // The recording status and log pages while they are shown.
  TfrmRecordUI* frmRecordUI = nullptr;
  TfrmLogManager* frmLogManager = nullptr;
  TImgBtn* btnLock;
  TImgBtn* btnClose;
  QWidget* pnLeftToolBar;
  QWidget* pnDeviceTree;
  QWidget* pnShow;
  // Between the left bar and pnShow; it moves the bar's edge within the
  // bar's width range.
  QSplitter* splMain;
  QTreeWidget* TreeView = nullptr;
  TPreviewFrame* PreviewFrame = nullptr;
  QTimer* tmrCurrent;
  // The tray icon's menu: "Show" and "Exit".
  QMenu* pm1;

  // Actions enabled by the rights and the lock.
  QAction *actPreview, *actSetup, *actPlayer, *actRecord, *actLogManager, *actAlarm, *actSplitter,
      *actExtTools, *actShutdown, *actCaptureImage, *actCaptureFile, *actStartVoice, *actAsyncCam,
      *mniSyncTime, *mniReboot, *actPicture, *actAddCam, *actModifyCam, *actDelCam, *MISet,
      *actPTZLock, *actPartZoom, *actFullScreen, *actCloseVideo, *actStopAllPlay, *actGoLast,
      *actGoNext, *mniOpenBehind;

  // Core.
  std::unique_ptr<TStreamMgr> StreamMgr;
  std::unique_ptr<TQyTrayIcon> TrayIcon;
  std::unique_ptr<TPreChannelThread> PreChannel;
  std::unique_ptr<TRoleMgr> RoleMgr;
  std::unique_ptr<TUserMgr> UserMgr;
  std::unique_ptr<TLogClass> OperationLog;
  std::unique_ptr<TLogClass> AlarmLog;
  std::unique_ptr<TLiveView> LiveView;
  std::unique_ptr<TDiskwardView> DiskManager;  // none: the program runs without one
  std::unique_ptr<TDVRMgr> DVRMgr;
  std::unique_ptr<TDeviceManager> DeviceMgr;
  std::unique_ptr<TRecordCore> RecordCore;
  std::unique_ptr<TAlarmTaskMgr> AlarmMgr;
  // Starts the alarm engine's recordings off the window thread.
  std::unique_ptr<TAlarmRecordStarter> AlarmRecorder;
  std::unique_ptr<TUIData> UIData;
  compat::TCriticalSection& WindowLock();

  // State.
  std::atomic<bool> Busy{false};
  // How often the recording and alarm tasks were reloaded.
  std::atomic<int> TaskReloads{0};
  bool Restart = false;
  bool RestoringDesktop = false;
  bool StartupDone = false;
  bool EmptyTree = false;
  int CurrentPage = 0;
  int SubStreamThreshold = 64;
  bool PTZLock = true;
  int SkinIndex = 0;
  int DXMode = 0;
  std::string SkinPath;
  unsigned RunSeconds = 0;
  int TimerTicks = 0;
  int LockState = 0;
  std::vector<TWindowEntry> Windows;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void CreateTrayIcon();
  // Answers what the operator is to be told of the users file before the
  // login: "" unless a file in its place could not be read (the
  // administrator made in its place then logs in as on a first start) or
  // the new one could not be saved.
  std::string CreateRolesAndUsers();
  // Gives the roles made at this start the IDs the users name and saves
  // them; what the operator is told of it ("" for a first start).
  std::string RolesMadeAgain(bool lost);
  bool Login();
  void CreateGrid();
  void CreateDiskManager();
  void CreateRecordCore();
  void CheckIndexes();
  TNetDVRBase* AddAdapter(TNetDVR* record);
  void ConfigureAdapter(TNetDVRBase& adapter, const TNetDVR& record);
  // The adapter's stream-hub mirror (made when missing) gets the channels
  // it lacks of count.
  void MirrorChannels(TNetDVRBase* adapter, int count);
  // A device record gets its adapter (a removed one of its host, port and
  // family taken back, else a new one), which logs in; true when it did.
  bool ConnectDevice(TNetDVR* record);
  // The device at host and port goes: its recordings and windows close, and
  // its adapter (when there is one) is marked removed and logs out.
  void ReleaseDevice(const std::string& host, WORD port, TNetDVRBase* adapter);
  void SetNodeImage(QTreeWidgetItem* node, int image);
  bool FormCloseQuery();
  void FormClose();
  void WriteOperation(const std::string& text, int subType = 1);
  // Writes the device file (without what omit names) for an operator's
  // command; a failure is told in a toast and logged as the operation with
  // "Save failed!", and the caller leaves the records, the tree and the
  // windows as the file holds them.
  bool SaveDevices(const std::string& operation,
                   const std::function<bool(const TDeviceObject* object)>& omit = nullptr);
  // The device file did not read whole at the last load, so that the tree
  // may lack cameras the file stores (the saved desktops keep their windows).
  bool DeviceFileUnread() const;
  void ReleaseAlarmMarks();
  std::vector<TNetDVR*> DevicesInTreeOrder() const;
  void SetLockedControls(bool enabled);
  // The modeless windows of the window's commands that are open (the search
  // window, the split picker, the device control, the e-map viewer, the
  // popup video): they are disabled with the window while it is locked.
  std::vector<QWidget*> ModelessWindows() const;
  void Allow(QAction* action, bool allowed);
  bool AskUserPassword();

  // MainCommands.cpp, MainTree.cpp.
  void BuildLiveCommands();
  void BuildCameraCommands();
  // P2P cameras (MainP2P.cpp): add by UID, change, delete, Wi-Fi, motion.
  void BuildP2PCommands();
  void AddP2PCamera();
  void ModifyP2PCamera(bool fromWindow);
  // True when the camera is stored (told and logged when not).
  bool OnP2PCameraSaved(bool add, const std::string& name, const std::string& uid, const std::string& password);
  void OpenHostVideo(const std::string& uid);
  void DeleteCamera();
  // Tells the operator that the record a command was on (shown as shown)
  // went while the command waited, so that the command did nothing.
  void TellRecordGone(const std::string& shown);
  // The adapter of the device of a host (port 0: any) while both its record
  // and its adapter live; nullptr once the device was deleted.
  TNetDVRBase* LiveAdapter(const std::string& host, WORD port) const;
  // The windows showing the node's device take its text as camera name.
  void RenameWindowCaption(QTreeWidgetItem* node);
  QTreeWidgetItem* FindDeviceNode(const TNetDVR* device) const;
  void CreateCameraGroupPanel();
  void CreateTalkAudio();
  void StopTalk();
  // A message strip over the selected window.
  void CommandMessage(const std::string& text, int ms = 5000);
  // Tells, once a run, that an alarm wanted its sound and there is no sound
  // device to play it on.
  void TellMissingAlarmSound(int kind, const std::string& host, WORD port, int channel);
  bool alarmSoundTold_ = false;
  // The device record of a reader and whether the user may view it.
  TNetDVR* ViewableRecord(const TNetDVRDirect* reader) const;
  TNetDVR* SelectedDevice() const;
  void SetRecordMark(const TNetDVRDirect* reader, bool on);
  void CreatePreviewTool();
  void BuildTreeCommands();
  void BuildSetupCommands();
  void BuildPlayerCommands();
  void AttachGridCommands();
  void AttachTreeCommands();
  void SyncSplitControls();
  // The tree's tool bar takes the skin's pictures and background.
  void SkinTreeBar();
  // The window tools show the skin's glyphs, their captions as hints
  // (MainCameraCommands.cpp).
  void SkinWindowTools();
  // A tool button shows icon alone at its size; the button of an action
  // shows it through the action, so that its menu items show it too.
  static void ShowToolPicture(QToolButton* button, const QIcon& icon, const QSize& size);
  bool fullScreen_ = false;
  QRect normalBounds_;
  bool normalMaximized_ = false;
  QPoint topBarPress_{-1, -1};  // where the left button went down on the top bar
  int lastFound_ = -1;  // tree order of the last node the search found

  HWND handle_ = nullptr;
  std::unique_ptr<TPostedServices> posted_;
  // The first window in grid order (below the split) whose reader shows
  // that camera; the caller holds the window-state lock.
  TWindowEntry* ShownWindow(const std::string& host, WORD port, int channel);
  void SetAlarmThread(TAlarmThread* thread);
  // Runs a reload of the engines on a worker while the window goes on.
  void ReloadBesideWindow(const std::function<void()>& work);
  bool reloading_ = false;
  bool closeAsked_ = false;
  // FormClose ran: the window goes, and shows nothing more.
  bool formClosed_ = false;
  std::mutex alarmThreadLock_;
  TAlarmThread* alarmThread_ = nullptr;  // under alarmThreadLock_
  std::vector<QAction*> notBuilt_;
  bool shown_ = false;
  // Told once the window is first shown: the device records the start left out.
  std::string startNotice_;
  // The camera-group tour the restored desktop recorded. Tours do not run in
  // this program, so it is not started; it is written back when the desktop
  // is saved so that the record is not lost.
  struct TKeptTour {
    bool Running = false;
    int Group = 0;
    int Window = -1;
  } keptTour_;
  bool shutDown_ = false;
  bool diskFullLogged_ = false;
  bool liveParked_ = false;
  bool indexRestartDone_ = false;
  bool autoLogin_ = false;
  // Whether this start's login put the administrator password question,
  // and whether it went without the dialog (the remembered credentials).
  bool adminAsked_ = false;
  bool silentLogin_ = false;
  // The users file in place could not be read and was made anew: the
  // remembered login is of accounts that are gone, so it is not tried.
  bool usersReset_ = false;
  // While "admin" has no password every start says so, without holding it
  // up, unless the login just asked for one.
  void TellAdminWithoutPassword();
};
