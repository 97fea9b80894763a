/*
 * Shows the pictures listed in an index file, with a search form, a preview and commands to delete
 * the ticked ones or copy them elsewhere. A search refills the list, and each row then carries in
 * its cells the stored path and GUID that the later commands work from. Making a row current loads
 * its picture into the preview, while the ticks, which are independent of the current row, choose
 * what is deleted or saved. The preview floats over the layout, and its geometry follows from
 * enlarged_ together with the scaled-contents flag of its label. The controls, the dates and the
 * index must exist before the first search, which the constructor runs itself.
 */
#include "playback/unPicView.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <vector>

#include "compat/datetime.h"
#include "compat/paths.h"
#include "compat/qt/qtsink.h"
#include "core/FileIndexCore.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/SkinData.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

// QDate has no time of day, so only the day part of t survives.
QDate ToQDate(TDateTime t) {
  int y = 0, m = 0, d = 0;
  DecodeDate(t, y, m, d);
  return QDate(y, m, d);
}

TDateTime FromQDate(const QDate& d) { return EncodeDate(d.year(), d.month(), d.day()); }

// The result is a fraction of a day, 12:00:00 giving 0.5, so that Search can add it to a whole
// date from FromQDate.
TDateTime FromQTime(const QTime& t) { return EncodeTime(t.hour(), t.minute(), t.second(), 0); }

const QColor kEvenRow(0xF0, 0xF7, 0xFD);  // 0xFDF7F0 as the list stores it
const QSize kThumbSize(40, 30);

