/*
 * Supplies the single TMCPlay library object, built on first use, whose lookup asks for each
 * listed entry as required.
 */
#include "platform/TMPLAY.h"

namespace {

void LookupAll(TVendorPlayLookup& lookup, TVendorPlayApi& api) {
#define VENDORPLAY_REQUIRED(name, result, params) lookup.Required(api.name, #name, __LINE__);
  TMCPLAY_ENTRIES(VENDORPLAY_REQUIRED)
#undef VENDORPLAY_REQUIRED
}

}  // namespace

TVendorPlayLibrary& TMCPlayLibrary() {
  static TVendorPlayLibrary library("TMCPLAY.DLL", "TMCPlay_", "TMPLAY", LookupAll);
  return library;
}
