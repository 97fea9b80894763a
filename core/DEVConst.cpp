/*
 * Holds one process-wide binding of the LAN search library and looks up Hik error texts.
 * LoadSadpNet fills the shared entry table, callers read it through SadpNet, and FreeSadpNet
 * empties it. The mutex covers loading, freeing and the loaded flag, but not calls made through
 * the table.
 */
#include "core/DEVConst.h"

#include <mutex>

#include "compat/library.h"
#include "platform/HCNetSDK.h"

namespace {

std::mutex sadpLock;
bool sadpLoaded = false;
compat::HMODULE sadpModule = nullptr;
TSadpNetEntries sadpEntries;

}  // namespace

void LoadSadpNet() {
  std::lock_guard g(sadpLock);
  if (sadpLoaded) return;
  compat::HMODULE m = compat::LoadLibrary("SadpNet.dll");
  if (!m) return;
  sadpModule = m;
  sadpLoaded = true;
  compat::Binder b(m, "DEVConst");
  b.Optional(sadpEntries.SearchSetIPData, "SadpNet_SearchSetIPData");
  b.Optional(sadpEntries.SearchInit, "SadpNet_SearchInit");
  b.Optional(sadpEntries.SearchDeInit, "SadpNet_SearchDeInit");
  b.Optional(sadpEntries.SearchOpen, "SadpNet_SearchOpen");
  b.Optional(sadpEntries.SearchClose, "SadpNet_SearchClose");
  b.Optional(sadpEntries.SearchGetIPData, "SadpNet_SearchGetIPData");
}

bool SadpNetLoaded() {
  std::lock_guard g(sadpLock);
  return sadpLoaded;
}

const TSadpNetEntries& SadpNet() { return sadpEntries; }

void FreeSadpNet() {
  std::lock_guard g(sadpLock);
  if (!sadpLoaded) return;
  // Nulled before the unload, so the table never holds addresses of a freed library.
  sadpEntries = TSadpNetEntries{};
  compat::FreeLibrary(sadpModule);
  sadpModule = nullptr;
  sadpLoaded = false;
}

std::string HikErrorText(int code) {
  LONG c = code;
  const char* text = NET_DVR_GetErrorMsg(&c);
  // A std::string cannot be built from null.
  return text ? std::string(text) : std::string();
}
