// A notification library that only records how it was called, so that the
// binding's choices (which entry, which arguments, hide before show) can be
// read back. Its own entries let a test set what the next calls answer.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "libs/notewnd/Notewnd.h"

namespace {

std::mutex m;
std::string calls;
bool createSucceeds = true;
BOOL showAnswer = 1;
std::intptr_t nextWindow = 0x100;
std::thread::id lastThread;

void Record(const std::string& line) {
  std::lock_guard g(m);
  calls += line + "\n";
  lastThread = std::this_thread::get_id();
}

std::string Num(std::intptr_t v) { return std::to_string(v); }

}  // namespace

NOTEWND_EXPORT HTMWND TMWNDCreate(HWND owner) {
  Record("create " + Num(reinterpret_cast<std::intptr_t>(owner)));
  return createSucceeds ? reinterpret_cast<HTMWND>(0x51) : nullptr;
}

NOTEWND_EXPORT void TMWNDDestroy(HTMWND handle) { Record("destroy " + Num(reinterpret_cast<std::intptr_t>(handle))); }

NOTEWND_EXPORT BOOL TMWNDShow(HTMWND handle, const char* text, const POINT* point, TMWNDIcon style,
                              std::int32_t displayMs) {
  Record("show " + Num(reinterpret_cast<std::intptr_t>(handle)) + " " + text + " " +
         (point ? Num(point->x) + "," + Num(point->y) : std::string("cursor")) + " " + Num(style) + " " +
         Num(displayMs));
  return handle != nullptr ? showAnswer : 0;
}

NOTEWND_EXPORT BOOL TMWNDShowEx(HTMWND handle, const char* text, const char* caption, TMWNDIcon icon, BOOL slide,
                                std::int32_t displayMs) {
  Record("toast " + Num(reinterpret_cast<std::intptr_t>(handle)) + " " + text + " " + caption + " " + Num(icon) +
         " " + Num(slide) + " " + Num(displayMs));
  return handle != nullptr ? showAnswer : 0;
}

NOTEWND_EXPORT HTMWNDMSG TMWNDShowMessageWnd(std::int32_t, HWND parent, const char* text, TMWNDIcon kind,
                                             std::int32_t displayMs) {
  if (parent == nullptr) return nullptr;
  const std::intptr_t wnd = nextWindow++;
  Record("message " + Num(wnd) + " " + text + " " + Num(kind) + " " + Num(displayMs));
  return reinterpret_cast<HTMWNDMSG>(wnd);
}

NOTEWND_EXPORT void TMWNDHideMessageWnd(HTMWNDMSG wnd) { Record("hide " + Num(reinterpret_cast<std::intptr_t>(wnd))); }

NOTEWND_EXPORT void TMWNDUpdateMonitor(HTMWND, HWND) { Record("monitor"); }

// What was called since the last look, one line per call; then forgets it.
NOTEWND_EXPORT const char* FakeNotewnd_TakeCalls() {
  static std::string taken;
  std::lock_guard g(m);
  taken.swap(calls);
  calls.clear();
  return taken.c_str();
}

NOTEWND_EXPORT void FakeNotewnd_Answer(BOOL create, BOOL show) {
  std::lock_guard g(m);
  createSucceeds = create != 0;
  showAnswer = show;
}

// Whether the last call came from the calling thread.
NOTEWND_EXPORT BOOL FakeNotewnd_LastCallHere() {
  std::lock_guard g(m);
  return lastThread == std::this_thread::get_id();
}
