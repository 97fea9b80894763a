#pragma once
// What the probe library Devmux and its callers (the device dialog) share:
// the record a probe fills and the probe's entry. Plain C++ without Qt.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TDevPropInfo {
  std::uint8_t Reserved[201];
  std::uint8_t AlarmInCount;
  std::uint8_t AlarmOutCount;
  std::uint8_t StartMode;  // 100: the caller keeps the vendor library started
  std::uint8_t DeviceType;
  std::uint8_t ChannelCount;
};
#pragma pack(pop)
static_assert(sizeof(TDevPropInfo) == 206);
static_assert(offsetof(TDevPropInfo, AlarmInCount) == 201);
static_assert(offsetof(TDevPropInfo, ChannelCount) == 205);

// DevmuxGetProp: 0 logged in and counts written, 1 not supported, 2 login
// failed (the device not reached, or no reason given), 3 the device refused
// the user name or password.
using TDevmuxGetProp = std::int32_t (*)(std::uint8_t vendor, const char* host, const char* user,
                                        const char* password, std::uint16_t port, TDevPropInfo* info);
