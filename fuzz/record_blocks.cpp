// Blocks of a device stream as the recording writer reads them: where a
// file may begin (a key frame) and the device time a block carries, for
// every stream format it knows. Input: the first byte picks the format, the
// rest is cut into blocks at the lengths its next bytes give.
#include <cstdint>
#include <cstdlib>

#include "core/StreamKeyFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const TStreamFormat kFormats[] = {TStreamFormat::Unknown, TStreamFormat::HikH264, TStreamFormat::HikMpeg4,
                                           TStreamFormat::HX, TStreamFormat::TA};
  const TStreamFormat format = kFormats[data[0] % 5];
  StreamFormatOf(data + 1, static_cast<int>(size - 1));
  TStreamClock clock;
  DWORD tick = 0;
  for (std::size_t at = 1; at < size;) {
    const std::size_t length = 1 + data[at] % 64;
    const std::size_t end = at + length < size ? at + length : size;
    const int n = static_cast<int>(end - at);
    BeginsKeyFrame(format, data + at, n);
    std::int64_t ms = 0;
    BlockTimeMs(format, data + at, n, ms);
    clock.Restarted(format, data + at, n, tick += 40);
    at = end;
  }
  return 0;
}
