#pragma once
// The binding of IotcNet (entries "IotcNet_..."), looked up by name when the
// P2P adapter class starts. A required entry that is missing raises the
// assertion report naming this unit; the library then stays unbound, and
// P2P devices are served by the Hik adapter.
#include <string>

#include "libs/iotcnet/IotcNet.h"

#define TUTK_PFN(name, result, params) typedef result(*PFN_IotcNet_##name) params;
IOTCNET_ENTRIES(TUTK_PFN)
#undef TUTK_PFN
// Colour entries the binding asks for; IotcNet has none.
typedef int (*PFN_IotcNet_SetColor)(int login, int channel, int brightness, int contrast,
                                    int saturation, int hue);
typedef int (*PFN_IotcNet_GetColor)(int login, int channel, int* brightness, int* contrast,
                                    int* saturation, int* hue);

struct TTUTKApi {
#define TUTK_SLOT(name, result, params) PFN_IotcNet_##name name = nullptr;
  IOTCNET_ENTRIES(TUTK_SLOT)
#undef TUTK_SLOT
  PFN_IotcNet_SetColor SetColor = nullptr;
  PFN_IotcNet_GetColor GetColor = nullptr;
};

// Loads and binds the library once (by its bare file name); answers whether
// it is bound. Raises compat::EAssertionFailed for a missing required entry.
bool BindTUTKDVRsdk(const std::string& fileName = "IotcNet.dll");
bool TUTKDVRsdkBound();
// The entries; every pointer is null while the library is not bound.
const TTUTKApi& TUTKDVRsdk();
// Frees the library when bound (program end, and tests).
void FreeTUTKDVRsdk();
