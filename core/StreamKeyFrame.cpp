/*
 * Works out a device stream's format from its header, then walks blocks by that format's own
 * framing to find where a picture decodable on its own begins and what device time a block
 * carries. StreamFormatOf makes the choice once and the other functions branch on it; the gate
 * stores it in Arm, so Arm has to run before the first Pass of each new file. The walkers keep no
 * state between blocks: each call starts at offset 0 and gives up with false when the framing
 * stops making sense. TStreamClock compares successive block times with the host's tick count to
 * notice a restart.
 */
#include "core/StreamKeyFrame.h"

#include <algorithm>
#include <cstring>

#include "libs/shared/HXStream.h"
#include "standins/devlink/HikStreamHeader.h"
#include "standins/devlink/TAStream.h"

namespace {

constexpr BYTE kPackStart = 0xBA;
constexpr BYTE kProgramEnd = 0xB9;
constexpr std::size_t kPackHeaderSize = 14;  // MPEG-2, before its stuffing
constexpr std::size_t kPesFixedSize = 9;     // start code, id, length, two flag bytes, header length

bool StartCodeAt(const BYTE* p, std::size_t n, std::size_t at) {
  // Asks for four bytes although the prefix has three, so that a caller may read the code byte at
  // at + 3 without a further check.
  return at + 4 <= n && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1;
}

// H.264 elementary data: a sequence parameter set or an IDR slice before the
// first other slice.
bool H264StartsKeyFrame(const BYTE* p, std::size_t n) {
  for (std::size_t at = 0; at + 4 <= n; ++at) {
    if (!StartCodeAt(p, n, at)) continue;
    // The low five bits hold the unit type: 0x67 gives 7, 0x65 gives 5 and 0x41 gives 1.
    switch (p[at + 3] & 0x1F) {
      case 5:  // IDR slice
      case 7:  // sequence parameter set
        return true;
      case 1:  // a slice that needs an earlier picture
      case 2:
      case 3:
      case 4:
        return false;
      default:
        // With the loop's own increment this moves four bytes on, past the prefix and the type
        // byte. Units that decide nothing are skipped this way.
        at += 3;
    }
  }
  return false;
}

// MPEG-4 part 2 elementary data: a sequence, object layer or group header, or
// an intra-coded picture before any other picture.
bool Mpeg4StartsKeyFrame(const BYTE* p, std::size_t n) {
  for (std::size_t at = 0; at + 4 <= n; ++at) {
    if (!StartCodeAt(p, n, at)) continue;
    const BYTE code = p[at + 3];
    if (code == 0xB0 || code == 0xB3 || (code >= 0x20 && code <= 0x2F)) return true;
    // The top two bits after the picture code are the coding type, 0 for intra: 0x10 gives 0, 0x50
    // gives 1. If the block ends right after the code, the type is unknown and the answer is
    // false.
    if (code == 0xB6) return at + 4 < n && (p[at + 4] >> 6) == 0;
    at += 3;
  }
  return false;
}

// Walks the packs and packets a program stream block is made of and looks
// into the video packets. A block that does not start on a start code is the
// middle of a packet: it begins nothing.
bool ProgramStreamStartsKeyFrame(bool mpeg4, const BYTE* p, std::size_t n) {
  std::size_t at = 0;
  while (StartCodeAt(p, n, at)) {
    const BYTE id = p[at + 3];
    if (id == kPackStart) {
      // The bits 01 mark an MPEG-2 pack. An MPEG-1 pack has another layout, so the fixed size used
      // below would not fit it.
      if (at + kPackHeaderSize > n || (p[at + 4] & 0xC0) != 0x40) return false;
      // The low three bits of the last header byte count the stuffing: 0xFA gives 2, so the next
      // unit starts 16 bytes on.
      at += kPackHeaderSize + (p[at + 13] & 0x07);
      continue;
    }
    if (id == kProgramEnd) {
      at += 4;
      continue;
    }
    // Codes below the program end code belong to elementary data and have no length field to step
    // over.
    if (id < kProgramEnd || at + 6 > n) return false;
    // Big-endian count of the bytes after the first six: 0x01 0x02 is 258, which puts the next
    // packet 264 bytes on.
    const std::size_t length = (std::size_t{p[at + 4]} << 8) | p[at + 5];
    // a video packet may leave its length open: it runs to the end of the block
    const std::size_t end = length == 0 ? n : std::min(n, at + 6 + length);
    if (id >= 0xE0 && id <= 0xEF && at + kPesFixedSize <= n) {
      const std::size_t data = at + kPesFixedSize + p[at + 8];
      // A header length that reaches past the packet must be caught first, because end - data is
      // unsigned and would wrap.
      if (data < end && (mpeg4 ? Mpeg4StartsKeyFrame(p + data, end - data)
                               : H264StartsKeyFrame(p + data, end - data)))
        return true;
    }
    if (length == 0) return false;
    at += 6 + length;
  }
  return false;
}

bool HXStartsKeyFrame(const BYTE* p, std::size_t n) {
  for (std::size_t at = 0; at < n;) {
    const HXBlock b = HXParseBlock(p + at, n - at);
    if (b.Kind == HXBlockKind::None) return false;
    // Tested before completeness, so a key frame whose data runs on into the next block still
    // counts.
    if (b.Kind == HXBlockKind::Video && b.KeyFrame) return true;
    if (!HXBlockComplete(b, n - at)) return false;
    at += b.HeaderSize + b.DataSize;
  }
  return false;
}

bool TAStartsKeyFrame(const BYTE* p, std::size_t n) {
  for (std::size_t at = 0; at < n;) {
    devlink::TAFrameHeader h;
    if (!devlink::ParseTAFrameHeader(p + at, n - at, &h)) return false;
    if (h.type == devlink::kTAFrameKey) return true;
    // Comparing with the bytes left, not with at + size, keeps a huge size from wrapping the sum.
    if (h.size > n - at - sizeof h) return false;
    at += sizeof h + h.size;
  }
  return false;
}

// The system clock reference of an MPEG-2 pack header at p (33 bits, 90 kHz).
bool PackClock(const BYTE* p, std::size_t n, std::int64_t& clock) {
  if (!StartCodeAt(p, n, 0) || p[3] != kPackStart || n < kPackHeaderSize || (p[4] & 0xC0) != 0x40) return false;
  // The value lies in pieces of 3, 2, 8, 5, 2, 8 and 5 bits; the masks drop the marker bits
  // between them.
  clock = (std::int64_t{(p[4] >> 3) & 0x07} << 30) | (std::int64_t{p[4] & 0x03} << 28) | (std::int64_t{p[5]} << 20) |
          (std::int64_t{(p[6] >> 3) & 0x1F} << 15) | (std::int64_t{p[6] & 0x03} << 13) | (std::int64_t{p[7]} << 5) |
          ((p[8] >> 3) & 0x1F);
  return true;
}

bool HXVideoTime(const BYTE* p, std::size_t n, std::int64_t& ms) {
  for (std::size_t at = 0; at < n;) {
    const HXBlock b = HXParseBlock(p + at, n - at);
    if (b.Kind == HXBlockKind::None) return false;
    if (b.Kind == HXBlockKind::Video) {
      ms = b.Timestamp;
      return true;
    }
    if (!HXBlockComplete(b, n - at)) return false;
    at += b.HeaderSize + b.DataSize;
  }
  return false;
}

bool TAVideoTime(const BYTE* p, std::size_t n, std::int64_t& ms) {
  for (std::size_t at = 0; at < n;) {
    devlink::TAFrameHeader h;
    if (!devlink::ParseTAFrameHeader(p + at, n - at, &h)) return false;
    // Key frames and other pictures both give a time; only audio is stepped over.
    if (h.type != devlink::kTAFrameAudio) {
      ms = h.timestamp;
      return true;
    }
    if (h.size > n - at - sizeof h) return false;
    at += sizeof h + h.size;
  }
  return false;
}

}  // namespace

