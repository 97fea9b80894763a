#pragma once
// The program's side of automation objects: registering a server from its
// file, making its objects, and moving raw bytes into and out of byte-array
// variants (the program exports the byte-array pair for the servers and
// stand-ins it loads).
#include <string>

#include "compat/automation.h"

#define COMOBJECT_EXPORT extern "C" __attribute__((visibility("default")))

// Copies `length` bytes from `source` into a new byte array in `*out`; the
// variant's previous content is not released. False (no array) when memory
// runs out or the arguments cannot describe `length` bytes.
COMOBJECT_EXPORT BOOL COMObjectSetData(const void* source, LONG length, VARIANT* out);
// Copies the first `length` bytes of the variant's byte array into
// `destination`; false, copying nothing, when it holds fewer.
COMOBJECT_EXPORT BOOL COMObjectGetData(void* destination, LONG length, VARIANT variant);

// Releases the variant's array and leaves it empty.
void FreeByteArrayVariant(VARIANT& variant);
// Loads the server library by its Windows name ("Diskward.dll") from the
// program folder, as LoadLibrary finds it (kept loaded), and calls its
// DllRegisterServer: true when that answers S_OK.
bool RegisterComServer(const std::string& library);
// Loads the server library by its Windows name ("Diskward.dll") from the
// program folder and makes a new object of `clsid` with interface `iid`.
HRESULT CreateComObject(const std::string& library, const GUID& clsid, const GUID& iid, void** object);
