/*
 * Lets the user pick a file or folder from a tree and previews the chosen picture. A file system
 * model feeds a proxy that filters by type, and the tree view shows the proxy, so an index must be
 * mapped between the two models whenever a path becomes a tree item or the reverse. Moving the
 * cursor drives the rest: it enables OK and, with the preview open, decodes the chosen file. The
 * file model reads folders in the background, so the dialog scrolls back to its starting folder
 * while rows still arrive.
 */
#include "libs/pathpick/Main.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace pathpick {

// Folders always; files by the mask of the chosen type.
class TypeFilterModel : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  // Rows already filtered keep their old verdict until the filter is invalidated, so the new mask
  // must be stored first.
  void SetMask(const QString& mask) {
    mask_ = mask;
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = static_cast<QFileSystemModel*>(sourceModel());
    // row and parent count in the file model, not in this proxy. Folders pass whatever the mask
    // is, or the files below them could not be reached.
    const QModelIndex index = files->index(row, 0, parent);
    return files->isDir(index) || MaskShowsFile(mask_, files->fileName(index));
  }

 private:
  QString mask_;
};

TfrmMain::TfrmMain(QWidget* owner, const QString& filter, bool preview, int language)
    : QDialog(owner), language_(language) {
  // Text reads language_, so the initializer list has to set it before this first call.
  setWindowTitle(Text("File selection", "文件选择"));
  setModal(true);

  files_ = new QFileSystemModel(this);
  files_->setReadOnly(true);
  files_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  files_->setRootPath(QDir::rootPath());
  shown_ = new TypeFilterModel(this);
  shown_->setSourceModel(files_);

  // The whole file system, from its root; the tree opens at home.
  stvMain = new QTreeView;
  stvMain->setModel(shown_);
  for (int column = 1; column < files_->columnCount(); ++column) stvMain->hideColumn(column);
  stvMain->header()->hide();
  stvMain->setRootIsDecorated(true);
  stvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stvMain->setContextMenuPolicy(Qt::NoContextMenu);

  lblType = new QLabel(Text("File Type", "文件类型"));
  cmbFilter = new QComboBox;
  types_ = ParseFilter(filter);
  for (const FileType& t : types_) cmbFilter->addItem(t.description);

  btnOK = new QPushButton(Text("OK", "确定"));
  btnOK->setDefault(true);
  btnOK->setEnabled(false);
  btnCancel = new QPushButton(Text("Cancel", "取消"));
  btnAdv = new QPushButton;

  pn1 = new QFrame;
  pn1->setFrameShape(QFrame::StyledPanel);
  imgMain = new QLabel;
  imgMain->setAlignment(Qt::AlignCenter);
  // An explicit minimum replaces the label's own, which would otherwise grow with the pixmap and
  // press on the layout.
  imgMain->setMinimumSize(1, 1);
  pn2 = new QLabel;
  pn2->setAlignment(Qt::AlignCenter);
  auto* previewLayout = new QVBoxLayout(pn1);
  previewLayout->addWidget(imgMain, 1);
  previewLayout->addWidget(pn2);

  auto* left = new QWidget;
  left->setFixedWidth(kNarrowWidth - 16);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(stvMain, 1);
  auto* typeRow = new QHBoxLayout;
  typeRow->addWidget(lblType);
  typeRow->addWidget(cmbFilter, 1);
  leftLayout->addLayout(typeRow);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnAdv);
  btnAdv->setFixedWidth(36);
  leftLayout->addLayout(buttons);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(left);
  layout->addWidget(pn1, 1);

  connect(cmbFilter, &QComboBox::currentIndexChanged, this, [this](int i) { TypeChanged(i); });
  // The view gets its selection model from setModel, so this connection must come after it;
  // setting another model later would leave it on the old one.
  connect(stvMain->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionChanged(); });
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnAdv, &QPushButton::clicked, this, [this] { SetPreview(!preview_); });

  // The combo box took its first entry while it was being filled, before the connection above
  // existed, so the first mask is applied by hand.
  TypeChanged(cmbFilter->currentIndex());
  ShowPicture(QString());
  SetPreview(preview);
  // Comes last because it moves the cursor, and the handler that enables OK must already be
  // connected.
  OpenAt(QDir::homePath());
}

// Unfolds the tree down to folder and puts the cursor on it.
void TfrmMain::OpenAt(const QString& folder) {
  const QModelIndex item = ItemOf(folder);
  if (!item.isValid()) return;
  // Starts at the folder itself, so its own contents are unfolded as well as the path to it.
  for (QModelIndex above = item; above.isValid(); above = above.parent()) stvMain->expand(above);
  stvMain->setCurrentIndex(item);
  opening_ = files_->filePath(shown_->mapToSource(item));
  connect(shown_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& parent) { ScrollToOpening(parent); });
  // The file model sorts a folder it has read by moving its rows.
  connect(shown_, &QAbstractItemModel::layoutChanged, this, [this] { ScrollToOpening(QModelIndex()); });
}

