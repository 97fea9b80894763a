/*
 * Builds a drop-down that lists a device's cameras and lets the operator edit their captions in
 * place. The owner sets the callbacks, fills the rows with AddCamera and reads them back with
 * Captions. The Modify button and a double click both end in EditCaption. OK hands the form to its
 * callback and then closes it, Cancel closes without a call, and the sync button calls back and
 * leaves the form open.
 */
#include "setup/unCameraAlias.h"

#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include "components/QyStdCtrls.h"
#include "core/Language.h"

namespace {

const QColor kSkyBlue(0xA6, 0xCA, 0xF0);
const QColor kOutline(0x5A, 0x7C, 0xA3);

}  // namespace

TfrmCameraAlias::TfrmCameraAlias(QWidget* owner) : TDropDownForm(owner) {
  // Made for one use: losing the activation ends it.
  SetCloseOnDeactivate(true);
  // Comes first because the geometry below uses width() and height(). The list ends at 30 + 236 =
  // 266 and the buttons start at 315 - 38 = 277.
  setFixedSize(325, 315);
  QPalette sky = palette();
  sky.setColor(QPalette::Window, kSkyBlue);
  setPalette(sky);
  setAutoFillBackground(true);

  lbDVS = new TQyLabel(this);
  lbDVS->setGeometry(8, 6, width() - 16, 20);
  QFont bold = lbDVS->font();
  bold.setBold(true);
  lbDVS->setFont(bold);
  lbDVS->setTextFormat(Qt::PlainText);

  lvCamera = new QTableWidget(0, 2, this);
  lvCamera->setGeometry(8, 30, width() - 16, 236);
  lvCamera->setHorizontalHeaderLabels({QStringLiteral("Device Name"), QStringLiteral("Number")});
  lvCamera->setColumnWidth(0, 210);
  lvCamera->setColumnWidth(1, 60);
  lvCamera->horizontalHeader()->setStretchLastSection(true);
  lvCamera->verticalHeader()->hide();
  lvCamera->verticalHeader()->setDefaultSectionSize(20);
  lvCamera->setShowGrid(true);
  lvCamera->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvCamera->setSelectionMode(QAbstractItemView::SingleSelection);
  // Captions are edited through "Modify" or a double click only.
  lvCamera->setEditTriggers(QAbstractItemView::NoEditTriggers);

  auto button = [this](const char* caption, int left, int width) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setGeometry(left, height() - 38, width, 26);
    return b;
  };
  btnAsync = button("Sync Name", 8, 78);
  btnAsync->setToolTip(QStringLiteral("The name is synchronized to the alias"));
  btnModify = button("Modify", 90, 70);
  btnOK = button("OK", 172, 70);
  btnCancel = button("Cancel", 247, 70);

  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnAsync, &QPushButton::clicked, this, [this] { btnAsyncClick(); });
  connect(btnModify, &QPushButton::clicked, this, [this] { btnModifyClick(); });
  connect(lvCamera, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { lvCameraDblClick(row); });
  FormCreate();
}

void TfrmCameraAlias::FormCreate() { TranslateControl(this); }

void TfrmCameraAlias::ClearCameras() { lvCamera->setRowCount(0); }

void TfrmCameraAlias::AddCamera(const QString& caption, int number) {
  const int row = lvCamera->rowCount();
  lvCamera->insertRow(row);
  lvCamera->setItem(row, 0, new QTableWidgetItem(caption));
  auto* numberItem = new QTableWidgetItem(QString::number(number));
  numberItem->setFlags(numberItem->flags() & ~Qt::ItemIsEditable);
  lvCamera->setItem(row, 1, numberItem);
}

// Captions come in the order of the AddCamera calls and without the numbers, so a caller has to
// match them by position; a missing item gives an empty string to keep later positions right.
QStringList TfrmCameraAlias::Captions() const {
  QStringList captions;
  for (int row = 0; row < lvCamera->rowCount(); ++row)
    captions.push_back(lvCamera->item(row, 0) ? lvCamera->item(row, 0)->text() : QString());
  return captions;
}

void TfrmCameraAlias::btnOKClick() {
  // A caption still being edited counts: taking the focus from its editor
  // ends the edit.
  btnOK->setFocus();
  // Runs before close(), while the form and its rows can still be read.
  if (onOK_) onOK_(okUser_, this);
  close();
}

void TfrmCameraAlias::btnCancelClick() { close(); }

void TfrmCameraAlias::btnAsyncClick() {
  if (onSync_) onSync_(syncUser_, this);
}

void TfrmCameraAlias::btnModifyClick() {
  if (lvCamera->rowCount() == 0) return;
  QList<QTableWidgetItem*> selected = lvCamera->selectedItems();
  // With nothing selected the first row is edited; the check above ensures that it exists.
  const int row = selected.isEmpty() ? 0 : selected.first()->row();
  lvCamera->selectRow(row);
  EditCaption(row);
}

void TfrmCameraAlias::lvCameraDblClick(int row) {
  // Once the list has finished with the mouse: its release would make the
  // clicked cell current and end an edit begun now.
  QMetaObject::invokeMethod(
      this, [this, row] {
        // Checked when the queued call runs, because the rows may have been cleared since the
        // double click.
        if (row >= 0 && row < lvCamera->rowCount()) EditCaption(row);
      },
      Qt::QueuedConnection);
}

// editItem() opens the editor in spite of NoEditTriggers, which only stops edits begun by the
// user's input.
void TfrmCameraAlias::EditCaption(int row) {
  QTableWidgetItem* caption = lvCamera->item(row, 0);
  if (caption == nullptr) return;
  lvCamera->setCurrentItem(caption);
  lvCamera->setFocus();
  lvCamera->editItem(caption);
}

// The background is already filled through autoFillBackground, so only the outline is drawn. A
// one-pixel pen covers one pixel more than the rectangle's size, hence the -1: a width of 325
// gives pixels 0 to 324.
void TfrmCameraAlias::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(kOutline);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}
