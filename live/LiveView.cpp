/*
 * Puts device cameras into grid windows and takes them out again. A double click, a drop or
 * OpenAllBehind leads to OpenInWindow, which fills a new reader, binds it to the window and the
 * device record and posts it to Opener; CloseWindowVideo undoes the binding and then posts the
 * reader for closing. sources_ leads from a reader back to its device. Feed changes under
 * WindowLock, because other threads may read it.
 */
#include "live/LiveView.h"

#include <QDrag>
#include <QMouseEvent>
#include <QTreeWidget>

#include "core/Device.h"
#include "core/Language.h"
#include "core/NetDVRCore.h"
#include "core/unDVRDataCore.h"
#include "core/unPreChannelThread.h"
#include "live/PreviewFrame.h"

namespace {

constexpr int kTreeDragThreshold = 10;

// Starts dragging a device node of the tree once the mouse moved far enough.
class TreeDragFilter : public QObject {
 public:
  TreeDragFilter(QTreeWidget* tree, std::function<TNetDVR*(const QTreeWidgetItem*)> deviceOf)
      : QObject(tree), tree_(tree), deviceOf_(std::move(deviceOf)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* e = static_cast<QMouseEvent*>(event);
      // The filter sits on the tree's viewport, so the position is already in itemAt()'s
      // coordinates; a press of another button clears the candidate.
      pressed_ = e->button() == Qt::LeftButton ? tree_->itemAt(e->position().toPoint()) : nullptr;
      start_ = e->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      pressed_ = nullptr;
    } else if (event->type() == QEvent::MouseMove && pressed_ != nullptr) {
      auto* e = static_cast<QMouseEvent*>(event);
      if ((e->position().toPoint() - start_).manhattanLength() < kTreeDragThreshold) return false;
      TNetDVR* device = deviceOf_(pressed_);
      // Cleared before exec(), which runs its own event loop until the drop, so that no later move
      // starts a second drag from this press.
      pressed_ = nullptr;
      if (device == nullptr) return false;
      auto* drag = new QDrag(tree_);
      drag->setMimeData(TLiveView::DeviceDragData(device));
      drag->exec(Qt::CopyAction);
      return true;
    }
    return false;
  }

 private:
  QTreeWidget* tree_;
  std::function<TNetDVR*(const QTreeWidgetItem*)> deviceOf_;
  QTreeWidgetItem* pressed_ = nullptr;
  QPoint start_;
};


}  // namespace

TLiveView::TLiveView(TPreviewFrame* grid, TPreChannelThread* opener, TFindDVR findDVR)
    : Grid(grid), Opener(opener), findDVR_(std::move(findDVR)) {
  for (int i = 0; i < Grid->ChannelCount(); ++i) {
    TChannel* w = Grid->GetChannel(i);
    // Every live window shows its state bar with the record and alarm marks.
    w->SetButtonVisibled(3);
    w->SetBarVisible(true);
    w->SetCameraName(kIdleName);
    w->SetCameraColor(Qt::white);
    w->SelectedColor = Qt::red;
    w->OnWndDragOver = [this](QObject*, const QMimeData* mime, int, int, bool& accept) {
      accept = DeviceOfMime(mime) != nullptr;
    };
    w->OnWndDragDrop = [this, w](QObject*, const QMimeData* mime, int, int) { DropOnWindow(w, mime); };
  }
}

// Grid and Opener must still be alive here, and OnReaderClosing and OnOperation are called for the
// windows that show video.
TLiveView::~TLiveView() { CloseAllVideo(); }

TNetDVRDirect* TLiveView::ReaderOf(const TChannel* window) {
  return window != nullptr ? static_cast<TNetDVRDirect*>(window->Feed) : nullptr;
}

TNetDVR* TLiveView::DeviceOf(const TNetDVRDirect* reader) const {
  const auto it = sources_.find(reader);
  return it != sources_.end() ? it->second : nullptr;
}

