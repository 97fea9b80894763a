#pragma once
// The body of the vendor device libraries: every entry of the contract
// without a prefix, built once (and once more without the LAN search) and
// linked into each library, which keeps its own copy of the body's state and
// exports its prefixed names as forwarders to these (Exports.cpp). Hidden: no
// library shows them.
#include "platform/VendorNet.h"

#define VN_BODY_DECLARE(name, result, params) \
  __attribute__((visibility("hidden"))) result VendorNetBody_##name params;
extern "C" {
VENDORNET_COMMON(VN_BODY_DECLARE)
VENDORNET_HX_OWN(VN_BODY_DECLARE)
VENDORNET_TA_OWN(VN_BODY_DECLARE)
VENDORNET_EXTRA(VN_BODY_DECLARE)
}
#undef VN_BODY_DECLARE
