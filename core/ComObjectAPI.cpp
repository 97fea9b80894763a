/*
 * Moves bytes between buffers and byte-array variants, and reaches automation servers by loading
 * their library and calling its exported entry points directly.
 */
#include "core/ComObjectAPI.h"

#include "compat/library.h"

COMOBJECT_EXPORT BOOL COMObjectSetData(const void* source, LONG length, VARIANT* out) {
  return compat::BytesToVariant(source, length, out) ? TRUE : FALSE;
}

COMOBJECT_EXPORT BOOL COMObjectGetData(void* destination, LONG length, VARIANT variant) {
  return compat::VariantToBytes(destination, length, variant) ? TRUE : FALSE;
}

void FreeByteArrayVariant(VARIANT& variant) { VariantClear(&variant); }

bool RegisterComServer(const std::string& library) {
  compat::HMODULE module = compat::LoadLibrary(library);
  if (!module) return false;
  auto registerServer = reinterpret_cast<DllEntryFn>(compat::GetProcAddress(module, "DllRegisterServer"));
  // A library without the entry point gives false, and so does a success code other than S_OK.
  return registerServer && registerServer() == S_OK;
}

HRESULT CreateComObject(const std::string& library, const GUID& clsid, const GUID& iid, void** object) {
  // A null object pointer is refused before anything is loaded; after that *object is cleared, so
  // the early returns below leave null there.
  if (!object) return E_POINTER;
  *object = nullptr;
  compat::HMODULE module = compat::LoadLibrary(library);
  if (!module) return CLASS_E_CLASSNOTAVAILABLE;
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(compat::GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) return CLASS_E_CLASSNOTAVAILABLE;
  return getClassObject(&clsid, &iid, object);
}