// nullptr with result still kOpened means there was no usable window, a locked one for instance.
// So kOpened alone does not prove that video was opened, and OpenAllBehind checks the device's
// Reader as well.
TChannel* TLiveView::ChooseWindow(int windowIndex, int& result) {
  result = kOpened;
  if (Grid->Splitter() == 1) {
    TChannel* w = Grid->CurrChannel();
    if (w == nullptr || w->Locked) return nullptr;
    CloseWindowVideo(w);  // split 1 replaces what the window shows
    return w;
  }
  if (windowIndex < 0) {
    TChannel* w = Grid->GetFreeChannel();
    // Windows with a Tag from Splitter() on lie outside the split: with a split of 4 only Tags 0
    // to 3 will do.
    if (w == nullptr || w->Tag >= Grid->Splitter()) {
      result = kNoFreeWindow;
      return nullptr;
    }
    return w;
  }
  // Wraps a number beyond the grid: 18 in a grid of 16 becomes 2. OpenDeviceVideo has ruled out a
  // count of 0, which would divide by zero.
  TChannel* w = Grid->GetChannel(windowIndex % Grid->ChannelCount());
  return w != nullptr && !w->Locked ? w : nullptr;
}

int TLiveView::OpenDeviceVideo(TNetDVR* device, int windowIndex, int channel) {
  if (device == nullptr || Grid->ChannelCount() == 0) return kOpened;
  int result = kOpened;
  TChannel* window = ChooseWindow(windowIndex, result);
  if (window == nullptr) return result;
  return OpenInWindow(device, window, channel);
}

int TLiveView::OpenInWindow(TNetDVR* device, TChannel* window, int channel) {
  if ((device->ViewMask & 1) == 0) {
    if (OnNoRight)
      OnNoRight(QString::fromStdString(
          FillIn(Translate("Watch the video source %s_%s failed! %sBecause of insufficient permissions!"),
                 {ShownText(device->DeviceName), ShownText(device->DeviceName), std::string()})));
    return kNoRight;
  }
  TNetDVRBase* dvr = findDVR_ ? findDVR_(device->Host, device->Port) : nullptr;
  if (dvr == nullptr) return kOpened;

  // Counted before this window is marked as previewing: with the threshold at 64, a window opened
  // while 63 show video takes 0, the next one takes 1.
  const BYTE subStream = Grid->GetPreviewCount() >= SubStreamThreshold ? 1 : 0;
  // ChooseWindow refuses a locked window, which keeps this one from being chosen again until the
  // binding is complete.
  window->Locked = true;
  window->SetPreviewing(true);
  auto* reader = new TNetDVRDirect;
  reader->DVR = dvr;
  reader->Host = dvr->Host;
  reader->Port = dvr->Port;
  reader->Channel = static_cast<BYTE>(channel);
  reader->SubStream = subStream;
  reader->Window = window;
  reader->WindowIndex = window->id();
  reader->DisplayWnd = window->GetVideoHandle();
  {
    compat::CsGuard g(WindowLock);
    window->Feed = reader;
  }
  sources_[reader] = device;
  device->Reader = reader;
  // The opener's thread may take the reader at once, so its fields, Feed and the device record
  // must be set before this.
  Opener->PostOpen(reader);
  window->SetCameraName(QString::fromStdString(ShownText(device->DeviceName)));
  // A device whose log-in failed says why until it comes on line.
  window->VideoPanel->SetNotice(dvr->Active ? QString() : QString::fromStdString(LoginFailureText(dvr->LoginFailure)));
  window->Locked = false;
  if (OnOperation)
    OnOperation(FillIn(Translate("Preview") + Translate("Video") + ": %s, %d", {device->DeviceName, "1"}));
  return kOpened;
}

void TLiveView::CloseDeviceVideo(TNetDVR* device) {
  if (device == nullptr || device->Reader == nullptr) return;
  auto* reader = device->Reader;
  CloseWindowVideo(static_cast<TChannel*>(reader->Window));
}

