#pragma once
// The TA family's stream and recording format (see
// standins/vendorplay/TAFORMAT.md): a 32-byte stream header, then frames, each
// behind a 16-byte frame header. A recording is the stream header followed by
// the frames exactly as the device sent them. Little-endian throughout.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace devlink {

constexpr char kTAStreamMagic[4] = {'T', 'A', 'V', 'S'};
constexpr char kTAFrameMagic[4] = {'T', 'A', 'F', 'R'};

constexpr std::uint32_t kTAVideoH264 = 0x1B;  // MPEG stream type numbers
constexpr std::uint32_t kTAVideoH265 = 0x24;
constexpr std::uint32_t kTAAudioNone = 0;
constexpr std::uint32_t kTAAudioG711A = 1;
constexpr std::uint32_t kTAAudioG711U = 2;

constexpr std::uint8_t kTAFrameKey = 1;    // video key frame (starts with parameter sets)
constexpr std::uint8_t kTAFrameOther = 2;  // other video frame
constexpr std::uint8_t kTAFrameAudio = 3;

// Bounds a reader applies before it trusts a frame header.
constexpr std::uint32_t kTAMaxFrameSize = 4 * 1024 * 1024;

#pragma pack(push, 1)
struct TAStreamHeader {
  char magic[4];              // "TAVS"
  std::uint16_t version;      // 1
  std::uint16_t headerSize;   // 32
  std::uint16_t width;
  std::uint16_t height;
  std::uint16_t frameRate;    // frames per second
  std::uint16_t channel;      // the device's channel number
  std::uint32_t videoCodec;   // kTAVideo*
  std::uint32_t audioCodec;   // kTAAudio*
  std::uint32_t audioRate;    // samples per second (8000)
  std::uint32_t reserved;
};

struct TAFrameHeader {
  char magic[4];              // "TAFR"
  std::uint8_t type;          // kTAFrame*
  std::uint8_t reserved[3];
  std::uint32_t timestamp;    // milliseconds, device clock
  std::uint32_t size;         // data bytes after this header
};
#pragma pack(pop)
static_assert(sizeof(TAStreamHeader) == 32);
static_assert(sizeof(TAFrameHeader) == 16);

inline TAStreamHeader MakeTAStreamHeader(int width, int height, int fps, std::uint32_t audio,
                                         int channel = 0) {
  TAStreamHeader h{};
  std::memcpy(h.magic, kTAStreamMagic, 4);
  h.version = 1;
  h.headerSize = sizeof(TAStreamHeader);
  h.width = static_cast<std::uint16_t>(width);
  h.height = static_cast<std::uint16_t>(height);
  h.frameRate = static_cast<std::uint16_t>(fps);
  h.channel = static_cast<std::uint16_t>(channel);
  h.videoCodec = kTAVideoH264;
  h.audioCodec = audio;
  h.audioRate = 8000;
  return h;
}

inline TAFrameHeader MakeTAFrameHeader(std::uint8_t type, std::uint32_t timestamp,
                                       std::uint32_t size) {
  TAFrameHeader h{};
  std::memcpy(h.magic, kTAFrameMagic, 4);
  h.type = type;
  h.timestamp = timestamp;
  h.size = size;
  return h;
}

// True when data starts with a whole, plausible stream header.
inline bool ParseTAStreamHeader(const void* data, std::size_t length, TAStreamHeader* out) {
  if (data == nullptr || length < sizeof(TAStreamHeader)) return false;
  TAStreamHeader h;
  std::memcpy(&h, data, sizeof h);
  if (std::memcmp(h.magic, kTAStreamMagic, 4) != 0) return false;
  if (h.headerSize < sizeof(TAStreamHeader) || h.headerSize > length) return false;
  if (out != nullptr) *out = h;
  return true;
}

// True when data starts with a frame header whose type and size are sane.
inline bool ParseTAFrameHeader(const void* data, std::size_t length, TAFrameHeader* out) {
  if (data == nullptr || length < sizeof(TAFrameHeader)) return false;
  TAFrameHeader h;
  std::memcpy(&h, data, sizeof h);
  if (std::memcmp(h.magic, kTAFrameMagic, 4) != 0) return false;
  if (h.type < kTAFrameKey || h.type > kTAFrameAudio || h.size > kTAMaxFrameSize) return false;
  if (out != nullptr) *out = h;
  return true;
}

}  // namespace devlink
