#pragma once
// The probe library's vendor table and the operations behind its exports.
// The exports themselves (Devmux.cpp) only guard these against anything
// unexpected.
#include <cstdint>
#include <memory>

#include "libs/devmux/NetDVRCore.h"
#include "libs/shared/DevPropInfo.h"

namespace devmux {

// One adapter class as the probe uses it: its class start-up and clean-up
// and a constructor.
struct TAdapterClass {
  const char* Name;
  bool (*Init)();
  void (*Cleanup)();
  std::unique_ptr<TNetDVRBase> (*Create)();
};

// The class the table names for a vendor id ("" for ids that answer 1).
const char* VendorClassName(int vendor);
// The class that serves a vendor id, or nullptr when the id answers 1 (not
// in the table, none named, or its family is not built in).
const TAdapterClass* ClassForVendor(int vendor);

std::int32_t GetProp(std::uint8_t vendor, const char* host, const char* user, const char* password,
                     std::uint16_t port, TDevPropInfo* info);
std::int32_t SearchDevice(std::uint8_t vendor, void* buffer, std::int32_t* count, std::int32_t timeout);
std::int32_t SearchClose(std::uint8_t vendor);
std::int32_t SetDevice(std::int32_t index, const char* user, const char* password, const void* record,
                       std::int32_t size);
// The search object, for tests: nullptr when none.
TNetDVRBase* SearchObject();

}  // namespace devmux
