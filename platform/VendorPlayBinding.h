#pragma once
// Binding of a vendor player library (HXPLAY, TMCPLAY, TAPlay): one calling
// contract, entries named by the library prefix and the operation. A library
// is bound by the first port of its class; a required entry that is missing
// raises the assertion report naming the binding unit, and leaves the
// library unbound so that the next port tries again.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "compat/library.h"
#include "platform/VendorPlay.h"

struct TVendorPlayApi {
  using FramePos = VENDORPLAY_FRAME_POS;
  static constexpr DWORD ByFrameTime = VENDORPLAY_BY_FRAMETIME;
#define VENDORPLAY_API_SLOT(name, result, params) PFN_VendorPlay_##name name = nullptr;
  VENDORPLAY_COMMON(VENDORPLAY_API_SLOT)
  HXPLAY_OWN_LEAD(VENDORPLAY_API_SLOT)
  TMCPLAY_OWN_LEAD(VENDORPLAY_API_SLOT)
  TMCPLAY_OPENFILEEX(VENDORPLAY_API_SLOT)
  TMCPLAY_OPENSTREAMEXEX(VENDORPLAY_API_SLOT)
#undef VENDORPLAY_API_SLOT
};

// Looks a library's entries up, in its binding order, through a lookup.
class TVendorPlayLookup {
 public:
  TVendorPlayLookup(compat::HMODULE module, std::string prefix, std::string unit)
      : module_(module), prefix_(std::move(prefix)), unit_(std::move(unit)) {}
  template <typename Fn>
  void Required(Fn& slot, const char* op, int line) {
    void* p = Find(op);
    if (!p) Missing(op, line);
    slot = reinterpret_cast<Fn>(p);
  }
  template <typename Fn>
  void Optional(Fn& slot, const char* op) {
    slot = reinterpret_cast<Fn>(Find(op));
  }

 private:
  void* Find(const char* op) const;
  [[noreturn]] void Missing(const char* op, int line) const;
  compat::HMODULE module_;
  std::string prefix_;
  std::string unit_;
};

class TVendorPlayLibrary {
 public:
  using LookupAll = std::function<void(TVendorPlayLookup&, TVendorPlayApi&)>;
  TVendorPlayLibrary(std::string fileName, std::string prefix, std::string unit,
                     LookupAll lookupAll);
  // Binds when not bound yet; answers whether the library is bound.
  // Raises compat::EAssertionFailed when a required entry is missing.
  bool Bind();
  bool Loaded() const { return loaded_; }
  // Every entry is empty while the library is not bound.
  const TVendorPlayApi& Api() const;

 private:
  std::string fileName_;
  std::string prefix_;
  std::string unit_;
  LookupAll lookupAll_;
  TVendorPlayApi api_;
  std::atomic<bool> loaded_{false};
  std::mutex bindLock_;
};
