#pragma once
// The program's icon in the desktop's notification area. The icon lives in a
// record that every call to the shell carries; a hidden window takes the
// icon's mouse messages (1025 with the mouse message in lParam) and turns
// them into the component's events. TQyTrayIcon adds restoring the main
// window on a double click and hiding it when it is minimised.
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "compat/wintypes.h"

class QApplication;

// Shell commands and record flags.
constexpr DWORD NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x01, NIF_ICON = 0x02, NIF_TIP = 0x04, NIF_INFO = 0x10;
constexpr DWORD NIIF_USER = 4;
// The icon's own message to its hidden window; lParam is the mouse message.
constexpr UINT WM_TRAYNOTIFY = 0x0400 + 1;
constexpr UINT WM_QUERYENDSESSION = 17, WM_ENDSESSION = 22;
constexpr LPARAM WM_MOUSEMOVE = 512, WM_LBUTTONDOWN = 513, WM_LBUTTONUP = 514, WM_LBUTTONDBLCLK = 515,
                 WM_RBUTTONDOWN = 516, WM_RBUTTONUP = 517, WM_RBUTTONDBLCLK = 518, WM_MBUTTONDOWN = 519,
                 WM_MBUTTONUP = 520, WM_MBUTTONDBLCLK = 521, NIN_BALLOONHIDE = 1027, NIN_BALLOONTIMEOUT = 1028;

// What every shell call carries (the notification record).
struct NotifyIconData {
  HWND Wnd = nullptr;
  UINT ID = 0;
  UINT Flags = 0;
  UINT CallbackMessage = 0;
  QIcon Icon;
  QString Tip;          // at most 127 characters
  QString Info;         // balloon text, at most 255
  UINT Timeout = 3000;  // balloon time-out in ms
  QString InfoTitle;    // at most 63
  DWORD InfoFlags = 0;
};

// The notification area. The default one shows a QSystemTrayIcon where the
// desktop has a tray; tests put their own in its place.
class TrayShell {
 public:
  virtual ~TrayShell() = default;
  // NIM_ADD, NIM_MODIFY or NIM_DELETE; false when the shell refused.
  virtual bool Notify(DWORD message, const NotifyIconData& data) = 0;
};
std::unique_ptr<TrayShell> CreateDesktopTrayShell();

// The images an animated icon runs through.
class TImageList : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  std::vector<QIcon> Images;
  int Count() const { return static_cast<int>(Images.size()); }
};

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = Qt::KeyboardModifiers;  // Shift, Alt and Ctrl at the time
using TNotifyEvent = std::function<void(QObject* sender)>;
using TMouseEvent = std::function<void(QObject*, TMouseButton, TShiftState, int x, int y)>;
using TMouseMoveEvent = std::function<void(QObject*, TShiftState, int x, int y)>;

class TCustomTrayIcon : public QObject {
  Q_OBJECT
 public:
  explicit TCustomTrayIcon(QObject* owner = nullptr, std::unique_ptr<TrayShell> shell = nullptr);
  ~TCustomTrayIcon() override;

  bool Animate() const { return animate_; }
  void SetAnimate(bool v);
  unsigned AnimateInterval() const { return static_cast<unsigned>(timer_.interval()); }
  void SetAnimateInterval(unsigned ms) { timer_.setInterval(static_cast<int>(ms)); }
  const QString& Hint() const { return hint_; }
  void SetHint(const QString& v);
  const QString& BalloonHint() const { return balloonHint_; }
  void SetBalloonHint(const QString& v);
  const QString& BalloonTitle() const { return balloonTitle_; }
  void SetBalloonTitle(const QString& v);
  // The balloon's icon (NIIF_USER: the icon's own picture), copied into the
  // record when a balloon is shown.
  DWORD BalloonFlags() const { return balloonFlags_; }
  void SetBalloonFlags(DWORD flags) { balloonFlags_ = flags; }
  int BalloonTimeout() const { return static_cast<int>(data_.Timeout); }
  void SetBalloonTimeout(int ms) { data_.Timeout = static_cast<UINT>(ms); }
  const QIcon& Icon() const { return icon_; }
  void SetIcon(const QIcon& icon);
  TImageList* Icons() const { return icons_; }
  void SetIcons(TImageList* icons);
  int IconIndex() const { return iconIndex_; }
  virtual void SetIconIndex(int v);
  QMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
  // Whether the icon is in the notification area: false after the desktop
  // refused to add it.
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);

  // The icon shown at this moment and the record the shell got last.
  const QIcon& CurrentIcon() const { return current_; }
  const NotifyIconData& Data() const { return data_; }
  HWND Handle() const { return data_.Wnd; }

  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual void DoOnAnimate();
  virtual void ShowBalloonHint();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnAnimate;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

 protected:
  void Shell(DWORD message) { shell_->Notify(message, data_); }
  void UpdateIcon();
  void DefaultIcon();
  void LoadCurrentFromList();

 private:
  std::unique_ptr<TrayShell> shell_;
  NotifyIconData data_;
  bool animate_ = false;
  QIcon icon_;
  QPointer<TImageList> icons_;
  QPointer<QMenu> popupMenu_;
  QIcon current_;
  QTimer timer_;
  QString hint_;
  int iconIndex_ = 0;
  bool visible_ = false;
  QString balloonHint_;
  QString balloonTitle_;
  DWORD balloonFlags_ = 0;
  bool clicked_ = false;
};

class TQyTrayIcon : public TCustomTrayIcon {
  Q_OBJECT
 public:
  explicit TQyTrayIcon(QObject* owner = nullptr, std::unique_ptr<TrayShell> shell = nullptr);

  QWidget* OwnerForm() const { return ownerForm_; }
  // The form to hide when it is minimised and to bring back on a double click.
  void SetOwnerForm(QWidget* form);
  void SetApplication(QApplication* app);
  // Takes the icon away and puts it back, after the desktop's tray restarted.
  void Refresh();
  void HideMainForm();
  void ApplicationMinimize();
  void ShowMainForm(QObject* sender);

  TNotifyEvent OnRestore;
  UINT TaskbarCreatedMsg = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> ownerForm_;
  QApplication* application_ = nullptr;
};
