/*
 * Runs a two-pane editor over a TCruiseMgr that the dialog owns: track rows on the left, the
 * points of the selected track on the right. Rows and data are tied by index alone, so row r of
 * lvCamera has to stand for point r of the selected track, and adding, deleting or moving a point
 * changes both. The first show loads the tracks and fills the lists, and a click on a track
 * refills the point list. Edits go straight into the track objects, and btnOK writes them with
 * SaveToFile.
 */
#include "live/wsPTZCruiseMgr.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "core/DataFile.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/Utilities.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

// The tag is kept as a dynamic property, and the click action is set later by the constructor
// through OnClick. The parent owns the label.
TQyLabel* LinkLabel(QWidget* parent, const char* name, const char* caption, int tag = 0) {
  auto* l = new TQyLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setText(QString::fromUtf8(caption));
  l->setProperty("tag", tag);
  l->setCursor(Qt::PointingHandCursor);
  l->SetFontColor(0x800000);
  return l;
}

// The tool tip is a copy of the caption at this moment, and the bar owns the action.
QAction* ToolAction(QToolBar* bar, const char* name, const char* caption) {
  QAction* a = bar->addAction(QString::fromUtf8(caption));
  a->setObjectName(QString::fromLatin1(name));
  a->setToolTip(a->text());
  return a;
}

}  // namespace

