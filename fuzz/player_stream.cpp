// A live stream as a player port gets it: the header its open is given, then
// the data of InputData. Input: byte 0 is the header length n, the next n
// bytes are the header, the rest is the stream data.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/PlayerDrive.h"
#include "standins/playengine/Recorder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzdrive::QuietLibav();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t headerLen = std::min<std::size_t>(data[0], size - 1);
  const std::vector<std::uint8_t> header(data + 1, data + 1 + headerLen);
  const std::uint8_t* body = data + 1 + headerLen;
  const std::size_t bodyLen = size - 1 - headerLen;

  auto buffer = std::make_shared<playengine::SourceBuffer>(bodyLen + 1);
  if (bodyLen) buffer->Push(body, bodyLen);
  buffer->Close();
  auto demux = playengine::SniffStream(buffer, header);
  if (demux) fuzzdrive::PlayAll(*demux);
  return 0;
}
