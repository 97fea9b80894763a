#pragma once
// A text or icon of the toast: transparent, word-wrapped, in a set colour;
// an icon is drawn at the top-left corner. Clicks go to the toast beneath.
#include <QColor>
#include <QString>
#include <QWidget>

#include "libs/notewnd/NoteIcons.h"

namespace notewnd {

class CColorStatic : public QWidget {
 public:
  explicit CColorStatic(QWidget* parent, QColor colour = Qt::black);
  void SetText(const QString& text);
  const QString& Text() const { return text_; }
  void SetIcon(const NoteIcon& icon);
  const NoteIcon& Icon() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QColor colour_;
  QString text_;
  NoteIcon icon_;
};

}  // namespace notewnd