// A small picture of the file, decoded at its small size; empty when the
// file cannot be read.
QIcon Thumbnail(const std::string& stored) {
  // The size is asked for before decoding, so a large photo can be decoded straight to thumbnail
  // size. A 1920x1080 picture becomes 40x22: full height would need a width of 53, more than the
  // 40 allowed. When the size can't be told, the picture is read unscaled.
  QImageReader reader(QString::fromStdString(compat::LocalPath(stored)));
  const QSize full = reader.size();
  if (full.isValid()) reader.setScaledSize(full.scaled(kThumbSize, Qt::KeepAspectRatio));
  const QImage image = reader.read();
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// The path comes back as the index stores it, not as a path on this machine: pass it through
// compat::LocalPath before touching the disk.
std::string FileOf(const QTreeWidgetItem* row) { return row->text(TfrmPicView::colFile).toStdString(); }

// Only from is a stored path that needs translating; to is used as it stands. An existing target
// is replaced, and a failed copy comes back as false instead of as an exception.
bool CopyOver(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(compat::LocalPath(from), to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace

// The numbered steps depend on their order: BuildControls makes the widgets the rest fill in, and
// the search in step 7 reads the dates, the type and the index set up by steps 4 to 6.
TfrmPicView::TfrmPicView(QWidget* owner) : QDialog(owner) {
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  resize(999, 551);
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
  BuildControls();

  // 1. The manager names the application while it is open.
  appTitle_ = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName(Tr("Picture Manager"));
  setWindowTitle(QGuiApplication::applicationDisplayName());
  // 2. Centred on the monitor the first argument names, else on the screen.
  const QStringList args = QCoreApplication::arguments();
  const QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* screen = QGuiApplication::primaryScreen();
  // The argument counts screens from 0. With two screens "1" takes the second, while "2", a
  // negative number or text that is no number leaves the primary screen in place.
  if (args.size() > 1) {
    bool ok = false;
    const int monitor = args[1].toInt(&ok);
    if (ok && monitor >= 0 && monitor < screens.size()) screen = screens[monitor];
  }
  // Lines up the two centres. On a free area of 1920x1080 starting at 0,0 the centre is (959, 539)
  // and that of the 999x551 dialog (499, 275), so the window goes to (460, 264).
  if (screen != nullptr) move(screen->availableGeometry().center() - rect().center());
  // 3.
  ShowNoPicture();
  // 4. From yesterday 00:00:00 to today 23:59:59.
  dpSelDate->setDate(ToQDate(Date() - 1));
  dpSelTime->setTime(QTime(0, 0, 0));
  dpSelDate1->setDate(ToQDate(Date()));
  dpSelTime1->setTime(QTime(23, 59, 59));
  // 5.
  for (const char* item : {"All", "Player", "Handle", "Motion", "Alarm"}) cmbRecType->addItem(Tr(item));
  // 6.
  ImageIndex = std::make_unique<TImageIndex>(compat::AppPath() + "piData.idx");
  enlarged_ = false;
  lbFileCount->clear();
  // 7. The first search says nothing when it finds nothing.
  cmbRecType->setCurrentIndex(0);
  Search(true);
  // 8.
  TranslateControl(this);
  cmbRecType->setCurrentIndex(0);
}

TfrmPicView::~TfrmPicView() {
  // The list is a child widget and is destroyed only after this destructor's body and the members
  // are gone. Without the cut, a change of the current item during that teardown could still call
  // SelectRow on a half-destroyed dialog.
  disconnect(lvImage, nullptr, this, nullptr);
  // The application's own title comes back however the manager ends.
  QGuiApplication::setApplicationDisplayName(appTitle_);
}

// Builds the widgets first and connects them last. The layouts manage the list, the search form
// and the tool row, but not pnImgPreview, which PlacePreview positions by hand so that it can grow
// over everything else.
void TfrmPicView::BuildControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(4, 4, 4, 4);
  outer->addLayout(body, 1);

  lvImage = new QTreeWidget(this);
  lvImage->setColumnCount(colCount);
  // The labels, like the widths below, stand in column order. The width loop runs up to colCount,
  // so a new column needs an entry in both lists or the loop reads past the end of the array.
  lvImage->setHeaderLabels({"#", "Global number", "Video device", "Channel", "Time", "Type", "FileName", ""});
  // The number column carries the tick and a thumbnail of the picture.
  const int widths[] = {64, 0, 120, 60, 150, 50, 280, 0};
  lvImage->setIconSize(kThumbSize);
  for (int c = 0; c < colCount; ++c) lvImage->setColumnWidth(c, widths[c]);
  // Hidden, not dropped: the cells are still filled, and DeleteTicked reads the GUID from its
  // hidden column to find the record.
  lvImage->setColumnHidden(colGNO, true);
  lvImage->setColumnHidden(colGUID, true);
  lvImage->setRootIsDecorated(false);
  lvImage->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Only one row can be selected, since the selection drives the preview. Acting on several
  // pictures goes by the ticks in colNo.
  lvImage->setSelectionMode(QAbstractItemView::SingleSelection);
  lvImage->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvImage->setContextMenuPolicy(Qt::CustomContextMenu);
  lvImage->setStyleSheet(QStringLiteral(
      "QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }"
      "QTreeView::item:selected { background: #3875d7; color: white; }"));
  body->addWidget(lvImage, 1);

  auto* right = new QVBoxLayout;
  body->addLayout(right);
  // The small preview keeps the place of the bevel, top right.
  auto* bvlImage = new QWidget(this);
  // An empty placeholder that keeps the layout from using the preview's place. Its size has to
  // agree with the numbers in SmallPreviewBounds.
  bvlImage->setFixedSize(209, 160);
  right->addWidget(bvlImage);
  pnSearch = new QWidget(this);
  pnSearch->setFixedWidth(209);
  auto* search = new QVBoxLayout(pnSearch);
  search->setContentsMargins(0, 6, 0, 0);
  auto* lbHost = new QLabel(QStringLiteral("Video device"), pnSearch);
  cmbDVRIPAddr = new QComboBox(pnSearch);
  cmbDVRIPAddr->setEditable(true);
  auto* lbFrom = new QLabel(QStringLiteral("From:"), pnSearch);
  dpSelDate = new QDateEdit(pnSearch);
  dpSelDate->setCalendarPopup(true);
  dpSelDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  dpSelTime = new QTimeEdit(pnSearch);
  dpSelTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  auto* lbTo = new QLabel(QStringLiteral("To:"), pnSearch);
  dpSelDate1 = new QDateEdit(pnSearch);
  dpSelDate1->setCalendarPopup(true);
  dpSelDate1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  dpSelTime1 = new QTimeEdit(pnSearch);
  dpSelTime1->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  auto* lbType = new QLabel(QStringLiteral("Type"), pnSearch);
  cmbRecType = new QComboBox(pnSearch);
  spSearchFile = new QPushButton(QStringLiteral("Search"), pnSearch);
  lbFileCount = new QLabel(pnSearch);
  lbFileCount->setWordWrap(true);
  for (QWidget* w : std::initializer_list<QWidget*>{lbHost, cmbDVRIPAddr, lbFrom, dpSelDate, dpSelTime, lbTo,
                                                    dpSelDate1, dpSelTime1, lbType, cmbRecType, spSearchFile,
                                                    lbFileCount})
    search->addWidget(w);
  search->addStretch();
  right->addWidget(pnSearch, 1);

  pnImgPreview = new QWidget(this);
  pnImgPreview->setAutoFillBackground(true);
  QPalette black = pnImgPreview->palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::WindowText, Qt::red);
  pnImgPreview->setPalette(black);
  lbNoPicture = new QLabel(pnImgPreview);
  lbNoPicture->setAlignment(Qt::AlignCenter);
  ScrollBox1 = new QWidget(pnImgPreview);
  imgPreview = new QLabel(ScrollBox1);
  // Besides stretching the picture to the label, this flag records the mode: true means fitted to
  // the box, false means original size. PlacePreview and SelectRow both branch on it.
  imgPreview->setScaledContents(true);
  imgPreview->setAlignment(Qt::AlignCenter);
  for (QWidget* w : {static_cast<QWidget*>(pnImgPreview), ScrollBox1, static_cast<QWidget*>(imgPreview)})
    w->installEventFilter(this);

  tlbMain = new QWidget(this);
  auto* tools = new QHBoxLayout(tlbMain);
  tools->setContentsMargins(4, 2, 4, 2);
  auto tool = [this, tools](const char* caption) {
    auto* b = new QToolButton(tlbMain);
    b->setText(QString::fromUtf8(caption));
    b->setAutoRaise(true);
    tools->addWidget(b);
    return b;
  };
  btnSelectNone = tool("Select None");
  btnSelectAll = tool("Select All");
  btnPrior = tool("<");
  btnNext = tool(">");
  btnDelete = tool("Delete");
  btnOriginal = tool("Original Size");
  btnAbout = tool("About");
  btnSaveAs = tool("Save As");
  btnExit = tool("Exit");
  pnPicProp = new QLabel(tlbMain);
  tools->addStretch();
  tools->addWidget(pnPicProp);
  outer->addWidget(tlbMain);

  pmImage = new QMenu(this);
  connect(pmImage->addAction(QStringLiteral("Select All")), &QAction::triggered, this, [this] { SelectAll(true); });
  connect(pmImage->addAction(QStringLiteral("Select None")), &QAction::triggered, this, [this] { SelectAll(false); });
  connect(pmImage->addAction(QStringLiteral("Delete")), &QAction::triggered, this, [this] { DeleteTicked(); });
  connect(pmImage->addAction(QStringLiteral("Save As")), &QAction::triggered, this, [this] { SaveTicked(); });
  // The list reports the position in its viewport's coordinates, which begin below the header, so
  // the mapping has to start from the viewport too.
  connect(lvImage, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { pmImage->popup(lvImage->viewport()->mapToGlobal(p)); });

  connect(spSearchFile, &QPushButton::clicked, this, [this] { spSearchFileClick(); });
  cmbDVRIPAddr->installEventFilter(this);
  // The one path from the list to the preview, for mouse and keyboard alike. The item is null when
  // no row is current any more, for instance once the list is emptied.
  connect(lvImage, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
    if (item != nullptr) SelectRow(lvImage->indexOfTopLevelItem(item));
  });
  connect(lvImage, &QTreeWidget::itemDoubleClicked, this, [this] { ToggleEnlarged(); });
  lvImage->viewport()->installEventFilter(this);
  connect(btnSelectNone, &QToolButton::clicked, this, [this] { SelectAll(false); });
  connect(btnSelectAll, &QToolButton::clicked, this, [this] { SelectAll(true); });
  connect(btnPrior, &QToolButton::clicked, this, [this] { btnPriorClick(); });
  connect(btnNext, &QToolButton::clicked, this, [this] { btnNextClick(); });
  connect(btnDelete, &QToolButton::clicked, this, [this] { DeleteTicked(); });
  connect(btnOriginal, &QToolButton::clicked, this, [this] { OriginalSize(); });
  connect(btnAbout, &QToolButton::clicked, this, [this] {
    ShowBalloon(QGuiApplication::applicationDisplayName().toStdString() + "\n" +
                    Translate("Browse, delete and back up the pictures taken."),
                nullptr);
  });
  connect(btnSaveAs, &QToolButton::clicked, this, [this] { SaveTicked(); });
  connect(btnExit, &QToolButton::clicked, this, [this] { close(); });
}

