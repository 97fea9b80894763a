#pragma once
// The setup hub's page "Record Manager": the week record plan of a device
// in half-hour cells, copied to other channels on request, the recording
// disks, and the lengths of recording files and alarm recordings. Plans go
// to data\RecordTask.xml, the lengths and the disk mask to
// data\RecordInfo.xml; the recording engine takes both on "Save".
#include <QWidget>

#include "setup/CopyChannels.h"
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmAllSetup;
class TQyLabel;
class TRecordTask;
class TRecordTaskMgr;
class TSpinEdit;
class TfrmRecordManager;

// The plan grid: 25 columns (the day names, then the 24 hours) by 8 rows
// (the hours, then Sunday to Saturday), cells of 22 x 22 pixels and a first
// column of 65, two half hours to a cell. Drawn and answered by its page.
class TPlanGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCols = 25;
  static constexpr int kRows = 8;
  static constexpr int kCellSize = 22;
  static constexpr int kFirstColWidth = 65;
  static constexpr int kLineWidth = 1;

  explicit TPlanGrid(TfrmRecordManager* page, QWidget* parent);
  // The cell under a point, -1 outside the grid.
  static void MouseToCell(QPoint p, int& col, int& row);
  static QRect CellRect(int col, int row);
  // The half hour (0..47) of a cell that a point in it stands for.
  static int HalfHourAt(QPoint p, int col);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TfrmRecordManager* page_;
};

class TfrmRecordManager : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmRecordManager(TfrmAllSetup* hub, QWidget* parent = nullptr);
  ~TfrmRecordManager() override;

  // A channel of a device that a plan can be copied to.
  using TCopyItem = TCopyChannel;
  using TCells = std::array<std::array<std::uint8_t, 48>, 7>;

  void FormShow();
  void tvDeviceChange(QTreeWidgetItem* node);
  void dgRecordPlanMouseDown(QMouseEvent* e);
  void dgRecordPlanMouseMove(QMouseEvent* e);
  void dgRecordPlanMouseUp(QMouseEvent* e);
  // tag 0 sets, tag 1 clears every cell.
  void jlSelectClick(int tag);
  // Inverts every cell.
  void jlenCopyClick();
  void btnCopyClick();
  // tag 0 ticks, tag 1 clears every item of the copy list.
  void jlCopySelectAllClick(int tag);
  void jlCopyOKClick();
  void jlCopy1Click();
  void btnSaveClick();

  // Mask of the ticked disks: bit n for drive number n + 1.
  std::int32_t GetDiskMask() const;
  bool SaveRecordInfo();
  void LoadRecordInfo();
  void ClearCells();
  void PlanToCells();
  void CellsToPlan();
  QTreeWidgetItem* FindDeviceNode(QTreeWidgetItem* node) const;
  void FreeCopyItems();

  // The pure halves of PlanToCells and CellsToPlan.
  static void PlanToCells(TRecordTask* plan, TCells& cells);
  static void CellsToPlan(const TCells& cells, TRecordTask* plan);
  // The path of data\RecordInfo.xml.
  static std::string RecordInfoPath();

  TRecordTaskMgr* PlanMgr() const { return plans_.get(); }
  TRecordTask* SelectedPlan() const { return selectedPlan_; }

  TCells Cells{};
  bool Dragging = false;
  int LastCell = -1;
  int LastRow = -1;
  std::vector<std::unique_ptr<TCopyItem>> CopyItems;

  QTreeWidget* tvDevice;
  TPlanGrid* dgRecordPlan;
  TQyLabel* jlSelectAll;
  TQyLabel* jlSelectNone;
  TQyLabel* jlenCopy;
  QPushButton* btnCopy;
  QFrame* pnlCopyDev;
  TQyLabel* jlCopySelectAll;
  TQyLabel* jlCopySelectNone;
  QListWidget* chklstDev;
  TQyLabel* jlCopyOK;
  TQyLabel* jlCopy1;
  QTreeWidget* lvDisk;
  TSpinEdit* seRecordLen;
  TSpinEdit* seAlarmLen;
  QPushButton* btnSave;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormCreate();
  void BuildTree();
  void FillDisks();
  void FillCopyList();
  // Shows the tree and the copy list anew when the devices are no longer
  // those they were filled from (true then): other windows delete devices
  // while the page is open.
  bool RefreshWhenChanged();
  void ToggleCellAt(QPoint p);

  TfrmAllSetup* hub_;
  std::unique_ptr<TRecordTaskMgr> plans_;
  bool recordInfoDamaged_ = false;  // RecordInfo.xml did not read: kept aside at its save
  TRecordTask* selectedPlan_ = nullptr;
  QTreeWidgetItem* deviceNode_ = nullptr;
  int channelTotal_ = 0;
  std::string deviceMark_;  // the devices the tree and the copy list show
};
