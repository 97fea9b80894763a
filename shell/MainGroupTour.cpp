// The main window's side of camera group tours: the group-tour panel beside
// the device tree (the "Device" and "Group" tabs), its rebuild when the
// groups change, and the tour a saved desktop recorded.
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/Device.h"
#include "core/Language.h"
#include "core/unPreChannelThread.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/unCameraGroup.h"
#include "shell/Main.h"
#include "shell/unWorkDesktop.h"
#include "core/AllDVRMgr.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

}  // namespace

// Builds the group panel hidden in the device tree's layout, hands it what it works with, then
// puts the two tabs above the tree. The preview frame, tree, opening thread and window lock are
// passed here once, so they must exist before this runs; the managers and the live view are
// reached through callbacks that test them at each call.
void TfrmMain::CreateCameraGroupPanel() {
  frmCameraGroup = new TfrmCameraGroup(pnDeviceTree);
  pnDeviceTree->layout()->addWidget(frmCameraGroup);
  frmCameraGroup->hide();
  frmCameraGroup->PreviewFrame = PreviewFrame;
  frmCameraGroup->DeviceTree = TreeView;
  frmCameraGroup->OpenThread = PreChannel.get();
  frmCameraGroup->WindowLock = &WindowLock();
  frmCameraGroup->SpeedSplitter = SubStreamThreshold;
  frmCameraGroup->DisplayMode = DXMode;
  frmCameraGroup->FindDVR = [this](const std::string& host, WORD port) {
    return DVRMgr ? DVRMgr->FindDVR(host, port) : nullptr;
  };
  // A group tours only the cameras the device tree has now; its entries of
  // devices deleted since stay stored, and tour again once their device is back.
  frmCameraGroup->HasCamera = [this](const std::string& host, WORD port, int channel) {
    // Channels count from 0: a device with a ChannelCount of 4 has cameras 0 to 3, and channel 4
    // is refused.
    const TNetDVR* device = DeviceMgr ? DeviceMgr->FindDevice(host, port) : nullptr;
    return device != nullptr && channel < device->ChannelCount;
  };
  frmCameraGroup->CloseWindowVideo = [this](TChannel* window) {
    if (LiveView) LiveView->CloseWindowVideo(window);
  };
  frmCameraGroup->SaveDesktop = [this](const std::string& name) {
    TWorkDesktop desktop(LiveView.get(), TreeView);
    desktop.Name = name;
    desktop.TreeUnread = DeviceFileUnread();
    desktop.Save();
  };
  frmCameraGroup->LoadDesktop = [this](const std::string& name) {
    TWorkDesktop desktop(LiveView.get(), TreeView);
    desktop.Name = name;
    desktop.Load(true);
  };
  frmCameraGroup->OnOperation = [this](const std::string& text) { WriteOperation(text, 2); };
  frmCameraGroup->OnToast = [](const std::string& caption, const std::string& text, int ms) {
    Toast(caption, text, ms);
  };
  QPalette p = frmCameraGroup->tvCameraGroup->palette();
  p.setColor(QPalette::Base, TreeView->palette().color(QPalette::Base));
  frmCameraGroup->tvCameraGroup->setPalette(p);
  frmCameraGroup->BuildTree();

  // The tabs over the tree: the devices or the groups.
  auto* tabs = new QWidget(pnLeftToolBar);
  auto* line = new QHBoxLayout(tabs);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  btnShowDevice = new QToolButton(tabs);
  btnShowDevice->setObjectName(QStringLiteral("btnShowDevice"));
  btnShowDevice->setText(Tr("Device"));
  btnShowGroup = new QToolButton(tabs);
  btnShowGroup->setObjectName(QStringLiteral("btnShowGroup"));
  btnShowGroup->setText(Tr("Group"));
  for (QToolButton* b : {btnShowDevice, btnShowGroup}) {
    b->setCheckable(true);
    // Auto-exclusive works among buttons of one parent, so both must be children of tabs; checking
    // one then unchecks the other.
    b->setAutoExclusive(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->addWidget(b);
  }
  btnShowDevice->setChecked(true);
  // clicked comes from a click and not from setChecked, so the handler can set the buttons itself
  // without being called again.
  connect(btnShowDevice, &QToolButton::clicked, this, [this] { btnShowDeviceClick(false); });
  connect(btnShowGroup, &QToolButton::clicked, this, [this] { btnShowDeviceClick(true); });
  static_cast<QVBoxLayout*>(pnLeftToolBar->layout())->insertWidget(0, tabs);
}

// Also called from ShowDevicePanel without a click, so it sets the tabs as well as the panels.
void TfrmMain::btnShowDeviceClick(bool group) {
  if (!frmCameraGroup) return;
  frmCameraGroup->setVisible(group);
  TreeView->setVisible(!group);
  pnDevice->setVisible(!group);
  btnShowGroup->setChecked(group);
  // Qt ignores unchecking the checked button of an exclusive pair. Going back to the devices, the
  // line above therefore changes nothing, and checking this button is what releases the group tab.
  btnShowDevice->setChecked(!group);
}

void TfrmMain::ShowDevicePanel(bool show) {
  if (!frmCameraGroup) return;
  // Leaves the group tab before it is disabled below; otherwise the groups would stay shown with
  // their tab disabled.
  if (!show && btnShowGroup->isChecked()) btnShowDeviceClick(false);
  // With the group tab up the device panel stays hidden even when show is true, as it belongs to
  // the tree, which is hidden then.
  const bool panel = show && !btnShowGroup->isChecked();
  pnDevice->setVisible(panel);
  pnSearch->setVisible(panel && btnSearchDevice->isChecked());
  btnShowGroup->setEnabled(show);
}

void TfrmMain::RefreshCameraGroups() {
  if (!frmCameraGroup) return;
  // Disabled until the rebuild ends, so the operator cannot start a tour from a list being
  // replaced.
  frmCameraGroup->setEnabled(false);
  // Rebuilding stops a running tour first: it reads the list.
  frmCameraGroup->StopGroup(false);
  frmCameraGroup->BuildTree();
  frmCameraGroup->setEnabled(true);
}

bool TfrmMain::TourRunning() const { return frmCameraGroup != nullptr && frmCameraGroup->Running(); }

// A negative window selects none and passes true to the start. With 16 windows, 3 is selected
// first, while 20 leaves the selection as it is and still passes false. The result is read from
// the panel after the start, so a group that did not start gives false.
bool TfrmMain::StartKeptTour(int group, int window) {
  if (!frmCameraGroup) return false;
  if (window >= 0 && PreviewFrame && window < PreviewFrame->ChannelCount())
    PreviewFrame->SetCurrSelected(window);
  frmCameraGroup->StartGroupByIndex(group, window < 0);
  return frmCameraGroup->Running();
}