// Repeats the placeholder's place from the layout: 209x160 with a margin of 4. At a width of 999
// the left edge is 999 - 209 - 4 = 786.
QRect TfrmPicView::SmallPreviewBounds() const {
  // Top right, where the bevel stands.
  return QRect(width() - 209 - 4, 4, 209, 160);
}

// Recomputes the whole preview from the current state, so it must run after each change of the
// window size, enlarged_ or the scaling mode. The outer panel is set first, because the inner
// widgets take their size from it.
void TfrmPicView::PlacePreview() {
  pnImgPreview->setGeometry(enlarged_ ? rect() : SmallPreviewBounds());
  ScrollBox1->setGeometry(pnImgPreview->rect());
  lbNoPicture->setGeometry(pnImgPreview->rect());
  if (imgPreview->hasScaledContents())
    imgPreview->setGeometry(ScrollBox1->rect());
  else
    CentrePicture();
  // Siblings created after the panel are stacked above it, so without this they would draw over
  // the enlarged picture.
  pnImgPreview->raise();
}

void TfrmPicView::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  PlacePreview();
}

// Qt holds back the resize event of a hidden widget until it is shown. The resize in the
// constructor therefore doesn't get here before BuildControls has made the widgets.
void TfrmPicView::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  PlacePreview();
}

