/*
 * Shows the camera groups as a tree and runs one group at a time as a tour over the whole grid or
 * one window. A menu command, double-click or StartGroupByIndex leads to StartGroup, which clears
 * the windows, resets the tour state and arms a single-shot timer. Each Pass then hands back the
 * readers of the last one, gives the next cameras to windows, posts the new readers to OpenThread
 * and arms the timer again. StopGroup undoes this and may reopen the saved grid layout. A window's
 * Feed is compared and changed here only under WindowLock.
 */
#include "live/unCameraGroup.h"

#include <QContextMenuEvent>
#include <QVBoxLayout>

#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/NetDVRCore.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "core/unCameraGroupClass.h"
#include "core/unDVRDataCore.h"
#include "core/unPreChannelThread.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

constexpr int kRoleGroup = Qt::UserRole;
constexpr int kRoleItem = Qt::UserRole + 1;
// A tour whose group fits the grid looks again this often.
constexpr int kFitCheckMs = 1000;

}  // namespace

TfrmCameraGroup::TfrmCameraGroup(QWidget* parent) : QWidget(parent), groups_(ProgramCameraGroups()) {
  setObjectName(QStringLiteral("frmCameraGroup"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tvCameraGroup = new QTreeWidget(this);
  tvCameraGroup->setObjectName(QStringLiteral("tvCameraGroup"));
  tvCameraGroup->setHeaderHidden(true);
  tvCameraGroup->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvCameraGroup->setExpandsOnDoubleClick(false);
  tvCameraGroup->setContextMenuPolicy(Qt::CustomContextMenu);
  tvCameraGroup->setDragEnabled(true);
  tvCameraGroup->setStyleSheet(QStringLiteral("QTreeWidget::item:selected { background: rgb(135, 206, 235); }"));
  layout->addWidget(tvCameraGroup);

  pmCameraGroup = new QMenu(this);
  pmCameraGroup->setObjectName(QStringLiteral("pmCameraGroup"));
  mniGroupExec = pmCameraGroup->addAction(Tr("Switch Group"));
  mniGroup2Sel = pmCameraGroup->addAction(Tr("Switch Group To Select"));
  mniGroupCfg = pmCameraGroup->addAction(Tr("Setup Camera Group"));
  mniGroupCfg->setVisible(false);
  mniGroupExec->setProperty("tag", 0);
  connect(mniGroupExec, &QAction::triggered, this, [this] { mniGroupExecClick(); });
  connect(mniGroup2Sel, &QAction::triggered, this, [this] { mniGroup2SelClick(); });
  connect(pmCameraGroup, &QMenu::aboutToShow, this, [this] { pmCameraGroupPopup(); });
  connect(tvCameraGroup, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (QTreeWidgetItem* node = tvCameraGroup->itemAt(pos)) tvCameraGroup->setCurrentItem(node);
    pmCameraGroup->popup(tvCameraGroup->viewport()->mapToGlobal(pos));
  });
  // A double-click on a group runs its tour without opening the node.
  connect(tvCameraGroup, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) {
    if (node != nullptr && node->parent() == nullptr) mniGroupExecClick();
  });

  timer_ = new QTimer(this);
  // Single shot, so a pass can choose the delay to the next one and passes never pile up.
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { Pass(); });
}

// With a tour running this still uses PreviewFrame, WindowLock and OpenThread, so they must
// outlive the panel or be unset where a null is checked for. No restore is asked for.
TfrmCameraGroup::~TfrmCameraGroup() { StopGroup(false); }

// ---------------------------------------------------------------------------
// The tree.

void TfrmCameraGroup::BuildTree() {
  // The list changes under a tour's feet: the tour stops first.
  StopGroup(false);
  // The nodes carry raw pointers to groups and cameras, so they go before Load replaces the list
  // behind them.
  tvCameraGroup->clear();
  groups_->Load(-1);
  for (int i = 0; i < groups_->GetCount(); ++i) {
    TCameraGroup* group = groups_->GetGroup(i);
    auto* node = new QTreeWidgetItem(tvCameraGroup, {QString::fromStdString(ShownText(group->Name))});
    node->setData(0, kRoleGroup, QVariant::fromValue(static_cast<void*>(group)));
    for (int c = 0; c < group->GetCount(); ++c) {
      TCameraItem* item = group->GetItem(c);
      auto* child =
          new QTreeWidgetItem(node, {QString::fromStdString(ShownText(item->Host) + "(" + ShownText(item->Name) + ")")});
      child->setData(0, kRoleItem, QVariant::fromValue(static_cast<void*>(item)));
    }
  }
  tvCameraGroup->collapseAll();
}

