/*
 * Fills one shared table of player entry points by name, at most once even with several threads
 * calling, and hands it out read-only.
 */
#include "platform/AllRealPlayApi.h"

#include <atomic>
#include <mutex>

#include "compat/library.h"

namespace {

TPlayM4Api g_api;
std::atomic<bool> g_loaded{false};
std::once_flag g_once;

// Sets g_loaded last, so a thread that reads true also sees the filled table.
void Load() {
  compat::HMODULE module = compat::LoadLibrary("PlayM4.dll");
  if (!module) return;
  compat::Binder binder(module, "AllRealPlayApi");
#define PLAYM4_LOOKUP(name, result, params) binder.Optional(g_api.name, "PlayM4_" #name);
  PLAYM4_ENTRIES(PLAYM4_LOOKUP)
#undef PLAYM4_LOOKUP
  if (g_api.SetJpegQuality) g_api.SetJpegQuality(100);
  // The library stays mapped until the process ends: ports may live until then.
  g_loaded = true;
}

}  // namespace

bool LoadPlayM4() {
  std::call_once(g_once, Load);
  return g_loaded;
}

bool PlayM4Loaded() { return g_loaded; }

const TPlayM4Api& PlayM4Api() {
  // Handed out until loading succeeds, so callers never see a half-filled table.
  static const TPlayM4Api unbound;
  return g_loaded ? g_api : unbound;
}
