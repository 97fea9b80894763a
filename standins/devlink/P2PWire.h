#pragma once
// The P2P part of the device wire (emulator/PROTOCOL.md, range 0x0070): the
// directory service that finds a camera by UID, and the AV channels of a
// session with a P2P camera.
#include <cstdint>

namespace devlink {

enum P2PMsgType : std::uint16_t {
  kP2PLookup = 0x0070,    // directory: -> str uid; reply: str host, u16 port
  kP2PList = 0x0071,      // directory: reply: u32 count, count x (str uid, str host, u16 port)
  kAvStart = 0x0072,      // -> u8 channel, str user, str password
  kAvStop = 0x0073,       // post, tag = channel
  kAvIoCtrl = 0x0074,     // both ways, tag = channel: u32 type, then the message bytes
  kAvVideo = 0x0075,      // event, tag = channel: u32 frame index, 16-byte frame info, data
  kAvAudio = 0x0076,      // event, tag = channel: as kAvVideo
  kAvServJoin = 0x0077,   // event, tag = channel: the camera joined the talk server
  kAvTalkAudio = 0x0078,  // post, tag = channel: 16-byte frame info, data
  kAvKeepAlive = 0x0079,  // post every second; the camera answers with the same event
};

// Where the directory service listens unless told otherwise.
constexpr const char* kP2PDirectoryHost = "127.0.0.1";
constexpr std::uint16_t kP2PDirectoryPort = 32100;
constexpr std::size_t kP2PFrameInfoSize = 16;

}  // namespace devlink
