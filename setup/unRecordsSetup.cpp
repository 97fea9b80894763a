/*
 * Lets the operator paint a weekly recording plan per device, choose the recording disks and set
 * the file lengths. Cells is the working copy of the plan on screen: the grid paints from it and
 * the mouse handlers change it, while PlanToCells and CellsToPlan move it from and to
 * selectedPlan_. CellsToPlan must therefore run before another plan is selected, copied or saved,
 * or the painted changes are lost. Save writes the plans and the settings file first, and only
 * then passes disks and lengths on to the disk manager and the engine. The hub and its parts may
 * be null, and a device list changed elsewhere is noticed through its channel total and mark.
 */
#include "setup/unRecordsSetup.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "components/ColumnFit.h"
#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "core/DataFile.h"
#include "core/Device.h"
#include "core/DiskManagerView.h"
#include "core/DiskService.h"
#include "core/Language.h"
#include "core/LogCore.h"
#include "core/MessageHelpers.h"
#include "core/RecordCore_c.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "libs/diskward/DiskManager.h"
#include "setup/unAllSetup.h"

namespace {

// Both roles have the same number but do not clash: this one is used on rows of lvDisk, the other
// on rows of chklstDev.
constexpr int kDiskBit = Qt::UserRole;
constexpr int kCopyItem = Qt::UserRole;
constexpr std::uint8_t kLogSubType = 4;
constexpr char kRecordInfoComment[] = "Pay attention to, can not modify the contents!";
// The index is the day number used throughout: grid row 1 is Sunday, which is Cells[0] and day 0
// of the plan's week.
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The label takes over the callback, so whatever the callback captures must live as long as the
// label; here that is the page owning it.
TQyLabel* Link(QWidget* owner, const char* caption, std::function<void()> click) {
  auto* label = new TQyLabel(owner);
  label->setText(QString::fromUtf8(caption));
  label->setCursor(Qt::PointingHandCursor);
  label->OnClick = [click = std::move(click)](QWidget*) { click(); };
  return label;
}

}  // namespace

// ------------------------------------------------------------------ TPlanGrid

TPlanGrid::TPlanGrid(TfrmRecordManager* page, QWidget* parent) : QWidget(parent), page_(page) {
  // The width is the caption column, a line, and then each hour cell with the line after it;
  // CellRect and MouseToCell use the same measures and must change together with this.
  setFixedSize(kFirstColWidth + (kCols - 1) * (kCellSize + kLineWidth) + kLineWidth,
               kRows * (kCellSize + kLineWidth) + kLineWidth);
  // Without tracking, move events come only while a button is held, which is when painting can
  // happen.
  setMouseTracking(false);
}

QRect TPlanGrid::CellRect(int col, int row) {
  // Column 1 starts one line after the caption column, and each further one a cell and a line
  // later. MouseToCell is the reverse of this.
  const int x = col == 0 ? 0 : kFirstColWidth + kLineWidth + (col - 1) * (kCellSize + kLineWidth);
  const int w = col == 0 ? kFirstColWidth : kCellSize;
  return QRect(x, row * (kCellSize + kLineWidth), w, kCellSize);
}

void TPlanGrid::MouseToCell(QPoint p, int& col, int& row) {
  col = row = -1;
  // Negative points are turned away before the division, which rounds towards zero and would take
  // y = -1 for row 0.
  if (p.x() < 0 || p.y() < 0) return;
  row = p.y() / (kCellSize + kLineWidth);
  // A point on a grid line counts for the cell to its left, and likewise for the row above it, so
  // a drag across the grid meets no gaps.
  col = p.x() < kFirstColWidth + kLineWidth ? 0 : 1 + (p.x() - kFirstColWidth - kLineWidth) / (kCellSize + kLineWidth);
  if (row >= kRows || col >= kCols) col = row = -1;
}

