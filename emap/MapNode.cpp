/*
 * Draws a map node as two sibling widgets under one parent, the picture and its caption label.
 * Changes of place, size, caption or font end in PlaceLabel, which works out the label's position
 * from the node's geometry. Visibility, enabling and a new parent don't reach a sibling by
 * themselves, so setVisible and changeEvent carry them over. Mouse events of either widget meet in
 * Forward, which calls the node's handlers.
 */
#include "emap/MapNode.h"

#include <QBitmap>
#include <QEvent>
#include <QMouseEvent>

// Red sits in the lowest byte: 255 gives pure red and 0xFF0000 pure blue.
QColor ColorOfWin(unsigned c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
unsigned WinOfColor(const QColor& c) {
  return static_cast<unsigned>(c.red()) | static_cast<unsigned>(c.green()) << 8 | static_cast<unsigned>(c.blue()) << 16;
}

TEMapNode::TEMapNode(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_TranslucentBackground);
  // The label is a child of the parent, not of the node, because a child would be clipped to the
  // picture's rectangle.
  label_ = new QLabel(parent);
  label_->setCursor(Qt::PointingHandCursor);
  label_->setAttribute(Qt::WA_TranslucentBackground);
  QFont font(QStringLiteral("SimSun"));
  font.setPointSize(9);
  label_->setFont(font);
  label_->setStyleSheet(QStringLiteral("color: red; background: transparent;"));
  labelObject_ = label_.data();
  label_->installEventFilter(this);
}

TEMapNode::~TEMapNode() {
  // The parent may have destroyed the label already, which empties the QPointer. Otherwise it must
  // be deleted here, as the node is not its parent.
  if (label_) {
    label_->removeEventFilter(this);
    delete label_.data();
  }
}

void TEMapNode::SetLabelPosition(TLabelPosition position) {
  position_ = position;
  PlaceLabel();
}

void TEMapNode::SetLabelSpacing(int spacing) {
  spacing_ = spacing;
  PlaceLabel();
}

void TEMapNode::SetPictureIndex(int index) {
  if (index == pictureIndex_) return;
  // The index is kept even when it shows nothing, and the same index again returns at once, so
  // Images must be set before the first call.
  pictureIndex_ = index;
  if (index < 0 || !Images || index >= static_cast<int>(Images->size())) return;
  QPixmap pic = (*Images)[static_cast<size_t>(index)];
  const QImage image = pic.toImage();
  // An empty picture has no pixel (0, 0) to take the colour from.
  if (!image.isNull()) pic.setMask(QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, 0))));
  setPixmap(pic);
  resize(pic.size());
}

QString TEMapNode::Caption() const { return label_ ? label_->text() : QString(); }

void TEMapNode::SetCaption(const QString& text) {
  if (!label_ || label_->text() == text) return;
  label_->setText(text);
  label_->adjustSize();
  PlaceLabel();
}

void TEMapNode::SetLabelBackColor(unsigned colour) {
  if (!label_) return;
  const QString fg = label_->palette().color(QPalette::WindowText).name();
  // Since 0 stands for transparent, pure black cannot be a background.
  QString back = colour == 0 ? QStringLiteral("transparent") : ColorOfWin(colour).name();
  label_->setAttribute(Qt::WA_TranslucentBackground, colour == 0);
  label_->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(fg, back));
}

void TEMapNode::SetLabelFont(int size, unsigned colour) {
  if (!label_) return;
  QFont f = label_->font();
  // Sizes outside 1 to 99 fall back to 9 points.
  f.setPointSize(size > 0 && size < 100 ? size : 9);
  label_->setFont(f);
  QPalette p = label_->palette();
  p.setColor(QPalette::WindowText, ColorOfWin(colour));
  label_->setPalette(p);
  // This replaces the whole style sheet, background included, so call SetLabelBackColor after
  // SetLabelFont; it reads the text colour back from the palette.
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(ColorOfWin(colour).name()));
  label_->adjustSize();
  PlaceLabel();
}

void TEMapNode::SetTextVisible(bool visible) {
  textVisible_ = visible;
  // Not hidden on purpose rather than visible: a node made before its window
  // is shown keeps its label when the window comes up.
  if (label_) label_->setVisible(visible && !isHidden());
}

void TEMapNode::setVisible(bool visible) {
  QLabel::setVisible(visible);
  if (label_) label_->setVisible(visible && textVisible_);
}

void TEMapNode::PlaceLabel() {
  if (!label_) return;
  label_->adjustSize();
  const QRect r = geometry();
  const QSize l = label_->size();
  switch (position_) {
    case lpAbove: label_->move(r.left(), r.top() - l.height() - spacing_); break;
    // QRect::bottom() is the last row inside, hence the + 1. A 32x32 node at (100, 50) with a
    // 60x12 label and spacing 3 puts the label at x = 100 - 14 = 86 and y = 81 + 1 + 3 = 85.
    case lpBelow: label_->move(r.left() + (r.width() - l.width()) / 2, r.bottom() + 1 + spacing_); break;
    case lpLeft: label_->move(r.left() - l.width() - spacing_, r.top() + (r.height() - l.height()) / 2); break;
    case lpRight: label_->move(r.right() + 1 + spacing_, r.top() + (r.height() - l.height()) / 2); break;
  }
}

void TEMapNode::moveEvent(QMoveEvent* e) {
  QLabel::moveEvent(e);
  PlaceLabel();
}

void TEMapNode::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  PlaceLabel();
}

void TEMapNode::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::EnabledChange && label_) label_->setEnabled(isEnabled());
  if (e->type() == QEvent::ParentChange && label_ && label_->parentWidget() != parentWidget()) {
    label_->setParent(parentWidget());
    PlaceLabel();
    // Qt hides a widget when setParent moves it, so the label has to be shown again.
    label_->setVisible(isVisible() && textVisible_);
  }
}

// Answers true for the four mouse events even without a handler, so they stop here and don't reach
// the widget below. The event is passed on unchanged: its local position refers to whichever
// widget was hit, picture or label.
bool TEMapNode::Forward(QEvent* e) {
  auto* me = static_cast<QMouseEvent*>(e);
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      if (OnMouseDown) OnMouseDown(this, me);
      return true;
    case QEvent::MouseButtonRelease:
      if (OnMouseUp) OnMouseUp(this, me);
      // A left release counts as a click even at the end of a drag. A double click gives OnClick,
      // OnDblClick and OnClick again, as Qt sends a release after each press.
      if (OnClick && me->button() == Qt::LeftButton) OnClick(this);
      return true;
    case QEvent::MouseMove:
      if (OnMouseMove) OnMouseMove(this, me);
      return true;
    case QEvent::MouseButtonDblClick:
      if (OnDblClick) OnDblClick(this);
      return true;
    default:
      return false;
  }
}

void TEMapNode::mousePressEvent(QMouseEvent* e) {
  if (!Forward(e)) QLabel::mousePressEvent(e);
}
void TEMapNode::mouseReleaseEvent(QMouseEvent* e) {
  if (!Forward(e)) QLabel::mouseReleaseEvent(e);
}
void TEMapNode::mouseMoveEvent(QMouseEvent* e) {
  if (!Forward(e)) QLabel::mouseMoveEvent(e);
}
void TEMapNode::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!Forward(e)) QLabel::mouseDoubleClickEvent(e);
}

bool TEMapNode::eventFilter(QObject* watched, QEvent* e) {
  if (watched == labelObject_) {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::MouseButtonDblClick:
        return Forward(e);
      default:
        break;
    }
  }
  return QLabel::eventFilter(watched, e);
}
