#pragma once
// The binding of TANet.dll (entries "TANet_..."), the device library of the
// devices of vendor code 28, looked up by name when the first device
// playback port of the family is made. A required entry that is missing
// raises the assertion report naming this unit; a library that cannot be
// loaded leaves every entry empty, and the next port tries again.
#include "platform/VendorNet.h"

struct TTANetApi {
#define TANET_API_SLOT(name, result, params) PFN_VendorNet_##name name = nullptr;
  VENDORNET_COMMON(TANET_API_SLOT)
  TANET_API_SLOT(FilePlayControl, BOOL, ())
  TANET_API_SLOT(FilePlayCapturePicture, BOOL, ())
  TANET_API_SLOT(FilePlayByTime, LONG, ())
  TANET_API_SLOT(SetColor, BOOL, ())
  TANET_API_SLOT(GetColor, BOOL, ())
#undef TANET_API_SLOT
};

// Loads and binds the library once; answers whether it is bound. Raises
// compat::EAssertionFailed for a missing required entry.
bool BindTANet();
bool TANetBound();
// The entries; every pointer is null while the library is not bound.
const TTANetApi& TANet();
// Frees the library when bound (program end, and tests).
void FreeTANet();