int TPlanGrid::HalfHourAt(QPoint p, int col) {
  // The middle line of the cell: first column, the columns before it, half a cell.
  const int middle = kFirstColWidth + (col - 1) * (kCellSize + kLineWidth) + kCellSize / 2;
  // An hour column holds two half hours: column 9, captioned 08, gives 16 in its left half and 17
  // in its right. The column must be 1 or more, as the caption column would give a negative index.
  return p.x() > middle ? 2 * col - 1 : 2 * col - 2;
}

void TPlanGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The whole area is filled with the line colour first; the cells painted over it leave gaps, and
  // those are the grid lines.
  p.fillRect(rect(), QColor(0xA0, 0xA0, 0xA0));
  const QColor window = palette().color(QPalette::Base);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const QRect r = CellRect(col, row);
      if (row == 0 || col == 0) {
        p.fillRect(r, palette().color(QPalette::Button));
        QString caption;
        // Column 1 is the hour from midnight, so it reads 00, and column 10 reads 09.
        if (row == 0 && col > 0) caption = QString::asprintf("%.2d", col - 1);
        if (col == 0 && row > 0) caption = Text(Translate(kDayNames[row - 1]));
        p.setPen(palette().color(QPalette::ButtonText));
        // A day name wider than the first column is drawn smaller.
        QFont face = font();
        // At most eight steps, so a very long translation cannot shrink the font without end. A
        // font set in pixels reports no positive point size and is reduced by whole pixels
        // instead.
        for (int step = 0; step < 8 && QFontMetrics(face).horizontalAdvance(caption) > r.width() - 2; ++step) {
          if (face.pointSizeF() > 0)
            face.setPointSizeF(face.pointSizeF() - 0.5);
          else
            face.setPixelSize(face.pixelSize() - 1);
        }
        p.setFont(face);
        p.drawText(r, Qt::AlignCenter, caption);
        continue;
      }
      const int first = 2 * (col - 1);
      const QRect left(r.x(), r.y(), kCellSize / 2, kCellSize);
      // The right half takes what the rounded-down left half leaves, so an odd cell size is still
      // filled to its edge.
      const QRect right(r.x() + kCellSize / 2, r.y(), kCellSize - kCellSize / 2, kCellSize);
      p.fillRect(left, page_->Cells[row - 1][first] ? QColor(Qt::green) : window);
      p.fillRect(right, page_->Cells[row - 1][first + 1] ? QColor(Qt::green) : window);
      p.setPen(QColor(0xC0, 0xC0, 0xC0));
      p.drawLine(r.x() + kCellSize / 2, r.y(), r.x() + kCellSize / 2, r.bottom());
    }
  }
}

// The grid keeps no state of its own: the page holds the cells and the drag, and asks for the
// repaint.
void TPlanGrid::mousePressEvent(QMouseEvent* e) { page_->dgRecordPlanMouseDown(e); }
void TPlanGrid::mouseMoveEvent(QMouseEvent* e) { page_->dgRecordPlanMouseMove(e); }
void TPlanGrid::mouseReleaseEvent(QMouseEvent* e) { page_->dgRecordPlanMouseUp(e); }

// ---------------------------------------------------------- TfrmRecordManager

