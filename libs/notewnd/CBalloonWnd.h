#pragma once
// The balloon: a rounded tip with a pointer tail at a point of the screen.
// It is also the notification object: it owns the toast made with it.
// While shown, a click in any window of the program puts it away; it never
// grabs the mouse, so the rest of the desktop keeps working meanwhile.
#include <QPointer>

#include "libs/notewnd/CLayeredWnd.h"
#include "libs/notewnd/CToastDlg.h"
#include "libs/notewnd/NoteGeometry.h"

namespace notewnd {

class CBalloonWnd : public CLayeredWnd {
 public:
  static constexpr int kFullAlpha = 252;  // the balloon keeps its last fade step

  explicit CBalloonWnd(QWidget* owner);
  ~CBalloonWnd() override;

  // Shows text at point (nullptr = the mouse pointer), after a short delay
  // that lets the caller's window settle.
  void ShowBalloon(const QString& text, const QPoint* point, const NoteIcon& icon, bool tailUp,
                   int displayMs);
  void HideBalloon();

  CToastDlg* Toast() const { return toast_; }
  void SetToast(CToastDlg* toast) { toast_ = toast; }
  bool TailUp() const { return tailUp_; }
  QPoint Point() const { return point_; }
  const BalloonShape& Shape() const { return shape_; }
  void Tick(int id) override;
  // True while the balloon waits for a click in the program to hide it.
  bool WatchesClicks() const { return watching_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void Layout();
  QPainterPath Outline() const;
  void WatchClicks(bool on);

  QPointer<CToastDlg> toast_;
  QPoint point_;
  bool tailUp_ = false;
  bool watching_ = false;
  BalloonShape shape_;
};

}  // namespace notewnd
