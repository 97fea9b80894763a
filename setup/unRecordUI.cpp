/*
 * Lists the engine's recordings as tree rows and keeps them current from notices. The constructor
 * creates a message sink whose handler passes WM_RECORDSTATE to OnRecordState, which drops notices
 * until FillRecordList has built the list once. A notice carries only an id: the recording is
 * looked up inside an engine callback, and its row by the id stored in the row, so neither side
 * holds a pointer to the other. Part of what a row shows is written back into the recording's
 * StatusText. The disk label and gauges are separate: a timer reads them from the disk manager.
 */
#include "setup/unRecordUI.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "compat/debuglog.h"
#include "compat/qt/qtsink.h"
#include "components/ColumnFit.h"
#include "components/QyFonts.h"
#include "core/DiskManagerView.h"
#include "core/Language.h"
#include "core/NetDVRCore.h"
#include "core/RecordCore_c.h"
#include "core/Utilities.h"
#include "core/unDVRDataCore.h"
#include "libs/diskward/DiskManager.h"

namespace {

// The engine's id is kept under this role in the colImage column; AddRow writes it and RowOf
// compares it, so both must use the same column and role.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kTimerMs = 5000;
// A recording whose stream gave nothing for this long is waiting for it.
constexpr DWORD kDataQuietMs = 5000;

QString T(const char* s) { return QString::fromStdString(Translate(s)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// In this format nn is the minutes, since mm already means the month.
QString TimeText(TDateTime t) { return Q(FormatDateTime("yyyy-mm-dd hh:nn:ss", t)); }

QIcon StateIcon(bool recording) {
  QPixmap pix(14, 14);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(recording ? QColor(220, 40, 40) : QColor(190, 190, 190));
  p.drawEllipse(2, 2, 10, 10);
  return QIcon(pix);
}

// RecordStatePlansStopped finds its rows by comparing the type column with the translated word
// Plan, so that column must be filled with the translated name.
QString KindText(TNetDVRDirect* reader) { return T(RecordTypeName(reader->RecordKind).c_str()); }

}  // namespace

TfrmRecordUI::TfrmRecordUI(TRecordCore* recordCore, TDiskwardView* disks, QWidget* parent)
    : QWidget(parent), recordCore_(recordCore), disks_(disks) {
  QFont face = QyFont(QString::fromUtf8("宋体"), 9);
  // The pixel size replaces the point size given above, so the text height does not depend on the
  // screen's DPI.
  face.setPixelSize(12);
  setFont(face);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  lvRecordTask = new QTreeWidget(this);
  lvRecordTask->setRootIsDecorated(false);
  lvRecordTask->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvRecordTask->setUniformRowHeights(true);
  lvRecordTask->setColumnCount(colCount);
  lvRecordTask->setHeaderLabels({"", "Device", "IP Address", "Channel", "Start time", "Recorded time", "Type", "State",
                                 "FileName"});
  // One width per column, in the order of the column enum; the host column is hidden, hence its 0.
  const int widths[colCount] = {28, 140, 0, 60, 150, 100, 70, 100, 320};
  for (int c = 0; c < colCount; ++c) lvRecordTask->header()->resizeSection(c, widths[c]);
  lvRecordTask->setColumnHidden(colHost, true);
  outer->addWidget(lvRecordTask, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(8, 4, 8, 4);
  lbTaskCount = new QLabel(this);
  lbDisk = new QLabel(QStringLiteral("Current"), this);
  auto gauge = [this] {
    auto* bar = new QProgressBar(this);
    bar->setFixedSize(63, 13);
    bar->setTextVisible(false);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: white; border: 1px solid gray; }"
                                      "QProgressBar::chunk { background: lime; }"));
    return bar;
  };
  pbCurrent = gauge();
  pbAll = gauge();
  bottom->addStretch();
  bottom->addWidget(lbTaskCount);
  bottom->addStretch();
  bottom->addWidget(lbDisk);
  bottom->addWidget(pbCurrent);
  bottom->addSpacing(8);
  bottom->addWidget(new QLabel(QStringLiteral("All disk"), this));
  bottom->addWidget(pbAll);
  outer->addLayout(bottom);

  tmrTime = new QTimer(this);
  tmrTime->setInterval(kTimerMs);
  connect(tmrTime, &QTimer::timeout, this, [this] { tmrTimeTimer(); });
  tmrTime->start();

  handle_ = compat::CreateQtSink(this, [this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_RECORDSTATE) OnRecordState(w, l);
    return 0;
  });
  // FormCreate: the engine tells nobody until the main window hands it this page.
  if (recordCore_) recordCore_->OwnerWnd = nullptr;
  TranslateControl(this);
  FitColumnsToTexts(lvRecordTask);
}

