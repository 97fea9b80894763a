#pragma once
// The binding of HXNet.dll (entries "HXIPC_..."), looked up by name when the
// HX adapter class starts. A required entry that is missing raises the
// assertion report naming this unit; the library then stays unbound.
#include "platform/VendorNet.h"

struct THXNetApi {
#define HXNET_API_SLOT(name, result, params) PFN_VendorNet_##name name = nullptr;
  VENDORNET_COMMON(HXNET_API_SLOT)
  VENDORNET_HX_OWN(HXNET_API_SLOT)
#undef HXNET_API_SLOT
};

// Loads and binds the library once; answers whether it is bound. Raises
// compat::EAssertionFailed for a missing required entry.
bool BindHXNet();
bool HXNetBound();
// The entries; every pointer is null while the library is not bound.
const THXNetApi& HXNet();
// Frees the library when bound (program end, and tests).
void FreeHXNet();
