#pragma once
// The group-tour panel: the camera groups as a tree, and the tour that fills
// the preview grid (or only its current window) with a group's cameras and
// switches to the next ones every interval. The tour steps on the window
// thread by a timer; its readers are opened and freed by the preview-opening
// thread, and windows that showed the operator's own video are closed the
// way the host closes them (a manual recording leaves the recording engine
// first), never freed here.
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "compat/thread.h"
#include "compat/wintypes.h"

class TCameraGroup;
class TCameraGroupMgr;
class TCameraItem;
class TChannel;
class TNetDVRBase;
class TNetDVRDirect;
class TPreChannelThread;
class TPreviewFrame;

class TfrmCameraGroup : public QWidget {
 public:
  using TFindDVR = std::function<TNetDVRBase*(const std::string& host, WORD port)>;
  using THasCamera = std::function<bool(const std::string& host, WORD port, int channel)>;

  explicit TfrmCameraGroup(QWidget* parent = nullptr);
  ~TfrmCameraGroup() override;

  // Set by the host before the first tour.
  TPreviewFrame* PreviewFrame = nullptr;
  QTreeWidget* DeviceTree = nullptr;
  TPreChannelThread* OpenThread = nullptr;
  compat::TCriticalSection* WindowLock = nullptr;
  TFindDVR FindDVR;
  // Whether the device tree has the camera now. A group keeps the entries of
  // a device deleted since and of channels past a lowered count; a tour
  // passes them by (every entry is toured when this is not set).
  THasCamera HasCamera;
  int SpeedSplitter = 64;
  int DisplayMode = 0;
  // The host closes what a window shows (its own live windows).
  std::function<void(TChannel* window)> CloseWindowVideo;
  // The grid's layout kept under a name, and opened again.
  std::function<void(const std::string& name)> SaveDesktop;
  std::function<void(const std::string& name)> LoadDesktop;
  std::function<void(const std::string& text)> OnOperation;
  std::function<void(const std::string& caption, const std::string& text, int ms)> OnToast;

  void BuildTree();
  void StopGroup(bool restore);
  void StartGroupByIndex(int index, bool wholeGrid);
  // "Switch Group" and "Switch Group To Select".
  void mniGroupExecClick();
  void mniGroup2SelClick();
  void pmCameraGroupPopup();

  bool Running() const { return running_ != nullptr; }
  TCameraGroup* RunningGroup() const { return running_; }
  bool GridTour() const { return gridTour_; }
  TChannel* TourWindow() const { return tourWindow_; }
  int RunningIndex() const;
  // Passes the tour has made (for tests).
  int Passes() const { return passes_; }

  QTreeWidget* tvCameraGroup;
  QMenu* pmCameraGroup;
  QAction* mniGroupExec;
  QAction* mniGroup2Sel;
  QAction* mniGroupCfg;

 private:
  // The group's cameras the device tree has, in group order.
  std::vector<const TCameraItem*> TourCameras(const TCameraGroup* group) const;
  void StartGroup(TCameraGroup* group, QTreeWidgetItem* node, bool wholeGrid);
  void CloseWindows(int position);
  void RestoreGrid();
  void Pass();
  void CloseTourReaders();
  void IdleWindow(TChannel* window);
  TCameraGroup* SelectedGroup(QTreeWidgetItem** node) const;
  void PaintRunning();

  TCameraGroupMgr* groups_;
  QTimer* timer_;
  TCameraGroup* running_ = nullptr;
  QTreeWidgetItem* runningNode_ = nullptr;
  bool gridTour_ = false;
  TChannel* tourWindow_ = nullptr;
  int width_ = 1;  // windows the tour fills
  int nextIndex_ = 0;
  int passes_ = 0;
  bool subStream_ = false;
  bool refuseExpand_ = true;
  // The readers of the last pass, each with the window it was given: the
  // host may close a window's video meanwhile (a deleted device), and then
  // the reader is gone.
  struct TTourFeed {
    TChannel* window;
    TNetDVRDirect* reader;
  };
  std::vector<TTourFeed> feeds_;
  // The cameras the last pass showed.
  std::vector<const TCameraItem*> shown_;
};
