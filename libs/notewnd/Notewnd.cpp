// The library's entries: they check the handles they are given, run on the
// GUI thread only, and never let an exception out to the caller.
#include "libs/notewnd/Notewnd.h"

#include <QPointer>
#include <cstdint>
#include <map>

#include "compat/qt/qtsink.h"
#include "libs/notewnd/CBalloonWnd.h"
#include "libs/notewnd/CMessageBubble.h"
#include "libs/notewnd/CMessageStrip.h"
#include "libs/notewnd/CToastDlg.h"
#include "libs/notewnd/NoteIcons.h"

using namespace notewnd;

namespace {

// Handles are numbers from a table, never addresses: a stale or invented
// handle finds nothing. A window Qt destroyed with its parent or owner
// reads as gone.
template <typename T, typename H>
class HandleTable {
 public:
  H Add(T* object) {
    const std::uintptr_t id = next_++;
    objects_[id] = object;
    return reinterpret_cast<H>(id);
  }
  T* Find(H handle) const {
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second.data();
  }
  void Remove(H handle) { objects_.erase(reinterpret_cast<std::uintptr_t>(handle)); }

 private:
  std::uintptr_t next_ = 1;
  std::map<std::uintptr_t, QPointer<T>> objects_;
};

HandleTable<CBalloonWnd, HTMWND>& Objects() {
  static HandleTable<CBalloonWnd, HTMWND> table;
  return table;
}
HandleTable<CLayeredWnd, HTMWNDMSG>& MessageWnds() {
  static HandleTable<CLayeredWnd, HTMWNDMSG> table;
  return table;
}

template <typename R, typename F>
R Guarded(R failure, F body) {
  if (!compat::WidgetsReady()) return failure;
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <typename F>
void Guarded(F body) {
  Guarded(0, [&] {
    body();
    return 0;
  });
}

// Callers end their lines with "\r", "\n" or both, as the desktop's text
// drawing has always taken them; Qt breaks lines only at "\n".
QString TextOf(const char* text) {
  if (!text) return {};
  QString s = QString::fromUtf8(text);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

// An owner or parent: none for nil, nullptr-with-failure for a handle that
// names no window.
bool ResolveWindow(HWND wnd, QWidget*& widget) {
  widget = compat::WidgetOfHandle(wnd);
  return wnd == nullptr || widget != nullptr;
}

// One of the library's own icons, named by a call's code: it becomes the
// shared icon.
NoteIcon LoadOwnIcon(TMWNDIcon number) {
  NoteIcon icon = OwnIcon(number);
  ReplaceSharedIcon(icon);
  return icon;
}

// An icon handle loads nothing, so the shared icon is dropped; the handle is
// drawn only when the library knows it.
NoteIcon TakeIconHandle(TMWNDIcon handle) {
  DropSharedIcon();
  return KnownIcon(handle);
}

void DestroyObject(HTMWND handle) {
  if (CBalloonWnd* balloon = Objects().Find(handle)) {
    delete balloon->Toast();
    delete balloon;
  }
  Objects().Remove(handle);
}

}  // namespace

HTMWND TMWNDCreate(HWND owner) {
  return Guarded<HTMWND>(nullptr, [&]() -> HTMWND {
    QWidget* ownerWidget = nullptr;
    if (!ResolveWindow(owner, ownerWidget)) return nullptr;
    auto* balloon = new CBalloonWnd(ownerWidget);
    try {
      balloon->SetToast(new CToastDlg(ownerWidget));
    } catch (...) {
      // Without its toast the object still shows balloons.
    }
    return Objects().Add(balloon);
  });
}

HTMWND TMWNDCreateEx(HWND owner, BYTE kind, std::int32_t) {
  return kind == 0 || kind == 1 ? TMWNDCreate(owner) : nullptr;
}

void TMWNDDestroy(HTMWND handle) {
  Guarded([&] {
    DestroyObject(handle);
    DropSharedIcon();
  });
}

void TMWNDDestroyEx(HTMWND handle, BYTE kind) {
  if (kind == 0 || kind == 1) {
    TMWNDDestroy(handle);
    return;
  }
  if (kind != 2) return;
  Guarded([&] {
    // The object alone: its toast stays with the owner that holds it.
    delete Objects().Find(handle);
    Objects().Remove(handle);
  });
}

HWND TMWNDGetInfo(HTMWND handle, std::int32_t) {
  return Guarded<HWND>(nullptr, [&]() -> HWND {
    CBalloonWnd* balloon = Objects().Find(handle);
    return balloon && balloon->Toast() ? balloon->Toast()->Handle() : nullptr;
  });
}

void TMWNDHideMessageWnd(HTMWNDMSG wnd) {
  Guarded([&] {
    delete MessageWnds().Find(wnd);
    MessageWnds().Remove(wnd);
  });
}

std::int32_t TMWNDResize(HTMWND handle, const std::int32_t* rect) {
  return Guarded<std::int32_t>(0, [&]() -> std::int32_t {
    CBalloonWnd* balloon = Objects().Find(handle);
    if (!balloon || !balloon->Toast() || !rect) return 0;
    return balloon->Toast()->Resize(rect[0], rect[1], rect[2], rect[3]);
  });
}

void TMWNDSetInfo(HTMWND handle, BOOL compact, HWND notifyWnd, UINT notifyMsg) {
  Guarded([&] {
    CBalloonWnd* balloon = Objects().Find(handle);
    if (balloon && balloon->Toast()) balloon->Toast()->SetInfo(compact != 0, notifyWnd, notifyMsg);
  });
}

BOOL TMWNDShow(HTMWND handle, const char* text, const POINT* point, TMWNDIcon style,
               std::int32_t displayMs) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    CBalloonWnd* balloon = Objects().Find(handle);
    if (!balloon) return FALSE;
    const bool builtIn = style >= 0 && style <= 5;
    const bool tailUp = style >= 3 && style <= 5;
    const NoteIcon icon = builtIn ? LoadOwnIcon(TMWND_ICON_INFO_BUBBLE + style % 3) : TakeIconHandle(style);
    if (point && point->x == 0 && point->y == 0) {
      CToastDlg* toast = balloon->Toast();
      if (!toast) return FALSE;
      toast->ShowToast(TextOf(text), true, QStringLiteral("提示"), icon, true, displayMs);
      return TRUE;
    }
    const QPoint at = point ? QPoint(point->x, point->y) : QPoint();
    balloon->ShowBalloon(TextOf(text), point ? &at : nullptr, icon, tailUp, displayMs);
    return TRUE;
  });
}

