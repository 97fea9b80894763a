#pragma once
// The LAN discovery library HikSadp.dll (libHikSadp.so here): it asks the
// devices on the network to announce themselves and reports each answer to a
// device-found handler on its own thread, and can ask a found device to take
// new network settings.
#include "compat/wintypes.h"

#define HIKSADP_EXPORT extern "C" __attribute__((visibility("default")))

// One answer: 13 arguments; what the callers read is the identity (serial
// number or UID), the MAC text, the IPv4 text, the mask text and the port.
// event is 1 for a device found.
extern "C" typedef void (*SADP_DEVICE_FOUND)(int event, const char* identity, const char* mac,
                                             const char* ipv4, const char* mask,
                                             const char* model, int port, const char* version,
                                             const char* gateway, int channels, int family,
                                             const char* uid, void* user);

// Starts listening for answers (again, when started); TRUE on success.
HIKSADP_EXPORT BOOL SADP_Start(SADP_DEVICE_FOUND callback, void* user);
// Stops listening; TRUE when it was listening.
HIKSADP_EXPORT BOOL SADP_Stop();
// Asks every device to answer; TRUE when the inquiry went out.
HIKSADP_EXPORT BOOL SADP_SendInquiry();
// Asks the device with that MAC to take the address, mask and port (decimal
// text); TRUE when it confirmed within two seconds.
HIKSADP_EXPORT BOOL SADP_SendUpdateIp(const char* mac, const char* ipv4, const char* mask,
                                      const char* password, const char* port);