TfrmRecordManager::TfrmRecordManager(TfrmAllSetup* hub, QWidget* parent) : QWidget(parent), hub_(hub) {
  setWindowTitle(QStringLiteral("Record Manager"));
  resize(880, 680);
  auto* outer = new QHBoxLayout(this);

  auto* left = new QVBoxLayout;
  auto* treeHeading = new TQyLabel(this);
  treeHeading->setText(QStringLiteral("Devices Tree"));
  left->addWidget(treeHeading);
  tvDevice = new QTreeWidget(this);
  tvDevice->setHeaderHidden(true);
  tvDevice->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvDevice->setStyleSheet(QStringLiteral("QTreeView::item:selected { background: #87CEEB; color: black; }"));
  tvDevice->setMinimumWidth(200);
  left->addWidget(tvDevice, 1);
  outer->addLayout(left);

  auto* right = new QVBoxLayout;
  auto* planBox = new QGroupBox(QStringLiteral("Record Plan"), this);
  auto* planRows = new QVBoxLayout(planBox);
  dgRecordPlan = new TPlanGrid(this, planBox);
  planRows->addWidget(dgRecordPlan);
  auto* planLinks = new QHBoxLayout;
  jlSelectAll = Link(planBox, "Select All", [this] { jlSelectClick(0); });
  jlSelectNone = Link(planBox, "Select None", [this] { jlSelectClick(1); });
  jlenCopy = Link(planBox, "Reverse Select", [this] { jlenCopyClick(); });
  btnCopy = new QPushButton(QStringLiteral("Copy"), planBox);
  for (QWidget* w : std::initializer_list<QWidget*>{jlSelectAll, jlSelectNone, jlenCopy}) planLinks->addWidget(w);
  planLinks->addStretch();
  planLinks->addWidget(btnCopy);
  planRows->addLayout(planLinks);
  right->addWidget(planBox);

  auto* diskBox = new QGroupBox(QStringLiteral("Record Disk"), this);
  auto* diskRows = new QVBoxLayout(diskBox);
  lvDisk = new QTreeWidget(diskBox);
  lvDisk->setRootIsDecorated(false);
  lvDisk->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvDisk->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvDisk->setHeaderLabels({QStringLiteral("Used"), QStringLiteral("Disk"), QStringLiteral("Capacity"),
                           QStringLiteral("Residual space"), QStringLiteral("Path")});
  diskRows->addWidget(lvDisk);
  right->addWidget(diskBox, 1);

  auto* paramBox = new QGroupBox(QStringLiteral("Record Param"), this);
  auto* params = new QGridLayout(paramBox);
  auto spin = [&](int row, const char* caption, int min, int max, int digits, const char* unit) {
    params->addWidget(new QLabel(QString::fromUtf8(caption), paramBox), row, 0);
    auto* edit = new TSpinEdit(paramBox);
    edit->SetMinValue(min);
    edit->SetMaxValue(max);
    edit->SetMaxLength(digits);
    // The value 15 lies within both ranges below and stays in place when there is no settings file
    // to load.
    edit->SetValue(15);
    edit->setFixedWidth(70);
    params->addWidget(edit, row, 1);
    params->addWidget(new QLabel(QString::fromUtf8(unit), paramBox), row, 2);
    return edit;
  };
  seRecordLen = spin(0, "Record File Length:", 5, 60, 2, "Mintue");
  seAlarmLen = spin(1, "Alarm File Length:", 10, 999, 3, "Second");
  params->setColumnStretch(3, 1);
  right->addWidget(paramBox);
  auto* saveRow = new QHBoxLayout;
  saveRow->addStretch();
  btnSave = new QPushButton(QStringLiteral("Save"), this);
  saveRow->addWidget(btnSave);
  right->addLayout(saveRow);
  outer->addLayout(right, 1);

  // The copy panel floats over the page above "Copy".
  pnlCopyDev = new QFrame(this);
  pnlCopyDev->setFrameShape(QFrame::Box);
  pnlCopyDev->setAutoFillBackground(true);
  pnlCopyDev->resize(420, 260);
  auto* copyRows = new QVBoxLayout(pnlCopyDev);
  auto* copyTop = new QHBoxLayout;
  copyTop->addWidget(new QLabel(QStringLiteral("Copy List:"), pnlCopyDev));
  copyTop->addStretch();
  jlCopySelectAll = Link(pnlCopyDev, "Select All", [this] { jlCopySelectAllClick(0); });
  jlCopySelectNone = Link(pnlCopyDev, "Select None", [this] { jlCopySelectAllClick(1); });
  copyTop->addWidget(jlCopySelectAll);
  copyTop->addWidget(jlCopySelectNone);
  copyRows->addLayout(copyTop);
  chklstDev = new QListWidget(pnlCopyDev);
  // Rows run downwards and wrap into further columns, so a long channel list uses the width of the
  // panel.
  chklstDev->setFlow(QListView::TopToBottom);
  chklstDev->setWrapping(true);
  chklstDev->setResizeMode(QListView::Adjust);
  chklstDev->setGridSize(QSize(200, 20));
  copyRows->addWidget(chklstDev, 1);
  auto* copyBottom = new QHBoxLayout;
  copyBottom->addStretch();
  jlCopyOK = Link(pnlCopyDev, "OK", [this] { jlCopyOKClick(); });
  jlCopy1 = Link(pnlCopyDev, "Cancel", [this] { jlCopy1Click(); });
  copyBottom->addWidget(jlCopyOK);
  copyBottom->addWidget(jlCopy1);
  copyRows->addLayout(copyBottom);
  pnlCopyDev->hide();

  // The signal also comes with a null node when the tree loses its current item, and may name the
  // device already shown; neither must store and reload the plan.
  connect(tvDevice, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { if (node != nullptr && node != deviceNode_) tvDeviceChange(node); });
  connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  // Comes last because it fills the widgets made above.
  FormCreate();
}

