#pragma once
// Live video in the preview grid: a live window is a window of the grid bound
// to a stream reader. This opens a camera of the device tree into a window
// (by double-click on the tree, by dropping it on a window, or "open all
// behind"), closes it again, and keeps the binding both ways: the window's
// Feed is its reader and the device record's Reader the reader it shows.
// Readers are opened and freed by the preview-opening thread, never here.
#include <QMimeData>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compat/thread.h"
#include "compat/wintypes.h"

class QTreeWidget;
class QTreeWidgetItem;
class TChannel;
class TNetDVR;
class TNetDVRBase;
class TNetDVRDirect;
class TPreChannelThread;
class TPreviewFrame;

class TLiveView {
 public:
  // The device adapter of a host and port (port 0: any), or nullptr.
  using TFindDVR = std::function<TNetDVRBase*(const std::string& host, WORD port)>;

  // Results of opening.
  static constexpr int kOpened = 0;
  static constexpr int kNoFreeWindow = 1;
  static constexpr int kNoRight = 2;
  // Idle windows carry this camera name.
  static constexpr const char* kIdleName = "[*]";
  static constexpr const char* kDeviceMimeType = "application/x-vistamon-device";

  TLiveView(TPreviewFrame* grid, TPreChannelThread* opener, TFindDVR findDVR);
  // Closes every live window.
  ~TLiveView();
  TLiveView(const TLiveView&) = delete;
  TLiveView& operator=(const TLiveView&) = delete;

  // Opens a channel of the device (0: each device node is one camera; a saved
  // desktop names its own) in window number `windowIndex`, or in the first
  // free window for -1.
  int OpenDeviceVideo(TNetDVR* device, int windowIndex = -1, int channel = 0);
  // Closes the device's video wherever it is shown.
  void CloseDeviceVideo(TNetDVR* device);
  // Closes what the window shows.
  void CloseWindowVideo(TChannel* window);
  void CloseAllVideo();
  // Opens each device that shows nothing, in order, in the free windows of
  // the split until they are used up.
  int OpenAllBehind(const std::vector<TNetDVR*>& devices);
  // Double-click on a device node opens it in the first free window, or
  // closes it when it is shown; dragging it onto a window opens it there.
  void AttachTree(QTreeWidget* tree);
  static QMimeData* DeviceDragData(const TNetDVR* device);

  static TNetDVRDirect* ReaderOf(const TChannel* window);
  // The device record of a device node, nullptr for any other node.
  static TNetDVR* DeviceOfNode(const QTreeWidgetItem* node);
  TNetDVR* DeviceOf(const TNetDVRDirect* reader) const;

  TPreviewFrame* const Grid;
  TPreChannelThread* const Opener;
  // From this many windows showing video on, new windows take the sub stream.
  int SubStreamThreshold = 64;
  // The refusal for a camera the user may not view ("insufficient permissions").
  std::function<void(const QString& text)> OnNoRight;
  // Before a reader is closed (the host ends its manual recording).
  std::function<void(TNetDVRDirect* reader)> OnReaderClosing;
  // Takes a double click on a tree node first; true when it took it (the
  // playback page plays the camera there instead).
  std::function<bool(QTreeWidgetItem* node)> OnTreeDblClick;
  // Operation-log texts of opening and closing.
  std::function<void(const std::string& text)> OnOperation;
  // Guards the binding of windows and readers for threads other than the GUI's.
  compat::TCriticalSection WindowLock;

 private:
  TChannel* ChooseWindow(int windowIndex, int& result);
  int OpenInWindow(TNetDVR* device, TChannel* window, int channel = 0);
  void ResetWindow(TChannel* window);
  void DropOnWindow(TChannel* window, const QMimeData* mime);
  TNetDVR* DeviceOfMime(const QMimeData* mime) const;

  TFindDVR findDVR_;
  std::map<const TNetDVRDirect*, TNetDVR*> sources_;
  QTreeWidget* tree_ = nullptr;
};