TStreamFormat StreamFormatOf(const BYTE* header, int length) {
  if (header == nullptr || length <= 0) return TStreamFormat::Unknown;
  const auto n = static_cast<std::size_t>(length);
  devlink::HikStreamHeader hik;
  // A header that parses but names another container falls through to the HX and TA tests, while a
  // program stream with another codec ends as Unknown.
  if (devlink::ParseHikStreamHeader(header, n, &hik) && hik.container == devlink::kContainerMpegPs) {
    if (hik.videoCodec == devlink::kVideoH264) return TStreamFormat::HikH264;
    if (hik.videoCodec == devlink::kVideoMpeg4) return TStreamFormat::HikMpeg4;
    return TStreamFormat::Unknown;
  }
  if (HXParseBlock(header, n).Kind == HXBlockKind::StreamHeader) return TStreamFormat::HX;
  if (devlink::ParseTAStreamHeader(header, n, nullptr)) return TStreamFormat::TA;
  return TStreamFormat::Unknown;
}

bool BeginsKeyFrame(TStreamFormat format, const BYTE* block, int length) {
  // Comes before the argument check, so for Unknown even an empty block passes.
  if (format == TStreamFormat::Unknown) return true;
  if (block == nullptr || length <= 0) return false;
  const auto n = static_cast<std::size_t>(length);
  switch (format) {
    case TStreamFormat::HikH264:
      return ProgramStreamStartsKeyFrame(false, block, n);
    case TStreamFormat::HikMpeg4:
      return ProgramStreamStartsKeyFrame(true, block, n);
    case TStreamFormat::HX:
      return HXStartsKeyFrame(block, n);
    case TStreamFormat::TA:
      return TAStartsKeyFrame(block, n);
    default:
      return true;
  }
}

