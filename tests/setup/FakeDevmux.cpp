// A probe library for the device dialog's tests, in place of Devmux: it
// answers by what it is given, and writes how it was called to the file
// named by FAKE_DEVMUX_LOG when that is set.
//   vendor other than 0 and 10: 1 (not supported)
//   user "nobody": 2 (login failed)
//   password "odd": 7 (an answer the dialog has no reason for)
//   otherwise: 0 with 16 channels, 4 alarm inputs and 2 alarm outputs
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/shared/DevPropInfo.h"

extern "C" __attribute__((visibility("default"))) std::int32_t DevmuxGetProp(std::uint8_t vendor, const char* host,
                                                                             const char* user, const char* password,
                                                                             std::uint16_t port, TDevPropInfo* info) {
  if (const char* log = std::getenv("FAKE_DEVMUX_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%d %s %s %s %d %d\n", vendor, host ? host : "", user ? user : "", password ? password : "",
                   port, info ? info->StartMode : -1);
      std::fclose(f);
    }
  }
  if (vendor != 0 && vendor != 10) return 1;
  if (user != nullptr && std::strcmp(user, "nobody") == 0) return 2;
  if (password != nullptr && std::strcmp(password, "odd") == 0) return 7;
  info->AlarmInCount = 4;
  info->AlarmOutCount = 2;
  info->StartMode = 0;
  info->DeviceType = vendor;
  info->ChannelCount = 16;
  return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DevmuxSetProp() { return 0; }
extern "C" __attribute__((visibility("default"))) std::int32_t DevmuxGetVerdor() { return 0; }
