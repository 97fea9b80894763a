#pragma once
// A dark rounded box with the information icon and one line of text, centred
// low in a parent window; after its display time it hides and destroys its
// window.
#include <QPointer>

#include "libs/notewnd/CLayeredWnd.h"
#include "libs/notewnd/NoteGeometry.h"

namespace notewnd {

class CMessageBubble : public CLayeredWnd {
 public:
  static constexpr int kFollowMs = 100;
  static constexpr int kFadeMs = 100;

  CMessageBubble(QWidget* parent, const NoteIcon& icon);
  void ShowBubble(const QString& text, int displayMs);
  // Hides the window for good; the object stays until its owner frees it.
  void Close();
  bool Closed() const { return closed_; }
  const BubbleBody& Body() const { return body_; }
  void Tick(int id) override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void FollowParent();

  QPointer<QWidget> parent_;
  int parentWidth_ = 0;
  BubbleBody body_;
  bool closed_ = false;
};

}  // namespace notewnd
