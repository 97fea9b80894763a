/*
 * Shows notices through a notification library loaded at run time, with a plain box standing in
 * for several of them, and offers timed boxes, waits that keep events running and a worker thread
 * to wait for. InitNotifyWindow fills one shared binding that the notice functions read, testing
 * the pointers they call. Notices that work on a control or write to a caller's handle use the
 * binding directly and belong on the window thread; the others pass through OnWindowThread and may
 * come from elsewhere.
 */
#include "core/MessageHelpers.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/library.h"
#include "compat/qt/qtsink.h"
#include "compat/resources.h"
#include "core/Language.h"
#include "core/TimedForm.h"
#include "core/Utilities.h"
#include "libs/notewnd/Notewnd.h"

namespace {

// The notification library as bound by InitNotifyWindow. Touched on the
// window thread only: notices from other threads are handed to it first.
struct NotifyBinding {
  compat::HMODULE library = nullptr;
  decltype(&TMWNDCreate) create = nullptr;
  decltype(&TMWNDShow) show = nullptr;
  decltype(&TMWNDShowEx) showEx = nullptr;
  decltype(&TMWNDDestroy) destroy = nullptr;
  decltype(&TMWNDShowMessageWnd) showMessageWnd = nullptr;
  decltype(&TMWNDHideMessageWnd) hideMessageWnd = nullptr;
  decltype(&TMWNDUpdateMonitor) updateMonitor = nullptr;  // bound, never called
  HTMWND object = nullptr;
  // The strip or bubble shown without a caller's handle; kept so that the next one can replace it.
  HTMWNDMSG currentMessageWnd = nullptr;
};

// The property that keeps a widget's notice handle.
constexpr char kNoticeHandle[] = "noticeHandle";

NotifyBinding& Binding() {
  static NotifyBinding binding;
  return binding;
}

// The cast hides any mismatch, so the type of the slot must agree with the function exported under
// that name.
template <typename Fn>
void Bind(compat::HMODULE library, Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(compat::GetProcAddress(library, name));
}

// The order matters: the window and the object are released by functions inside the library, so it
// is unloaded last. The reset then clears the pointers into it.
void Unbind(NotifyBinding& b) {
  if (b.currentMessageWnd && b.hideMessageWnd) b.hideMessageWnd(b.currentMessageWnd);
  if (b.object && b.destroy) b.destroy(b.object);
  if (b.library) compat::FreeLibrary(b.library);
  b = NotifyBinding{};
}

// Null without an application, and also when it is a plain QCoreApplication, which cannot show
// widgets.
QApplication* WidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Runs show on the window thread: at once when called there, else queued to
// it (an alarm notice comes from the alarm engine's thread). Without an
// application there is nowhere to show anything.
void OnWindowThread(std::function<void()> show) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  if (compat::IsGuiThread())
    show();
  else
    QMetaObject::invokeMethod(app, std::move(show), Qt::QueuedConnection);
}

// The plain box that stands in for a notice the library cannot show.
void ShowFallbackBox(const std::string& text, QWidget* owner) {
  if (WidgetApplication() == nullptr) return;
  ShowInfo(text, owner);
}

// In screen coordinates: a control of 200 by 40 whose corner is at (100, 50) gives (200, 70).
POINT CentreOf(const QWidget* control) {
  const QPoint p = control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2));
  return POINT{p.x(), p.y()};
}

void ShowMessageWnd(HWND parent, const std::string& text, std::intptr_t* handle, TMWNDIcon kind, int displayMs) {
  auto& b = Binding();
  if (!b.showMessageWnd) return;
  // Three cases follow. Without a handle slot the previous shared window is hidden and replaced.
  // With a slot and a parent a new window is shown and its handle stored for the caller. With a
  // slot but no parent the window named in the slot is hidden.
  if (handle == nullptr) {
    if (b.currentMessageWnd && b.hideMessageWnd) b.hideMessageWnd(b.currentMessageWnd);
    b.currentMessageWnd = b.showMessageWnd(0, parent, text.c_str(), kind, displayMs);
  } else if (parent != nullptr) {
    *handle = reinterpret_cast<std::intptr_t>(b.showMessageWnd(0, parent, text.c_str(), kind, displayMs));
  } else if (b.hideMessageWnd) {
    b.hideMessageWnd(reinterpret_cast<HTMWNDMSG>(*handle));
  }
}

}  // namespace