TCameraGroup* TfrmCameraGroup::SelectedGroup(QTreeWidgetItem** node) const {
  QTreeWidgetItem* current = tvCameraGroup->currentItem();
  // node receives the current item even when it is a camera and the result is null; only a
  // top-level item yields a group.
  if (node != nullptr) *node = current;
  if (current == nullptr || current->parent() != nullptr) return nullptr;
  return static_cast<TCameraGroup*>(current->data(0, kRoleGroup).value<void*>());
}

int TfrmCameraGroup::RunningIndex() const {
  // Compares addresses only and never reads through running_, so the answer holds even after the
  // group was deleted; -1 means the list no longer has it.
  for (int i = 0; i < groups_->GetCount(); ++i)
    if (groups_->GetGroup(i) == running_) return i;
  return -1;
}

void TfrmCameraGroup::PaintRunning() {
  for (int i = 0; i < tvCameraGroup->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = tvCameraGroup->topLevelItem(i);
    node->setForeground(0, node == runningNode_ && running_ != nullptr ? QBrush(Qt::red) : QBrush(Qt::black));
  }
}

void TfrmCameraGroup::pmCameraGroupPopup() {
  const bool group = SelectedGroup(nullptr) != nullptr;
  mniGroupExec->setEnabled(group);
  mniGroup2Sel->setEnabled(group);
}

// ---------------------------------------------------------------------------
// Commands.

void TfrmCameraGroup::mniGroupExecClick() {
  QTreeWidgetItem* node = nullptr;
  TCameraGroup* group = SelectedGroup(&node);
  if (Running()) {
    // WaitWithMessages lets events through, so the tree is disabled to keep a second double-click
    // from entering this handler during the wait.
    tvCameraGroup->setEnabled(false);
    ShowWaitForm(true, PreviewFrame, 1, 0);
    SetWaitText(std::string(), Translate("Stop Switching..."));
    // The wait lets other windows work: a change of the groups saved
    // meanwhile reads the list again, which stops the tour and frees its
    // group. Only a tour still running is stopped here.
    const std::string name = running_->Name;
    WaitWithMessages(200);
    if (Running()) {
      if (OnOperation) OnOperation(Translate("Stop Group:") + name);
      StopGroup(true);
    }
    ShowWaitForm(false, nullptr, 1, 0);
    tvCameraGroup->setEnabled(true);
    return;
  }
  // Checked before anything is closed: a group with no camera to show, or a hidden grid, leaves
  // the operator's windows as they are.
  if (group == nullptr || TourCameras(group).empty() || PreviewFrame == nullptr || !PreviewFrame->isVisible()) return;
  tvCameraGroup->setEnabled(false);
  StartGroup(group, node, true);
  if (OnToast)
    OnToast(Translate("Prompt"), FillIn(Translate("Group: %s is Start."), {node->text(0).toStdString()}), 5000);
  tvCameraGroup->setEnabled(true);
}

void TfrmCameraGroup::mniGroup2SelClick() {
  QTreeWidgetItem* node = nullptr;
  TCameraGroup* group = SelectedGroup(&node);
  // There is no stop branch as in mniGroupExecClick: a tour still running is replaced, because
  // StartGroup stops it first. CurrChannel must exist here since StartGroup reads its Tag
  // unchecked.
  if (group == nullptr || TourCameras(group).empty() || PreviewFrame == nullptr || !PreviewFrame->isVisible() ||
      PreviewFrame->CurrChannel() == nullptr)
    return;
  tvCameraGroup->setEnabled(false);
  StartGroup(group, node, false);
  if (OnToast)
    OnToast(Translate("Prompt"), FillIn(Translate("Group: %s is Start."), {node->text(0).toStdString()}), 5000);
  tvCameraGroup->setEnabled(true);
}

void TfrmCameraGroup::StartGroupByIndex(int index, bool wholeGrid) {
  if (index < 0 || index >= tvCameraGroup->topLevelItemCount()) return;
  // Both handlers take their group from the tree's current item, so the selection has to move
  // before either is called.
  tvCameraGroup->setCurrentItem(tvCameraGroup->topLevelItem(index));
  if (wholeGrid)
    mniGroupExecClick();
  else
    mniGroup2SelClick();
}

std::vector<const TCameraItem*> TfrmCameraGroup::TourCameras(const TCameraGroup* group) const {
  std::vector<const TCameraItem*> cameras;
  // The pointers returned belong to the group and are good only as long as it keeps its items.
  for (int i = 0; i < group->GetCount(); ++i) {
    const TCameraItem* camera = group->GetItem(i);
    if (!HasCamera || HasCamera(camera->Host, camera->Port, camera->Channel)) cameras.push_back(camera);
  }
  return cameras;
}

