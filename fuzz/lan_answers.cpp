// The answers of a LAN search as the discovery window reads them from the
// search library's buffer: never more records than the count, the buffer or
// the window's limit allow, and no text longer than its field. Input: a
// 32-bit count (little-endian), then the buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "setup/DEVDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::int32_t count = 0;
  std::memcpy(&count, data, sizeof count);
  const std::size_t bytes = size - 4;
  const std::vector<TFoundDevice> found = ReadFoundDevices(data + 4, bytes, count);
  const std::size_t limit =
      count <= 0 ? 0
                 : std::min({static_cast<std::size_t>(count), bytes / kLanRecordSize,
                             static_cast<std::size_t>(kMaxFoundDevices)});
  if (found.size() != limit) std::abort();
  for (const TFoundDevice& d : found)
    if (d.UID.size() > 100 || d.IP.size() > 18 || d.Port < 0 || d.Port > 65535) std::abort();
  return 0;
}
