#include "libs/sadpnet/SadpNet.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "compat/messages.h"
#include "libs/shared/LanResultList.h"
#include "platform/HikSadp.h"

namespace {

constexpr int kWaitStepMs = 10;

// The devices found; the discovery library's thread adds to it while a
// search waits on the caller's.
LanResultList& Found() {
  // Never destroyed, as the discovery thread may still answer at exit; kept
  // in the library's own storage rather than on the heap, so that unloading
  // the library after a search's end leaves nothing behind.
  alignas(LanResultList) static unsigned char storage[sizeof(LanResultList)];
  static LanResultList* r = new (storage) LanResultList;
  return *r;
}

void OnDeviceFound(int, const char* identity, const char* mac, const char* ipv4, const char* mask,
                   const char*, int port, const char*, const char*, int, int, const char*, void*) {
  auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
  Found().Add(LanMakeSadpRecord(text(ipv4), text(mask), text(mac), text(identity),
                                static_cast<std::uint16_t>(port)));
}

template <class F>
int Guard(int failure, F&& body) {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace

int SadpNet_SearchInit() {
  return Guard(0, [] {
    Found().Clear();
    SADP_Stop();
    return static_cast<int>(SADP_Start(&OnDeviceFound, nullptr));
  });
}

int SadpNet_SearchDeInit(int) {
  return Guard(0, [] {
    Found().Clear();
    return static_cast<int>(SADP_Stop());
  });
}

int SadpNet_SearchOpen(int, int timeoutMs) {
  return Guard(0, [&] {
    SADP_SendInquiry();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The windows stay responsive while the answers come in; a closing
    // program ends the wait with what has come so far.
    while (std::chrono::steady_clock::now() < end) {
      if (!compat::ProcessThreadMessages()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
    }
    return Found().Count();
  });
}

int SadpNet_SearchClose(int) {
  Found().Clear();
  return 0;
}

int SadpNet_SearchGetIPData(int, void* buffer, int* byteCount) {
  return Guard(0, [&] { return Found().CopyTo(buffer, byteCount); });
}

int SadpNet_SearchSetIPData(int, int index, const char*, const char* password, void* request) {
  return Guard(-1, [&] {
    LanDeviceRecord found;
    if (request == nullptr || !Found().At(index, &found)) return -1;
    LanDeviceRecord asked;
    std::memcpy(&asked, request, sizeof asked);
    const LanChange change = LanChangeFor(found, asked);
    return static_cast<int>(SADP_SendUpdateIp(LanGetText(found.HardwareAddress).c_str(),
                                              change.address.c_str(), change.mask.c_str(),
                                              password ? password : "", change.port.c_str()));
  });
}