// Widgets are created first, then the signals are connected, and TranslateControl runs last so
// that it is given the finished dialog. Two panels, pnGroup and pnPointCfg, belong to no layout:
// they float over the lists and are placed by hand whenever they open.
TfrmPTZCruiseMgr::TfrmPTZCruiseMgr(QWidget* owner) : QDialog(owner), manager_(std::make_unique<TCruiseMgr>()) {
  setObjectName(QStringLiteral("frmPTZCruiseMgr"));
  setWindowTitle(Tr("Cruise Track"));
  resize(640, 420);
  auto* main = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  main->addLayout(lists, 1);

  // Tracks.
  auto* left = new QVBoxLayout;
  auto* groupBar = new QToolBar(this);
  groupBar->setObjectName(QStringLiteral("tlbGroup"));
  actAddGroup = ToolAction(groupBar, "actAddGroup", "Add");
  actModify = ToolAction(groupBar, "actModify", "Modify");
  actClearGroup = ToolAction(groupBar, "actClearGroup", "Clear");
  left->addWidget(groupBar);
  lvGroup = new QTreeWidget(this);
  lvGroup->setObjectName(QStringLiteral("lvGroup"));
  lvGroup->setRootIsDecorated(false);
  lvGroup->setHeaderLabels({QStringLiteral("Number"), QStringLiteral("Name")});
  lvGroup->header()->resizeSection(0, 60);
  lvGroup->setAcceptDrops(false);
  left->addWidget(lvGroup, 1);
  lists->addLayout(left, 2);
  // A child of the track list itself, so OpenNameEditor gives its geometry in lvGroup's own
  // coordinates.
  pnGroup = new QFrame(lvGroup);
  pnGroup->setObjectName(QStringLiteral("pnGroup"));
  pnGroup->setFrameShape(QFrame::Box);
  pnGroup->setAutoFillBackground(true);
  auto* groupEdit = new QGridLayout(pnGroup);
  lbCruiseNo = new QLabel(pnGroup);
  lbCruiseNo->setObjectName(QStringLiteral("lbCruiseNo"));
  edGroupName = new QLineEdit(pnGroup);
  edGroupName->setObjectName(QStringLiteral("edGroupName"));
  lbGroupOK = LinkLabel(pnGroup, "lbGroupOK", "OK");
  lbGroupCancel = LinkLabel(pnGroup, "lbGroupCancel", "Cancel");
  groupEdit->addWidget(lbCruiseNo, 0, 0, 1, 2);
  groupEdit->addWidget(edGroupName, 1, 0, 1, 2);
  groupEdit->addWidget(lbGroupOK, 2, 0);
  groupEdit->addWidget(lbGroupCancel, 2, 1);
  pnGroup->hide();

  // Points.
  auto* right = new QVBoxLayout;
  auto* pointBar = new QToolBar(this);
  pointBar->setObjectName(QStringLiteral("tlbPoint"));
  actAdd = ToolAction(pointBar, "actAdd", "Add");
  actDelete = ToolAction(pointBar, "actDelete", "Delete");
  actClear = ToolAction(pointBar, "actClear", "Clear");
  actCopy = ToolAction(pointBar, "actCopy", "Copy");
  actPaste = ToolAction(pointBar, "actPaste", "Paste");
  // Stays off until CopyPoints has stored at least one point.
  actPaste->setEnabled(false);
  right->addWidget(pointBar);
  lbGroup = new QLabel(this);
  lbGroup->setObjectName(QStringLiteral("lbGroup"));
  right->addWidget(lbGroup);
  lvCamera = new QTreeWidget(this);
  lvCamera->setObjectName(QStringLiteral("lvCamera"));
  lvCamera->setRootIsDecorated(false);
  lvCamera->setHeaderLabels({QStringLiteral("Preset position"), QStringLiteral("Interval(s)")});
  lvCamera->header()->resizeSection(0, 120);
  lvCamera->setDragEnabled(true);
  lvCamera->setAcceptDrops(true);
  lvCamera->setDragDropMode(QAbstractItemView::DragDrop);
  lvCamera->setDefaultDropAction(Qt::MoveAction);
  // Drop events of an item view arrive at its viewport, so a filter on lvCamera itself would not
  // see them.
  lvCamera->viewport()->installEventFilter(this);
  right->addWidget(lvCamera, 1);
  auto* pointFoot = new QHBoxLayout;
  lbSelectAll = LinkLabel(this, "lbSelectAll", "Select All", 0);
  lbSelectNone = LinkLabel(this, "lbSelectNone", "Select None", 1);
  lbCount = new QLabel(this);
  lbCount->setObjectName(QStringLiteral("lbCount"));
  pointFoot->addWidget(lbSelectAll);
  pointFoot->addWidget(lbSelectNone);
  pointFoot->addStretch(1);
  pointFoot->addWidget(lbCount);
  right->addLayout(pointFoot);
  lists->addLayout(right, 3);

  // The preset picker over the point list.
  pnPointCfg = new QFrame(this);
  pnPointCfg->setObjectName(QStringLiteral("pnPointCfg"));
  pnPointCfg->setFrameShape(QFrame::Box);
  pnPointCfg->setAutoFillBackground(true);
  auto* picker = new QVBoxLayout(pnPointCfg);
  chklstPoint = new QListWidget(pnPointCfg);
  chklstPoint->setObjectName(QStringLiteral("chklstPoint"));
  chklstPoint->setFlow(QListView::LeftToRight);
  chklstPoint->setWrapping(true);
  chklstPoint->setResizeMode(QListView::Adjust);
  chklstPoint->setGridSize(QSize(44, 20));
  // Item i - 1 carries the number i, so the item's row equals the zero-based Preset: row 0 shows
  // "1" and row 254 shows "255". OpenPicker and PickerOK rely on this. The items can be ticked but
  // not selected.
  for (int i = 1; i <= 255; ++i) {
    auto* item = new QListWidgetItem(QString::number(i), chklstPoint);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  picker->addWidget(chklstPoint, 1);
  auto* pickerFoot = new QHBoxLayout;
  lbPointNone = LinkLabel(pnPointCfg, "lbPointNone", "Select None");
  lbPointNone->setMinimumWidth(lbPointNone->sizeHint().width() + 8);
  pickerFoot->addWidget(lbPointNone);
  pickerFoot->addWidget(new QLabel(QStringLiteral("Interval(s)"), pnPointCfg));
  seTime = new TSpinEdit(pnPointCfg);
  seTime->setObjectName(QStringLiteral("seTime"));
  // PickerOK clamps to the same 1 to 600, so the two places have to change together.
  seTime->SetMinValue(1);
  seTime->SetMaxValue(600);
  seTime->SetValue(5);
  seTime->setFixedWidth(70);
  pickerFoot->addWidget(seTime);
  pickerFoot->addStretch(1);
  btnPointOK = new QPushButton(QStringLiteral("OK"), pnPointCfg);
  btnPointOK->setObjectName(QStringLiteral("btnPointOK"));
  btnPointCancel = new QPushButton(QStringLiteral("Cancel"), pnPointCfg);
  btnPointCancel->setObjectName(QStringLiteral("btnPointCancel"));
  pickerFoot->addWidget(btnPointOK);
  pickerFoot->addWidget(btnPointCancel);
  picker->addLayout(pickerFoot);
  pnPointCfg->hide();

  auto* foot = new QHBoxLayout;
  foot->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  foot->addWidget(btnOK);
  foot->addWidget(btnCancel);
  main->addLayout(foot);

  connect(lvGroup, &QTreeWidget::itemClicked, this, [this] { lvGroupClick(); });
  connect(lvGroup, &QTreeWidget::itemDoubleClicked, this, [this] { OpenNameEditor(true); });
  connect(lvCamera, &QTreeWidget::itemDoubleClicked, this, [this] { OpenPicker(); });
  connect(actAdd, &QAction::triggered, this, [this] { OpenPicker(); });
  connect(actDelete, &QAction::triggered, this, [this] { DeletePoints(); });
  connect(actClear, &QAction::triggered, this, [this] { ClearPoints(); });
  connect(actCopy, &QAction::triggered, this, [this] { CopyPoints(); });
  connect(actPaste, &QAction::triggered, this, [this] { PastePoints(); });
  connect(actModify, &QAction::triggered, this, [this] { OpenNameEditor(true); });
  connect(actAddGroup, &QAction::triggered, this, [this] { OpenNameEditor(false); });
  connect(actClearGroup, &QAction::triggered, this, [this] { ClearTracks(); });
  connect(btnPointOK, &QPushButton::clicked, this, [this] { PickerOK(); });
  // Hiding is enough to cancel: the ticks are not stored anywhere else, and OpenPicker sets them
  // afresh from the track.
  connect(btnPointCancel, &QPushButton::clicked, pnPointCfg, &QWidget::hide);
  lbSelectAll->OnClick = [this](QWidget*) { Tick(true); };
  lbSelectNone->OnClick = [this](QWidget*) { Tick(false); };
  lbPointNone->OnClick = [this](QWidget*) {
    for (int i = 0; i < chklstPoint->count(); ++i) chklstPoint->item(i)->setCheckState(Qt::Unchecked);
  };
  lbGroupOK->OnClick = [this](QWidget*) { NameOK(); };
  lbGroupCancel->OnClick = [this](QWidget*) { pnGroup->hide(); };
  connect(btnOK, &QPushButton::clicked, this, [this] {
    // Not saved, the tracks stay in the dialog; Cancel leaves them.
    if (!manager_->SaveToFile())
      return ShowBalloonOn(FillIn(Translate("%s cannot be written: the tracks are not saved."), {manager_->FileName}),
                           btnOK, 5000);
    if (!manager_->KeptAs.empty()) ShowBalloonOn(KeptAsideNotice(manager_->FileName, manager_->KeptAs), btnOK, 5000);
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateControl(this);
}

TfrmPTZCruiseMgr::~TfrmPTZCruiseMgr() = default;

// Confirm is static, so a function set there answers for every instance and no box opens.
bool TfrmPTZCruiseMgr::Ask(const std::string& text) {
  if (Confirm) return Confirm(text);
  return ShowConfirmBox(text, 0, 1, 0) == IDYES;
}

// Host and Channel have to be set before the first show, because they are handed to the manager
// once, just before loading. A later show only centres the window over its parent again and keeps
// the tracks in memory, edits included.
void TfrmPTZCruiseMgr::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (parentWidget() != nullptr) move(parentWidget()->window()->geometry().center() - rect().center());
  if (loaded_) return;
  loaded_ = true;
  manager_->Host = Host;
  manager_->Channel = Channel;
  // A failed load is reported but does not stop the filling below, which lists whatever nodes the
  // manager then holds.
  if (!manager_->LoadFromFile())
    ShowBalloonOn(UnreadableFileNotice(manager_->FileName, manager_->Fault, Translate("the tracks show none of it")),
                  lvGroup, 5000);
  lvGroup->clear();
  for (int i = 0; i < manager_->GetCount(); ++i)
    new QTreeWidgetItem(lvGroup, {QString::number(i + 1), QString::fromStdString(ShownText(manager_->GetNode(i)->Name))});
  // Setting the current row does not raise itemClicked, so the point list is filled by a direct
  // call. With no rows the current item stays null and that call returns early.
  lvGroup->setCurrentItem(lvGroup->topLevelItem(0));
  lvGroupClick();
}

// Looks the track up by the position of the current row, so the rows of lvGroup have to keep the
// manager's node order. It gives null when no row is current, which the callers test for. The
// manager keeps ownership.
TCruiseNode* TfrmPTZCruiseMgr::SelectedTrack() const {
  QTreeWidgetItem* row = lvGroup->currentItem();
  return row != nullptr ? manager_->GetNode(lvGroup->indexOfTopLevelItem(row)) : nullptr;
}

// Presets are zero-based in the data and one-based on screen: Preset 4 with Dwell 10 gives the row
// "5", "10". The row goes to the end of the list, so callers have to add points in track order.
void TfrmPTZCruiseMgr::AddPointRow(TCruisePoint* point, bool checked) {
  auto* row = new QTreeWidgetItem(lvCamera, {QString::number(point->Preset + 1), QString::number(point->Dwell)});
  row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
  row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// Counts the points of the track, not the rows, and shows 0 when no track is selected.
void TfrmPTZCruiseMgr::RefreshCount() {
  const TCruiseNode* track = SelectedTrack();
  lbCount->setText(Tr("Total %d").replace(QStringLiteral("%d"), QString::number(track ? track->GetCount() : 0)));
}

// Closes the name editor first, so that a name begun for one track is not applied to another. The
// point rows are then rebuilt from the track, which also drops their ticks.
void TfrmPTZCruiseMgr::lvGroupClick() {
  pnGroup->hide();
  // Without a current row the last one is taken, for example index 15 of 16 rows.
  if (lvGroup->currentItem() == nullptr && lvGroup->topLevelItemCount() > 0)
    lvGroup->setCurrentItem(lvGroup->topLevelItem(lvGroup->topLevelItemCount() - 1));
  QTreeWidgetItem* row = lvGroup->currentItem();
  TCruiseNode* track = SelectedTrack();
  lvCamera->clear();
  if (row == nullptr || track == nullptr) return;
  lbGroup->setText(row->text(0) + QStringLiteral("，") + row->text(1));
  for (int i = 0; i < track->GetCount(); ++i) AddPointRow(track->GetPoint(i));
  RefreshCount();
}

// Ticks the presets the track already uses. Points with Presets 0, 4 and 4 tick the boxes "1" and
// "5", the repeated one just once.
void TfrmPTZCruiseMgr::OpenPicker() {
  TCruiseNode* track = SelectedTrack();
  if (track == nullptr) return;
  for (int i = 0; i < chklstPoint->count(); ++i) chklstPoint->item(i)->setCheckState(Qt::Unchecked);
  for (int i = 0; i < track->GetCount(); ++i) {
    TCruisePoint* p = track->GetPoint(i);
    // This changes the stored point, not just the picker: a negative preset becomes 0. The next
    // test skips presets past the last box, for which item() would return null.
    if (p->Preset < 0) p->Preset = 0;
    if (p->Preset < chklstPoint->count()) chklstPoint->item(p->Preset)->setCheckState(Qt::Checked);
  }
  PlacePicker();
  pnPointCfg->show();
  pnPointCfg->raise();
}

// The picker is a child of the dialog, so the list's corner has to be mapped into dialog
// coordinates first.
void TfrmPTZCruiseMgr::PlacePicker() {
  pnPointCfg->setGeometry(QRect(lvCamera->mapTo(this, QPoint(0, 0)), lvCamera->size()));
}

// Adds a point for a newly ticked preset and gives the chosen dwell to one already in the track.
// With Preset 0 at 10 seconds and the boxes "1" and "5" ticked at 5 seconds, Preset 0 goes to 5
// and Preset 4 is appended. An unticked box is passed over, so its point stays; removal is done by
// DeletePoints.
void TfrmPTZCruiseMgr::PickerOK() {
  TCruiseNode* track = SelectedTrack();
  if (track == nullptr) return;
  const int dwell = std::clamp(seTime->Value(), 1, 600);
  for (int i = 0; i < chklstPoint->count(); ++i) {
    if (chklstPoint->item(i)->checkState() != Qt::Checked) continue;
    if (TCruisePoint* existing = track->FindPoint(i)) {
      existing->Dwell = dwell;
      // FindPoint returns a pointer, not a position, so the row is found by comparing pointers. If
      // a preset occurs more than once, just the point returned is changed.
      for (int r = 0; r < track->GetCount(); ++r)
        if (track->GetPoint(r) == existing && r < lvCamera->topLevelItemCount())
          lvCamera->topLevelItem(r)->setText(1, QString::number(dwell));
      continue;
    }
    // Preset and Dwell are filled in before AddPointRow, which reads them for the row's text. As i
    // rises, new points are appended in ascending preset order.
    TCruisePoint* p = track->AddPoint();
    p->Preset = i;
    p->Dwell = dwell;
    AddPointRow(p);
  }
  pnPointCfg->hide();
  RefreshCount();
}

// Removes the ticked points, or the current one when none is ticked.
void TfrmPTZCruiseMgr::DeletePoints() {
  TCruiseNode* track = SelectedTrack();
  if (track == nullptr) return;
  bool any = false;
  // Runs from the bottom up so that a removal does not shift rows still to be tested. With rows 1
  // and 3 ticked, 3 goes first and 1 keeps its index. Point and row are removed in the same step,
  // which keeps the indexes matched.
  for (int r = lvCamera->topLevelItemCount() - 1; r >= 0; --r) {
    if (lvCamera->topLevelItem(r)->checkState(0) != Qt::Checked) continue;
    any = true;
    track->RemovePoint(track->GetPoint(r));
    // takeTopLevelItem hands the row over to the caller, so it has to be deleted here.
    delete lvCamera->takeTopLevelItem(r);
  }
  if (!any && lvCamera->currentItem() != nullptr) {
    const int r = lvCamera->indexOfTopLevelItem(lvCamera->currentItem());
    track->RemovePoint(track->GetPoint(r));
    delete lvCamera->takeTopLevelItem(r);
  }
  RefreshCount();
}

void TfrmPTZCruiseMgr::ClearPoints() {
  TCruiseNode* track = SelectedTrack();
  // The track is tested first, so no question is asked when there is nothing to clear.
  if (track == nullptr || !Ask(Translate("是否清除所有数据？"))) return;
  track->ClearPoints();
  lvCamera->clear();
  RefreshCount();
  ShowMessageStrip(NoticeHandleOf(lvCamera), Translate("数据已清除，将在“确定”退出后生效。"), nullptr, 0, 5000);
}

// Stores the points by value, so they outlive changes to the track and can be pasted into another
// one. With nothing ticked the earlier copy is kept.
void TfrmPTZCruiseMgr::CopyPoints() {
  TCruiseNode* track = SelectedTrack();
  if (track == nullptr) return;
  std::vector<TCruisePoint> ticked;
  for (int r = 0; r < lvCamera->topLevelItemCount(); ++r)
    if (lvCamera->topLevelItem(r)->checkState(0) == Qt::Checked && track->GetPoint(r) != nullptr)
      ticked.push_back(*track->GetPoint(r));
  if (ticked.empty()) return;
  copied_ = std::move(ticked);
  actPaste->setEnabled(true);
}

void TfrmPTZCruiseMgr::PastePoints() {
  TCruiseNode* track = SelectedTrack();
  if (track == nullptr || copied_.empty()) return;
  // Appends the copies behind the existing points without looking for equal presets, so a track
  // may hold a preset more than once. The copy list is left as it is and can be pasted again.
  for (const TCruisePoint& c : copied_) {
    TCruisePoint* p = track->AddPoint();
    *p = c;
    AddPointRow(p);
  }
  RefreshCount();
}

// The "modify" property tells NameOK how the panel was opened, and is true only when a track is
// selected.
void TfrmPTZCruiseMgr::OpenNameEditor(bool modify) {
  TCruiseNode* track = SelectedTrack();
  edGroupName->setText(modify && track ? QString::fromStdString(track->Name) : QString());
  lbCruiseNo->setText(Tr("Number") + QStringLiteral(":") +
                      (modify && track ? QString::number(track->Index + 1) : QString()));
  pnGroup->setProperty("modify", modify && track != nullptr);
  const int h = 90;
  // Lays the panel along the bottom edge of the list: with a list height of 300 it starts at 210.
  pnGroup->setGeometry(0, lvGroup->height() - h, lvGroup->width(), h);
  pnGroup->show();
  pnGroup->raise();
}

void TfrmPTZCruiseMgr::NameOK() {
  TCruiseNode* track = SelectedTrack();
  // A non-null track means that lvGroup has a current item, so the two uses of currentItem() below
  // need no test. The new name goes to the track, its row and the heading, and reaches the disk
  // with btnOK.
  if (pnGroup->property("modify").toBool() && track != nullptr) {
    track->Name = edGroupName->text().toStdString();
    lvGroup->currentItem()->setText(1, edGroupName->text());
    lbGroup->setText(lvGroup->currentItem()->text(0) + QStringLiteral("，") + edGroupName->text());
  }
  pnGroup->hide();
}

void TfrmPTZCruiseMgr::ClearTracks() {
  if (!Ask(Translate("Clear all track?"))) return;
  manager_->ClearAll();
  lvCamera->clear();
  // The selected track is looked up again here, so no pointer from before ClearAll is used.
  RefreshCount();
}

// Ticks live in the rows alone, not in the points, and are lost when the list is refilled.
void TfrmPTZCruiseMgr::Tick(bool on) {
  for (int r = 0; r < lvCamera->topLevelItemCount(); ++r)
    lvCamera->topLevelItem(r)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

// "to" is the row's final index, counted after it has been taken out. With rows A B C D, moving 0
// to 2 gives B C A D, and moving 3 to 1 gives A D B C.
void TfrmPTZCruiseMgr::MoveRow(int from, int to) {
  TCruiseNode* track = SelectedTrack();
  const int rows = lvCamera->topLevelItemCount();
  if (track == nullptr || from < 0 || from >= rows || to < 0 || to >= rows || from == to) return;
  // Fetched before anything moves, while "from" still names the same point and row.
  TCruisePoint* point = track->GetPoint(from);
  QTreeWidgetItem* row = lvCamera->takeTopLevelItem(from);
  // Taking the row out shifted the rows below it up by one.
  lvCamera->insertTopLevelItem(to, row);
  // Gets the same final index as the row, which keeps point r and row r together.
  track->MovePoint(point, to);
  lvCamera->setCurrentItem(row);
}

bool TfrmPTZCruiseMgr::eventFilter(QObject* watched, QEvent* e) {
  if (watched == lvCamera->viewport() && e->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(e);
    QTreeWidgetItem* target = lvCamera->itemAt(drop->position().toPoint());
    QTreeWidgetItem* source = lvCamera->currentItem();
    // Only a drag that began in this list and ends on a row moves anything. The dragged row is the
    // current one, because pressing it made it current.
    if (drop->source() == lvCamera && target != nullptr && source != nullptr)
      MoveRow(lvCamera->indexOfTopLevelItem(source), lvCamera->indexOfTopLevelItem(target));
    // The view that started a drag removes the dragged rows when it ends as a move. Answering with
    // IgnoreAction prevents that, since MoveRow has already placed the row.
    drop->setDropAction(Qt::IgnoreAction);
    drop->accept();
    return true;  // the list never moves rows on its own
  }
  return QDialog::eventFilter(watched, e);
}

// No layout moves the open picker, so it is fitted to the list again here. A hidden one is placed
// by OpenPicker.
void TfrmPTZCruiseMgr::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (pnPointCfg->isVisible()) PlacePicker();
}
