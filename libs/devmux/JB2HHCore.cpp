#include "libs/devmux/JB2HHCore.h"

#include <algorithm>
#include <cstring>

namespace devmux {

namespace {

constexpr std::uint32_t kFramesPerSecond = 25;
constexpr std::uint32_t kClockStep = 1000 / kFramesPerSecond;
constexpr std::uint8_t kKeyFrameType = 0x0E;
constexpr std::uint8_t kOtherFrameType = 0x0B;
// The frame header's length field counts the 32-byte information block too.
constexpr std::uint32_t kInfoBlockSize = 32;
// A packet's payload length is a 16-bit field: a first packet always fits
// the buffer behind the frame header, so only continuations can pass it.
static_assert(kHHFrameHeaderSize + 0xFFFF <= kJBFrameBufferSize);

std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Write16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Write32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TJB2HHCore::TJB2HHCore() : buffer_(new std::uint8_t[kJBFrameBufferSize]) {}

void TJB2HHCore::MakeStreamHeader(const void* block, int blockLength, std::uint8_t* header, int& length) {
  std::memset(header, 0, kHHStreamHeaderSize);
  std::memcpy(header, "HHDV", 4);
  header[4] = 0x12;
  header[5] = 0x12;
  length = kHHStreamHeaderSize;
  std::memset(description_, 0, sizeof description_);
  const int n = block == nullptr ? 0 : std::clamp(blockLength, 0, kJBDescriptionSize);
  if (n > 0) std::memcpy(description_, block, static_cast<std::size_t>(n));
}

void TJB2HHCore::BeginFrame(const std::uint8_t* head) {
  ++frameNumber_;
  frameClock_ += kClockStep;
  expected_ = Read32(head + 8);
  std::uint8_t* h = buffer_.get();
  std::memset(h, 0, kHHFrameHeaderSize);
  h[2] = 1;
  h[3] = head[18] != 0 ? kKeyFrameType : kOtherFrameType;
  Write32(h + 4, expected_ + kInfoBlockSize);  // set again to what is delivered
  Write32(h + 8, frameNumber_);
  Write32(h + 12, 0x06070809);
  Write16(h + 16, 16);
  Write16(h + 18, 32);
  Write16(h + 20, 1);
  Write16(h + 22, Read16(description_ + 20));
  Write16(h + 24, Read16(description_ + 16));
  h[28] = kFramesPerSecond;
  Write32(h + 36, frameClock_);
  Write32(h + 40, 0x0A0B0C0D);
  frameLength_ = kHHFrameHeaderSize;
}

void TJB2HHCore::Append(const std::uint8_t* bytes, std::uint32_t count) {
  std::memcpy(buffer_.get() + frameLength_, bytes, count);
  frameLength_ += count;
}

int TJB2HHCore::Complete(const std::uint8_t*& frame) {
  if (received_ < expected_) return -1;
  // A frame cut short (or one whose packets carried more than it announced)
  // says the payload it really carries.
  Write32(buffer_.get() + 4, frameLength_ - kHHFrameHeaderSize + kInfoBlockSize);
  frame = buffer_.get();
  const int length = static_cast<int>(frameLength_);
  frameLength_ = 0;
  return length;
}

void TJB2HHCore::PushPacket(const void* packet, int size, const std::uint8_t*& frame, int& frameLength) {
  frame = nullptr;
  const auto* head = static_cast<const std::uint8_t*>(packet);
  if (head == nullptr || size < kJBPacketHeadSize) {
    // Not even a head: the block is dropped, a frame in progress goes on.
    frameLength = frameLength_ > 0 ? -1 : 0;
    return;
  }
  const std::uint8_t* payload = head + kJBPacketHeadSize;
  // The head's payload length, never more than the block holds.
  const std::uint32_t length =
      std::min<std::uint32_t>(Read16(head + 2), static_cast<std::uint32_t>(size - kJBPacketHeadSize));

  if (Read16(head) != 0) {
    // A first packet abandons any frame in progress.
    frameLength_ = 0;
    BeginFrame(head);
    Append(payload, length);
    received_ = length;
    frameLength = Complete(frame);
    return;
  }

  if (frameLength_ == 0) {
    frameLength = 0;
    return;
  }
  // Only the bytes the frame still lacks are taken from a packet that
  // carries more.
  const std::uint32_t lacking = expected_ > received_ ? expected_ - received_ : 0;
  const std::uint32_t count = std::min(length, lacking);
  if (std::uint64_t{kHHFrameHeaderSize} + received_ + count > kJBFrameBufferSize) {
    // The frame would pass the buffer: this packet is dropped and the frame
    // is delivered with what it holds.
    received_ = expected_;
  } else {
    if (count > 0) Append(payload, count);
    received_ += length;
  }
  frameLength = Complete(frame);
}

}  // namespace devmux