// Closing may only hide the dialog, so the application's name is put back here already. The
// destructor sets the same value again, which changes nothing.
void TfrmPicView::closeEvent(QCloseEvent* e) {
  QGuiApplication::setApplicationDisplayName(appTitle_);
  QDialog::closeEvent(e);
}

bool TfrmPicView::PictureShown() const { return !imgPreview->pixmap().isNull(); }

// Clearing the pixmap matters as much as hiding the label: PictureShown looks at the pixmap, and
// through it this blocks enlarging and the original size.
void TfrmPicView::ShowNoPicture() {
  imgPreview->clear();
  imgPreview->hide();
  lbNoPicture->setText(Tr("No Picture"));
  lbNoPicture->show();
}

// Offsets turn negative when the picture is larger than the box: 1000 pixels in a box of 800 start
// at -100, cutting 100 off either side. The label must already have its final size.
void TfrmPicView::CentrePicture() {
  const QSize box = ScrollBox1->size();
  const QSize pic = imgPreview->size();
  imgPreview->move((box.width() - pic.width()) / 2, (box.height() - pic.height()) / 2);
}

// ---------------------------------------------------------------------------
// Searching.

void TfrmPicView::spSearchFileClick() { Search(false); }

// Replaces the list with the pictures that match the form. The flag is needed besides the disabled
// button, because Enter in the host box starts a search without the button. Each way out after
// this point has to reset both.
void TfrmPicView::Search(bool quiet) {
  if (searching_) return;
  searching_ = true;
  spSearchFile->setEnabled(false);
  const std::string host = cmbDVRIPAddr->currentText().toStdString();
  if (isVisible()) cmbDVRIPAddr->setFocus();
  TFileQuery query;
  // Date and time of day are separate fields; their sum is one moment, whole days plus a fraction.
  query.StartTime = FromQDate(dpSelDate->date()) + FromQTime(dpSelTime->time());
  query.EndTime = FromQDate(dpSelDate1->date()) + FromQTime(dpSelTime1->time());
  query.LogHost = host;  // empty: every host; bound as a parameter by the index
  // The position in the combo box is itself the type number, so the order in which the constructor
  // adds the items matters: "Motion" is sent as 3. With no current item the index is -1, which
  // becomes 0.
  query.Type = static_cast<BYTE>(std::max(0, cmbRecType->currentIndex()));
  const int n = ImageIndex->Search(query, 0, kAllDisks);
  // The old rows and picture go before the new records are fetched, so a failed fetch leaves an
  // empty list and no stale rows.
  lvImage->clear();
  ShowNoPicture();
  lbFileCount->setText(QString::fromStdString(
      FillIn(Translate("Total pictures: %d") + "\r\n" + Translate("Current number: %d"),
             {std::to_string(ImageIndex->Count()), std::to_string(std::max(n, 0))})));
  if (n > 0) {
    // The vector gets its n elements up front, because FetchResults writes through the bare
    // pointer and is told the size in bytes as n times the record size.
    std::vector<TFileInfo> rows(static_cast<std::size_t>(n));
    if (!ImageIndex->FetchResults(rows.data(), n * kFileInfoSize)) {
      ShowBalloon(Translate("Failed to get file information!"), nullptr);
      spSearchFile->setEnabled(true);
      searching_ = false;
      return;
    }
    const bool busy = n > kQuietSearch;
    if (busy) {
      ShowWaitForm(true, lvImage, 1, 0);
      SetWaitText("", Translate("Loading image data ..."));
      WaitWithMessages(1000);
    }
    // Holds back repainting until all rows are in. It must be switched on again below, so don't
    // add a return inside the loop.
    lvImage->setUpdatesEnabled(false);
    for (const TFileInfo& r : rows) {
      auto* item = new QTreeWidgetItem;
      item->setText(colGNO, QString::number(r.GNO));
      item->setText(colHost, QString::fromStdString(r.LOGHOST));
      // Channels are numbered from 0 in the record and from 1 on screen.
      item->setText(colChannel, QString::number(r.SNO + 1));
      item->setText(colTime, QString::fromStdString(FormatDateTime("YYYY-MM-DD HH:MM:SS", r.DT)));
      item->setText(colType, QString::number(r.TYPE));
      item->setText(colFile, QString::fromStdString(r.FILE));
      item->setText(colGUID, QString::fromStdString(r.GUID));
      // Qt draws a tick box only for a cell that has a check state, so this line also makes the
      // box appear.
      item->setCheckState(colNo, Qt::Unchecked);
      item->setIcon(colNo, Thumbnail(r.FILE));
      // Taken before the row is added, so it is the position the row will get; rows 0, 2, 4 and so
      // on are tinted.
      const int index = lvImage->topLevelItemCount();
      if (index % 2 == 0)
        for (int c = 0; c < colCount; ++c) item->setBackground(c, kEvenRow);
      lvImage->addTopLevelItem(item);
    }
    lvImage->setUpdatesEnabled(true);
    if (busy) ShowWaitForm(false, nullptr, 0, 0);
  } else if (!quiet) {
    ShowBalloonOn(Translate("Not find qualified pictures !"), spSearchFile, 5000);
  }
  spSearchFile->setEnabled(true);
  searching_ = false;
}

