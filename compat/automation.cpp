/*
 * Moves byte blocks and 32-bit values in and out of variant records. BytesToVariant allocates an
 * array and copies into it, VariantToBytes checks type and size before copying out, and
 * VariantClear ends the array's life. The error text is kept apart from them, one string per
 * thread.
 */
#include "compat/automation.h"

#include <cstdlib>
#include <cstring>
#include <new>

void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->parray = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  // A null array pointer is fine here, since free ignores null; a failed BytesToVariant leaves
  // just that.
  if (v->vt & VT_ARRAY) SafeArrayDestroy(v->parray);
  VariantInit(v);
  return S_OK;
}

VARIANT VariantFromLong(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT VariantFromULong(DWORD value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = value;
  return v;
}

// Header and bytes in one block, so that one free releases both.
SAFEARRAY* SafeArrayCreateBytes(DWORD count) {
  void* block = std::malloc(sizeof(SAFEARRAY) + count);
  if (!block) return nullptr;
  auto* array = new (block) SAFEARRAY;
  array->cElements = count;
  // The bytes start right behind the header, so pvData must never be freed by itself.
  array->pvData = static_cast<BYTE*>(block) + sizeof(SAFEARRAY);
  return array;
}

void SafeArrayDestroy(SAFEARRAY* array) { std::free(array); }

namespace compat {

bool BytesToVariant(const void* source, LONG length, VARIANT* out) {
  if (!out) return false;
  // The type is set before the checks, so a failure leaves an array type with a null pointer,
  // which VariantToBytes refuses and VariantClear accepts.
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = nullptr;
  if (length < 0 || (!source && length > 0)) return false;
  SAFEARRAY* array = SafeArrayCreateBytes(static_cast<DWORD>(length));
  if (!array) return false;
  if (length > 0) std::memcpy(array->pvData, source, static_cast<std::size_t>(length));
  out->parray = array;
  return true;
}

bool VariantToBytes(void* destination, LONG length, const VARIANT& v) {
  if (length < 0 || (!destination && length > 0)) return false;
  if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray) return false;
  if (v.parray->cElements < static_cast<DWORD>(length)) return false;
  if (length > 0) std::memcpy(destination, v.parray->pvData, static_cast<std::size_t>(length));
  return true;
}

namespace {
thread_local std::string errorInfo;
}

void SetErrorInfoText(const std::string& text) { errorInfo = text; }
std::string ErrorInfoText() { return errorInfo; }

}  // namespace compat
