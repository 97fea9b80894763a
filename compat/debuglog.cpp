/*
 * Sends each trace to the installed hook, then to stderr when VISTAMON_DEBUG is set, under one
 * lock shared with hook changes.
 */
#include "compat/debuglog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace compat {

namespace {
// Recursive, so a hook that itself traces does not deadlock its own thread.
std::recursive_mutex& HookMutex() {
  static std::recursive_mutex m;
  return m;
}
std::function<void(const std::string&)>& Hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
}  // namespace

void OutputDebugString(const std::string& text) {
  std::lock_guard g(HookMutex());
  if (Hook()) Hook()(text);
  if (std::getenv("VISTAMON_DEBUG")) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    // empty() is tested first because back() needs at least one character.
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  }
}

void SetDebugHook(std::function<void(const std::string&)> hook) {
  std::lock_guard g(HookMutex());
  Hook() = std::move(hook);
}

}  // namespace compat
