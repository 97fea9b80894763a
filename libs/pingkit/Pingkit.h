#pragma once
// Pingkit: whether a host answers an ICMP echo, and whether a TCP port takes
// a connection. Host texts are 8-bit: a dotted IPv4 address or a host name.
#define PINGKIT_EXPORT extern "C" __attribute__((visibility("default")))

// 1 when one echo (4 data bytes) came back intact within timeoutMs; else 0.
// A negative timeoutMs waits the default 1000 ms (here and in PingEx).
PINGKIT_EXPORT int NetSDK_PingFast(const char* host, int timeoutMs);
// count echoes of 16 bytes, 1000 ms each, one after the other: 1 when the
// last one came back intact; 0 when count is 0 or less.
PINGKIT_EXPORT int NetSDK_Ping(const char* host, int count);
// One echo of size modulo 256 data bytes; reserved is not read.
PINGKIT_EXPORT int NetSDK_PingEx(const char* host, int reserved, int size, int timeoutMs);
// 0 when a TCP connection to ip:port can be made; -2 when none came within
// timeoutMs; -1 when no socket could be made; else the connect error.
PINGKIT_EXPORT int NetSDK_TestPort(const char* ip, int port, int timeoutMs);
