#pragma once
// Notewnd: short non-modal notices for the program. A toast rises at the
// bottom-right corner of the owner's monitor, a balloon points at a place on
// the screen, and a message strip or bubble shows inside another window.
//
// The program loads the library by name and looks the entries up; declare a
// slot as decltype(&TMWNDShow) and so on. Every call comes from the GUI
// thread. Texts are zero-terminated UTF-8. Windows are window handles (see
// compat/messages.h) of Qt widgets made with compat::CreateQtSink. Without a
// display (no QApplication) or off the GUI thread every entry answers its
// failure value and shows nothing.
#include <cstdint>

#include "compat/wintypes.h"

#define NOTEWND_EXPORT extern "C" __attribute__((visibility("default")))

// The notification object (its balloon and its toast) and a message window
// (strip or bubble): opaque pointer-sized handles, never object addresses; a
// handle that is stale or was never handed out is refused.
struct TMWNDObject__;
using HTMWND = TMWNDObject__*;
struct TMWNDMessageWnd__;
using HTMWNDMSG = TMWNDMessageWnd__*;

// An icon argument: a small code where a call names one (a balloon style, a
// toast icon, the bubble kind), else an icon handle. The library draws only
// icons it knows: its own by number, and the program's window icon. Any
// other value shows no icon.
using TMWNDIcon = std::intptr_t;
constexpr TMWNDIcon TMWND_ICON_INFO_BUBBLE = 129;  // information bubble
constexpr TMWNDIcon TMWND_ICON_WARNING = 130;      // warning triangle
constexpr TMWNDIcon TMWND_ICON_SOUND = 131;        // loudspeaker
constexpr TMWNDIcon TMWND_ICON_INFO = 132;         // information
constexpr TMWNDIcon TMWND_ICON_INFO_TITLE = 133;   // information, caption bar
// The program's own window icon (QGuiApplication::windowIcon()).
constexpr TMWNDIcon TMWND_ICON_APPLICATION = 32512;
// TMWNDShowMessageWnd kind that makes a bubble instead of a strip.
constexpr TMWNDIcon TMWND_KIND_BUBBLE = 100;

// Makes the notification object whose windows the owner owns (0 = none);
// nil when it cannot be made.
NOTEWND_EXPORT HTMWND TMWNDCreate(HWND owner);
// As TMWNDCreate for kind 0 or 1; nil for any other kind.
NOTEWND_EXPORT HTMWND TMWNDCreateEx(HWND owner, BYTE kind, std::int32_t reserved);
// Destroys the toast, the balloon and the object, and drops the shared icon;
// nil: only the shared icon.
NOTEWND_EXPORT void TMWNDDestroy(HTMWND handle);
// Kind 0 or 1: as TMWNDDestroy. Kind 2: deletes the object alone, leaving
// its toast window alive. Other kinds: nothing.
NOTEWND_EXPORT void TMWNDDestroyEx(HTMWND handle, BYTE kind);
// The toast's window handle, to use it as a container in compact mode.
NOTEWND_EXPORT HWND TMWNDGetInfo(HTMWND handle, std::int32_t reserved);
// Hides and frees a message window; nil: nothing. Call it for every handle
// TMWNDShowMessageWnd gave, also after the window has disappeared.
NOTEWND_EXPORT void TMWNDHideMessageWnd(HTMWNDMSG wnd);
// rect holds x, y, width, height: fixes the toast's position (both 0 =
// bottom-right corner) and its size (width x (height + caption height)).
// Answers the caption height in pixels (0 when refused).
NOTEWND_EXPORT std::int32_t TMWNDResize(HTMWND handle, const std::int32_t* rect);
// Compact mode (no text and icon in the body; the icon of the next show goes
// into the caption bar), and the message posted (wParam 0, lParam 0) to
// notifyWnd when the toast has hidden itself (0 = none).
NOTEWND_EXPORT void TMWNDSetInfo(HTMWND handle, BOOL compact, HWND notifyWnd, UINT notifyMsg);
// A balloon at point (nil = mouse pointer) for displayMs. Style 0..2: icons
// 129..131 with the balloon above the point; 3..5: the same below it (tail
// up); other values are icon handles, balloon above. Point (0, 0) shows the
// toast instead, sliding, captioned "提示". 1 when shown, else 0.
NOTEWND_EXPORT BOOL TMWNDShow(HTMWND handle, const char* text, const POINT* point, TMWNDIcon style,
                              std::int32_t displayMs);
// The toast: icon 0..2 are icons 131..133, other values icon handles; the
// caption (and icon) change only when the icon is known. slide non-zero:
// slides up and down, else fades. displayMs 0 keeps it until it is closed.
// 1 when shown, else 0.
NOTEWND_EXPORT BOOL TMWNDShowEx(HTMWND handle, const char* text, const char* caption, TMWNDIcon icon,
                                BOOL slide, std::int32_t displayMs);
// A message window inside parent for displayMs: kind TMWND_KIND_BUBBLE makes
// a bubble, any other value a 20-pixel strip across the top with that icon
// (0 = none). Nil when parent is nil or not a window.
NOTEWND_EXPORT HTMWNDMSG TMWNDShowMessageWnd(std::int32_t reserved, HWND parent, const char* text,
                                             TMWNDIcon kind, std::int32_t displayMs);
// The window on whose monitor the toast shows (default: the owner).
NOTEWND_EXPORT void TMWNDUpdateMonitor(HTMWND handle, HWND window);
