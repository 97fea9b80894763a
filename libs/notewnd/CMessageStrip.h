#pragma once
// A 20-pixel band across the top of a parent window with an optional icon,
// a line of text and a close button; it follows the parent's width and,
// after its display time, hides and destroys its window.
#include <QPointer>

#include "libs/notewnd/CLayeredWnd.h"

namespace notewnd {

class CMessageStrip : public CLayeredWnd {
 public:
  static constexpr int kFollowMs = 300;
  static constexpr int kFadeMs = 200;

  CMessageStrip(QWidget* parent, const NoteIcon& icon);
  void ShowStrip(const QString& text, int displayMs);
  // Hides the window for good; the object stays until its owner frees it.
  void Close();
  bool Closed() const { return closed_; }
  void Tick(int id) override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  QPointer<QWidget> parent_;
  int parentWidth_ = 0;
  bool closed_ = false;
};

}  // namespace notewnd
