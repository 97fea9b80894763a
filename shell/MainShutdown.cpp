// The main window's closing: the question before it, the desktop saved, and
// the engines, forms, managers and logs stopped and freed in order.
#include <QApplication>
#include <QCloseEvent>

#include "compat/qt/qtsink.h"
#include "components/TrayIcon.h"
#include "core/AlarmClass.h"
#include "core/AlarmRecordStarter.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/DiskService.h"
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
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/unCameraGroup.h"
#include "live/wsPopupVideo.h"
#include "setup/unAllSetup.h"
#include "setup/unLogManager.h"
#include "setup/unRecordUI.h"
#include "shell/Main.h"
#include "shell/uCPUInfo.h"
#include "shell/unUserLogin.h"
#include "shell/unWorkDesktop.h"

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
  formClosed_ = true;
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
    desktop.TreeUnread = DeviceFileUnread();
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
  SetFailedSaveSink(nullptr);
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
