#pragma once
// The binding of HXPLAY.DLL (entries "HXPlay_...").
#include "platform/VendorPlayBinding.h"

TVendorPlayLibrary& HXPlayLibrary();
