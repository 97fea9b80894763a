#pragma once
// How the program tells the operator things: toasts, balloons and message
// strips drawn by the notification library (loaded by name at start), a plain
// information box wherever that library is missing, and the timed prompt and
// confirmation boxes. Also the waits that keep the windows alive, a work
// thread the window thread waits for, and strings from a resource library.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "compat/thread.h"
#include "compat/wintypes.h"

class QIcon;
class QWidget;

// Mode -1 unloads the library (hiding the last strip and destroying the
// notify object); any other mode (start-up passes 0) loads it, unloading a
// previous binding first, and makes the notify object owned by owner (0: no
// owner window). Answers the notify object, 0 when there is none.
std::intptr_t InitNotifyWindow(int mode, HWND owner);

// The window handle a notice is placed against, made once per widget.
HWND NoticeHandleOf(QWidget* widget);

// Toasts and balloons not tied to a control: callable from any thread; off
// the window thread they are handed to it and shown there. icon nullptr (or
// any icon: the library draws only its own and the program's) shows the
// program's icon. Where the library cannot show one, an information box
// does.
void ShowToast(const std::string& text, const std::string& caption, bool slide, const QIcon* icon,
               int displayMs);
// A balloon at the mouse pointer for 5000 ms; the fallback box is owned by
// owner when it is not 0.
void ShowBalloon(const std::string& text, HWND owner);
// Balloons pointing at the centre of control (window thread only): with the
// library's icon 3, or with the program's icon.
void ShowBalloonBelow(const std::string& text, QWidget* control, int displayMs);
void ShowBalloonOn(const std::string& text, QWidget* control, int displayMs);
// A balloon at point (nullptr: the mouse pointer), without icon unless icon.
void ShowBalloonAt(const std::string& text, const POINT* point, int displayMs, const QIcon* icon);

// A strip across the top of parent, or a rounded bubble. With handle nullptr
// the window replaces the one shown last this way (at most one at a time);
// with a handle and a parent the new window's handle goes to *handle and the
// caller hides it later; with a handle and parent 0, *handle is hidden.
// Nothing happens without the library. Window thread only when handle is
// given.
void ShowMessageStrip(HWND parent, const std::string& text, std::intptr_t* handle, int reserved,
                      int displayMs);
void ShowMessageBubble(HWND parent, const std::string& text, int displayMs, std::intptr_t* handle,
                       int reserved);

// The timed box with one button and the program's title.
void ShowPromptBox(const std::string& text, int seconds, int icon, int monitor);
// The timed box with OK and Cancel, titled "Confirmation": IDYES when it
// ended with OK, else IDNO.
int ShowConfirmBox(const std::string& text, int seconds, int defaultButton, int monitor);

// Wait ms milliseconds (the loop runs at least once); on the window thread
// its events are handled meanwhile.
void WaitWithMessages(std::uint16_t ms);
// The same, ending as soon as *flag is not 0.
void WaitForFlag(const std::atomic<std::uint8_t>* flag, std::uint16_t ms);

// Runs a method on a worker thread while the calling (window) thread keeps
// handling events; the method must not touch widgets.
class TExecThread : public compat::TThread {
 public:
  using TProc = std::function<void()>;
  // Returns when proc returned or raised (what it raised goes to the debug
  // output and stays in the thread). Without userInput the operator's input
  // waits meanwhile (for a window that is going away). A window let go while
  // the caller waits is freed only once the caller has returned
  // (compat::PumpEvents).
  static void RunAndWait(TProc proc, bool userInput = true);
  ~TExecThread() override;
  std::atomic<bool> Done{false};

 protected:
  void Execute() override;

 private:
  explicit TExecThread(TProc proc) : Proc(std::move(proc)) {}
  TProc Proc;
};

// String resource id (at most 260 characters) of the library dllName, loaded
// for this call; "" when the library or the string is missing.
std::string LoadDllString(const std::string& dllName, int id);
