/*
 * Draws the picker's icons and buttons in code and turns the operator's clicks into callback
 * calls. The constructor builds the controls, ties each to its handler and lets FormCreate fill
 * the list from SplitterCounts. A click on a count or on one of the three command buttons ends in
 * Report, which calls the callback and then closes the picker. The close button only closes.
 */
#include "shell/unSplitter.h"

#include <QListWidget>
#include <QPainter>
#include <QPainterPath>

#include "components/QyStdCtrls.h"
#include "core/Language.h"
#include "live/PreviewGeometry.h"

namespace {

// Counts the picker may offer; it stops at the first one above 64.
constexpr int kSplitTable[] = {1, 4, 5, 6, 8, 9, 10, 13, 16, 17, 22, 25, 28, 33, 36, 43, 49, 64, 81, 144};
constexpr int kMaxItems = 19;
constexpr int kMaxCount = 64;

const QColor kInk(0x2B, 0x4A, 0x6F);

// The layout of a split, drawn as the grid arranges its windows.
QIcon SplitIcon(int count) {
  // A new QImage holds undefined pixels, so it is cleared first: the frame leaves a one-pixel
  // margin that nothing else paints. The size matches the list's icon size.
  QImage img(44, 34, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  const QRect frame(1, 1, 42, 32);
  p.fillRect(frame, QColor(0x1E, 0x2A, 0x38));
  p.setPen(QColor(0x9F, 0xC4, 0xE8));
  // The grid's own layout routine is run on the 42 x 32 frame, so the icon follows the real
  // arrangement. drawRect with a thin pen covers one pixel more than its width and height, hence
  // the -1 that keeps each outline inside its own cell.
  for (const live::WindowRect& w : live::ArrangeSplit(count, frame.width(), frame.height()))
    p.drawRect(frame.left() + w.Left, frame.top() + w.Top, w.Width - 1, w.Height - 1);
  p.setPen(kInk);
  p.drawRect(frame.adjusted(0, 0, -1, -1));
  return QIcon(QPixmap::fromImage(img));
}

enum class TGlyph { Back, Forward, FullScreen, Close };

// The top buttons' picture: a light face with the glyph of the command.
TPicture ButtonPicture(QSize size, TGlyph glyph) {
  // Needs no clearing, as the gradient covers the whole image.
  QImage img(size, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient face(0, 0, 0, size.height());
  face.setColorAt(0, QColor(0xFD, 0xFE, 0xFF));
  face.setColorAt(1, QColor(0xC6, 0xD9, 0xEE));
  p.fillRect(img.rect(), face);
  p.setPen(QColor(0x7E, 0x9C, 0xBF));
  // The half-pixel inset puts the thin line on pixel centres; with antialiasing on, it would
  // otherwise blur over two pixels.
  p.drawRect(QRectF(img.rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  const QPointF c(size.width() / 2.0, size.height() / 2.0);
  // Half the glyph's size, taken from the shorter side: 9 for a 40 x 30 button, 6.6 for a 22 x 22
  // one.
  const double r = std::min(size.width(), size.height()) * 0.3;
  p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kInk);
  switch (glyph) {
    case TGlyph::Back:
    case TGlyph::Forward: {
      // The direction mirrors one arrow for both commands. For Back on a 40 x 30 button the tip is
      // at x = 20 - 9 = 11, the head's base at 21.8 and the shaft's end at 30.8.
      const double d = glyph == TGlyph::Back ? -1 : 1;
      QPainterPath arrow;
      arrow.moveTo(c.x() + d * r, c.y());
      arrow.lineTo(c.x() - d * r * 0.2, c.y() - r);
      arrow.lineTo(c.x() - d * r * 0.2, c.y() + r);
      arrow.closeSubpath();
      p.drawPath(arrow);
      p.drawLine(QPointF(c.x() - d * r * 0.2, c.y()), QPointF(c.x() - d * r * 1.2, c.y()));
      break;
    }
    case TGlyph::FullScreen: {
      p.setBrush(Qt::NoBrush);
      const double a = r * 1.1, b = r * 0.5;
      for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
          // Each corner of the square gets two short arms that run back towards the middle, since
          // the sign of the corner is subtracted.
          const QPointF corner(c.x() + sx * a, c.y() + sy * a);
          p.drawLine(corner, QPointF(corner.x() - sx * b, corner.y()));
          p.drawLine(corner, QPointF(corner.x(), corner.y() - sy * b));
        }
      break;
    }
    case TGlyph::Close:
      p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
      p.drawLine(QPointF(c.x() + r, c.y() - r), QPointF(c.x() - r, c.y() + r));
      break;
  }
  return TPicture::FromBitmap(img);
}

TImgBtn* PictureButton(QWidget* parent, QRect bounds, TGlyph glyph) {
  auto* b = new TImgBtn(parent);
  b->setGeometry(bounds);
  const TPicture face = ButtonPicture(bounds.size(), glyph);
  // Hover and pressed show the same face.
  b->SetPic(face);
  b->SetPicOver(face);
  b->SetPicDown(face);
  b->setCursor(Qt::PointingHandCursor);
  b->Loaded();
  return b;
}

}  // namespace

std::vector<int> SplitterCounts() {
  std::vector<int> counts;
  for (int count : kSplitTable) {
    // Stops instead of skipping, so the table must stay in ascending order. With the present
    // table, 81 ends the loop after 18 counts, before the limit of 19 items is reached.
    if (count > kMaxCount || static_cast<int>(counts.size()) >= kMaxItems) break;
    counts.push_back(count);
  }
  return counts;
}

TfrmSplitter::TfrmSplitter(QWidget* owner) : TDropDownForm(owner) {
  setFixedSize(452, 237);
  setAutoFillBackground(true);
  btnLast = PictureButton(this, QRect(8, 6, 40, 30), TGlyph::Back);
  // The tag is the Action value that OnScreenAction reports, so it must match the enum. A button
  // without one would read as 0, which is kCount.
  btnLast->setProperty("Tag", kBack);
  btnLast->setToolTip(QStringLiteral("Back"));
  btnNext = PictureButton(this, QRect(52, 6, 40, 30), TGlyph::Forward);
  btnNext->setProperty("Tag", kForward);
  btnNext->setToolTip(QStringLiteral("Forward"));
  btnFullScreen = PictureButton(this, QRect(96, 6, 40, 30), TGlyph::FullScreen);
  btnFullScreen->setProperty("Tag", kFullScreen);
  btnFullScreen->setToolTip(QStringLiteral("Full Screen"));
  ImgBtn7 = PictureButton(this, QRect(width() - 28, 6, 22, 22), TGlyph::Close);
  ImgBtn7->setToolTip(QStringLiteral("Close"));

  lvSplitter = new QListWidget(this);
  lvSplitter->setGeometry(4, 42, width() - 8, height() - 46);
  lvSplitter->setViewMode(QListView::IconMode);
  lvSplitter->setFlow(QListView::LeftToRight);
  lvSplitter->setWrapping(true);
  lvSplitter->setResizeMode(QListView::Adjust);
  lvSplitter->setMovement(QListView::Static);
  lvSplitter->setIconSize(QSize(44, 34));
  // Seven cells of 60 pixels fit in the list's 444, so 18 counts take three rows, 180 of its 191
  // pixels in height.
  lvSplitter->setGridSize(QSize(60, 60));
  lvSplitter->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvSplitter->setSelectionMode(QAbstractItemView::SingleSelection);
  lvSplitter->setMouseTracking(true);
  lvSplitter->viewport()->setCursor(Qt::PointingHandCursor);
  lvSplitter->setFrameShape(QFrame::NoFrame);

  for (TImgBtn* b : {btnLast, btnNext, btnFullScreen})
    b->OnClick = [this](QWidget* sender) { OnScreenAction(sender); };
  ImgBtn7->OnClick = [this](QWidget*) { ImgBtn7Click(); };
  // itemClicked comes from the mouse only, so the selection made by SelectCurrent does not report
  // a choice.
  connect(lvSplitter, &QListWidget::itemClicked, this, [this] { lvSplitterClick(); });
  FormCreate();
}

void TfrmSplitter::FormCreate() {
  for (int count : SplitterCounts()) {
    // Passing the list as parent appends the item, so a second call of FormCreate would list every
    // count twice.
    auto* item = new QListWidgetItem(SplitIcon(count), QString::number(count), lvSplitter);
    // The handlers read the count from here and not from the caption.
    item->setData(Qt::UserRole, count);
    item->setTextAlignment(Qt::AlignHCenter);
  }
  TranslateControl(this);
}

void TfrmSplitter::SelectCurrent(int count) {
  current_ = count;
  // The old selection goes first, so a count that is not offered, such as 7, leaves nothing
  // selected while Current() still returns it.
  lvSplitter->clearSelection();
  lvSplitter->setCurrentItem(nullptr);
  for (int i = 0; i < lvSplitter->count(); ++i) {
    QListWidgetItem* item = lvSplitter->item(i);
    if (item->data(Qt::UserRole).toInt() != count) continue;
    lvSplitter->setCurrentItem(item);
    item->setSelected(true);
    lvSplitter->scrollToItem(item);
    break;
  }
}

void TfrmSplitter::lvSplitterClick() {
  const QList<QListWidgetItem*> selected = lvSplitter->selectedItems();
  // A click can leave nothing selected, as Ctrl with a click on the selected item does; then
  // nothing is reported and the picker stays open.
  if (selected.isEmpty()) return;
  Report(kCount, selected.first()->data(Qt::UserRole).toInt());
}

void TfrmSplitter::OnScreenAction(QWidget* sender) { Report(sender->property("Tag").toInt(), 1); }

void TfrmSplitter::ImgBtn7Click() { close(); }

void TfrmSplitter::Report(int action, int value) {
  // The callback runs while the picker is still open and close() follows on the same object, so
  // the callback must not delete the picker. Choosing the count already in use is reported as
  // well.
  if (callback_) callback_(user_, this, action, value);
  close();
}

void TfrmSplitter::paintEvent(QPaintEvent*) {
  // The outline behind the controls.
  QPainter p(this);
  p.setPen(QColor(0x5A, 0x7C, 0xA3));
  // One pixel less each way, as drawRect would otherwise put the right and bottom lines outside
  // the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}
