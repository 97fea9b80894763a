/*
 * Turns a vendor id into an adapter class and uses it for a one-off login that copies out the
 * device's counts, or for a device search. The lookup goes from id to class name to a row of
 * start, clean-up and create functions, so several ids can share a class. GetProp creates and
 * destroys its adapter within the call, while a search adapter stays in g_search from SearchDevice
 * until SearchClose or the next search.
 */
#include "libs/devmux/DevmuxProbe.h"

#include <string>

#include "libs/devmux/DVRNetDVRCore.h"
#include "libs/devmux/HikNetDVRCore.h"
#include "libs/devmux/IPCNetDVRCore.h"
#include "libs/devmux/JBNetDVRCore.h"
#include "libs/devmux/TANetDVRCore.h"

namespace devmux {

namespace {

// Class names by vendor id, 0 to 36; "" where the id answers 1.
const char* const kVendorClasses[37] = {
    "THikNetDVR", "TDHNetDVR",  "THBNetDVR",  "TLCNetDVR",  "THHNetDVR",   "THikNetDVR", "",
    "TTDNetIPC",  "TLCNetDVR",  "TLCNetDVR",  "THXNetDVR",  "TJBNetDVS",   "",           "TWWANetDVR",
    "TGRTNetDVR", "THXNetDVR",  "TTPSNetDVR", "",           "TXMNetDVR",   "TIPNCNet",   "TDLKNetIPC",
    "TTMCNetDVR", "TQVNetIPC",  "TGSNetDVR",  "",           "TAntsNetDVR", "TABNetDVR",  "THWNetDVR",
    "TTANetDVR",  "TJBNetDVS",  "TBSTNetDVR", "TAPLNetDVR", "",            "",           "THYNetDVR",
    "TCSNetDVR",  ""};

template <class T>
std::unique_ptr<TNetDVRBase> Make() {
  return std::make_unique<T>();
}

template <class T>
constexpr TAdapterClass Adapter(const char* name) {
  return TAdapterClass{name, &T::Init, &T::Cleanup, &Make<T>};
}

// The row's name is the class's own spelling, which ClassForVendor compares with kVendorClasses; a
// class without a row here makes its ids answer nullptr.
#define ADAPTER(Class) Adapter<Class>(#Class)
// The families whose adapters are built in: Hik, the recorders (the JB one
// with its frame converter) and the cameras (TA with its transparent channel).
const TAdapterClass kClasses[] = {
    ADAPTER(THikNetDVR),
    ADAPTER(TTANetDVR),
    ADAPTER(TDHNetDVR),
    ADAPTER(THBNetDVR),
    ADAPTER(TLCNetDVR),
    ADAPTER(THHNetDVR),
    ADAPTER(TWWANetDVR),
    ADAPTER(TXMNetDVR),
    ADAPTER(TGSNetDVR),
    ADAPTER(THWNetDVR),
    ADAPTER(THYNetDVR),
    ADAPTER(TCSNetDVR),
    ADAPTER(TJBNetDVS),
    ADAPTER(TDLKNetIPC),
    ADAPTER(TIPNCNet),
    ADAPTER(TTMCNetDVR),
    ADAPTER(TQVNetIPC),
    ADAPTER(TTDNetIPC),
    ADAPTER(TAntsNetDVR),
    ADAPTER(TGRTNetDVR),
    ADAPTER(TTPSNetDVR),
    ADAPTER(TABNetDVR),
    ADAPTER(TBSTNetDVR),
    ADAPTER(TAPLNetDVR),
    ADAPTER(THXNetDVR),
};
#undef ADAPTER

std::unique_ptr<TNetDVRBase> g_search;

// Building a std::string from a null pointer is undefined, so null arguments become empty text.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

const char* VendorClassName(int vendor) {
  if (vendor < 0 || vendor > 36) return "";
  return kVendorClasses[vendor];
}

// Ids 3, 8 and 9, for example, all lead to the TLCNetDVR row. An id out of range or with an empty
// name gives nullptr.
const TAdapterClass* ClassForVendor(int vendor) {
  const std::string name = VendorClassName(vendor);
  if (name.empty()) return nullptr;
  for (const TAdapterClass& c : kClasses)
    if (name == c.Name) return &c;
  return nullptr;
}

std::int32_t GetProp(std::uint8_t vendor, const char* host, const char* user, const char* password,
                     std::uint16_t port, TDevPropInfo* info) {
  if (info == nullptr) return 1;
  // Read before the login, because a successful one sets StartMode back to 0; a caller must set
  // 100 again for each call.
  const bool keepStarted = info->StartMode == 100;
  const TAdapterClass* cls = ClassForVendor(vendor);
  if (cls == nullptr) return 1;
  const bool hik = vendor == 0 || vendor == 5;
  // For ids 0 and 5, a StartMode of 100 skips Init and its result is not checked; other ids run
  // Init on each call and stop here if it fails.
  if (hik) {
    if (!keepStarted) cls->Init();
  } else if (!cls->Init()) {
    return 1;
  }
  // The inner block destroys the adapter before Cleanup below stops the library under it.
  std::int32_t result = 0;
  {
    std::unique_ptr<TNetDVRBase> adapter = cls->Create();
    if (adapter->Login(Text(host), Text(user), Text(password), port)) {
      info->AlarmInCount = adapter->AlarmInCount;
      info->AlarmOutCount = adapter->AlarmOutCount;
      info->ChannelCount = adapter->ChannelCount;
      info->StartMode = 0;
      info->DeviceType = static_cast<std::uint8_t>(adapter->DeviceType & 0xFF);
    } else {
      // Unreached, refused or turned down by the library: the caller knows
      // exactly 0, 1 and 2.
      result = 2;
    }
    adapter->Logout();
  }
  // These ids are cleaned up even when StartMode was 100.
  const bool alwaysCleanup = vendor == 13 || vendor == 19 || vendor == 20 || vendor == 26 || vendor == 31;
  if (alwaysCleanup || !keepStarted) cls->Cleanup();
  return result;
}

std::int32_t SearchDevice(std::uint8_t vendor, void* buffer, std::int32_t* count, std::int32_t timeout) {
  if (vendor != 0 && vendor != 5 && vendor != 10) return 1;
  if (count == nullptr) return 1;
  const TAdapterClass* cls = ClassForVendor(vendor);
  if (cls == nullptr) return 1;
  cls->Init();
  // A search left open by an earlier call is ended and freed first: only
  // one search runs, and nothing is left behind.
  if (g_search) {
    g_search->SearchClose();
    g_search.reset();
  }
  // The adapter outlives the call so that SetDevice can reach it. The search's answer replaces
  // whatever the call itself left in *count, and the function returns 0 whatever that answer is.
  g_search = cls->Create();
  *count = g_search->SearchDevices(timeout, buffer, count);
  return 0;
}

std::int32_t SearchClose(std::uint8_t vendor) {
  // An open search ends before the id is checked: id 3 frees it and still answers 1.
  if (g_search) {
    g_search->SearchClose();
    g_search.reset();
  }
  if (vendor != 0 && vendor != 10) return 1;
  if (const TAdapterClass* cls = ClassForVendor(vendor)) cls->Cleanup();
  return 0;
}

std::int32_t SetDevice(std::int32_t index, const char* user, const char* password, const void* record,
                       std::int32_t size) {
  // The adapter gets the record without its size, so the length has to be checked here. With no
  // search open a valid record is ignored and answers 0.
  if (record == nullptr || size != kLanDeviceRecordSize) return 1;
  if (!g_search) return 0;
  g_search->SearchSetDevice(index, Text(user), Text(password), record);
  return 0;
}

// Borrowed pointer: null when no search is open, and dangling after the next SearchDevice or
// SearchClose frees the adapter.
TNetDVRBase* SearchObject() { return g_search.get(); }

}  // namespace devmux
