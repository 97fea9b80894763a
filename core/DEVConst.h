#pragma once
// Services the device adapters share: error texts of the Hik device library
// and the run-time binding of the LAN search library SadpNet.
#include <string>

// The Hik library's own text for an error code.
std::string HikErrorText(int code);

// The SadpNet entries; each is null until the library is bound, and any may
// stay null, so a caller tests the one it needs.
struct TSadpNetEntries {
  int (*SearchSetIPData)(int handle, int index, const char* user, const char* password,
                         void* record) = nullptr;
  int (*SearchInit)() = nullptr;
  int (*SearchDeInit)(int handle) = nullptr;
  int (*SearchOpen)(int handle, int timeoutMs) = nullptr;
  int (*SearchClose)(int handle) = nullptr;
  int (*SearchGetIPData)(int handle, void* buffer, int* byteCount) = nullptr;
};

// Loads "SadpNet.dll" once; a library that is missing leaves the binding
// unloaded, and the next call tries again.
void LoadSadpNet();
bool SadpNetLoaded();
const TSadpNetEntries& SadpNet();
// Frees the library when loaded (program end).
void FreeSadpNet();
