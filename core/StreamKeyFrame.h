#pragma once
// Where a recording may begin: the first block of a device stream that
// starts a picture decodable on its own. What such a block looks like depends
// on the family's stream format, which the stream header tells apart; every
// format rule of the recording writer lives here.
#include <cstddef>
#include <cstdint>

#include "compat/wintypes.h"

enum class TStreamFormat {
  Unknown,    // a format the writer cannot read: every block is written
  HikH264,    // the Hik family's program stream carrying H.264
  HikMpeg4,   // the same carrying MPEG-4 part 2
  HX,         // "HXVF" video frames behind the HX stream header
  TA,         // "TAFR" frames behind the TA stream header
};

TStreamFormat StreamFormatOf(const BYTE* header, int length);

// Whether block holds the start of a key frame of a stream in format.
// Always true for Unknown.
bool BeginsKeyFrame(TStreamFormat format, const BYTE* block, int length);

// Holds back the blocks of a new recording file until one begins a key
// frame, so that the file starts with a picture. Not thread-safe: the
// reader's file lock guards it.
class TKeyFrameGate {
 public:
  // A new file of the stream with this header: closed until a key frame
  // comes, open at once for a format it cannot read.
  void Arm(const BYTE* header, int length);
  // True when block is to be written: from the first block that begins a
  // key frame on.
  bool Pass(const BYTE* block, int length);

 private:
  TStreamFormat format_ = TStreamFormat::Unknown;
  bool open_ = true;
};

// The device time of a block in milliseconds: the time stamp of its first
// video frame (HX, TA), or the clock reference of the pack a program stream
// block begins with. False for a block without one and for a format it
// cannot read.
bool BlockTimeMs(TStreamFormat format, const BYTE* block, int length, std::int64_t& ms);

// Tells a stream that started over (a device that reconnected and counts
// its time from anew) from one that goes on: device time that goes back, or
// runs far ahead of the time that passed. Not thread-safe: the reader's file
// lock guards it.
class TStreamClock {
 public:
  // Device time may go back this much (frames sent out of order) and run
  // ahead of the time that passed this much (blocks that waited) and still
  // be the same stream.
  static constexpr std::int64_t kBackMs = 1000;
  static constexpr std::int64_t kAheadMs = 30000;

  // A new file: the next block with a time starts the count.
  void Reset() { have_ = false; }
  // True when block (arriving at tick nowMs) shows that the stream started
  // over since the last block with a time.
  bool Restarted(TStreamFormat format, const BYTE* block, int length, DWORD nowMs);

 private:
  bool have_ = false;
  std::int64_t lastMs_ = 0;
  DWORD lastTick_ = 0;
};
