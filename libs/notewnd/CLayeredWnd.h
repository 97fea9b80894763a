#pragma once
// What balloon, message strip and bubble share: the 12-pixel font, text,
// icon, display time, the fade in over five ticks and the small close
// button with its normal, hot and pressed states.
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "libs/notewnd/NoteIcons.h"
#include "libs/notewnd/WndTimers.h"

namespace notewnd {

class CLayeredWnd : public QWidget {
 public:
  // Timer numbers: show, end of the display time, fade in, follow the parent.
  static constexpr int kTimerShow = 100;
  static constexpr int kTimerHide = 101;
  static constexpr int kTimerFade = 102;
  static constexpr int kTimerFollow = 103;
  static constexpr int kShowDelayMs = 10;
  enum CloseState { kCloseNormal = 0, kCloseHot = 1, kClosePressed = 2 };

  CLayeredWnd(QWidget* parent, Qt::WindowFlags flags);

  const QString& Text() const { return text_; }
  const NoteIcon& Icon() const { return icon_; }
  int DisplayMs() const { return displayMs_; }
  int Alpha() const { return alpha_; }
  int FadeCounter() const { return fadeCounter_; }
  CloseState CloseButtonState() const { return closeState_; }
  QRect CloseRect() const { return closeRect_; }
  bool TimerActive(int id) const { return timers_.Active(id); }
  // Runs one step of a numbered timer at once, as its tick does.
  virtual void Tick(int id) = 0;

 protected:
  void timerEvent(QTimerEvent* e) override;
  // One tick of the fade in, ending at full alpha.
  void FadeTick(int full);
  void SetAlpha(int alpha);
  void StopFade();
  // Places the close button with its top-left corner at at.
  void PlaceCloseButton(QPoint at);
  void DrawCloseButton(QPainter& p);
  void SetCloseState(CloseState state);

  WndTimers timers_;
  QFont font_;
  QString text_;
  NoteIcon icon_;
  int displayMs_ = 500;
  QRect closeRect_;

 private:
  int fadeCounter_ = 0;
  int alpha_ = 0;
  CloseState closeState_ = kCloseNormal;
  QPixmap closeNormal_;
  QPixmap closeHot_;
};

}  // namespace notewnd
