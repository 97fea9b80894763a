#pragma once
// The preview grid: the panel of video windows in which live video and
// playback are shown. It arranges up to 81 windows in the split layouts,
// keeps one selected, zooms a window to the whole frame on double-click,
// exchanges windows by drag and drop, turns mouse zones into PTZ commands,
// draws a part-zoom rectangle and remembers the last splits. It shows no video
// itself: each window's video panel is a window handle that a host binds a
// live stream reader or a player to.
#include <QColor>
#include <QMimeData>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <functional>
#include <vector>

#include "compat/qt/qtsink.h"
#include "compat/wintypes.h"
#include "live/FrameStatesBar.h"
#include "live/PreviewGeometry.h"
#include "live/PreviewToolbar.h"
#include "live/PreviewTopBar.h"

using live::TPanelSize;
using live::TPictureMode;

enum TPenPosition { ppNone, ppLeft, ppRight, ppUp, ppDown, ppZoomIn, ppZoomOut, ppFocusAdd, ppFocusDel };

class TChannel;
class TPreviewFrame;

using TNotifyEvent = std::function<void(QObject* sender)>;
using TPreviewFrameAudioChanngeEvent = std::function<void(QObject* sender, bool bIsAudio)>;
using TPreviewFrameAudioEvent = std::function<void(QObject* sender, bool bIsAudio, int iCH)>;
using TOnPTZCommandEvnet = std::function<void(QObject* sender, TPenPosition APen, bool bStop)>;
using TOnZoomEvent = std::function<void(QObject* sender, bool AIsZoom)>;
using TOnPartZoomEvent = std::function<void(QObject* sender, const QRect* ARect, bool AZoom)>;
using TOnButtonClick = std::function<void(QObject* sender, int tag, bool& accept)>;
using TMouseDownEvent =
    std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
// Drags that are not a window of the grid (a camera from the device tree):
// Source is what the drag carries.
using TDragOverEvent =
    std::function<void(QObject* sender, const QMimeData* source, int x, int y, bool& accept)>;
using TDragDropEvent = std::function<void(QObject* sender, const QMimeData* source, int x, int y)>;

// A panel that paints itself in its colour. The video panels of the windows
// are display panels, and so is the frame.
class TDisplayPanel : public compat::VideoWidget {
 public:
  explicit TDisplayPanel(QWidget* owner);
  void SetColor(const QColor& c);
  QColor Color() const { return color_; }
  // The idle picture, stretched over the panel in front of any video.
  void SetBackImage(const QPixmap& picture) { backImage_ = picture; update(); }
  const QPixmap& BackImage() const { return backImage_; }
  void SetBackImageVisible(bool on);
  bool BackImageVisible() const { return backImageVisible_; }
  // A line of text drawn in the middle of the panel, over any picture
  // (empty: none): why the window shows nothing.
  void SetNotice(const QString& text);
  const QString& Notice() const { return notice_; }
  // The part-zoom rectangle drawn over the picture (empty: none).
  void SetZoomRect(const QRect& r) { zoomRect_ = r; update(); }
  QRect ZoomRect() const { return zoomRect_; }
  // Colour painted in place of Color (the frame on split 2).
  void SetPaintColor(const QColor& c) { paintColor_ = c; update(); }

 protected:
  void PaintIdle(QPainter& p) override;
  void PaintOver(QPainter& p) override;

 private:
  QColor color_ = Qt::black;
  QColor paintColor_;
  QPixmap backImage_;
  bool backImageVisible_ = false;
  QRect zoomRect_;
  QString notice_;
};

// A window panel with its state bar across the top.
class TChannelState : public QWidget {
 public:
  explicit TChannelState(QWidget* owner);
  int BarHeight() const { return CB->height(); }
  bool BarVisible() const { return barVisible_; }
  void SetBarVisible(bool on);
  bool BarEnabled() const { return CB->isEnabled(); }
  void SetBarEnabled(bool on) { CB->setEnabled(on); }
  QColor BarColor() const { return barColor_; }
  void SetBarColor(const QColor& c);
  virtual void ButtonClick(QObject* sender, int tag, bool& accept) = 0;

