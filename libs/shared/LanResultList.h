#pragma once
// The results of a LAN search as the search libraries keep them: records in
// order of discovery, one per hardware-address text, added on a discovery
// thread while the search waits on its caller's.
//
// Dependency-free beyond the standard library: the search libraries include it.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libs/shared/LanDeviceRecord.h"

class LanResultList {
 public:
  // Whoever answers a search, one search lists at most this many devices.
  static constexpr int kMaxRecords = 1000;

  // Forgets every record and gives their memory back.
  void Clear() {
    std::lock_guard g(m_);
    std::vector<LanDeviceRecord>().swap(records_);
  }
  // Appends the record unless one with the same hardware-address field (byte
  // for byte) is listed already: a device that answers twice is listed once.
  // Past kMaxRecords answers are dropped, so that a flood of them can neither
  // grow the list without end nor slow every later answer down.
  void Add(const LanDeviceRecord& record) {
    std::lock_guard g(m_);
    if (records_.size() >= static_cast<std::size_t>(kMaxRecords)) return;
    for (const auto& known : records_)
      if (std::memcmp(known.HardwareAddress, record.HardwareAddress, sizeof record.HardwareAddress) == 0)
        return;
    records_.push_back(record);
  }
  int Count() const {
    std::lock_guard g(m_);
    return static_cast<int>(records_.size());
  }
  bool At(int index, LanDeviceRecord* out) const {
    std::lock_guard g(m_);
    if (index < 0 || static_cast<std::size_t>(index) >= records_.size()) return false;
    *out = records_[static_cast<std::size_t>(index)];
    return true;
  }
  // Copies every record to buffer, back to back; answers their number. 0, and
  // nothing written, when buffer is null or *byteCount is under 200 x count.
  int CopyTo(void* buffer, const int* byteCount) const {
    std::lock_guard g(m_);
    const std::size_t needed = records_.size() * kLanDeviceRecordSize;
    if (buffer == nullptr || byteCount == nullptr || *byteCount < 0 ||
        static_cast<std::size_t>(*byteCount) < needed)
      return 0;
    if (needed > 0) std::memcpy(buffer, records_.data(), needed);
    return static_cast<int>(records_.size());
  }

 private:
  mutable std::mutex m_;
  std::vector<LanDeviceRecord> records_;
};

// What a change request asks of a found device: its address, mask and port,
// each the found device's own where the request leaves it empty (or 0).
struct LanChange {
  std::string address;
  std::string mask;
  std::string port;  // decimal text
};

inline LanChange LanChangeFor(const LanDeviceRecord& found, const LanDeviceRecord& request) {
  auto either = [](const std::string& wanted, const std::string& current) {
    return wanted.empty() ? current : wanted;
  };
  return {either(LanGetText(request.Address), LanGetText(found.Address)),
          either(LanGetText(request.Mask), LanGetText(found.Mask)),
          std::to_string(request.Port != 0 ? request.Port : found.Port)};
}