void TKeyFrameGate::Arm(const BYTE* header, int length) {
  format_ = StreamFormatOf(header, length);
  open_ = format_ == TStreamFormat::Unknown;
}

bool TKeyFrameGate::Pass(const BYTE* block, int length) {
  // Once open, the gate looks at no further block until the next Arm.
  if (!open_) open_ = BeginsKeyFrame(format_, block, length);
  return open_;
}

bool BlockTimeMs(TStreamFormat format, const BYTE* block, int length, std::int64_t& ms) {
  if (block == nullptr || length <= 0) return false;
  const auto n = static_cast<std::size_t>(length);
  switch (format) {
    case TStreamFormat::HikH264:
    case TStreamFormat::HikMpeg4: {
      std::int64_t clock = 0;
      if (!PackClock(block, n, clock)) return false;
      ms = clock / 90;
      return true;
    }
    case TStreamFormat::HX:
      return HXVideoTime(block, n, ms);
    case TStreamFormat::TA:
      return TAVideoTime(block, n, ms);
    default:
      return false;
  }
}

bool TStreamClock::Restarted(TStreamFormat format, const BYTE* block, int length, DWORD nowMs) {
  std::int64_t ms = 0;
  // A block without a time leaves the stored pair alone, so the next comparison spans the gap.
  if (!BlockTimeMs(format, block, length, ms)) return false;
  const bool first = !have_;
  const std::int64_t went = ms - lastMs_;
  // Subtracting as DWORD survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
  const std::int64_t passed = static_cast<DWORD>(nowMs - lastTick_);
  have_ = true;
  lastMs_ = ms;
  lastTick_ = nowMs;
  // With 40 ms passed, a step of -500 or +30040 is the same stream, while -1001 or +30041 is a
  // restart. The new time is already stored, so one restart is reported once.
  return !first && (went < -kBackMs || went > passed + kAheadMs);
}
