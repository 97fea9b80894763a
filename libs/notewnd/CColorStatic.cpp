#include "libs/notewnd/CColorStatic.h"

#include <QPainter>

namespace notewnd {

CColorStatic::CColorStatic(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // A style sheet of the owner's must not give the control a background.
  setStyleSheet(QStringLiteral("background: transparent;"));
}

void CColorStatic::SetText(const QString& text) {
  text_ = text;
  // Read by screen readers, and by tests that load the library by name.
  setAccessibleName(text);
  update();
}

void CColorStatic::SetIcon(const NoteIcon& icon) {
  icon_ = icon;
  update();
}

void CColorStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (icon_) p.drawPixmap(0, 0, icon_.pixmap);
  if (text_.isEmpty()) return;
  p.setFont(font());
  p.setPen(colour_);
  // The trailing blank keeps the last letter off the control's edge.
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_ + QLatin1Char(' '));
}

}  // namespace notewnd
