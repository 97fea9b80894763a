#include "platform/VendorPlayBinding.h"

#include "compat/debuglog.h"

void* TVendorPlayLookup::Find(const char* op) const {
  return compat::GetProcAddress(module_, (prefix_ + op).c_str());
}

void TVendorPlayLookup::Missing(const char* op, int line) const {
  compat::OutputDebugString("[QZM] " + unit_ + ": " + prefix_ + op + " missing");
  throw compat::EAssertionFailed(unit_, line);
}

TVendorPlayLibrary::TVendorPlayLibrary(std::string fileName, std::string prefix,
                                       std::string unit, LookupAll lookupAll)
    : fileName_(std::move(fileName)),
      prefix_(std::move(prefix)),
      unit_(std::move(unit)),
      lookupAll_(std::move(lookupAll)) {}

bool TVendorPlayLibrary::Bind() {
  if (loaded_) return true;
  // Ports of one class are made on the window thread and on the recording
  // thread: only one of them binds.
  std::lock_guard guard(bindLock_);
  if (loaded_) return true;
  compat::HMODULE module = compat::LoadLibrary(fileName_);
  if (!module) return false;
  TVendorPlayApi api;
  try {
    TVendorPlayLookup lookup(module, prefix_, unit_);
    lookupAll_(lookup, api);
  } catch (...) {
    // Unmapped, so that the next attempt loads the file afresh.
    compat::FreeLibrary(module);
    throw;
  }
  api_ = api;
  // The library stays mapped until the process ends: ports may live until then.
  loaded_ = true;
  return true;
}

const TVendorPlayApi& TVendorPlayLibrary::Api() const {
  // The table is written once, before the flag; until then nobody reads it.
  static const TVendorPlayApi unbound;
  return loaded_ ? api_ : unbound;
}
