#include "libs/sadpnet/SadpNet.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/messages.h"
#include "libs/shared/LanDeviceRecord.h"
#include "platform/HikSadp.h"

namespace {

constexpr int kWaitStepMs = 10;

// The devices found, in order of discovery; the discovery library's thread
// adds to it while a search waits on the caller's.
struct Results {
  std::mutex m;
  std::vector<LanDeviceRecord> records;
};

Results& Found() {
  static Results* r = new Results;  // the discovery thread may still answer at exit
  return *r;
}

void Clear() {
  std::lock_guard g(Found().m);
  Found().records.clear();
}

// One answer of the discovery library: a device not listed yet (by its MAC
// text as the record holds it) is appended.
void OnDeviceFound(int, const char* identity, const char* mac, const char* ipv4, const char* mask,
                   const char*, int port, const char*, const char*, int, int, const char*, void*) {
  auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
  const LanDeviceRecord record = LanMakeSadpRecord(text(ipv4), text(mask), text(mac),
                                                   text(identity), static_cast<std::uint16_t>(port));
  Results& r = Found();
  std::lock_guard g(r.m);
  for (const auto& known : r.records)
    if (std::memcmp(known.HardwareAddress, record.HardwareAddress, sizeof record.HardwareAddress) == 0)
      return;
  r.records.push_back(record);
}

int Count() {
  std::lock_guard g(Found().m);
  return static_cast<int>(Found().records.size());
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
    Clear();
    SADP_Stop();
    return static_cast<int>(SADP_Start(&OnDeviceFound, nullptr));
  });
}

int SadpNet_SearchDeInit(int) {
  return Guard(0, [] {
    Clear();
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
    return Count();
  });
}

int SadpNet_SearchClose(int) {
  Clear();
  return 0;
}

int SadpNet_SearchGetIPData(int, void* buffer, int* byteCount) {
  return Guard(0, [&] {
    Results& r = Found();
    std::lock_guard g(r.m);
    const std::size_t needed = r.records.size() * kLanDeviceRecordSize;
    if (buffer == nullptr || byteCount == nullptr || *byteCount < 0 ||
        static_cast<std::size_t>(*byteCount) < needed)
      return 0;
    if (needed > 0) std::memcpy(buffer, r.records.data(), needed);
    return static_cast<int>(r.records.size());
  });
}

int SadpNet_SearchSetIPData(int, int index, const char*, const char* password, void* request) {
  return Guard(-1, [&] {
    if (request == nullptr) return -1;
    LanDeviceRecord found;
    {
      Results& r = Found();
      std::lock_guard g(r.m);
      if (index < 0 || static_cast<std::size_t>(index) >= r.records.size()) return -1;
      found = r.records[static_cast<std::size_t>(index)];
    }
    LanDeviceRecord asked;
    std::memcpy(&asked, request, sizeof asked);
    auto either = [](const std::string& wanted, const std::string& current) {
      return wanted.empty() ? current : wanted;
    };
    const std::string address = either(LanGetText(asked.Address), LanGetText(found.Address));
    const std::string mask = either(LanGetText(asked.Mask), LanGetText(found.Mask));
    const std::string port = std::to_string(asked.Port != 0 ? asked.Port : found.Port);
    return static_cast<int>(SADP_SendUpdateIp(LanGetText(found.HardwareAddress).c_str(),
                                              address.c_str(), mask.c_str(),
                                              password ? password : "", port.c_str()));
  });
}