// ---------------------------------------------------------------------------
// Preview.

void TfrmPicView::SelectRow(int row) {
  // An index outside the list, -1 included, yields null here and changes nothing.
  QTreeWidgetItem* item = lvImage->topLevelItem(row);
  if (item == nullptr) return;
  // Setting the current item fires currentItemChanged, which calls this method again. By then the
  // item is current, so the test ends the recursion after one round.
  if (lvImage->currentItem() != item) lvImage->setCurrentItem(item);
  QPixmap picture;
  // A file that is missing or unreadable leaves its row current and listed; only the preview falls
  // back to the notice.
  if (!picture.load(QString::fromStdString(compat::LocalPath(FileOf(item))))) {
    ShowNoPicture();
    return;
  }
  imgPreview->setPixmap(picture);
  imgPreview->show();
  pnPicProp->setText(QString::fromStdString(
      FillIn(Translate("Image size  width:%d,high:%d"),
             {std::to_string(picture.width()), std::to_string(picture.height())})));
  lbNoPicture->hide();
  if (imgPreview->hasScaledContents())
    imgPreview->setGeometry(ScrollBox1->rect());
  else {
    // Resize first: CentrePicture works from the label's size, which would still be that of the
    // previous picture.
    imgPreview->resize(picture.size());
    CentrePicture();
  }
}