void TfrmCameraGroup::StartGroup(TCameraGroup* group, QTreeWidgetItem* node, bool wholeGrid) {
  StopGroup(false);
  // With SpeedSplitter at 64, a group split of 64 gives 1 and a split of 36 gives 0.
  group->SubStream = group->Splitter >= SpeedSplitter ? 1 : 0;
  if (wholeGrid) {
    // This comes before SetSplitter because it also saves the desktop, which must still have the
    // operator's split.
    CloseWindows(-1);
    tourWindow_ = nullptr;
    // A group without a split of its own (0) gets a single window. The width is then read back
    // from the frame, so the passes follow the split it really has.
    PreviewFrame->SetSplitter(group->Splitter == 0 ? 1 : group->Splitter);
    width_ = PreviewFrame->Splitter();
  } else {
    tourWindow_ = PreviewFrame->CurrChannel();
    CloseWindows(tourWindow_->Tag);
    width_ = 1;
  }
  gridTour_ = wholeGrid;
  subStream_ = group->SubStream != 0;
  running_ = group;
  runningNode_ = node;
  nextIndex_ = 0;
  passes_ = 0;
  shown_.clear();
  mniGroupExec->setText(Tr("Stop Group"));
  mniGroupExec->setProperty("tag", 1);
  mniGroup2Sel->setVisible(false);
  PaintRunning();
  if (OnOperation) OnOperation(Translate("Switch Group:") + group->Name);
  // The first pass runs from the event loop, after the calling handler has gone on, not inside
  // this call.
  timer_->start(10);
}

void TfrmCameraGroup::StopGroup(bool restore) {
  // Noted now because the fields are cleared below, before the restore is decided.
  const bool wasGrid = running_ != nullptr && gridTour_;
  timer_->stop();
  if (running_ != nullptr) {
    // Must precede IdleWindow: CloseTourReaders posts a reader only while its window's Feed still
    // points to it, and IdleWindow sets Feed to null. The other way round, no reader would reach
    // OpenThread.
    CloseTourReaders();
    if (PreviewFrame != nullptr) {
      if (gridTour_) {
        for (int i = 0; i < width_ && i < PreviewFrame->ChannelCount(); ++i) IdleWindow(PreviewFrame->GetChannel(i));
      } else if (tourWindow_ != nullptr) {
        IdleWindow(tourWindow_);
      }
    }
  }
  // From here on the code also runs when no tour was active, and just puts the menu and colours
  // back to their idle state.
  mniGroupExec->setText(Tr("Switch Group"));
  mniGroupExec->setProperty("tag", 0);
  mniGroup2Sel->setVisible(true);
  gridTour_ = false;
  tourWindow_ = nullptr;
  running_ = nullptr;
  runningNode_ = nullptr;
  PaintRunning();
  // Comes last, since RestoreGrid handles messages while it waits and running_ must already be
  // null by then. A single-window tour saved no layout, so it restores none.
  if (restore && wasGrid) RestoreGrid();
}

// ---------------------------------------------------------------------------
// Windows.

void TfrmCameraGroup::IdleWindow(TChannel* window) {
  // Only drops the pointer to the reader and frees nothing. Callers first pass the reader on,
  // through CloseTourReaders or the host's CloseWindowVideo.
  window->SetPreviewing(false);
  {
    compat::CsGuard g(*WindowLock);
    window->Feed = nullptr;
  }
  window->SetCameraName(TLiveView::kIdleName);
  window->update();
}

void TfrmCameraGroup::CloseWindows(int position) {
  if (PreviewFrame == nullptr) return;
  // A negative position means every window, and only then is the layout saved, before the first
  // window is emptied. RestoreGrid loads it under the same name.
  if (position < 0) {
    if (SaveDesktop) SaveDesktop("Group");
    for (int i = 0; i < PreviewFrame->ChannelCount(); ++i) {
      TChannel* window = PreviewFrame->GetChannel(i);
      // The host's close ends a manual recording with the engine before the
      // reader goes to the opening thread to be freed.
      if (TLiveView::ReaderOf(window) != nullptr && CloseWindowVideo) CloseWindowVideo(window);
      IdleWindow(window);
    }
    return;
  }
  // Positions past the end wrap round: with 64 windows, position 70 means window 6.
  TChannel* window = PreviewFrame->GetChannel(position % PreviewFrame->ChannelCount());
  if (TLiveView::ReaderOf(window) != nullptr && CloseWindowVideo) CloseWindowVideo(window);
  IdleWindow(window);
}

