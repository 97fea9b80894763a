#pragma once
// The local player: the playback page of the main window. Up to four
// cameras, dropped from the device tree onto its four windows, play the
// recordings the program wrote, side by side; a 24-hour time bar shows each
// window's files as coloured segments and a red cursor at the play
// position, and a click into it opens every window at that moment. Files
// from disk can be opened too ("Open file"), snapshots taken, the playing
// file backed up and the windows aligned to the selected one.
#include <QAction>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compat/datetime.h"
#include "compat/wintypes.h"
#include "core/FileIndexCore.h"
#include "playback/PlayerCore.h"

class QLabel;
class QMenu;
class QMimeData;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TChannel;
class TDiskManagerView;
class TImgBtn;
class TNetDVR;
class TPreviewFrame;
class TQyTrackBar;
class TfrmPlayerTool;
class TfrmLocalPlayer;

// The pixel mappings of the time bar: column 0 holds the window names, the
// hour columns 1..24 are w pixels wide with a one-pixel grid line each, and
// leftCol is the first hour column shown. Hour h of the day begins h * (w + 1)
// pixels into the hour area, so the day is 24 * (w + 1) pixels long and a
// pixel holds 3600 / (w + 1) seconds; the segments, the cursor, a click and
// the tip all read the bar by this one rule.
namespace TimeBar {

constexpr int kColumn0 = 60;
constexpr int kDefaultW = 50;
// Below this an hour's "00:00" no longer fits its column.
constexpr int kMinW = 36;
// "Scaling" makes an hour as wide as the whole day was.
constexpr int kZoom = 24;
constexpr int kRowHeight = 16;

// The hour column width for a bar `width` pixels wide: the default where
// the whole day fits, else the widest at which it does, but never below
// kMinW (the bar then scrolls).
int FitColWidth(int width, int column0 = kColumn0);
// x of the cursor for the day fraction f: the pixel that holds f.
int CursorX(double f, int w, int leftCol, int column0 = kColumn0);
// The day fraction a click at x means: the middle of that pixel.
double ClickFraction(int x, int w, int leftCol, int column0 = kColumn0);
// The day fraction the tip at x shows: what a click there would mean.
double TipFraction(int x, int w, int leftCol, int column0 = kColumn0);
// The pixels a file covers in a window row: from left to right (right
// exclusive); false when the segment lies wholly left of the hour area.
bool SegmentSpan(TDateTime start, int lengthSeconds, int w, int leftCol, int& left, int& right,
                 int column0 = kColumn0);
// The second of the file a progress position means.
int ProgressSeconds(double position, double maximum, int fileSeconds);

}  // namespace TimeBar

// One window's camera.
struct TPlusData {
  std::string Host;  // empty: no camera
  WORD Port = 0;
  BYTE Channel = 0;
  std::string User;
  std::string Password;  // device playback only; kept in memory
  BYTE VendorCode = 37;  // "user defined" until a camera is dropped
  bool DevicePlay = false;
};

// The time bar grid. Its hour columns take the width at which the whole
// day fits (TimeBar::FitColWidth), or kZoom times that while zoomed.
class TTimeBarGrid : public QWidget {
 public:
  explicit TTimeBarGrid(TfrmLocalPlayer* player);
  int ColWidth() const { return w_; }
  bool Zoomed() const { return zoomed_; }
  void SetZoomed(bool zoomed);
  int LeftCol() const { return leftCol_; }
  // Scrolls to col, kept between 1 and the last first column that still
  // fills the bar.
  void SetLeftCol(int col);
  int LastLeftCol() const;
  int ColumnAt(int x) const;
  // The hour columns that fit beside column 0.
  int VisibleColumns() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void Fit();

  TfrmLocalPlayer* player_;
  int w_ = TimeBar::kDefaultW;
  int leftCol_ = 1;
  bool zoomed_ = false;
};

class TfrmLocalPlayer : public QWidget {
 public:
  static constexpr UINT WM_PLAYEND = 3024;
  static constexpr int kWindows = 4;

  explicit TfrmLocalPlayer(QWidget* parent = nullptr);
  ~TfrmLocalPlayer() override;

  // The search panel, docked into panel (show), or freed.
  void ShowPlayerTool(QWidget* panel, bool show);
  // Puts the camera of node into the next window, as a drop there would.
  void PlayNodeInNextWindow(QTreeWidgetItem* node);
  // Puts the camera of node into window w, as a drop there does; false when
  // nothing was placed.
  bool PlayNodeInWindow(QTreeWidgetItem* node, int w);

