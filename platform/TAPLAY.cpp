/*
 * Supplies the single TAPlay library object, built on first use, with the lookup that fills its
 * entry table.
 */
#include "platform/TAPLAY.h"

namespace {

void LookupAll(TVendorPlayLookup& lookup, TVendorPlayApi& api) {
#define VENDORPLAY_REQUIRED(name, result, params) lookup.Required(api.name, #name, __LINE__);
#define VENDORPLAY_OPTIONAL(name, result, params) lookup.Optional(api.name, #name);
  // The list expands on this one line, so __LINE__ is the same for each required entry.
  TAPLAY_ENTRIES(VENDORPLAY_REQUIRED, VENDORPLAY_OPTIONAL)
#undef VENDORPLAY_REQUIRED
#undef VENDORPLAY_OPTIONAL
}

}  // namespace

TVendorPlayLibrary& TAPlayLibrary() {
  static TVendorPlayLibrary library("TAPlay.DLL", "TAPlay_", "TAPLAY", LookupAll);
  return library;
}