TfrmRecordManager::~TfrmRecordManager() { FreeCopyItems(); }

std::string TfrmRecordManager::RecordInfoPath() { return compat::AppPath() + "data/RecordInfo.xml"; }

void TfrmRecordManager::FormCreate() {
  selectedPlan_ = nullptr;
  LastCell = LastRow = -1;
  // Runs before plans_ exists, which works because BuildTree blocks the tree's signals:
  // tvDeviceChange, which uses plans_, cannot be called from it.
  BuildTree();
  plans_ = std::make_unique<TRecordTaskMgr>();
  plans_->LoadFromFile();
  FillDisks();
  LoadRecordInfo();
  FillCopyList();
  Dragging = false;
  ClearCells();
  TranslateControl(this);
  FitColumnsToTexts(lvDisk);
}

void TfrmRecordManager::BuildTree() {
  TDeviceManager* devices = hub_ != nullptr ? hub_->DeviceMgr : nullptr;
  // The old items go away with the rebuild, so the pointer to the selected one is dropped first.
  deviceNode_ = nullptr;
  tvDevice->blockSignals(true);
  if (devices != nullptr) {
    devices->BuildCenterTree(tvDevice, true);
    channelTotal_ = devices->ChannelTotal();
  } else {
    tvDevice->clear();
  }
  // Together with the channel total this records which device list the tree shows;
  // RefreshWhenChanged and tvDeviceChange compare against it.
  deviceMark_ = DeviceListMark(devices);
  tvDevice->blockSignals(false);
}

