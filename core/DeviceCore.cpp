/*
 * Stamps each new layer with the time of its construction.
 */
#include "core/DeviceCore.h"

TDeviceLayer::TDeviceLayer() { DT = Now(); }