// Stops at the first row with a notice and doesn't wrap round. Without a current row it begins at
// row 0.
void TfrmPicView::btnPriorClick() {
  if (lvImage->topLevelItemCount() == 0) return;
  if (lvImage->currentItem() == nullptr) SelectRow(0);
  const int row = lvImage->indexOfTopLevelItem(lvImage->currentItem());
  if (row <= 0) {
    ShowBalloon(Translate("Been to most previous ."), nullptr);
    SelectRow(0);
    return;
  }
  SelectRow(row - 1);
}

void TfrmPicView::btnNextClick() {
  const int count = lvImage->topLevelItemCount();
  if (count == 0) return;
  if (lvImage->currentItem() == nullptr) SelectRow(0);
  const int row = lvImage->indexOfTopLevelItem(lvImage->currentItem());
  // With 3 rows the last index is 2, so the notice comes at row 2, which stays selected.
  if (row >= count - 1) {
    ShowBalloon(Translate("To the last one ."), nullptr);
    SelectRow(count - 1);
    return;
  }
  SelectRow(row + 1);
}

// Going back to small also restores the fitted mode, so the small preview isn't left at original
// size. The flag has to be set before PlacePreview, which chooses the geometry by it.
void TfrmPicView::ToggleEnlarged() {
  if (!PictureShown()) return;
  if (!enlarged_) {
    enlarged_ = true;
  } else {
    enlarged_ = false;
    imgPreview->setScaledContents(true);
  }
  PlacePreview();
}

// Works only while enlarged. The way back to a fitted picture is ToggleEnlarged, which returns to
// the small preview.
void TfrmPicView::OriginalSize() {
  if (!enlarged_ || !PictureShown()) return;
  imgPreview->setScaledContents(false);
  imgPreview->resize(imgPreview->pixmap().size());
  CentrePicture();
}

