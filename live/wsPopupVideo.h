#pragma once
// The popup video: a window of its own that shows the live video of one
// camera outside the preview grid, opened when an alarm rule's linkage asks
// to show the alarming camera. It takes snapshots and fills its monitor on a
// double-click. Its players use ports of their own, above every window of
// the grid (kPopupPortBase on), so that they never share one with the grid.
#include <QAction>
#include <QLabel>
#include <QRect>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "compat/qt/qtsink.h"
#include "compat/wintypes.h"

class TNetDVRBase;
class TNetDVRDirect;
class TStreamMgr;

class TfrmPopupVideo : public QWidget {
 public:
  // The player port of channel 0 of the first popup; the grid's windows use
  // 0..80.
  static constexpr int kPopupPortBase = 100;
  using TFindDVR = std::function<TNetDVRBase*(const std::string& host, WORD port)>;

  TfrmPopupVideo(TStreamMgr* hub, TFindDVR findDVR, QWidget* parent = nullptr);
  ~TfrmPopupVideo() override;

  // False when an opening runs, when this camera already shows, or when its
  // device is not in the connection manager; true once the video opened.
  bool OpenVideo(const std::string& deviceName, const std::string& cameraName, const std::string& host, WORD port,
                 BYTE channel, bool subStream);
  void CloseVideo();
  void actCaptureExecute();
  // The player port for a channel.
  int PlayerPort(BYTE channel) const;

  TNetDVRDirect* Reader() const { return reader_; }
  bool Opened() const { return opened_; }
  bool Busy() const { return busy_; }

  int DisplayMode = 0;
  int PopupIndex = -1;
  std::function<void(QObject* sender)> OnClosed;
  // The last message shown over the video (for tests).
  std::string LastMessage;

  compat::VideoWidget* pnShow;
  QLabel* shp1;
  QWidget* tlbDevice;
  QToolButton* btnCapture;
  QToolButton* btnPTZ;
  QAction* actCapture;
  QLabel* lb1;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Message(const std::string& text);
  void ToggleWholeMonitor();

  TStreamMgr* hub_;
  TFindDVR findDVR_;
  TNetDVRDirect* reader_ = nullptr;
  bool opened_ = false;
  bool busy_ = false;
  QRect savedBounds_;
};
