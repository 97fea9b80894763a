#pragma once
// Makes the adapter that serves a device's type code (the creation step of
// the connection manager's AddDVR).
#include <memory>

#include "core/NetDVRCore.h"

// 10 gives the HX adapter, 32 the P2P adapter when its library is bound,
// every other code the Hik adapter; a creation that fails falls back to the
// Hik adapter too. The caller then stores the device's own code in TypeCode.
std::unique_ptr<TNetDVRBase> NewNetDVR(int typeCode, bool iotcNetBound);
