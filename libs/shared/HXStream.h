#pragma once
// The HX stream: one 16-byte stream header, then video and audio frames, each
// behind a small header of its own. HX cameras and P2P cameras hand their
// streams over in it, the HX player reads it and recordings store it unchanged
// after the stream header, so every header is fixed to the byte.
//
// Kept free of every dependency beyond the C library headers: the P2P library, the
// player stand-ins, the emulator and the recording writer all include it.
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the HX headers are little-endian on the wire and are copied as they lie in memory");

constexpr std::uint32_t kHXStreamWidth = 640;
constexpr std::uint32_t kHXStreamHeight = 360;
// The login's audio codec number that switches a stream to G.726.
constexpr int kHXAudioCodecG726 = 143;
constexpr std::uint8_t kHXCodecTagG726 = 20;
constexpr std::uint8_t kHXCodecTagOther = 80;
constexpr std::uint32_t kHXKeyFrame = 1;    // I frame
constexpr std::uint32_t kHXOtherFrame = 2;  // P frame

#pragma pack(push, 1)
// Delivered once per channel, before any frame (callback type 1).
struct HXStreamHeader {
  char Magic[4];             // "HXVS"
  std::uint32_t Width;       // always 640
  std::uint32_t Height;      // always 360
  std::uint32_t AudioFlag;   // 1 for G.726 audio, else 0
};

struct HXVideoFrameHeader {
  char Magic[4];             // "HXVF"
  std::uint32_t DataSize;    // frame bytes after this header
  std::uint32_t Timestamp;   // device time stamp, ms
  std::uint32_t FrameType;   // kHXKeyFrame or kHXOtherFrame
};

struct HXAudioFrameHeader {
  char Magic[4];             // "HXAF"
  std::uint32_t Length;      // audio bytes after this header + 4
  std::uint32_t Timestamp;
  std::uint32_t Timestamp2;  // the same value again
  std::uint8_t Reserved0;    // 0
  std::uint8_t Reserved1;    // 1
  std::uint8_t CodecTag;     // kHXCodecTagG726 or kHXCodecTagOther
  std::uint8_t Reserved3;    // 0
};
#pragma pack(pop)

static_assert(sizeof(HXStreamHeader) == 16);
static_assert(offsetof(HXStreamHeader, Width) == 4);
static_assert(offsetof(HXStreamHeader, Height) == 8);
static_assert(offsetof(HXStreamHeader, AudioFlag) == 12);
static_assert(sizeof(HXVideoFrameHeader) == 16);
static_assert(offsetof(HXVideoFrameHeader, DataSize) == 4);
static_assert(offsetof(HXVideoFrameHeader, Timestamp) == 8);
static_assert(offsetof(HXVideoFrameHeader, FrameType) == 12);
static_assert(sizeof(HXAudioFrameHeader) == 20);
static_assert(offsetof(HXAudioFrameHeader, Length) == 4);
static_assert(offsetof(HXAudioFrameHeader, Timestamp) == 8);
static_assert(offsetof(HXAudioFrameHeader, Timestamp2) == 12);
static_assert(offsetof(HXAudioFrameHeader, CodecTag) == 18);

inline HXStreamHeader HXMakeStreamHeader(int audioCodec) {
  HXStreamHeader h;
  std::memcpy(h.Magic, "HXVS", 4);
  h.Width = kHXStreamWidth;
  h.Height = kHXStreamHeight;
  h.AudioFlag = audioCodec == kHXAudioCodecG726 ? 1 : 0;
  return h;
}

inline HXVideoFrameHeader HXMakeVideoFrameHeader(std::uint32_t dataSize, std::uint32_t timestamp,
                                                 bool keyFrame) {
  HXVideoFrameHeader h;
  std::memcpy(h.Magic, "HXVF", 4);
  h.DataSize = dataSize;
  h.Timestamp = timestamp;
  h.FrameType = keyFrame ? kHXKeyFrame : kHXOtherFrame;
  return h;
}

inline HXAudioFrameHeader HXMakeAudioFrameHeader(std::uint32_t dataSize, std::uint32_t timestamp,
                                                 int audioCodec) {
  HXAudioFrameHeader h;
  std::memcpy(h.Magic, "HXAF", 4);
  h.Length = dataSize + 4;
  h.Timestamp = timestamp;
  h.Timestamp2 = timestamp;
  h.Reserved0 = 0;
  h.Reserved1 = 1;
  h.CodecTag = audioCodec == kHXAudioCodecG726 ? kHXCodecTagG726 : kHXCodecTagOther;
  h.Reserved3 = 0;
  return h;
}

// What a buffer starts with.
enum class HXBlockKind { None, StreamHeader, Video, Audio };

// One parsed block: its kind, the size of its header and of the data after it.
struct HXBlock {
  HXBlockKind Kind = HXBlockKind::None;
  std::size_t HeaderSize = 0;
  std::size_t DataSize = 0;
  std::uint32_t Timestamp = 0;
  bool KeyFrame = false;      // video only
  bool G726 = false;          // stream header and audio only
};

// Reads the header at the start of buf. Kind None when the buffer is too short
// for the header its magic names, or starts with no HX magic at all. The data
// size is what the header claims; whether that many bytes follow is the
// caller's check (HXBlockComplete), since streams arrive in pieces.
inline HXBlock HXParseBlock(const void* buf, std::size_t len) {
  HXBlock b;
  if (buf == nullptr || len < 4) return b;
  const char* p = static_cast<const char*>(buf);
  if (std::memcmp(p, "HXVS", 4) == 0 && len >= sizeof(HXStreamHeader)) {
    HXStreamHeader h;
    std::memcpy(&h, p, sizeof h);
    b.Kind = HXBlockKind::StreamHeader;
    b.HeaderSize = sizeof h;
    b.G726 = h.AudioFlag == 1;
  } else if (std::memcmp(p, "HXVF", 4) == 0 && len >= sizeof(HXVideoFrameHeader)) {
    HXVideoFrameHeader h;
    std::memcpy(&h, p, sizeof h);
    b.Kind = HXBlockKind::Video;
    b.HeaderSize = sizeof h;
    b.DataSize = h.DataSize;
    b.Timestamp = h.Timestamp;
    b.KeyFrame = h.FrameType == kHXKeyFrame;
  } else if (std::memcmp(p, "HXAF", 4) == 0 && len >= sizeof(HXAudioFrameHeader)) {
    HXAudioFrameHeader h;
    std::memcpy(&h, p, sizeof h);
    if (h.Length < 4) return b;  // cannot be a frame: the length counts 4 bytes of its own
    b.Kind = HXBlockKind::Audio;
    b.HeaderSize = sizeof h;
    b.DataSize = h.Length - 4;
    b.Timestamp = h.Timestamp;
    b.G726 = h.CodecTag == kHXCodecTagG726;
  }
  return b;
}

// True when len bytes hold the whole block (header and data).
inline bool HXBlockComplete(const HXBlock& b, std::size_t len) {
  return b.Kind != HXBlockKind::None && b.HeaderSize <= len && b.DataSize <= len - b.HeaderSize;
}