void TfrmRecordManager::FillDisks() {
  lvDisk->clear();
  TDiskwardView* disks = hub_ != nullptr ? hub_->DiskManager : nullptr;
  if (disks == nullptr || disks->Manager() == nullptr) return;
  for (const diskward::TDiskRecord& disk : disks->DiskTable()) {
    // Only drives 1 to 26 have a letter; 1 + 64 is 'A' and 3 + 64 is 'C'.
    if (disk.Drive < 1 || disk.Drive > 26) continue;
    const QChar letter(static_cast<char16_t>(disk.Drive + 64));
    auto* row = new QTreeWidgetItem(lvDisk);
    row->setFlags((row->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    // The tick comes from the disk manager's table, not from the RecDisk value that SaveRecordInfo
    // writes.
    row->setCheckState(0, disk.Enabled ? Qt::Checked : Qt::Unchecked);
    row->setText(1, letter);
    row->setText(2, Text(FormatSizeMB(disk.TotalMB)));
    row->setText(3, Text(FormatSizeMB(disk.FreeMB)));
    // The recording folder as its files name it; the folder it stands for
    // on this machine in its tip.
    const char drive = static_cast<char>('A' + disk.Drive - 1);
    const std::string folder = compat::DriveFolder(drive);
    row->setText(4, QString(letter) + QStringLiteral(":\\FDB"));
    QString where = folder.empty() ? QString() : Text(folder + "/FDB");
    // A drive that is not there, or takes no file, has no space to offer:
    // it says which, and why.
    if (const int error = compat::DriveWriteError(drive); error != 0) {
      row->setText(3, Text(Translate(error == ENOENT ? "Does not exist" : "Not writable")));
      const QString reason = Text(DriveProblemText(drive, error));
      // Starts at 1, so the column with the check box gets neither the colour nor the tip.
      for (int column = 1; column < lvDisk->columnCount(); ++column) {
        row->setForeground(column, QBrush(Qt::red));
        row->setToolTip(column, reason);
      }
      where = where.isEmpty() ? reason : where + QStringLiteral("\n") + reason;
    }
    // Set after the loop above, because the path column shall show the folder together with the
    // reason, not the reason alone.
    row->setToolTip(4, where);
    // The bit number GetDiskMask uses for this row: drive A is bit 0 and drive C is bit 2.
    row->setData(0, kDiskBit, disk.Drive - 1);
  }
  FitColumnsToTexts(lvDisk);
}

void TfrmRecordManager::FillCopyList() {
  FillCopyChannels(chklstDev, hub_ ? hub_->DeviceMgr : nullptr, CopyItems, kCopyItem);
}

void TfrmRecordManager::FreeCopyItems() {
  // The rows go first, since they hold plain pointers to the entries of CopyItems that are freed
  // next.
  chklstDev->clear();
  CopyItems.clear();
}

void TfrmRecordManager::LoadRecordInfo() {
  pugi::xml_document doc;
  const compat::XmlLoadResult loaded = compat::LoadXmlDataFile(doc, RecordInfoPath());
  if (!loaded.exists) return;
  // Kept for SaveRecordInfo, which passes it on when the file is replaced.
  recordInfoDamaged_ = loaded.damaged();
  pugi::xml_node param = compat::FindChild(doc.document_element(), "Param");
  seRecordLen->SetValue(compat::AttrInt(param, "RecordLen", 15));
  seAlarmLen->SetValue(compat::AttrInt(param, "AlarmLen", 15));
}

bool TfrmRecordManager::SaveRecordInfo() {
  pugi::xml_document doc;
  pugi::xml_node root = NewDataDocument(doc, kRecordInfoComment);
  AppendAttr(root, "Ver", 1);
  pugi::xml_node param = root.append_child("Param");
  AppendAttr(param, "RecordLen", seRecordLen->Value());
  AppendAttr(param, "AlarmLen", seAlarmLen->Value());
  AppendAttr(param, "RecDisk", GetDiskMask());
  // The folder may not exist at the first save, so it is made before the file is written.
  compat::ForceDirectories(compat::AppPath() + "data");
  return ReplaceXmlFile(doc, RecordInfoPath(), recordInfoDamaged_);
}

std::int32_t TfrmRecordManager::GetDiskMask() const {
  // With A and C ticked the mask is 1 + 4 = 5. It is built unsigned so that the shift never
  // touches a sign bit.
  std::uint32_t mask = 0;
  for (int i = 0; i < lvDisk->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = lvDisk->topLevelItem(i);
    const int bit = row->data(0, kDiskBit).toInt();
    if (row->checkState(0) == Qt::Checked && bit >= 0 && bit < 32) mask |= 1u << bit;
  }
  return static_cast<std::int32_t>(mask);
}

void TfrmRecordManager::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void TfrmRecordManager::FormShow() {
  // The page may have been hidden while devices were added or deleted, so the lists are checked
  // each time it is shown.
  RefreshWhenChanged();
  pnlCopyDev->hide();
}

bool TfrmRecordManager::RefreshWhenChanged() {
  TDeviceManager* devices = hub_ != nullptr ? hub_->DeviceMgr : nullptr;
  // Both values are compared because the mark and the channel total are separate signs of a
  // change. Without a device manager nothing is rebuilt.
  if (devices == nullptr || (devices->ChannelTotal() == channelTotal_ && DeviceListMark(devices) == deviceMark_))
    return false;
  devices->CenterLayerName = Translate("Camera List");
  // The plan shown goes back into its plan before the tree forgets its node.
  CellsToPlan();
  // Must be null before ClearCells: otherwise the next CellsToPlan would write the emptied grid
  // into the plan just stored.
  selectedPlan_ = nullptr;
  BuildTree();
  FillCopyList();
  ClearCells();
  return true;
}

// ------------------------------------------------------------------ plans

QTreeWidgetItem* TfrmRecordManager::FindDeviceNode(QTreeWidgetItem* node) const {
  // Goes down to the first leaf under the node, so a click on a group selects its first camera. A
  // node without children is returned as it is, be it a device or an empty group.
  if (node == nullptr || node->childCount() == 0) return node;
  for (int i = 0; i < node->childCount(); ++i)
    if (QTreeWidgetItem* found = FindDeviceNode(node->child(i))) return found;
  return nullptr;
}

void TfrmRecordManager::tvDeviceChange(QTreeWidgetItem* node) {
  // A node of a device deleted meanwhile is never read: the tree is shown
  // anew once this change of its selection is over.
  if (hub_ != nullptr && DeviceListMark(hub_->DeviceMgr) != deviceMark_) {
    // Queued, because rebuilding the tree inside its own selection signal would delete items the
    // tree is still working with.
    QMetaObject::invokeMethod(this, [this] { RefreshWhenChanged(); }, Qt::QueuedConnection);
    return;
  }
  QTreeWidgetItem* deviceNode = FindDeviceNode(node);
  // Stores the grid in the plan shown so far, which must happen while selectedPlan_ still points
  // to it.
  CellsToPlan();
  selectedPlan_ = nullptr;
  deviceNode_ = deviceNode;
  if (deviceNode != nullptr && deviceNode != tvDevice->currentItem()) {
    // Moves the highlight from the group to the device found; with signals blocked this does not
    // call tvDeviceChange a second time.
    tvDevice->blockSignals(true);
    tvDevice->setCurrentItem(deviceNode);
    tvDevice->blockSignals(false);
  }
  // A leaf that is no TNetDVR, such as an empty group, fails the cast: selectedPlan_ stays null,
  // the grid is shown empty and cannot be painted with the mouse.
  if (auto* device = dynamic_cast<TNetDVR*>(TreeNodeObject(deviceNode))) {
    // The page edits the plan of channel 0; plans of other channels are reached through the copy
    // panel.
    selectedPlan_ = plans_->FindTask(device->Host, device->Port, 0, RecordKindPlan);
    if (selectedPlan_ == nullptr) {
      // Selecting a device without a plan already adds one to plans_, so the painted cells have a
      // place to go when CellsToPlan runs.
      selectedPlan_ = plans_->AddTask();
      selectedPlan_->Host = device->Host;
      selectedPlan_->Port = device->Port;
      selectedPlan_->Channel = 0;
      selectedPlan_->Kind = RecordKindPlan;
      selectedPlan_->User = device->User;
      selectedPlan_->Password = device->Password;
      selectedPlan_->Vendor = device->Vendor;
    }
  }
  PlanToCells();
}

void TfrmRecordManager::ClearCells() {
  for (auto& day : Cells) day.fill(0);
}

void TfrmRecordManager::PlanToCells(TRecordTask* plan, TCells& cells) {
  for (auto& day : cells) day.fill(0);
  if (plan == nullptr) return;
  for (int d = 0; d < 7; ++d) {
    TWeekTask* day = plan->Week.GetDay(d);
    for (int s = 0; s < day->GetCount(); ++s) {
      int first = 0, last = 0;
      day->GetWorkTime(s)->GetCells(first, last);
      // Both ends are inclusive. A time span that is reversed or reaches outside the day is left
      // out whole, which also keeps the writes below inside the array.
      if (first < 0 || first >= kDayCells || last < 0 || last >= kDayCells || last < first) continue;
      for (int k = first; k <= last; ++k) cells[d][k] = 1;
    }
  }
}

void TfrmRecordManager::CellsToPlan(const TCells& cells, TRecordTask* plan) {
  if (plan == nullptr) return;
  for (int d = 0; d < 7; ++d) {
    TWeekTask* day = plan->Week.GetDay(d);
    // The old spans are removed first, so the day ends up with just what the grid shows.
    day->Clear();
    for (int k = 0; k < kDayCells; ++k) {
      if (!cells[d][k]) continue;
      // Neighbouring cells become one span: with 16, 17 and 18 set, k runs on to 18 and
      // SetCells(16, 18) stands for 08:00 to 09:30.
      const int first = k;
      while (k + 1 < kDayCells && cells[d][k + 1]) ++k;
      day->AddWorkTime()->SetCells(first, k);
    }
  }
}

void TfrmRecordManager::PlanToCells() {
  PlanToCells(selectedPlan_, Cells);
  // Needed also when no plan is selected, so that the cells of the previous device disappear from
  // the screen.
  dgRecordPlan->update();
}

void TfrmRecordManager::CellsToPlan() { CellsToPlan(Cells, selectedPlan_); }

// ------------------------------------------------------------------ painting

void TfrmRecordManager::dgRecordPlanMouseDown(QMouseEvent* e) {
  // The press itself changes no cell; that begins with the first move. Without a plan there is
  // nothing to paint into, so no drag starts.
  if (e->button() == Qt::LeftButton && selectedPlan_ != nullptr) Dragging = true;
}

void TfrmRecordManager::dgRecordPlanMouseMove(QMouseEvent* e) {
  if (Dragging) ToggleCellAt(e->position().toPoint());
}

void TfrmRecordManager::dgRecordPlanMouseUp(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  Dragging = false;
  // Forgotten at the end of a drag, so that the next one can change the same cell again.
  LastCell = LastRow = -1;
}

void TfrmRecordManager::ToggleCellAt(QPoint p) {
  int col = -1, row = -1;
  TPlanGrid::MouseToCell(p, col, row);
  // Leaves out the hour captions, the day names and points outside the grid, which come back as
  // -1.
  if (col < 1 || row < 1 || row > 7) return;
  const int index = TPlanGrid::HalfHourAt(p, col);
  if (index < 0 || index >= kDayCells) return;
  // One half hour receives many move events; without this check it would flip with each of them.
  // Only the last cell is remembered, so going back over an earlier one flips it again.
  if (index == LastCell && row == LastRow) return;
  Cells[row - 1][index] ^= 1;
  LastCell = index;
  LastRow = row;
  dgRecordPlan->update();
}

void TfrmRecordManager::jlSelectClick(int tag) {
  // Changes only the working copy; it reaches the plan at the next CellsToPlan, and is dropped
  // there if no plan is selected.
  for (auto& day : Cells) day.fill(tag == 0 ? 1 : 0);
  dgRecordPlan->update();
}

void TfrmRecordManager::jlenCopyClick() {
  for (auto& day : Cells)
    for (auto& cell : day) cell ^= 1;
  dgRecordPlan->update();
}

// ------------------------------------------------------------------ copying

void TfrmRecordManager::btnCopyClick() {
  // Brings the channel list up to date before the operator ticks anything in it.
  RefreshWhenChanged();
  const QPoint at = btnCopy->mapTo(this, QPoint(0, 0));
  // Puts the panel's lower edge at the top of the button but keeps it inside the page: with a
  // panel 260 high, a button at y = 300 puts it at 40, and one at y = 200 at 0.
  pnlCopyDev->move(std::max(0, std::min(at.x(), width() - pnlCopyDev->width())), std::max(0, at.y() - pnlCopyDev->height()));
  pnlCopyDev->raise();
  pnlCopyDev->show();
}

void TfrmRecordManager::jlCopySelectAllClick(int tag) {
  for (int i = 0; i < chklstDev->count(); ++i) chklstDev->item(i)->setCheckState(tag == 0 ? Qt::Checked : Qt::Unchecked);
}

void TfrmRecordManager::jlCopy1Click() { pnlCopyDev->hide(); }

void TfrmRecordManager::jlCopyOKClick() {
  pnlCopyDev->hide();
  // The list was filled when the panel opened: a channel ticked there whose
  // device went since takes nothing, and nothing is copied.
  if (const int gone = FirstTickedGone(chklstDev, hub_ != nullptr ? hub_->DeviceMgr : nullptr, kCopyItem);
      gone >= 0) {
    // Taken before the refresh, which rebuilds the list and with it this row.
    const std::string shown = chklstDev->item(gone)->text().toStdString();
    RefreshWhenChanged();
    // Called in any case, since RefreshWhenChanged leaves the list alone when channel total and
    // mark are as before.
    FillCopyList();
    ShowBalloonOn(FillIn(Translate("%s was deleted in another window."), {shown}), btnCopy, 5000);
    return;
  }
  if (selectedPlan_ == nullptr) return;
  // CopyWeek reads the plan, not the grid, so cells painted since the last store must be in it
  // first.
  CellsToPlan();
  int counted = 0;
  bool failed = false;
  for (int i = 0; i < chklstDev->count(); ++i) {
    const QListWidgetItem* row = chklstDev->item(i);
    if (row->checkState() != Qt::Checked) continue;
    // The row holds an untyped pointer to an entry of CopyItems, valid until that list is filled
    // or freed again.
    const auto* item = static_cast<const TCopyItem*>(row->data(kCopyItem).value<void*>());
    TRecordTask* target = plans_->FindTask(item->Host, item->Port, static_cast<WORD>(item->Channel), RecordKindPlan);
    // The plan being copied may be ticked too; copying it onto itself is skipped and not counted,
    // so ticking it alone gives no message.
    if (target == selectedPlan_) continue;
    if (target == nullptr) {
      target = plans_->AddTask();
      target->Host = item->Host;
      target->Port = item->Port;
      target->Channel = static_cast<WORD>(item->Channel);
      target->Kind = RecordKindPlan;
    }
    // After the first failure no further week is copied, but the loop still counts the ticked
    // rows, so the failure is reported below.
    if (!failed && !plans_->CopyWeek(target, selectedPlan_)) failed = true;
    ++counted;
  }
  if (counted > 0) ShowBalloonOn(Translate(failed ? "Copy Failure!" : "Copy Success!"), btnCopy, 5000);
}

// ------------------------------------------------------------------ saving

void TfrmRecordManager::btnSaveClick() {
  CellsToPlan();
  // Nothing goes on to the disk manager or the engine unless both files
  // were written.
  if (!plans_->SaveToFile() || !SaveRecordInfo()) {
    ShowBalloonOn(Translate("Save Failure!"), btnSave, 5000);
    return;
  }
  // From here on both files are on the disk, and the running parts are brought in line with them.
  TDiskwardView* disks = hub_ != nullptr ? hub_->DiskManager : nullptr;
  if (disks != nullptr && disks->Manager() != nullptr)
    SetRecordingDisks(*disks, GetDiskMask());
  // The lengths hold from now on; with device changes pending the plans are
  // reloaded when the operator leaves the hub (which does not read the
  // lengths again, so they are not left for it).
  if (TRecordCore* engine = hub_ != nullptr ? hub_->RecordCore : nullptr) {
    // The spin boxes allow at most 60 and 999, so both values fit a WORD.
    engine->FileMinutes = static_cast<WORD>(seRecordLen->Value());
    engine->HoldSeconds = static_cast<WORD>(seAlarmLen->Value());
    if (!hub_->Changed) engine->ReloadPlan();
  }
  ShowBalloonOn(Translate("Save Success"), btnSave, 5000);
  if (TLogClass* log = hub_ != nullptr ? hub_->OperationLog : nullptr) {
    // A save without a selected device is logged too, with an empty host and channel 0.
    const std::string host = selectedPlan_ != nullptr ? selectedPlan_->Host : std::string();
    const int channel = selectedPlan_ != nullptr ? selectedPlan_->Channel : 0;
    const std::string user = hub_->User != nullptr ? hub_->User->NAME : std::string();
    log->AddOperationLog(kLogSubType,
                                  FillIn(Translate("Record settings:%s, Channel: %d."), {host, std::to_string(channel)}),
                                  user, 2);
  }
}
