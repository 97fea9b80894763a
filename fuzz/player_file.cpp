// A recording file as a player port opens it: its format told from its
// content, its frames indexed, played through, and played again from the
// indexed key frames. Input: the whole file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/PlayerDrive.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzdrive::QuietLibav();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char path[] = "/tmp/vistamon-fuzz-file-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
  ::close(fd);
  if (written) {
    std::vector<playengine::IndexEntry> index;
    playengine::StreamInfo info;
    playengine::BuildIndex(path, index, info);
    if (auto demux = playengine::OpenFileDemuxer(path)) {
      fuzzdrive::PlayAll(*demux);
      int seeks = 0;
      for (const auto& e : index) {
        if (!e.key) continue;
        if (++seeks > 4) break;
        playengine::Packet pk;
        if (demux->SeekTo(e)) demux->Next(pk);
      }
    }
  }
  ::unlink(path);
  return 0;
}
