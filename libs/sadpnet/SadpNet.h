#pragma once
// SadpNet: LAN search through the discovery library. Results are 200-byte
// LanDeviceRecords; the first argument of every entry that has one is a
// device handle that is not used (callers pass 0).
#define SADPNET_EXPORT extern "C" __attribute__((visibility("default")))

// Clears the results and restarts the discovery listener; its start result.
SADPNET_EXPORT int SadpNet_SearchInit();
// Clears the results and stops the listener; its stop result.
SADPNET_EXPORT int SadpNet_SearchDeInit(int handle);
// Sends one inquiry and waits timeoutMs (handling the thread's window
// messages); answers the number of devices found so far.
SADPNET_EXPORT int SadpNet_SearchOpen(int handle, int timeoutMs);
// Clears the results; 0.
SADPNET_EXPORT int SadpNet_SearchClose(int handle);
// Copies every result to buffer, back to back; answers their number, 0 when
// the buffer is null or *byteCount is smaller than 200 x count (nothing written).
SADPNET_EXPORT int SadpNet_SearchGetIPData(int handle, void* buffer, int* byteCount);
// Asks the index-th found device to take the request's address, mask and
// port (empty or 0: keep the current one); -1 for an index outside the list.
SADPNET_EXPORT int SadpNet_SearchSetIPData(int handle, int index, const char* user,
                                           const char* password, void* request);
