#pragma once
// The binding of TMCPLAY.DLL (entries "TMCPlay_...").
#include "platform/VendorPlayBinding.h"

TVendorPlayLibrary& TMCPlayLibrary();
