#pragma once
// Automation objects without COM. An automation server is a shared library
// that exports DllGetClassObject (which makes a new object for a class and
// interface id) and the registration entries; its interfaces are C++ abstract
// classes whose members answer HRESULT codes; its events go to one connected
// sink. One small variant record crosses the boundary: empty, 32-bit signed,
// 32-bit unsigned, or an array of bytes with lower bound 0. An array made on
// one side is freed on the other, so both sides make and free arrays only
// through the functions below (one copy of them lives in compat_base).
#include <cstdint>
#include <string>

#include "compat/wintypes.h"

using HRESULT = std::int32_t;
using VARTYPE = std::uint16_t;
using ULONG = std::uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_ARRAY = 0x2000;

// A one-dimensional array of bytes, lower bound 0.
struct SAFEARRAY {
  DWORD cElements;
  BYTE* pvData;
};

struct VARIANT {
  VARTYPE vt;
  union {
    LONG lVal;          // VT_I4
    DWORD ulVal;        // VT_UI4
    SAFEARRAY* parray;  // VT_ARRAY | VT_UI1
  };
};

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};

// An empty variant (VT_EMPTY).
void VariantInit(VARIANT* v);
// Releases what the variant holds (its array) and leaves it empty.
HRESULT VariantClear(VARIANT* v);
VARIANT VariantFromLong(LONG value);
VARIANT VariantFromULong(DWORD value);
// nullptr when memory runs out. Freed with SafeArrayDestroy or VariantClear.
SAFEARRAY* SafeArrayCreateBytes(DWORD count);
void SafeArrayDestroy(SAFEARRAY* array);

namespace compat {

// Copies `length` bytes from `source` into a new byte array that `out`
// receives as VT_ARRAY | VT_UI1, without releasing what `out` held before.
// False (and no array) when memory runs out, when `length` is negative or
// when `source` is null with a length above 0.
bool BytesToVariant(const void* source, LONG length, VARIANT* out);
// Copies the first `length` bytes of the variant's byte array into
// `destination`. False, copying nothing, when the variant holds no byte array,
// a shorter one, or when `length` is negative or `destination` is null with a
// length above 0.
bool VariantToBytes(void* destination, LONG length, const VARIANT& v);

// The error information that goes with a failing member's result, per thread,
// as the platform kept it: the member sets it, the caller reads it.
void SetErrorInfoText(const std::string& text);
std::string ErrorInfoText();

}  // namespace compat

// Lifetime of an automation object: its creator holds one reference; the
// object goes away with its last Release.
class IAutoObject {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IAutoObject() = default;
};

// The single-connection event point of an automation object: one sink at a
// time. The sink must stay alive until Unadvise has returned; after that no
// event reaches it.
template <class Sink>
class IEventSource {
 public:
  // CONNECT_E_ADVISELIMIT while a sink is connected; E_POINTER for none.
  virtual HRESULT Advise(Sink* sink) = 0;
  // CONNECT_E_NOCONNECTION when no sink is connected.
  virtual HRESULT Unadvise() = 0;

 protected:
  ~IEventSource() = default;
};

// The factory export of an automation server: a new object of class `clsid`
// with interface `iid` in `*object`, holding one reference.
using DllGetClassObjectFn = HRESULT (*)(const GUID* clsid, const GUID* iid, void** object);
// DllRegisterServer, DllUnregisterServer, DllCanUnloadNow.
using DllEntryFn = HRESULT (*)();
