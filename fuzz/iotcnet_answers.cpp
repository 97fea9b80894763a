// Control messages a P2P camera sends the P2P library: record search answer
// packets (short and long item forms), alarm events and replies kept for a
// waiting caller. The items kept never exceed what the packets held, and
// every kept time converts to a local time. Input: byte 0 picks the message
// kind, the rest is the message.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libs/iotcnet/TUTKIPC.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  const std::uint8_t kind = data[0] % 3;
  const BYTE* msg = data + 1;
  const int n = static_cast<int>(size - 1);
  iotcnet::CTUTKIPC ipc;
  if (kind == 0) {
    // The same bytes as the first and as a following packet of one search.
    const bool ex = (data[0] & 0x80) != 0;
    const unsigned type = ex ? iotcnet::IOTYPE_RECORD_SEARCH_EX_RESP : iotcnet::IOTYPE_RECORD_SEARCH_RESP;
    ipc.CollectSearchAnswer(type, msg, n);
    ipc.CollectSearchAnswer(type, msg, n);
    const std::size_t itemSize = ex ? 24 : 12;
    const std::size_t held = n >= 12 ? (static_cast<std::size_t>(n) - 12) / itemSize : 0;
    const auto items = ipc.CopyFindResults(iotcnet::kMaxFoundItems);
    Check(items.size() <= 2 * held);
    for (const auto& item : items) {
      const SYSTEMTIME t = iotcnet::DeviceToLocal(item.Time);
      Check(t.wMonth <= 12 && t.wDay <= 31);
    }
  } else if (kind == 1) {
    int calls = 0;
    ipc.LoggedIn = true;
    ipc.AlarmEventHandler = [&](const BYTE*) { ++calls; };
    ipc.ProccessAlarmEvent(msg, n);
    ipc.LoggedIn = false;
    Check(calls == 1);
  } else {
    ipc.StoreReply(0, 0x501, msg, n);
    Check(ipc.StoredReplies() == 1);
  }
  return 0;
}
