#pragma once
// What the message strip and the bubble share: a window inside a parent
// window whose width it follows, shown after a short delay, fading in, and
// closed for good at the end of its display time or on its close button.
#include <QPointer>

#include "libs/notewnd/CLayeredWnd.h"

namespace notewnd {

class CAttachedWnd : public CLayeredWnd {
 public:
  // Hides the window for good; the object stays until its owner frees it.
  void Close();
  bool Closed() const { return closed_; }
  void Tick(int id) override;

 protected:
  CAttachedWnd(QWidget* parent, const NoteIcon& icon, int followMs, int fadeMs);

  // Takes the text and display time of the next showing; a showing still
  // waiting for its delay is dropped.
  void SetMessage(const QString& text, int displayMs);
  // Shows the window after the short delay and follows the parent from now on.
  void ShowSoon();
  // Lays the window out just before it appears.
  virtual void Arrange() {}
  // Fits the window to the parent's width, when it changed or always.
  void FollowParent(bool always);
  virtual void FitToParent(int parentWidth) = 0;

  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

  QPointer<QWidget> parent_;

 private:
  const int followMs_;
  const int fadeMs_;
  int parentWidth_ = 0;
  bool closed_ = false;
};

}  // namespace notewnd