void TfrmCameraGroup::RestoreGrid() {
  ShowWaitForm(true, PreviewFrame, 1, 0);
  WaitWithMessages(100);
  SetWaitText(std::string(), Translate("Restoring state ..."));
  WaitWithMessages(200);
  if (LoadDesktop) LoadDesktop("Group");
  ShowWaitForm(false, nullptr, 1, 0);
}

void TfrmCameraGroup::CloseTourReaders() {
  for (const TTourFeed& feed : feeds_) {
    {
      // The lock covers only the comparison and the clearing of Feed, and is released before the
      // reader is posted.
      compat::CsGuard g(*WindowLock);
      // A window that no longer shows its reader had its video closed by the
      // host, which freed the reader.
      if (feed.window->Feed != feed.reader) continue;
      feed.window->Feed = nullptr;
    }
    // The opening thread takes it off the hub and frees it.
    if (OpenThread != nullptr) OpenThread->PostClose(feed.reader);
  }
  // With the list empty, a second call posts nothing, so no reader is handed over twice.
  feeds_.clear();
}

void TfrmCameraGroup::Pass() {
  if (running_ == nullptr || PreviewFrame == nullptr) return;
  // The list is shared with the device page's group panel, which deletes a
  // group before it tells the main window (and may show a box between): a
  // group the list no longer holds ends its tour unread.
  if (RunningIndex() < 0) return StopGroup(false);
  // Looked up at every pass: devices come and go while a tour runs.
  const std::vector<const TCameraItem*> cameras = TourCameras(running_);
  const int count = static_cast<int>(cameras.size());
  // A group that fits the grid is not switched once it is shown.
  if (passes_ > 0 && width_ >= count && shown_ == cameras) {
    timer_->start(kFitCheckMs);
    return;
  }
  // As in StopGroup, the readers are handed over before the windows are idled.
  CloseTourReaders();
  shown_.clear();
  if (gridTour_)
    for (int i = 0; i < width_ && i < PreviewFrame->ChannelCount(); ++i) IdleWindow(PreviewFrame->GetChannel(i));
  // The list may have shrunk since the last pass: a next index of 4 with 3 cameras left starts
  // over at 0.
  if (nextIndex_ >= count) nextIndex_ = 0;
  // With 6 cameras on 4 windows, the first pass shows cameras 0 to 3, the second 4 and 5 with two
  // windows idle, and the third starts at 0 again. A single-window tour shows one camera a pass.
  for (int position = 0; position < width_; ++position) {
    TChannel* window = gridTour_ ? PreviewFrame->GetChannel(position) : tourWindow_;
    if (window == nullptr || count == 0) break;
    const TCameraItem* camera = cameras[static_cast<std::size_t>(nextIndex_)];
    shown_.push_back(camera);
    TNetDVRBase* dvr = FindDVR ? FindDVR(camera->Host, camera->Port) : nullptr;
    if (dvr != nullptr) {
      auto* reader = new TNetDVRDirect;
      reader->DVR = dvr;
      reader->DisplayMode = DisplayMode;
      reader->Host = camera->Host;
      reader->Port = camera->Port;
      reader->Channel = camera->Channel;
      // A grid tour decides by the frame's GetPreviewCount for each reader; a single window uses
      // what StartGroup worked out from the group's split.
      reader->SubStream = gridTour_ ? (PreviewFrame->GetPreviewCount() >= SpeedSplitter ? 1 : 0) : (subStream_ ? 1 : 0);
      reader->Window = window;
      reader->WindowIndex = window->id();
      reader->DisplayWnd = window->GetVideoHandle();
      {
        // The reader is filled in completely before Feed makes it reachable through the window.
        compat::CsGuard g(*WindowLock);
        window->Feed = reader;
      }
      window->SetPreviewing(true);
      window->SetCameraName(QString::fromStdString(ShownText(camera->Host) + " : " + ShownText(camera->Name)));
      feeds_.push_back({window, reader});
      if (OpenThread != nullptr) OpenThread->PostOpen(reader);
    }
    if (++nextIndex_ >= count) {
      nextIndex_ = 0;
      if (gridTour_) break;  // the rest of the grid stays idle this pass
    }
    if (!gridTour_) break;
  }
  ++passes_;
  // Interval is in seconds and is read anew each pass: 15 waits 15010 ms, and a negative one
  // counts as 0 and waits 10 ms. The time runs from the end of this pass.
  timer_->start(10 + std::max(0, running_->Interval) * 1000);
}
