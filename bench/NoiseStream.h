#pragma once
// A camera stream whose bytes only travel: a header no player reads, then
// blocks of noise, the stream-path benchmarks' load for a plain copy.
#include <vector>

#include "compat/wintypes.h"

namespace benchbase {

struct CameraStream {
  std::vector<BYTE> header;
  std::vector<std::vector<BYTE>> blocks;  // replayed
};

inline CameraStream NoiseStream(int blockCount, int blockSize) {
  CameraStream s;
  s.header.assign({'H', 'E', 'A', 'D', 'E', 'R'});
  s.blocks.resize(static_cast<std::size_t>(blockCount));
  unsigned seed = 1;
  for (auto& b : s.blocks) {
    b.resize(static_cast<std::size_t>(blockSize));
    for (auto& byte : b) byte = static_cast<BYTE>((seed = seed * 1103515245u + 12345u) >> 24);
  }
  return s;
}

}  // namespace benchbase
