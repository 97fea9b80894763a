#pragma once
// The stream formats of the device families other than Hik: the HX stream
// (HX cameras; "HXVS" header, "HXVF" video and "HXAF" audio frames) and the TA
// stream ("TAVS" header, "TAFR" frames), which the TA family and every other
// vendor family (DH, XM, IPNC, ...) send. Both carry the video loop's H.264
// frames and G.711 A-law sound, 40 ms of it with every video frame.
#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/StreamLoop.h"

namespace devemu {

// The stream of one channel of a device of the given family: its header and
// the muxer of its frames; nullptr for a family without a format of its own.
struct FamilyStream {
  std::vector<std::uint8_t> header;
  std::unique_ptr<FrameMuxer> muxer;
};
std::unique_ptr<FamilyStream> MakeFamilyStream(std::uint16_t family,
                                               std::shared_ptr<const VideoLoop> video,
                                               int channelNumber);

// 40 ms of a quiet 440 Hz tone in G.711 A-law at 8 kHz, continuing from phase.
std::vector<std::uint8_t> ALawToneBlock(std::size_t* phase);

}  // namespace devemu
