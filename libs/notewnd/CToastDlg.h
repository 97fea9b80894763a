#pragma once
// The toast: a small borderless window at the bottom-right corner of a
// monitor's work area with a caption bar, an icon and a message. It slides
// up out of the bottom edge and back down, or fades in and out, and hides
// itself after its display time or when its close button is clicked.
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "compat/wintypes.h"
#include "libs/notewnd/NoteGeometry.h"
#include "libs/notewnd/NoteIcons.h"
#include "libs/notewnd/WndTimers.h"

class QPropertyAnimation;

namespace notewnd {

class CColorStatic;

class CToastDlg : public QWidget {
 public:
  // Timer numbers: rising, end of the display time, sinking.
  static constexpr int kTimerSlideUp = 300;
  static constexpr int kTimerDisplay = 500;
  static constexpr int kTimerSlideDown = 400;
  static constexpr int kTickMs = 10;

  explicit CToastDlg(QWidget* owner);
  ~CToastDlg() override;

  // Shows text for displayMs (0 = until closed), sliding or fading. The
  // caption and icon change only when withCaption is set.
  void ShowToast(const QString& text, bool withCaption, const QString& caption, const NoteIcon& icon,
                 bool slide, int displayMs);
  // In compact mode the icon goes into the caption bar, else beside the text.
  void SetCaptionAndIcon(const NoteIcon& icon, const QString& caption);
  void SetInfo(bool compact, HWND notifyWnd, UINT notifyMsg);
  // Fixes position (both 0 = corner) and size; answers the caption height.
  int Resize(int x, int y, int width, int height);
  void SetMonitorWindow(QWidget* window);

  HWND Handle() const { return handle_; }
  int CaptionHeight() const;
  const QString& Caption() const { return caption_; }
  const NoteIcon& TitleIcon() const { return titleIcon_; }
  const NoteIcon& BodyIcon() const;
  const QString& Text() const { return text_; }
  bool Compact() const { return compact_; }
  int Offset() const { return offset_; }
  bool TimerActive(int id) const { return timers_.Active(id); }
  QRect CloseRect() const { return closeRect_; }
  // Runs one step of a numbered timer at once, as its tick does.
  void Tick(int id);
  // The close button was clicked: sink or fade out now.
  void CloseClicked();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  Box CurrentWorkArea() const;
  int MessageHeight() const;
  void FadeOut();
  void Hidden();
  void StopMotion();

  WndTimers timers_;
  HWND handle_ = nullptr;
  QPointer<QWidget> owner_;
  QPointer<QWidget> monitorWindow_;
  CColorStatic* message_ = nullptr;
  CColorStatic* icon_ = nullptr;
  CColorStatic* captionLabel_ = nullptr;
  QPixmap captionBar_;
  QPixmap closeButton_;
  QRect closeRect_;
  QPropertyAnimation* fade_ = nullptr;

  int width_ = kToastWidth;
  int height_ = kToastHeight;
  int fixedX_ = 0, fixedY_ = 0;
  bool compact_ = false;
  HWND notifyWnd_ = nullptr;
  UINT notifyMsg_ = 0;
  QString text_;
  QString caption_;
  NoteIcon titleIcon_;
  int displayMs_ = 3000;
  bool slide_ = false;
  Box work_;
  int offset_ = 0;
};

}  // namespace notewnd
