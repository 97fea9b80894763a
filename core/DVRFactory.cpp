/*
 * Builds the adapter for the class AdapterClassFor picks; an exception there ends in the Hik
 * adapter.
 */
#include "core/DVRFactory.h"

#include "core/HXNetDVRCore.h"
#include "core/HikNetDVRCore.h"

std::unique_ptr<TNetDVRBase> NewNetDVR(int typeCode, bool iotcNetBound) {
  try {
    switch (AdapterClassFor(typeCode, iotcNetBound)) {
      case TAdapterClass::HX:
        return std::make_unique<THXNetDVR>();
      default:
        break;
    }
  } catch (...) {
  }
  return std::make_unique<THikNetDVR>();
}