// The folders above the opening one fill and sort in the background and
// push it down: while the cursor stays on it, it goes back to the top of the
// view each time one of them changes (grown: the folder that did, or none).
void TfrmMain::ScrollToOpening(const QModelIndex& grown) {
  if (opening_.isEmpty()) return;
  const QModelIndex item = ItemOf(opening_);
  // Once the user has moved the cursor, emptying opening_ ends the scrolling for good, even if the
  // cursor returns later.
  if (!item.isValid() || stvMain->currentIndex() != item) {
    opening_.clear();
    return;
  }
  // Climbs from the opening folder's parent to the invalid index above the root. For /home/user,
  // new rows in /home match at the first step, while rows in /usr never match and change nothing.
  // An invalid grown, as layoutChanged passes it, matches at the end of the climb.
  for (QModelIndex above = item.parent();; above = above.parent()) {
    if (above == grown) {
      // Waits for the event loop so that the view has taken in the change. The item is looked up
      // again then, because rows may have moved meanwhile.
      QTimer::singleShot(0, this, [this] {
        if (!opening_.isEmpty()) stvMain->scrollTo(ItemOf(opening_), QAbstractItemView::PositionAtTop);
      });
      return;
    }
    if (!above.isValid()) return;
  }
}

// A path that the type mask hides has no row in the proxy and gives an invalid index.
QModelIndex TfrmMain::ItemOf(const QString& path) const { return shown_->mapFromSource(files_->index(path)); }

QString TfrmMain::Text(const char* english, const char* chinese) const {
  return QString::fromUtf8(language_ == 0 ? english : chinese);
}

void TfrmMain::SetPreview(bool on) {
  preview_ = on;
  btnAdv->setText(on ? QStringLiteral("<<") : QStringLiteral(">>"));
  pn1->setVisible(on);
  setFixedSize(on ? kWideWidth : kNarrowWidth, kHeight);
  // No picture is loaded while the preview is closed, so opening it catches up with the current
  // item.
  if (on) SelectionChanged();
}

void TfrmMain::TypeChanged(int index) {
  // The index is -1 when the filter string gave no types; the mask is then empty.
  shown_->SetMask(index >= 0 && index < static_cast<int>(types_.size()) ? types_[index].mask : QString());
}

QString TfrmMain::SelectedPath() const {
  const QModelIndex current = stvMain->currentIndex();
  return current.isValid() ? files_->filePath(shown_->mapToSource(current)) : QString();
}

bool TfrmMain::SelectPath(const QString& path) {
  const QModelIndex index = ItemOf(path);
  if (!index.isValid()) return false;
  // Fires currentChanged when the item is a new one, so OK and the preview follow as after a
  // click.
  stvMain->setCurrentIndex(index);
  return true;
}

void TfrmMain::SelectionChanged() {
  const QModelIndex current = stvMain->currentIndex();
  btnOK->setEnabled(current.isValid());
  if (!current.isValid() || !preview_) return;
  const QModelIndex source = shown_->mapToSource(current);
  if (!files_->isDir(source)) ShowPicture(files_->filePath(source));
}

void TfrmMain::ShowPicture(const QString& path) {
  // Everything is reset first, so a failed read leaves no old picture, size line or flag behind.
  hasPicture_ = false;
  imgMain->clear();
  pn2->clear();
  if (path.isEmpty()) {
    imgMain->setText(Text("No File", "没有预览"));
    return;
  }
  // Override cursors stack: each one set needs its restore, here before any warning opens, or the
  // wait cursor would stay.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QImageReader reader(path);
  const QImage picture = reader.read();
  QApplication::restoreOverrideCursor();
  if (picture.isNull()) {
    imgMain->setText(Text("No File", "没有预览"));
    Warn(reader.errorString());
    return;
  }
  hasPicture_ = true;
  // The picture is fitted into 394 x 360 (696 - 278 - 24 by 420 - 60), and small ones are
  // enlarged: 1576 x 720 becomes 394 x 180. The size line below gives the original's pixels.
  imgMain->setPixmap(QPixmap::fromImage(picture.scaled(kWideWidth - kNarrowWidth - 24, kHeight - 60,
                                                       Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  const char* english = "Picture width: %1, Hight: %2 pixel";
  const char* chinese = "图片宽: %1 像素   高: %2 像素";
  pn2->setText(Text(english, chinese).arg(picture.width()).arg(picture.height()));
}

// A message over the dialog that leaves it running.
void TfrmMain::Warn(const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  // open returns at once, so the box has to outlive this method and frees itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

QString TfrmMain::SizeText() const { return pn2->text(); }
bool TfrmMain::HasPicture() const { return hasPicture_; }

void TfrmMain::accept() {
  // Counts UTF-8 bytes, not characters: 87 Chinese characters at three bytes each make 261 and are
  // refused. The OK button arrives here too, as accept is virtual.
  if (SelectedPath().toUtf8().size() >= kResultBufferSize) {
    // The caller's buffer holds 260 bytes with the terminating zero.
    Warn(Text("The path is too long: choose one shorter than 260 bytes.", "路径太长：请选择短于 260 字节的路径。"));
    return;
  }
  QDialog::accept();
}

}  // namespace pathpick
