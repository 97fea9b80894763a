// A JB device's stream as the JB adapter's converter reads it: stream
// descriptions and packets of any shape, put together into frames. Every
// frame handed out fits the converter's buffer, leads with a frame header
// whose length field says the payload it carries, and carries the frame
// number and the description's size values. Input: records of a control
// byte (0xFF: a stream description, else the block is fed ctl + 1 times,
// so that a few kilobytes can fill the frame buffer), a 16-bit little-endian
// length, then that many bytes (cut at the end of the input).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libs/devmux/JB2HHCore.h"

namespace {

std::uint32_t Le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  devmux::TJB2HHCore converter;
  std::uint8_t description[devmux::kJBDescriptionSize] = {};
  // A frame header carries the description that held when its frame began.
  std::uint8_t frameDescription[devmux::kJBDescriptionSize] = {};
  for (std::size_t at = 0; at + 3 <= size;) {
    const std::uint8_t ctl = data[at];
    const std::size_t wanted = Le16(data + at + 1);
    at += 3;
    const std::size_t length = wanted < size - at ? wanted : size - at;
    const std::uint8_t* block = data + at;
    at += length;

    if (ctl == 0xFF) {
      std::uint8_t header[devmux::kHHStreamHeaderSize];
      int headerLength = 0;
      converter.MakeStreamHeader(block, static_cast<int>(length), header, headerLength);
      Check(headerLength == devmux::kHHStreamHeaderSize && std::memcmp(header, "HHDV\x12\x12", 6) == 0);
      std::memset(description, 0, sizeof description);
      std::memcpy(description, block, length < sizeof description ? length : sizeof description);
      continue;
    }
    for (int n = 0; n <= ctl; ++n) {
      const bool wasAssembling = converter.Assembling();
      if (length >= devmux::kJBPacketHeadSize && Le16(block) != 0)
        std::memcpy(frameDescription, description, sizeof description);
      const std::uint8_t* frame = nullptr;
      int frameLength = 12345;
      converter.PushPacket(block, static_cast<int>(length), frame, frameLength);
      Check(frameLength == -1 || frameLength == 0 ||
            (frameLength >= devmux::kHHFrameHeaderSize && frameLength <= devmux::kJBFrameBufferSize));
      Check((frameLength == -1) == converter.Assembling());
      if (frameLength == 0) Check(!wasAssembling);
      if (frameLength <= 0) continue;
      Check(frame != nullptr);
      Check(Le32(frame + 4) == static_cast<std::uint32_t>(frameLength - devmux::kHHFrameHeaderSize + 32));
      Check(frame[2] == 1 && (frame[3] == 0x0E || frame[3] == 0x0B));
      Check(Le32(frame + 8) == converter.FrameNumber() && Le32(frame + 36) == converter.FrameClock());
      Check(Le16(frame + 22) == Le16(frameDescription + 20) && Le16(frame + 24) == Le16(frameDescription + 16));
    }
  }
  return 0;
}