std::intptr_t InitNotifyWindow(int mode, HWND owner) {
  auto& b = Binding();
  // A second initialisation reloads the library.
  if (mode == -1 || b.library) Unbind(b);
  // Mode -1 asks for release only; other values of mode are treated alike.
  if (mode == -1) return 0;
  b.library = compat::LoadLibrary("Notewnd.dll");
  if (!b.library) b.library = compat::LoadLibrary("Notewnd.dll");
  if (!b.library) return 0;
  Bind(b.library, b.create, "TMWNDCreate");
  Bind(b.library, b.show, "TMWNDShow");
  Bind(b.library, b.showEx, "TMWNDShowEx");
  Bind(b.library, b.destroy, "TMWNDDestroy");
  Bind(b.library, b.showMessageWnd, "TMWNDShowMessageWnd");
  Bind(b.library, b.hideMessageWnd, "TMWNDHideMessageWnd");
  Bind(b.library, b.updateMonitor, "TMWNDUpdateMonitor");
  // The library stays loaded in this case, and the functions that were found remain usable, so
  // strips and bubbles can still appear.
  if (!b.create || !b.showEx) return 0;
  b.object = b.create(owner);
  return reinterpret_cast<std::intptr_t>(b.object);
}

// The sink is made on the first call and its handle kept as a property of the widget, so later
// calls return the same handle.
HWND NoticeHandleOf(QWidget* widget) {
  if (widget == nullptr) return nullptr;
  const QVariant known = widget->property(kNoticeHandle);
  if (known.isValid()) return reinterpret_cast<HWND>(known.value<quintptr>());
  HWND handle = compat::CreateQtSink(widget, {});
  widget->setProperty(kNoticeHandle, QVariant::fromValue(reinterpret_cast<quintptr>(handle)));
  return handle;
}

void ShowToast(const std::string& text, const std::string& caption, bool slide, const QIcon*, int displayMs) {
  // Captured by value, because the caller may have returned before the queued notice is shown.
  OnWindowThread([=] {
    auto& b = Binding();
    // The library takes the caption only with an icon it can draw: the
    // program's window icon, or its own information sign when there is none.
    const TMWNDIcon icon = QGuiApplication::windowIcon().isNull() ? TMWND_ICON_INFO : TMWND_ICON_APPLICATION;
    // A binding without a notify object shows nothing: the box stands in.
    if (b.showEx && b.object &&
        b.showEx(b.object, text.c_str(), caption.c_str(), icon, slide ? -1 : 0, displayMs) != 0)
      return;
    ShowFallbackBox(text, nullptr);
  });
}

void ShowBalloon(const std::string& text, HWND owner) {
  OnWindowThread([=] {
    auto& b = Binding();
    // A zero result counts as not shown and leads to the box, just as a missing function does. The
    // notice is given a fixed 5000 ms.
    if (b.show && b.show(b.object, text.c_str(), nullptr, TMWND_ICON_APPLICATION, 5000) != 0) return;
    ShowFallbackBox(text, compat::WidgetOfHandle(owner));
  });
}

// Runs on the caller's thread, as it reads the control's geometry. The point passed is the
// control's centre, and control must not be null once the library is bound.
void ShowBalloonBelow(const std::string& text, QWidget* control, int displayMs) {
  auto& b = Binding();
  if (!b.show) return ShowFallbackBox(text, nullptr);
  const POINT point = CentreOf(control);
  b.show(b.object, text.c_str(), &point, 3, displayMs);
}

void ShowBalloonOn(const std::string& text, QWidget* control, int displayMs) {
  auto& b = Binding();
  if (!b.show) return ShowFallbackBox(text, nullptr);
  const POINT point = CentreOf(control);
  b.show(b.object, text.c_str(), &point, TMWND_ICON_APPLICATION, displayMs);
}

