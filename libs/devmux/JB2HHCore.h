#pragma once
// The JB stream converter: a JB device sends a 44-byte stream description
// and then its frames cut into packets, each led by a 20-byte packet head.
// One converter per stream turns the description into the 16-byte "HHDV"
// stream header and puts the packets back together into whole frames, each
// led by a 44-byte frame header. Frames are built in place in one fixed
// buffer: nothing is allocated per packet or per frame.
#include <cstdint>
#include <memory>

namespace devmux {

// The packet head that leads every data block of the JB library.
constexpr int kJBPacketHeadSize = 20;
constexpr int kJBDescriptionSize = 44;
constexpr int kHHStreamHeaderSize = 16;
constexpr int kHHFrameHeaderSize = 44;
// The whole frame, header included, never passes this.
constexpr int kJBFrameBufferSize = 512000;

class TJB2HHCore {
 public:
  TJB2HHCore();
  TJB2HHCore(const TJB2HHCore&) = delete;
  TJB2HHCore& operator=(const TJB2HHCore&) = delete;

  // Writes the 16-byte "HHDV" stream header into header (16 bytes), sets
  // length to 16 and keeps the first 44 bytes of the block as the stream
  // description (a shorter block as far as it goes, the rest zero).
  void MakeStreamHeader(const void* block, int blockLength, std::uint8_t* header, int& length);

  // Feeds one data block of size bytes. frameLength comes back > 0 with a
  // complete frame in frame (valid until the next PushPacket), -1 while a
  // frame is being assembled, 0 when the block was dropped with no frame in
  // progress. A block shorter than its head is dropped; a head announcing
  // more payload than the block holds is taken at what the block holds.
  void PushPacket(const void* packet, int size, const std::uint8_t*& frame, int& frameLength);

  // For tests: the state between packets.
  std::uint32_t FrameNumber() const { return frameNumber_; }
  std::uint32_t FrameClock() const { return frameClock_; }
  bool Assembling() const { return frameLength_ > 0; }

 private:
  void BeginFrame(const std::uint8_t* head);
  void Append(const std::uint8_t* bytes, std::uint32_t count);
  // The frame length to hand back after a packet: the frame when it is
  // complete (its header then says the payload it carries), else -1.
  int Complete(const std::uint8_t*& frame);

  std::uint8_t description_[kJBDescriptionSize] = {};
  std::uint32_t frameNumber_ = 1000;
  std::uint32_t frameClock_ = 2000;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t frameLength_ = 0;  // 0: no frame in progress
  std::uint32_t expected_ = 0;
  std::uint32_t received_ = 0;
};

}  // namespace devmux