TfrmRecordUI::~TfrmRecordUI() {
  // Set first, so that OnRecordState drops a notice arriving during teardown. OwnerWnd is cleared
  // only while it still holds this page's handle, so another window registered since then keeps
  // its notices.
  destroying_ = true;
  if (recordCore_ && recordCore_->OwnerWnd == handle_) recordCore_->OwnerWnd = nullptr;
}

QTreeWidgetItem* TfrmRecordUI::RowOf(DWORD id) const {
  for (int i = 0; i < lvRecordTask->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvRecordTask->topLevelItem(i);
    if (row->data(colImage, kIdRole).toUInt() == id) return row;
  }
  return nullptr;
}

// Passing the list as parent appends the row to it. The start time is provisional: ShowRecording
// or the added notice puts the recording's own start over it.
QTreeWidgetItem* TfrmRecordUI::AddRow(TNetDVRDirect* reader, DWORD id) {
  auto* row = new QTreeWidgetItem(lvRecordTask);
  row->setData(colImage, kIdRole, static_cast<uint>(id));
  row->setText(colDevice, Q(reader->DVR ? reader->DVR->DeviceName : reader->Host));
  if (row->text(colDevice).isEmpty()) row->setText(colDevice, Q(reader->Host));
  row->setText(colHost, Q(reader->Host));
  // Channels count from 0 in the engine and from 1 on the screen: channel 0 reads 1.
  row->setText(colChannel, QString::number(reader->Channel + 1));
  row->setText(colType, KindText(reader));
  row->setText(colStart, TimeText(Now()));
  SetState(row, "Not recorded", false);
  row->setText(colFile, T("No Files"));
  return row;
}

void TfrmRecordUI::SetState(QTreeWidgetItem* row, const char* state, bool recording) {
  row->setIcon(colImage, StateIcon(recording));
  row->setText(colState, T(state));
}

// A row for a recording whose file is open.
void TfrmRecordUI::ShowRecording(QTreeWidgetItem* row, TNetDVRDirect* reader) {
  row->setText(colStart, TimeText(reader->RecordStart));
  // A negative length is raised to 0 before the cast; -1 would otherwise turn into 4294967295
  // seconds.
  row->setText(colSeconds, Q(FormatDuration(static_cast<std::uint32_t>(std::max(reader->GetRecordSeconds(), 0)), 1)));
  row->setText(colType, KindText(reader));
  // Recording only once the file took its first block of the stream.
  const bool written = reader->FileWritten;
  SetState(row, written ? "Recording" : "Waiting", written);
  row->setText(colFile, Q(reader->RecordFile));
}

void TfrmRecordUI::ShowTaskCount() {
  int count = 0;
  if (recordCore_ && recordCore_->Thread()) count = recordCore_->Thread()->GetCount();
  // The placeholder is replaced as plain text, not by a format call, so a translation that lacks
  // it merely shows no number.
  lbTaskCount->setText(Q(Translate("The current task number: %d")).replace(QStringLiteral("%d"), QString::number(count)));
}

void TfrmRecordUI::FillRecordList() {
  lvRecordTask->clear();
  TRecordThread* engine = recordCore_ ? recordCore_->Thread() : nullptr;
  if (engine) {
    engine->ForEachRecord([this](TNetDVRDirect* reader, DWORD id) {
      QTreeWidgetItem* row = AddRow(reader, id);
      if (reader->Recording) ShowRecording(row, reader);
      reader->StatusText = row->text(colType).toStdString();
    });
  }
  // From here on OnRecordState acts on notices. One dropped earlier is made up for by the loop
  // above, which reads the recordings as they stand now.
  filled_ = true;
  ShowTaskCount();
}

