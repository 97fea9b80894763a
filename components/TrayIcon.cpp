/*
 * Keeps an icon in the desktop's notification area and turns its mouse activity into callbacks.
 * Setters edit the shared record data_ and send it through Shell to a TrayShell, by default one
 * built on QSystemTrayIcon. Qt's activations travel back as WM_TRAYNOTIFY messages to the
 * component's window, where WindowProc fires the matching events. The desktop shell needs a
 * successful NIM_ADD before it accepts a NIM_MODIFY, so the icon must be made visible before
 * changes reach the screen. TQyTrayIcon ties this to a main window, hidden on minimising and
 * brought back on a double click.
 */
#include "components/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include "compat/qt/qtsink.h"
#include "components/QyRes.h"

namespace {

// The tray restarted: messages of the registered range start at 0xC000.
constexpr UINT kTaskbarCreated = 0xC000;

// The desktop's notification area through Qt. Its clicks come back to the
// icon's window as the mouse messages the component dispatches.
class DesktopTrayShell : public TrayShell {
 public:
  bool Notify(DWORD message, const NotifyIconData& data) override {
    if (message == NIM_DELETE) {
      // Destroying the QSystemTrayIcon removes it from the tray. Deleting an icon that was never
      // added also succeeds.
      tray_.reset();
      return true;
    }
    if (message == NIM_ADD && !tray_) {
      if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
      tray_ = std::make_unique<QSystemTrayIcon>();
      // The window and message number are copied because the handler outlives this call, while
      // data is only a reference to the caller's record.
      HWND wnd = data.Wnd;
      UINT msg = data.CallbackMessage;
      QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [wnd, msg](QSystemTrayIcon::ActivationReason r) {
        const auto post = [&](LPARAM mouse) { PostMessage(wnd, msg, 0, mouse); };
        switch (r) {
          // Qt reports a click as one activation, but WindowProc raises OnClick only for an up
          // that follows a down, so both are posted in that order.
          case QSystemTrayIcon::Trigger: post(WM_LBUTTONDOWN); post(WM_LBUTTONUP); break;
          case QSystemTrayIcon::DoubleClick: post(WM_LBUTTONDBLCLK); break;
          case QSystemTrayIcon::Context: post(WM_RBUTTONDOWN); post(WM_RBUTTONUP); break;
          case QSystemTrayIcon::MiddleClick: post(WM_MBUTTONDOWN); post(WM_MBUTTONUP); break;
          default: break;
        }
      });
    }
    // A NIM_MODIFY that arrives before the icon was added, or after it was deleted, ends here as
    // refused.
    if (!tray_) return false;
    tray_->setIcon(data.Icon);
    tray_->setToolTip((data.Flags & NIF_TIP) ? data.Tip : QString());
    tray_->show();
    if (data.Flags & NIF_INFO) {
      // NIIF_USER: the balloon shows the icon's own picture.
      if (data.InfoFlags == NIIF_USER)
        tray_->showMessage(data.InfoTitle, data.Info, data.Icon, static_cast<int>(data.Timeout));
      else
        tray_->showMessage(data.InfoTitle, data.Info, QSystemTrayIcon::Information, static_cast<int>(data.Timeout));
      // The balloon ends by itself; the icon then forgets its balloon flag.
      HWND wnd = data.Wnd;
      UINT msg = data.CallbackMessage;
      QTimer::singleShot(static_cast<int>(data.Timeout), [wnd, msg] { PostMessage(wnd, msg, 0, NIN_BALLOONTIMEOUT); });
    }
    return true;
  }

 private:
  std::unique_ptr<QSystemTrayIcon> tray_;
};

// Asks for the keys held right now, since a tray click brings no keyboard event to this program
// from which Qt could have updated its stored modifiers.
TShiftState KeyState() { return QGuiApplication::queryKeyboardModifiers(); }

}  // namespace

std::unique_ptr<TrayShell> CreateDesktopTrayShell() { return std::make_unique<DesktopTrayShell>(); }

// ---------------------------------------------------------- TCustomTrayIcon

TCustomTrayIcon::TCustomTrayIcon(QObject* owner, std::unique_ptr<TrayShell> shell)
    : QObject(owner), shell_(shell ? std::move(shell) : CreateDesktopTrayShell()) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { DoOnAnimate(); });
  data_.Wnd = compat::CreateQtSink(this, [this](UINT msg, WPARAM w, LPARAM l) { return WindowProc(msg, w, l); });
  data_.ID = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(data_.Wnd));
  data_.Flags = NIF_MESSAGE | NIF_ICON;
  data_.CallbackMessage = WM_TRAYNOTIFY;
  data_.Icon = current_;
  const QString title = QGuiApplication::applicationDisplayName();
  // Until a hint is set, the tooltip is the application's title. Only the record gets it; hint_
  // stays empty.
  data_.Tip = title.left(127);
  if (!title.isEmpty()) data_.Flags |= NIF_TIP;
}