// OnReaderClosing runs while the binding still stands. Then Feed is cleared under the lock, the
// device is looked up while sources_ still knows the reader, and PostClose comes last, since the
// other thread may free the reader from then on. A window without a reader returns at once, so
// closing twice does nothing.
void TLiveView::CloseWindowVideo(TChannel* window) {
  TNetDVRDirect* reader = ReaderOf(window);
  if (reader == nullptr) return;
  if (OnReaderClosing) OnReaderClosing(reader);
  if (OnOperation)
    OnOperation(FillIn(Translate("Close") + Translate("Video") + ": %s, %d",
                       {reader->Host, std::to_string(reader->Channel + 1)}));
  ResetWindow(window);
  if (TNetDVR* device = DeviceOf(reader); device != nullptr && device->Reader == reader) device->Reader = nullptr;
  sources_.erase(reader);
  Opener->PostClose(reader);
}

void TLiveView::ResetWindow(TChannel* window) {
  window->SetPreviewing(false);
  {
    compat::CsGuard g(WindowLock);
    window->Feed = nullptr;
  }
  window->SetCameraName(kIdleName);
  window->VideoPanel->SetNotice(QString());
  window->CB->GetButton(0)->SetDown(false);
  window->VideoPanel->Surface()->Clear();
}

void TLiveView::CloseAllVideo() {
  for (int i = 0; i < Grid->ChannelCount(); ++i) CloseWindowVideo(Grid->GetChannel(i));
}

int TLiveView::OpenAllBehind(const std::vector<TNetDVR*>& devices) {
  // A split of 9 with 7 windows showing video leaves 2. Devices that are skipped or refused do not
  // use up a place.
  const int free = Grid->Splitter() - Grid->GetPreviewCount();
  int opened = 0;
  for (TNetDVR* device : devices) {
    if (opened >= free) break;
    if (device == nullptr || device->Reader != nullptr) continue;
    if (OpenDeviceVideo(device, -1) != kOpened || device->Reader == nullptr) continue;
    ++opened;
  }
  return opened;
}

void TLiveView::DropOnWindow(TChannel* window, const QMimeData* mime) {
  TNetDVR* device = DeviceOfMime(mime);
  if (device == nullptr) return;
  Grid->SetCurrSelected(window->Tag);
  // The device record holds one reader, so its video elsewhere goes first. If it was shown in this
  // very window, the second close finds nothing to do.
  CloseDeviceVideo(device);
  CloseWindowVideo(window);
  OpenInWindow(device, window);
}

QMimeData* TLiveView::DeviceDragData(const TNetDVR* device) {
  auto* mime = new QMimeData;
  mime->setData(kDeviceMimeType, QByteArray::number(reinterpret_cast<quintptr>(device)));
  return mime;
}

TNetDVR* TLiveView::DeviceOfMime(const QMimeData* mime) const {
  if (tree_ == nullptr || mime == nullptr || !mime->hasFormat(kDeviceMimeType)) return nullptr;
  // The number is only compared, never used as a pointer. Text that is no number gives 0, and the
  // nullptr test keeps that from matching a node without a device.
  const quintptr carried = mime->data(kDeviceMimeType).toULongLong();
  // Only a device the attached tree shows: the drag may come from anywhere.
  for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it)
    if (TNetDVR* device = DeviceOfNode(*it); reinterpret_cast<quintptr>(device) == carried && device != nullptr)
      return device;
  return nullptr;
}

TNetDVR* TLiveView::DeviceOfNode(const QTreeWidgetItem* node) {
  // A device node's picture tells its online state; channel nodes carry
  // their device too.
  return TreeNodeDevice(node);
}

void TLiveView::AttachTree(QTreeWidget* tree) {
  tree_ = tree;
  // The lambda holds this and the connection lasts as long as the tree, so the view must stay
  // alive while the tree can send events.
  QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree, [this](QTreeWidgetItem* node, int) {
    if (OnTreeDblClick && OnTreeDblClick(node)) return;
    TNetDVR* device = DeviceOfNode(node);
    if (device == nullptr || node->childCount() > 0) return;
    if (device->Reader == nullptr)
      OpenDeviceVideo(device, -1);
    else
      CloseDeviceVideo(device);
  });
  tree->viewport()->installEventFilter(
      new TreeDragFilter(tree, [this](const QTreeWidgetItem* node) { return DeviceOfNode(node); }));
}
