#pragma once
// The recording page of the main window: every recording of the recording
// engine with its device, channel, file and state, kept current from the
// engine's WM_RECORDSTATE notices, and the fill of the recording disks.
//
// Rows know their recording by the engine's id, never by its address: a
// notice is acted on only while its recording is still in the engine's list,
// looked up under the engine's list lock, so a recording that ended (and may
// be freed) meanwhile is never touched.
#include <QWidget>

#include "compat/wintypes.h"

class QLabel;
class QProgressBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TDiskwardView;
class TNetDVRDirect;
class TRecordCore;

class TfrmRecordUI : public QWidget {
 public:
  // Columns of lvRecordTask.
  enum { colImage, colDevice, colHost, colChannel, colStart, colSeconds, colType, colState, colFile, colCount };

  // Neither is owned; disks may be nullptr (no disk manager).
  TfrmRecordUI(TRecordCore* recordCore, TDiskwardView* disks, QWidget* parent = nullptr);
  // FormDestroy: later notices find no page.
  ~TfrmRecordUI() override;

  // The window handle the engine posts its notices to.
  HWND Handle() const { return handle_; }
  // Lists every recording of the engine; notices count from here on.
  void FillRecordList();
  // WM_RECORDSTATE: code as wParam, the recording's id as lParam.
  void OnRecordState(WPARAM code, LPARAM value);
  void tmrTimeTimer();

  // The row of a recording id, or nullptr.
  QTreeWidgetItem* RowOf(DWORD id) const;
  bool Filled() const { return filled_; }

  QTreeWidget* lvRecordTask;
  QLabel* lbTaskCount;
  QLabel* lbDisk;
  QProgressBar* pbCurrent;
  QProgressBar* pbAll;
  QTimer* tmrTime;

 private:
  QTreeWidgetItem* AddRow(TNetDVRDirect* reader, DWORD id);
  void ShowRecording(QTreeWidgetItem* row, TNetDVRDirect* reader);
  void SetState(QTreeWidgetItem* row, const char* state, bool recording);
  void ShowTaskCount();

  TRecordCore* recordCore_;
  TDiskwardView* disks_;
  HWND handle_ = nullptr;
  bool filled_ = false;
  bool destroying_ = false;
};