TCustomTrayIcon::~TCustomTrayIcon() {
  timer_.stop();
  Shell(NIM_DELETE);
}

void TCustomTrayIcon::UpdateIcon() {
  data_.Icon = current_;
  if (visible_) Shell(NIM_MODIFY);
}

void TCustomTrayIcon::DefaultIcon() {
  current_ = icon_.isNull() ? QGuiApplication::windowIcon() : icon_;
  UpdateIcon();
}

void TCustomTrayIcon::LoadCurrentFromList() {
  // An index outside the list, or a list that has been deleted, leaves the current picture as it
  // was.
  if (icons_ && iconIndex_ >= 0 && iconIndex_ < icons_->Count()) current_ = icons_->Images[iconIndex_];
}

void TCustomTrayIcon::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  // Picks the picture before the record goes out below. An animated icon that already has a
  // picture keeps its current frame.
  if (!animate_ || current_.isNull()) DefaultIcon();
  // A desktop without a notification area refuses the icon. It is then not
  // there, and nothing may count on it: a minimised window stays where the
  // operator can bring it back. A later SetVisible(true) asks again.
  if (!shell_->Notify(v ? NIM_ADD : NIM_DELETE, data_) && v) visible_ = false;
  // Tests visible_ again rather than v, so a refused icon does not leave the animation timer
  // running.
  if (animate_) visible_ ? timer_.start() : timer_.stop();
}

void TCustomTrayIcon::SetIconIndex(int v) {
  if (v == iconIndex_) return;
  iconIndex_ = v;
  LoadCurrentFromList();
  UpdateIcon();
}

void TCustomTrayIcon::SetIcons(TImageList* icons) {
  if (icons == icons_) return;
  icons_ = icons;
  if (icons_) {
    LoadCurrentFromList();
    UpdateIcon();
  } else {
    DefaultIcon();
  }
}

void TCustomTrayIcon::SetIcon(const QIcon& icon) {
  icon_ = icon;
  current_ = icon;
  UpdateIcon();
}

void TCustomTrayIcon::SetHint(const QString& v) {
  if (v == hint_) return;
  hint_ = v;
  // The tray shows at most 127 characters; the property keeps them all.
  data_.Tip = v.left(127);
  if (v.isEmpty()) data_.Flags &= ~NIF_TIP;
  else data_.Flags |= NIF_TIP;
  UpdateIcon();
}

void TCustomTrayIcon::SetBalloonHint(const QString& v) {
  if (v == balloonHint_) return;
  balloonHint_ = v;
  data_.Info = v.left(255);
  Shell(NIM_MODIFY);
}

void TCustomTrayIcon::SetBalloonTitle(const QString& v) {
  if (v == balloonTitle_) return;
  balloonTitle_ = v;
  data_.InfoTitle = v.left(63);
  Shell(NIM_MODIFY);
}

void TCustomTrayIcon::SetAnimate(bool v) {
  if (v == animate_) return;
  animate_ = v;
  // The timer runs only for a visible icon with images. For a hidden one, SetVisible starts it
  // later from animate_.
  if (icons_ && icons_->Count() > 0 && visible_) v ? timer_.start() : timer_.stop();
  if (!v && !current_.isNull() && icons_ && icons_->Count() > 0) {
    // A stopped animation rests on the first image, but iconIndex_ keeps its place: stopped at 2
    // of 4 images, it shows image 0 and resumes with image 3.
    current_ = icons_->Images[0];
    UpdateIcon();
  }
}

void TCustomTrayIcon::DoOnAnimate() {
  if (OnAnimate) OnAnimate(this);
  // Steps through the list and wraps: with three images the index goes 0, 1, 2 and then, as 2 is
  // not below 2, back to 0.
  if (icons_ && iconIndex_ < icons_->Count() - 1) SetIconIndex(iconIndex_ + 1);
  else SetIconIndex(0);
  UpdateIcon();
}

void TCustomTrayIcon::ShowBalloonHint() {
  // NIF_INFO stays in the record until WindowProc gets a balloon hide or time-out message. The
  // desktop shell opens a balloon for each accepted add or modify that carries the flag.
  data_.Flags |= NIF_INFO;
  data_.InfoFlags = balloonFlags_;
  Shell(NIM_MODIFY);
}