void TfrmRecordUI::OnRecordState(WPARAM code, LPARAM value) {
  if (!filled_ || destroying_) {
    compat::OutputDebugString("onclose app.");
    return;
  }
  TRecordThread* engine = recordCore_ ? recordCore_->Thread() : nullptr;
  if (!engine) return;
  // The callbacks below get nullptr as reader when the id is no longer in the engine's list;
  // except for the removed notice, they then leave the list as it is.
  const DWORD id = static_cast<DWORD>(value);
  switch (code) {
    case RecordStateFileStarted:
      engine->WithRecord(id, [&](TNetDVRDirect* reader) {
        QTreeWidgetItem* row = reader ? RowOf(id) : nullptr;
        if (!row) return;
        ShowRecording(row, reader);
        reader->StatusText = row->text(colType).toStdString();
      });
      break;
    case RecordStateFileEnded:
      engine->WithRecord(id, [&](TNetDVRDirect* reader) {
        QTreeWidgetItem* row = reader ? RowOf(id) : nullptr;
        if (!row) return;
        row->setText(colSeconds,
                     Q(FormatDuration(static_cast<std::uint32_t>(std::max(reader->GetRecordSeconds(), 0)), 1)));
        SetState(row, "Complete", true);
        row->setText(colFile, QString());
        reader->StatusText = row->text(colState).toStdString();
      });
      break;
    case RecordStateAdded:
      engine->WithRecord(id, [&](TNetDVRDirect* reader) {
        // FillRecordList may have listed the recording before its added notice is handled; the row
        // check prevents a second row with the same id.
        if (!reader || RowOf(id)) return;
        QTreeWidgetItem* row = AddRow(reader, id);
        // A start of 0 means none is known yet, and the time set by AddRow stays.
        if (reader->RecordStart != 0) row->setText(colStart, TimeText(reader->RecordStart));
        reader->StatusText = row->text(colType).toStdString();
      });
      ShowTaskCount();
      break;
    case RecordStateRemoved:
      // Only a row of this list goes, and only once its recording has left
      // the engine's list.
      engine->WithRecord(id, [&](TNetDVRDirect* reader) {
        QTreeWidgetItem* row = reader ? nullptr : RowOf(id);
        delete row;
      });
      ShowTaskCount();
      break;
    case RecordStatePlansStopped: {
      const QString plan = T("Plan");
      // Runs from the last row to the first, because deleting a row moves those after it up by
      // one.
      for (int i = lvRecordTask->topLevelItemCount() - 1; i >= 0; --i)
        if (lvRecordTask->topLevelItem(i)->text(colType) == plan) delete lvRecordTask->topLevelItem(i);
      ShowTaskCount();
      break;
    }
    case RecordStateRefresh:
      engine->WithRecord(id, [&](TNetDVRDirect* reader) {
        QTreeWidgetItem* row = reader ? RowOf(id) : nullptr;
        if (!row) return;
        row->setText(colSeconds,
                     Q(FormatDuration(static_cast<std::uint32_t>(std::max(reader->GetRecordSeconds(), 0)), 1)));
        if (reader->IsLogin()) {
          // Recording needs an open file that has taken data and a stream that is not quiet: with
          // the last data at tick 20000, tick 24999 still reads Recording and tick 25000 reads
          // Waiting.
          const bool data = reader->Recording && reader->FileWritten &&
                            GetTickCount() - reader->LastDataTick.load() < kDataQuietMs;
          SetState(row, data ? "Recording" : "Waiting", data);
        } else {
          SetState(row, "Interrupt", false);
        }
        reader->StatusText = row->text(colState).toStdString();
      });
      break;
    default:
      break;
  }
}

void TfrmRecordUI::tmrTimeTimer() {
  // Without a disk manager the label and gauges keep what they showed before.
  diskward::ICoDiskManager* manager = disks_ ? disks_->Manager() : nullptr;
  if (!manager) return;
  const BYTE drive = disks_->CurrentDisk();
  // Drives count from 1, and the character before 'A' is '@', so 3 gives 'C'. A 0 means there is
  // no current disk and leaves the letter out.
  lbDisk->setText(Q(Translate("Current disk %s"))
                      .replace(QStringLiteral("%s"), drive ? QString(QChar('@' + drive)) : QString()));
  // Zeroed beforehand because the results of the calls are not looked at: a size that is not
  // filled in then counts as 0 rather than as a random value.
  DWORD allTotal = 0, allUse = 0, curTotal = 0, curUse = 0;
  manager->AllTotalSize(&allTotal);
  manager->AllUseSize(&allUse);
  manager->CurrentTotalSize(&curTotal);
  manager->CurrentUseSize(&curUse);
  // The gauges count in the manager's units, which fit an int.
  pbAll->setMaximum(static_cast<int>(std::min<DWORD>(allTotal, INT_MAX)));
  // The value follows its maximum, since a progress bar ignores a value outside its range.
  pbAll->setValue(static_cast<int>(std::min<DWORD>(allUse, INT_MAX)));
  pbCurrent->setMaximum(static_cast<int>(std::min<DWORD>(curTotal, INT_MAX)));
  pbCurrent->setValue(static_cast<int>(std::min<DWORD>(curUse, INT_MAX)));
}
