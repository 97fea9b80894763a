// The library's entry points: the in-process server entries and the
// byte-array pair it shares with the program.
#include <memory>

#include "libs/diskward/DiskManagerCore.h"

using diskward::CLSID_CoDiskManager;
using diskward::ICoDiskManager;
using diskward::IID_ICoDiskManager;

#define DISKWARD_EXPORT extern "C" __attribute__((visibility("default")))

// Every call makes a new object; the caller holds its one reference.
DISKWARD_EXPORT HRESULT DllGetClassObject(const GUID* clsid, const GUID* iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!clsid || !(*clsid == CLSID_CoDiskManager)) return CLASS_E_CLASSNOTAVAILABLE;
  if (!iid || !(*iid == IID_ICoDiskManager)) return E_NOINTERFACE;
  try {
    ICoDiskManager* manager =
        new diskward::TCoDiskManager(std::make_shared<diskward::TCompatDriveProvider>());
    *object = manager;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

DISKWARD_EXPORT HRESULT DllCanUnloadNow() {
  return diskward::TCoDiskManager::LiveObjects() == 0 ? S_OK : S_FALSE;
}

// Nothing to write down: the program finds the library beside itself.
DISKWARD_EXPORT HRESULT DllRegisterServer() { return S_OK; }
DISKWARD_EXPORT HRESULT DllUnregisterServer() { return S_OK; }

DISKWARD_EXPORT BOOL COMObjectSetData(const void* source, LONG length, VARIANT* out) {
  return compat::BytesToVariant(source, length, out) ? TRUE : FALSE;
}

DISKWARD_EXPORT BOOL COMObjectGetData(void* destination, LONG length, VARIANT variant) {
  return compat::VariantToBytes(destination, length, variant) ? TRUE : FALSE;
}