  TfrmCamBar* const CB;
  TOnButtonClick OnCBButtonClick;

 protected:
  // Height the state bar takes now (0 while hidden).
  int ShownBarHeight() const { return barVisible_ ? CB->height() : 0; }

 private:
  bool barVisible_;
  QColor barColor_ = Qt::black;
};

class TChannel : public TChannelState {
 public:
  TChannel(TPreviewFrame* frame, int id);
  ~TChannel() override;

  void ButtonClick(QObject* sender, int tag, bool& accept) override;
  virtual void UpdateState();
  virtual void ToggleAudio();
  virtual void PanelResize() {}

  HWND GetVideoHandle() const { return VideoPanel->Handle(); }
  bool Selected() const { return selected_; }
  void SetSelected(bool on);
  QString CameraName() const { return CB->CameraName(); }
  void SetCameraName(const QString& name) { CB->SetCameraName(name); }
  void SetCameraColor(const QColor& c);
  void SetChannelColor(const QColor& c);
  void SetButtonVisibled(quint16 mask);
  void SetPreviewing(bool value);
  bool Previewing() const { return previewing_; }
  void SetPanelSize(TPanelSize size);
  TPanelSize PanelSize() const { return panelSize_; }
  void SetPictureMode(TPictureMode mode);
  TPictureMode PictureMode() const { return pictureMode_; }
  void SetPartZoomMode(bool on);
  bool PartZoomMode() const { return partZoomMode_; }
  // Shows the frame's idle picture (non-empty name) or hides it (empty name).
  void ShowBackground(const QString& name);
  bool ZoomMark() const { return zoomMark_; }
  void SetZoomMark(bool on) { zoomMark_ = on; }
  bool AudioOn() const { return audio_; }
  bool DragArmed() const { return dragArmed_; }
  int id() const { return id_; }

  TPreviewFrame* const PreviewFrame;
  TDisplayPanel* const VideoPanel;
  int Tag;                   // current position in the grid
  int PTZZone = 0;           // zone under the mouse while PTZNotify is set
  bool PTZNotify = false;
  QColor SelectedColor = Qt::red;
  void* Feed = nullptr;      // whatever feeds the window; the grid never reads it
  bool Locked = false;       // a host is binding video to the window
  TfrmPreviewTopBar* TopBar = nullptr;

  TPreviewFrameAudioChanngeEvent OnPreviewAudio;
  TNotifyEvent OnSelected;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseDownEvent OnMouseDown;
  TDragOverEvent OnWndDragOver;
  TDragDropEvent OnWndDragDrop;
  TNotifyEvent OnSize;
  TNotifyEvent OnPreviewed;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TPreviewFrame;
  void PanelMouseDown(QMouseEvent* e);
  void PanelMouseMove(QMouseEvent* e);
  void PanelMouseUp(QMouseEvent* e);
  void PanelDoubleClick();
  void PanelDragEnter(QDragEnterEvent* e);
  void PanelDrop(QDropEvent* e);
  void PlaceVideoPanel();

  const int id_;
  bool selected_ = false;
  bool previewing_ = false;
  bool audio_ = false;
  bool zoomMark_ = false;
  TPanelSize panelSize_ = TPanelSize::psDefault;
  TPictureMode pictureMode_ = TPictureMode::pmNormal;
  bool partZoomMode_ = false;
  // part zoom drag
  bool zoomDragging_ = false;
  QPoint zoomStart_;
  // window drag
  bool dragArmed_ = false;
  bool dragPending_ = false;
  QPoint dragStart_;
  DWORD lastDblClickTick_ = 0;
  bool dblClicked_ = false;
  bool clickPending_ = false;
};

// The split history: the last four split values, for back and forward.
class TSplitterHistory {
 public:
  explicit TSplitterHistory(TPreviewFrame* frame) : Frame(frame) {}
  void Add(int value);
  bool GoBack();
  bool GoForward();
  const QStringList& Items() const { return items_; }
  int Index() const { return index_; }