  void SearchFiles();
  void ClickTimeBar(int x, int y, Qt::MouseButton button);
  void ShowTimeTip(int x);
  void UpdateCursor();
  // Opens every window at PlayTime; true when a window had a file then.
  bool OpenAllAtTime();
  bool OpenWindowAtTime(int i, TDateTime t);
  // Opens the file in window i and plays it from second `from` on.
  bool OpenAndPlay(int i, const std::string& fileName, int from = 0);
  void PlayNextFile(PlayerCore::TPlayer* p);
  void PlayEnd(int port);
  void ClearAll();
  void OpenFiles(const QStringList& files);
  void CaptureImage();
  void SyncTime();
  void Backup();
  void PerSecond();
  void ProgressChanged();
  void TimeZoom();
  void Shift(int columns);
  void FrameMouseDown(TChannel* window, Qt::MouseButton button, int x, int y);
  void SetSplit(int tag);
  // The play position of window i's player, in seconds of its file; -1
  // when it has no open file.
  int PlayedSeconds(int i);
  bool IsCameraShown(const std::string& host, WORD port, BYTE channel) const;

  // Controls.
  TPreviewFrame* PreviewFrame;
  QWidget* pnTimeBar;
  QWidget* pnPlayToolBar;
  TTimeBarGrid* dgFileTimeBar;
  TImgBtn *btnPlay, *btnStop, *btnFileNext, *btnStopAll, *btnAudio, *imgbtnCaptureImage, *btnClearBound,
      *btnSyncTime, *btnBackup, *btnOpenFile, *btnTimeZoom, *btnLast, *btnNext;
  TQyTrackBar* tbVolume;
  TQyTrackBar* tbProcess;
  QLabel* lbPos;
  QWidget* pnTipTime;
  QLabel* lbCurrTime;
  QMenu* pmSplitter;
  QTimer* tmrPerSecond;
  QTimer* tmrTimeTip;
  QAction *actPlay, *actPause, *actFast, *actSlow, *actFramePrev, *actFrameBack, *actStop, *actGoLastFile,
      *actGoNextFile, *actAudio, *actStopAll, *actCaptureImage, *actFullScreen, *actClearBound, *actSyncTime,
      *actShowPanel, *actBakcup, *actOpenFile;

  // State.
  std::unique_ptr<TFileIndex> FileIndex;
  std::unique_ptr<TFileIndex> AlarmIndex;
  int CursorX = 0;
  int ClickCol = 0;
  TDateTime PlayTime = 0;
  TDateTime SearchDate = 0;
  int SearchRecType = 0;  // the record type of the last search
  std::unique_ptr<PlayerCore::TPlayerMgr> PlayerMgr;
  PlayerCore::TPlayer* CurrentPlayer = nullptr;
  std::array<TPlusData, kWindows> PlusData;
  std::atomic<bool> Opening{false};
  std::array<std::vector<TFileInfo>, kWindows> WindowFiles;
  std::function<void(QObject* sender)> OnFullScreen;
  bool FullScreen = false;
  std::atomic<bool> Closing{false};
  bool FileMode = false;
  int NextWindow = 0;
  bool Placed = false;
  TfrmPlayerTool* PlayerTool = nullptr;
  // What the main window hands over: its device tree (drops come from
  // it), the disk the snapshots go to (none: no snapshots), and the
  // operation log of the logged-in user.
  QTreeWidget* TreeView = nullptr;
  TDiskManagerView* DiskManager = nullptr;
  std::function<void(const std::string& text)> OnOperation;
  // Modal dialogs go through this, so that tests can answer them.
  static inline std::function<QStringList()> AskOpenFiles;
  static inline std::function<std::string()> AskBackupFile;
  static inline std::function<int(QWidget* dialog)> ExecModal;
  // The play button's state: 0 stopped, 1 playing (it shows "pause"), 2 paused.
  int PlayTag() const { return playTag_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  friend class TTimeBarGrid;
  void BuildControls();
  void BuildActions();
  void OpenIndexes();
  void IndexSearch(int i);
  void SearchIndex(int i);
  void LoadWindowFiles(int i);
  void LoadDeviceFiles(int i);
  bool PlayDeviceAtTime(int i, TDateTime t);
  void DropOnWindow(TChannel* window, const QMimeData* mime);
  TNetDVR* DeviceOfNode(const QTreeWidgetItem* node) const;
  void SetPlayTag(int tag);
  void actPlayExecute();
  void actStopExecute();
  void actStopAllExecute();
  void actAudioExecute();
  void actFullScreenExecute();
  TChannel* Window(int i) const;
  int SelectedWindow() const;
  // Shows a window as idle or playing, on the window thread whoever asks.
  void MarkWindow(int i, bool playing);
  void HideProgress();
  // Plays window's file at PlayTime (window -1: every window's); when none
  // has one, moves PlayTime to the next recording after it and plays that.
  // False when there is none: nothing plays.
  bool PlayAtOrNext(int window);
  // The start of the first recording after t in window's list (-1: in any
  // window's); false when none begins after t.
  bool NextRecordingAfter(TDateTime t, int window, TDateTime& start) const;
  // Tells the operator that nothing is recorded from the moment asked on.
  void TellNoRecording();

  HWND handle_ = nullptr;
  int playTag_ = 0;
  bool indexesOpen_ = false;
};
