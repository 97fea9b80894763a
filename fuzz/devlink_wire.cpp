// Bytes arriving from the emulator's side of the wire: cut into frames as a
// stand-in's reading thread cuts them, and each payload decoded as the reply
// or event its type names. A record that reads whole is written again and
// must read back the same. Input: the bytes the socket delivers.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "standins/devlink/Discovery.h"
#include "standins/devlink/HikStreamHeader.h"
#include "standins/devlink/Socket.h"
#include "standins/devlink/Wire.h"

namespace {

using namespace devlink;

// A socket buffer holds this much at least; larger inputs are cut.
constexpr std::size_t kMaxInput = 64 * 1024;

void Check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
void RoundTrip(const std::uint8_t* p, std::size_t n, bool (*read)(Reader&, T*)) {
  Reader r(p, n);
  T first;
  if (!read(r, &first) || !r.ok()) return;
  Writer w;
  first.Write(w);
  Reader again(w.Bytes());
  T second;
  Check(read(again, &second) && again.ok() && again.Left() == 0);
  Writer w2;
  second.Write(w2);
  Check(w2.Bytes() == w.Bytes());
}

void DecodePayload(const FrameHeader& h, const std::vector<std::uint8_t>& payload) {
  Reader r(payload);
  const bool reply = (h.flags & kFlagReply) != 0;
  if (reply) r.U32();  // status
  const std::uint8_t* body = r.Here();
  const std::size_t left = r.ok() ? r.Left() : 0;
  switch (h.type) {
    case kHello:
    case kChannelName:
      r.Str();
      break;
    case kLogin:
      RoundTrip<DeviceInfo>(body, left, &DeviceInfo::Read);
      break;
    case kWorkState:
      RoundTrip<WorkState>(body, left, &WorkState::Read);
      break;
    case kAlarmEvent:
      RoundTrip<AlarmEvent>(payload.data(), payload.size(), &AlarmEvent::Read);
      break;
    case kRecordFind: {
      // As the stand-ins read a search's answer: the count bounded first.
      const std::uint32_t count = r.U32();
      for (std::uint32_t i = 0; i < count && i < kMaxRecordItems && r.ok(); ++i) {
        RoundTrip<RecordItem>(r.Here(), r.Left(), &RecordItem::Read);
        RecordItem item;
        if (!RecordItem::Read(r, &item)) break;
      }
      break;
    }
    case kPlaybackOpen:
      if (reply) {
        r.U32();
        r.Blob();
      } else {
        RoundTrip<PlaybackRequest>(payload.data(), payload.size(), &PlaybackRequest::Read);
      }
      break;
    case kPlaybackData:
      RoundTrip<RecordTime>(payload.data(), payload.size(), &RecordTime::Read);
      break;
    case kDiscoveryInquiry:
      RoundTrip<DiscoveryAnswer>(body, left, &DiscoveryAnswer::Read);
      break;
    case kPtzProtocols: {
      const std::uint32_t count = r.U32();
      for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        r.U32();
        r.Str();
      }
      break;
    }
    case kStreamHeader: {
      HikStreamHeader hh;
      ParseHikStreamHeader(payload.data(), payload.size(), &hh);
      break;
    }
    case kSnapshot:
    case kConfigGet:
      r.Blob();
      break;
    default:
      r.U32();
      r.U32();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) size = kMaxInput;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  int buf = static_cast<int>(kMaxInput * 2);
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  const bool sent = size == 0 || SendAll(fds[1], data, size);
  ::close(fds[1]);
  if (sent) {
    FrameHeader h;
    std::vector<std::uint8_t> payload;
    while (ReadFrame(fds[0], &h, &payload) == ReadResult::kOk) {
      Check(payload.size() == h.size && h.size <= kMaxPayload);
      DecodePayload(h, payload);
    }
  }
  ::close(fds[0]);
  return 0;
}
