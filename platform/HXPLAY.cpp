/*
 * Creates the HXPLAY.DLL library object on first use and gives it LookupAll, which looks up each
 * listed entry as required.
 */
#include "platform/HXPLAY.h"

namespace {

void LookupAll(TVendorPlayLookup& lookup, TVendorPlayApi& api) {
#define VENDORPLAY_REQUIRED(name, result, params) lookup.Required(api.name, #name, __LINE__);
  HXPLAY_ENTRIES(VENDORPLAY_REQUIRED)
#undef VENDORPLAY_REQUIRED
}

}  // namespace

TVendorPlayLibrary& HXPlayLibrary() {
  static TVendorPlayLibrary library("HXPLAY.DLL", "HXPlay_", "HXPLAY", LookupAll);
  return library;
}
