#pragma once
// A 20-pixel band across the top of a parent window with an optional icon,
// a line of text and a close button; it follows the parent's width and,
// after its display time, hides and destroys its window.
#include "libs/notewnd/CAttachedWnd.h"

namespace notewnd {

class CMessageStrip : public CAttachedWnd {
 public:
  static constexpr int kFollowMs = 300;
  static constexpr int kFadeMs = 200;

  CMessageStrip(QWidget* parent, const NoteIcon& icon);
  void ShowStrip(const QString& text, int displayMs);

 protected:
  void FitToParent(int parentWidth) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
};

}  // namespace notewnd