LRESULT TCustomTrayIcon::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_QUERYENDSESSION) return 1;  // log-off may go on
  if (msg == WM_ENDSESSION) {
    // A nonzero wParam means the session really is ending; zero means the log-off was cancelled
    // and the icon stays.
    if (wParam != 0) Shell(NIM_DELETE);
    return 0;
  }
  if (msg != WM_TRAYNOTIFY) return 0;
  // The messages carry no position, so the events get the cursor's place at the time of handling.
  const QPoint at = QCursor::pos();
  const auto down = [&](TMouseButton b) {
    if (OnMouseDown) OnMouseDown(this, b, KeyState(), at.x(), at.y());
  };
  const auto up = [&](TMouseButton b) {
    if (OnMouseUp) OnMouseUp(this, b, KeyState(), at.x(), at.y());
  };
  switch (lParam) {
    case WM_MOUSEMOVE:
      if (OnMouseMove) OnMouseMove(this, KeyState(), at.x(), at.y());
      break;
    case WM_LBUTTONDOWN:
      down(TMouseButton::mbLeft);
      clicked_ = true;
      break;
    case WM_LBUTTONUP:
      // OnClick comes between OnMouseDown and OnMouseUp, and resetting clicked_ makes each click
      // need its own button press.
      if (clicked_ && OnClick) {
        OnClick(this);
        clicked_ = false;
      }
      up(TMouseButton::mbLeft);
      break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      if (OnDblClick) OnDblClick(this);
      break;
    case WM_RBUTTONDOWN: down(TMouseButton::mbRight); break;
    case WM_RBUTTONUP:
      up(TMouseButton::mbRight);
      if (popupMenu_) popupMenu_->popup(at);
      break;
    case WM_MBUTTONDOWN: down(TMouseButton::mbMiddle); break;
    case WM_MBUTTONUP: up(TMouseButton::mbMiddle); break;
    case NIN_BALLOONHIDE:
    case NIN_BALLOONTIMEOUT: data_.Flags &= ~NIF_INFO; break;
    default: break;
  }
  return 0;
}

// -------------------------------------------------------------- TQyTrayIcon

TQyTrayIcon::TQyTrayIcon(QObject* owner, std::unique_ptr<TrayShell> shell)
    : TCustomTrayIcon(owner, std::move(shell)), TaskbarCreatedMsg(kTaskbarCreated) {
  // Restoring hangs on this handler alone, so assigning another OnDblClick replaces it.
  OnDblClick = [this](QObject* sender) { ShowMainForm(sender); };
  const QIcon appIcon = QGuiApplication::windowIcon();
  SetIcon(appIcon.isNull() ? ProgramIcon() : appIcon);
  // Balloons show the icon's own picture: the program's.
  SetBalloonFlags(NIIF_USER);
  SetBalloonTimeout(3000);
}

void TQyTrayIcon::SetOwnerForm(QWidget* form) {
  // The old form must lose the filter first, or its events would still pass through here.
  if (ownerForm_) ownerForm_->removeEventFilter(this);
  ownerForm_ = form;
  if (form) form->installEventFilter(this);
}

void TQyTrayIcon::SetApplication(QApplication* app) { application_ = app; }

bool TQyTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  // The program minimised: its main window minimised. Hidden once showing
  // it minimised is over, which would show it again.
  if (application_ && watched == ownerForm_ && event->type() == QEvent::WindowStateChange &&
      ownerForm_->isMinimized())
    QMetaObject::invokeMethod(this, [this] { ApplicationMinimize(); }, Qt::QueuedConnection);
  return false;
}

void TQyTrayIcon::Refresh() {
  // SetVisible ignores an unchanged value, so the icon has to go off before it can be added anew.
  // An icon that was hidden ends up shown.
  SetVisible(false);
  SetVisible(true);
}

void TQyTrayIcon::HideMainForm() {
  if (ownerForm_) ownerForm_->hide();
}

void TQyTrayIcon::ApplicationMinimize() {
  if (Visible()) HideMainForm();
}

void TQyTrayIcon::ShowMainForm(QObject* sender) {
  if (ownerForm_ && application_) {
    ownerForm_->setVisible(true);
    // Showing alone would leave the form minimised; this returns it to its normal state before it
    // is raised and activated.
    ownerForm_->showNormal();
    ownerForm_->raise();
    ownerForm_->activateWindow();
  }
  // Runs even when no form or application is set, so a listener hears of every restore request.
  if (OnRestore) OnRestore(sender);
}
