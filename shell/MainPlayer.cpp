// The main window's playback page and picture command: the local player is
// made when the page is entered (the live windows are parked meanwhile: the
// user's desktop saved and its windows closed) and freed when it is left; a
// double click on the tree plays the camera there. The picture manager is a
// modal window of its own.
#include <QAction>
#include <QLayout>
#include <QToolButton>
#include <QTreeWidget>

#include "compat/qt/qtsink.h"
#include "components/QyStdCtrls.h"
#include "core/DiskManagerView.h"
#include "core/UserRole.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/unPreviewTool.h"
#include "playback/unLocalPlayer.h"
#include "playback/unPicView.h"
#include "playback/unPlayerTool.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"
#include "shell/unWorkDesktop.h"

void TfrmMain::BuildPlayerCommands() {
  connect(actPlayer, &QAction::triggered, this, [this] { SwitchPage(2); });
  imgbtnPlayer->OnClick = [this](QWidget*) {
    if (actPlayer->isEnabled())
      actPlayer->trigger();
    else
      imgbtnPlayer->SetDown(CurrentPage == 2);
  };
  connect(actPlayer, &QAction::changed, this, [this] { imgbtnPlayer->setEnabled(actPlayer->isEnabled()); });
  connect(actPicture, &QAction::triggered, this, [this] { actPictureExecute(); });
}

void TfrmMain::ParkLiveView(bool park) {
  if (park == liveParked_ || CurrentUser == nullptr || !LiveView) return;
  // Nothing comes back while the program ends.
  if (!park && shutDown_) return;
  TWorkDesktop desktop(LiveView.get(), TreeView);
  desktop.Name = CurrentUser->NAME;
  if (park) {
    desktop.TreeUnread = DeviceFileUnread();
    desktop.Save();
    CloseAllVideo();
  } else {
    RestoringDesktop = true;
    desktop.Load(true);
    RestoringDesktop = false;
  }
  liveParked_ = park;
}

void TfrmMain::EnterPlayerPage() {
  ParkLiveView(true);
  if (frmLocalPlayer == nullptr) {
    frmLocalPlayer = new TfrmLocalPlayer(pnShow);
    frmLocalPlayer->TreeView = TreeView;
    frmLocalPlayer->DiskManager = DiskManager.get();
    frmLocalPlayer->OnOperation = [this](const std::string& text) { WriteOperation(text, 2); };
    frmLocalPlayer->OnFullScreen = [this](QObject*) {
      if (frmLocalPlayer != nullptr) SetFullScreen(frmLocalPlayer->FullScreen);
    };
    frmLocalPlayer->PreviewFrame->SetPicFile(PreviewFrame->PicFile());
    pnShow->layout()->addWidget(frmLocalPlayer);
    // The search panel below the device tree, in the place of the live
    // page's PTZ panel and device control.
    frmLocalPlayer->ShowPlayerTool(pnLeftToolBar, true);
    // Its tab bar looks as the PTZ panel's, its tab pressed.
    TfrmPlayerTool* tool = frmLocalPlayer->PlayerTool;
    tool->clbrPTZ->setPalette(PreviewTool->clbrPTZ->palette());
    tool->btnPTZ->SetPicBtn(PreviewTool->btnPTZ);
    tool->btnPTZ->SetDown(true);
  }
  ShowLiveTools(false);
  frmLocalPlayer->show();
  frmLocalPlayer->raise();
  pnLeftToolBar->show();
  // A camera double-clicked in the tree plays in the next window.
  LiveView->OnTreeDblClick = [this](QTreeWidgetItem* node) {
    if (CurrentPage != 2 || frmLocalPlayer == nullptr) return false;
    frmLocalPlayer->PlayNodeInNextWindow(node);
    return true;
  };
}

void TfrmMain::LeavePlayerPage() {
  if (LiveView) LiveView->OnTreeDblClick = nullptr;
  TfrmLocalPlayer* player = frmLocalPlayer;
  frmLocalPlayer = nullptr;
  // A handler of the player that waits still runs on it: it goes after.
  compat::ReleaseWindow(player);
  ShowLiveTools(true);
}

void TfrmMain::ShowLiveTools(bool show) {
  for (QWidget* w : {static_cast<QWidget*>(PreviewTool), static_cast<QWidget*>(btnReboot)})
    if (w != nullptr) w->setVisible(show);
}

void TfrmMain::actPictureExecute() {
  TfrmPicView view(nullptr);
  if (ExecModal)
    ExecModal(view);
  else
    view.exec();
}
