// The probe library's six exports. Nothing unexpected crosses them: each
// answers 1 when anything below it throws.
#include <cstdint>

#include "libs/devmux/DevmuxProbe.h"

// Gives callers unmangled C entry points that hand their arguments unchanged to the devmux
// functions, which do the null and vendor checks. The search exports and DevmuxSetDevice work on
// one search object kept between calls, so a record has an effect only while a search is open.
// DevmuxSetProp and DevmuxGetVerdor answer 0 and do nothing else.
#define DEVMUX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
template <class F>
std::int32_t Guarded(F&& f) {
  // An exception must not unwind into a C caller. The 1 answered instead is also the answer to
  // refused arguments, so a caller cannot tell the two apart.
  try {
    return f();
  } catch (...) {
    return 1;
  }
}
}  // namespace

DEVMUX_EXPORT std::int32_t DevmuxGetProp(std::uint8_t vendor, const char* host, const char* user,
                                         const char* password, std::uint16_t port, TDevPropInfo* info) {
  return Guarded([&] { return devmux::GetProp(vendor, host, user, password, port, info); });
}

DEVMUX_EXPORT std::int32_t DevmuxSetProp() { return 0; }

DEVMUX_EXPORT std::int32_t DevmuxGetVerdor() { return 0; }

DEVMUX_EXPORT std::int32_t DevmuxSearchDevice(std::uint8_t vendor, void* buffer, std::int32_t* count,
                                              std::int32_t timeout) {
  return Guarded([&] { return devmux::SearchDevice(vendor, buffer, count, timeout); });
}

DEVMUX_EXPORT std::int32_t DevmuxSearchClose(std::uint8_t vendor) {
  return Guarded([&] { return devmux::SearchClose(vendor); });
}

DEVMUX_EXPORT std::int32_t DevmuxSetDevice(std::int32_t index, const char* user, const char* password,
                                           const void* record, std::int32_t size) {
  return Guarded([&] { return devmux::SetDevice(index, user, password, record, size); });
}
