#pragma once
// The binding of TAPlay.DLL (entries "TAPlay_...").
#include "platform/VendorPlayBinding.h"

TVendorPlayLibrary& TAPlayLibrary();
