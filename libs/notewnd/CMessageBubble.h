#pragma once
// A dark rounded box with the information icon and one line of text, centred
// low in a parent window; after its display time it hides and destroys its
// window.
#include "libs/notewnd/CAttachedWnd.h"
#include "libs/notewnd/NoteGeometry.h"

namespace notewnd {

class CMessageBubble : public CAttachedWnd {
 public:
  static constexpr int kFollowMs = 100;
  static constexpr int kFadeMs = 100;

  CMessageBubble(QWidget* parent, const NoteIcon& icon);
  void ShowBubble(const QString& text, int displayMs);
  const BubbleBody& Body() const { return body_; }

 protected:
  void Arrange() override;
  void FitToParent(int parentWidth) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  BubbleBody body_;
};

}  // namespace notewnd
