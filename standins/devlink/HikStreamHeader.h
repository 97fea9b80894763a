#pragma once
// The stream header of the Hik family's live streams and recordings: 40
// bytes, little-endian, delivered once per open as the data of type 1,
// followed by an MPEG-2 program stream (type 2 data). A recording is this
// header followed by the program stream, so any ordinary player plays the
// file once the first 40 bytes are skipped.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace devlink {

#pragma pack(push, 1)
struct HikStreamHeader {
  char magic[4];          // "VMPS"
  std::uint16_t version;  // 1
  std::uint16_t headerSize;  // sizeof(HikStreamHeader); later versions may grow
  std::uint32_t container;   // kContainerMpegPs
  std::uint32_t videoCodec;  // kVideoH264 or kVideoMpeg4
  std::uint16_t width;
  std::uint16_t height;
  std::uint16_t frameRate;   // frames per second
  std::uint16_t audioCodec;  // kAudioNone, kAudioMp2, kAudioG711A, kAudioG711U
  std::uint32_t audioRate;   // samples per second
  std::uint8_t audioChannels;
  std::uint8_t streamKind;   // 0 main, 1 sub
  std::uint16_t channel;     // the device's channel number
  std::uint32_t reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(HikStreamHeader) == 40);

constexpr char kHikStreamMagic[4] = {'V', 'M', 'P', 'S'};
constexpr std::uint32_t kContainerMpegPs = 1;
constexpr std::uint32_t kVideoH264 = 0x34363248;   // "H264"
constexpr std::uint32_t kVideoMpeg4 = 0x5634504D;  // "MP4V"
constexpr std::uint16_t kAudioNone = 0;
constexpr std::uint16_t kAudioMp2 = 1;
constexpr std::uint16_t kAudioG711A = 2;
constexpr std::uint16_t kAudioG711U = 3;

// True when data starts with a Hik stream header; copies it into out.
inline bool ParseHikStreamHeader(const void* data, std::size_t length, HikStreamHeader* out) {
  if (data == nullptr || length < sizeof(HikStreamHeader)) return false;
  HikStreamHeader h;
  std::memcpy(&h, data, sizeof h);
  if (std::memcmp(h.magic, kHikStreamMagic, 4) != 0) return false;
  if (h.headerSize < sizeof(HikStreamHeader) || h.headerSize > length) return false;
  if (out != nullptr) *out = h;
  return true;
}

}  // namespace devlink