BOOL TMWNDShowEx(HTMWND handle, const char* text, const char* caption, TMWNDIcon icon, BOOL slide,
                 std::int32_t displayMs) {
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    CBalloonWnd* balloon = Objects().Find(handle);
    if (!balloon || !balloon->Toast()) return FALSE;
    const NoteIcon loaded = icon >= 0 && icon <= 2 ? LoadOwnIcon(TMWND_ICON_SOUND + icon) : TakeIconHandle(icon);
    balloon->Toast()->ShowToast(TextOf(text), static_cast<bool>(loaded), TextOf(caption), loaded, slide != 0,
                                displayMs);
    return TRUE;
  });
}

HTMWNDMSG TMWNDShowMessageWnd(std::int32_t, HWND parent, const char* text, TMWNDIcon kind,
                              std::int32_t displayMs) {
  return Guarded<HTMWNDMSG>(nullptr, [&]() -> HTMWNDMSG {
    QWidget* parentWidget = compat::WidgetOfHandle(parent);
    if (!parentWidget) return nullptr;
    if (kind == TMWND_KIND_BUBBLE) {
      auto* bubble = new CMessageBubble(parentWidget, LoadOwnIcon(TMWND_ICON_INFO));
      bubble->ShowBubble(TextOf(text), displayMs);
      return MessageWnds().Add(bubble);
    }
    auto* strip = new CMessageStrip(parentWidget, KnownIcon(kind));
    strip->ShowStrip(TextOf(text), displayMs);
    return MessageWnds().Add(strip);
  });
}

void TMWNDUpdateMonitor(HTMWND handle, HWND window) {
  Guarded([&] {
    CBalloonWnd* balloon = Objects().Find(handle);
    if (balloon && balloon->Toast()) balloon->Toast()->SetMonitorWindow(compat::WidgetOfHandle(window));
  });
}