  TPreviewFrame* const Frame;

 private:
  bool Apply();
  QStringList items_;
  int index_ = 0;
};

class TPreviewFrame : public TDisplayPanel {
 public:
  static constexpr int kMaxChannels = 81;

  explicit TPreviewFrame(QWidget* owner);
  ~TPreviewFrame() override;

  void SetChannelCount(int value);
  int ChannelCount() const { return static_cast<int>(channels_.size()); }
  TChannel* GetChannel(int index) const;
  void SetSplitter(int value);
  int Splitter() const { return splitter_; }
  // The split this grid shows that is nearest to value (the larger of two
  // as near): value itself when the grid can show it.
  int NearestSplit(int value) const;
  void SetCurrSelected(int value);
  int CurrSelected() const { return currSelected_; }
  TChannel* CurrChannel() const { return currChannel_; }
  TChannel* GetFreeChannel() const;
  int GetPreviewCount() const;
  int SelectCount() const;
  bool IsFullScreen() const { return isFullScreen_; }
  void SetKeyColor(const QColor& c);
  QColor KeyColor() const { return keyColor_; }
  void SetPicFile(const QString& fileName);
  QString PicFile() const { return picFile_; }
  const QPixmap& Picture() const { return picture_; }
  void SetActive(bool on) { active_ = on; }
  bool Active() const { return active_; }
  void SetShowCameraName(bool on);
  bool ShowCameraName() const;
  void SetPictureMode(TPictureMode mode);
  TPictureMode PictureMode() const { return pictureMode_; }
  void SetTopBarVisibled(bool on);
  bool TopBarVisibled() const { return topBarVisibled_; }
  void ShowToolBar(bool on, TChannel* channel);
  // A double-click on a window: exchanges it with the big window, or zooms
  // the current window to the whole frame and back.
  void ToggleZoom(TChannel* clicked);
  virtual void ChannelMouseDown(TChannel* channel, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                                int x, int y);
  void PlaceTopBars();

  TfrmPreviewTB* const ToolBar;
  TSplitterHistory History;
  bool CirclePreview = false;
  bool UseToolBar = false;
  bool MultiSelect = false;
  bool HideSelected = false;
  bool CanMoveWnd = false;

  TPreviewFrameAudioEvent OnAduio;
  TNotifyEvent OnToolBarShow;
  TOnPTZCommandEvnet OnPTZCommand;
  TOnZoomEvent OnZoom;
  TOnPartZoomEvent OnPartZoom;
  TNotifyEvent OnClick;
  TMouseDownEvent OnMouseDown;
  // What a drag of the window carries; dropped on another window of this
  // grid, the two exchange places.
  QMimeData* WindowDragData(const TChannel* source) const;
  // Starts dragging a window's video panel onto another window; the grid's
  // own drag by default.
  std::function<void(TChannel* source)> StartWindowDrag;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  friend class TChannel;
  friend class TSplitterHistory;
  void ApplySplitter(int value, bool remember);
  void ArrangeWindows();
  void ZoomWindow(int position, bool on);
  void SwapWindows(TChannel* a, TChannel* b);
  void ChannelClicked(TChannel* channel);
  void ChannelAudio(TChannel* channel, bool on);
  void DragWindow(TChannel* source);
  // The window at a position (the array is kept by position).
  TChannel* At(int position) const { return channels_[static_cast<std::size_t>(position)]; }

  std::vector<TChannel*> channels_;  // by position
  int splitter_ = 0;
  TChannel* currChannel_ = nullptr;
  int currSelected_ = 0;
  bool isFullScreen_ = false;
  QRect zoomedBounds_;
  QString picFile_;
  QPixmap picture_;
  QColor keyColor_ = Qt::black;
  bool topBarVisibled_ = false;
  bool active_ = false;
  TPictureMode pictureMode_ = TPictureMode::pmNormal;
  bool zoomBusy_ = false;
};

// The mime type of a window of the grid being dragged onto another.
inline const char* kWindowMimeType = "application/x-vistamon-preview-window";