void ShowBalloonAt(const std::string& text, const POINT* point, int displayMs, const QIcon* icon) {
  // The point is copied now, since the caller's may be gone when the notice runs; atCursor
  // remembers that there was none. Of the icon only its presence counts, the picture itself is not
  // used.
  const bool atCursor = point == nullptr;
  const POINT at = atCursor ? POINT{} : *point;
  const TMWNDIcon style = icon != nullptr ? TMWND_ICON_APPLICATION : 0;
  OnWindowThread([=] {
    auto& b = Binding();
    if (!b.show) return ShowFallbackBox(text, nullptr);
    b.show(b.object, text.c_str(), atCursor ? nullptr : &at, style, displayMs);
  });
}

void ShowMessageStrip(HWND parent, const std::string& text, std::intptr_t* handle, int, int displayMs) {
  // With a handle slot the call cannot be queued: the caller expects the slot filled on return.
  if (handle != nullptr) return ShowMessageWnd(parent, text, handle, TMWND_ICON_APPLICATION, displayMs);
  OnWindowThread([=] { ShowMessageWnd(parent, text, nullptr, TMWND_ICON_APPLICATION, displayMs); });
}

void ShowMessageBubble(HWND parent, const std::string& text, int displayMs, std::intptr_t* handle, int) {
  if (handle != nullptr) return ShowMessageWnd(parent, text, handle, TMWND_KIND_BUBBLE, displayMs);
  OnWindowThread([=] { ShowMessageWnd(parent, text, nullptr, TMWND_KIND_BUBBLE, displayMs); });
}

void ShowPromptBox(const std::string& text, int seconds, int, int) {
  ShowTimedBox(text, QGuiApplication::applicationDisplayName().toStdString(), seconds, 1, 0, 0, 0);
}

int ShowConfirmBox(const std::string& text, int seconds, int defaultButton, int monitor) {
  const int result = ShowTimedBox(text, Translate("Confirmation"), seconds, 2, defaultButton, 3, monitor);
  // Any result other than 1 counts as no.
  return result == 1 ? IDYES : IDNO;
}

void WaitWithMessages(std::uint16_t ms) { compat::WaitWithEvents(ms); }

void WaitForFlag(const std::atomic<std::uint8_t>* flag, std::uint16_t ms) {
  // Without a flag the condition never holds, and the full time is waited.
  compat::WaitWithEvents(ms, [flag] { return flag != nullptr && flag->load() != 0; });
}

// Starts the worker and keeps this thread's events running until it reports Done or the
// application closes down. The worker is ended before the object is freed, so proc may refer to
// the caller's locals.
void TExecThread::RunAndWait(TProc proc, bool userInput) {
  std::unique_ptr<TExecThread> thread(new TExecThread(std::move(proc)));
  thread->Start();
  compat::PumpUntil([&thread] { return thread->Done.load() || QCoreApplication::closingDown(); }, userInput);
  thread->TerminateAndWait();
}

// After RunAndWait this is the second call, so TerminateAndWait has to bear being repeated.
TExecThread::~TExecThread() { TerminateAndWait(); }

void TExecThread::Execute() {
  // What the method raised ends with it; the waiting thread goes on.
  try {
    if (Proc) Proc();
  } catch (const std::exception& e) {
    compat::OutputDebugString(std::string("[QZM]A worker's method failed: ") + e.what());
  } catch (...) {
    compat::OutputDebugString("[QZM]A worker's method failed");
  }
  // Set last and outside the try block, so that a method that raised still releases the waiting
  // thread.
  Done.store(true);
}

std::string LoadDllString(const std::string& dllName, int id) {
  compat::HMODULE library = compat::LoadLibrary(dllName);
  if (!library) return "";
  // The text is copied out before the library is unloaded, so the result does not depend on it.
  std::string text = compat::LoadResourceString(library, id, 260);
  compat::FreeLibrary(library);
  return text;
}