// Serves several widgets at once: Enter in the host box, clicks on the list, and double clicks and
// dragging on the preview. Returning true swallows an event; the rest goes on to QDialog.
bool TfrmPicView::eventFilter(QObject* watched, QEvent* e) {
  if (watched == cmbDVRIPAddr && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      spSearchFileClick();
      // Swallowed, or the dialog would also handle Enter as a press of its default button.
      return true;
    }
  }
  if (watched == lvImage->viewport() && e->type() == QEvent::MouseButtonRelease) {
    // A release with nothing selected picks the last row.
    if (lvImage->currentItem() == nullptr && lvImage->topLevelItemCount() > 0)
      SelectRow(lvImage->topLevelItemCount() - 1);
  }
  if (watched == pnImgPreview || watched == ScrollBox1 || watched == imgPreview) {
    if (e->type() == QEvent::MouseButtonDblClick) {
      ToggleEnlarged();
      return true;
    }
  }
  const bool mouse = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove ||
                     e->type() == QEvent::MouseButtonRelease;
  if (watched == imgPreview && mouse) {
    auto* m = static_cast<QMouseEvent*>(e);
    switch (e->type()) {
      case QEvent::MouseButtonPress:
        // Dragging starts only if the picture sticks out of the box in at least one direction; a
        // fitted picture stays put.
        panning_ = imgPreview->width() > ScrollBox1->width() || imgPreview->height() > ScrollBox1->height();
        panStart_ = m->position().toPoint();
        break;
      case QEvent::MouseMove:
        if (panning_) {
          // Mouse positions are relative to the label, which itself moves. Grabbed at (50, 50)
          // with the pointer now at (60, 50), the label moves 10 to the right and the pointer is
          // over (50, 50) again, so panStart_ stays valid throughout the drag.
          QPoint at = imgPreview->pos() + (m->position().toPoint() - panStart_);
          const QSize pic = imgPreview->size();
          if (pic.width() > ScrollBox1->width() || pic.height() > ScrollBox1->height()) {
            // Keeps the left and top edges from being dragged inwards past those of the box.
            at.setX(std::min(at.x(), 0));
            at.setY(std::min(at.y(), 0));
            // A picture pushed out completely to the left or top gets its own size added back:
            // 1000 wide at -1005 returns to -5.
            if (at.x() + pic.width() <= 0) at.rx() += pic.width();
            if (at.y() + pic.height() <= 0) at.ry() += pic.height();
          }
          imgPreview->move(at);
        }
        break;
      case QEvent::MouseButtonRelease: panning_ = false; break;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// Ticked rows.

QList<QTreeWidgetItem*> TfrmPicView::TickedRows() const {
  // Collected from the bottom up, so front() is the lowest ticked row and both commands work
  // upwards through the list.
  QList<QTreeWidgetItem*> rows;
  for (int i = lvImage->topLevelItemCount() - 1; i >= 0; --i)
    if (lvImage->topLevelItem(i)->checkState(colNo) == Qt::Checked) rows.push_back(lvImage->topLevelItem(i));
  return rows;
}

void TfrmPicView::SelectAll(bool tick) {
  for (int i = 0; i < lvImage->topLevelItemCount(); ++i)
    lvImage->topLevelItem(i)->setCheckState(colNo, tick ? Qt::Checked : Qt::Unchecked);
}

// Removes the ticked pictures one by one from the index, the disk and the list. Where the index
// refuses to delete a record, its row and file both stay, still ticked.
void TfrmPicView::DeleteTicked() {
  const QList<QTreeWidgetItem*> ticked = TickedRows();
  if (ticked.isEmpty()) {
    ShowMessageStrip(NoticeHandleOf(lvImage), Translate("Please Tick one or more files !"), nullptr, 0, 5000);
    return;
  }
  // An unanswered box deletes nothing.
  if (ShowConfirmBox(Translate("Do you really want to delete this picture ?"), 10, 2, 0) != IDYES) return;
  lvImage->setEnabled(false);
  const bool progress = ticked.size() > kQuietDelete;
  if (progress) {
    ShowWaitForm(true, lvImage, 2, static_cast<int>(ticked.size()));
    SetWaitText("", Translate("Removing ..."));
  }
  // These are bare pointers into the list. Nothing run from this loop may clear or refill the
  // tree, as Search does, or the remaining pointers dangle.
  for (QTreeWidgetItem* row : ticked) {
    // The row goes first, then the file: a file is never left without
    // being listed while its row remains.
    if (ImageIndex->DeleteByGUID(row->text(colGUID).toStdString())) {
      // The path lives in the row's cell, so it is copied out before the row is deleted.
      const std::string stored = FileOf(row);
      // Only a path that IsStoreFilePath accepts is removed from disk; for others the record and
      // row go but the file stays.
      if (IsStoreFilePath(stored)) std::filesystem::remove(compat::LocalPath(stored));
      // Deleting an item also takes it out of its tree. If it was current, the list may choose
      // another row and so load a new preview.
      delete row;
    }
    if (progress) {
      StepWaitProgress(1);
      // The progress window paints while a long list goes; the operator's
      // input waits.
      compat::PumpEvents(false);
    }
  }
  lvImage->setEnabled(true);
  if (progress) ShowWaitForm(false, nullptr, 0, 0);
  if (lvImage->currentItem() == nullptr) ShowNoPicture();
}

// One ticked picture is saved under a name the user picks, several go into a chosen folder. The
// originals and the index aren't changed.
void TfrmPicView::SaveTicked() {
  const QList<QTreeWidgetItem*> ticked = TickedRows();
  if (ticked.isEmpty()) {
    ShowMessageStrip(NoticeHandleOf(lvImage), Translate("Please Tick one or more files !"), nullptr, 0, 5000);
    return;
  }
  if (ticked.size() == 1) {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.setNameFilter(QStringLiteral("picture file (*.jpg)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // Overwriting is acceptable here because Qt's save dialog by default asks before it accepts an
    // existing name.
    if (CopyOver(FileOf(ticked.front()), dialog.selectedFiles().front().toStdString()))
      ShowPromptBox(Translate("File backup success!"), 3, 0, 0);
    return;
  }
  std::string folder;
  // When AskSaveFolder is set, it answers in place of the folder dialog.
  if (AskSaveFolder)
    folder = AskSaveFolder();
  else if (!BrowseForFolder(this, Translate("Select the saved directory"), "", folder))
    return;
  // An empty answer counts as cancelling. The test must come before back(), which is undefined on
  // an empty string.
  if (folder.empty()) return;
  if (folder.back() != '/') folder += '/';
  lvImage->setEnabled(false);
  int saved = 0;
  for (QTreeWidgetItem* row : ticked) {
    // Pictures of different hosts may share a name: each host has its own
    // folder, and a name already taken there gets a number instead of
    // replacing what is there.
    const std::string stored = FileOf(row);
    const std::string hostFolder = folder + HostFolderName(row->text(colHost).toStdString()) + "/";
    std::error_code ec;
    std::filesystem::create_directories(hostFolder, ec);
    const std::filesystem::path source(compat::LocalPath(stored));
    std::filesystem::path target = hostFolder + source.filename().string();
    // Tries _1, _2 and so on until a name is free. If two rows of one host both hold a.jpg, the
    // lower one keeps that name and the upper one becomes a_1.jpg.
    for (int n = 1; std::filesystem::exists(target); ++n)
      target = hostFolder + source.stem().string() + "_" + std::to_string(n) + source.extension().string();
    // Without an overwrite option the copy fails if the target exists after all. The call also
    // resets ec on success, so the count below reflects the copy and not the earlier folder
    // creation.
    std::filesystem::copy_file(source, target, ec);
    if (!ec) ++saved;
  }
  lvImage->setEnabled(true);
  // Counts only the copies that succeeded, so it can be lower than the number of ticks.
  ShowPromptBox(FillIn(Translate("Successful backup file%d!"), {std::to_string(saved)}), 3, 0, 0);
}

void TfrmPicView::BringToFront() {
  show();
  if (QWidget* main = QApplication::activeWindow(); main != nullptr && main != this) main->showNormal();
  // Changing a window flag can hide a visible window in Qt, which is why show() is called again
  // afterwards.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  show();
  raise();
  activateWindow();
}
