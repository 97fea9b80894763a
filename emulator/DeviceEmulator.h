#pragma once
// The device emulator: plays several network video devices at once, each
// on its own loopback address and port, speaking the wire of
// emulator/PROTOCOL.md. Tests run it in process and drive it through
// Device; the devemu program runs it stand-alone.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/P2PCamera.h"
#include "emulator/StreamLoop.h"
#include "standins/devlink/Wire.h"

namespace devemu {

// A recording kept on a device (not a P2P camera: see P2PRecording). Its
// times are the device's, local time.
struct DeviceRecording {
  int channel = 0;          // 0-based channel index
  std::int64_t start = 0;   // seconds since the epoch
  int seconds = 3600;
  std::uint8_t kind = 1;    // 1 plan, 2 manual, 3 motion, 4 alarm
  std::string name;         // the device's file name (made up when empty)
};

struct DeviceConfig {
  std::string name = "DVR";          // drawn on the picture and used as serial prefix
  std::string host = "127.0.0.2";    // loopback only
  std::uint16_t port = 8000;         // 0 picks a free port (see Device::Port)
  std::uint16_t family = devlink::kFamilyHik;
  std::string user = "admin";
  std::string password = "12345";
  int channels = 4;                  // analogue channels, numbered from 1
  int ipChannels = 0;                // IP channels, numbered from 33
  int alarmIn = 4;
  int alarmOut = 1;
  int disks = 1;
  std::uint8_t deviceType = 0;
  std::vector<std::string> channelNames;  // default "CAMERA NN"
  std::uint8_t talkEncoding = 2;     // 0 G.722, 1 G.711 mu-law, 2 G.711 A-law
  std::vector<std::uint32_t> unsupportedConfigs;  // commands answered "not supported"
  int mainWidth = 352, mainHeight = 288;
  int subWidth = 176, subHeight = 144;
  int fps = 25;
  int loopSeconds = 2;  // made a multiple of the group of pictures
  // A key frame every gopSeconds. A device that ignores key frame requests
  // answers them without sending one sooner, and its new streams begin
  // where its encoder is (mid-group as often as not), as many cameras do;
  // else a stream begins with a key frame and a request brings one at once.
  int gopSeconds = 1;
  bool ignoreKeyFrameRequests = false;
  // Live streams send this many frames in one frame's time, their time stamps
  // unchanged: a test records a long stretch of video in a short while.
  int speed = 1;
  // What the streams show: the test picture (the device, channel and clock
  // drawn over a moving bar, one loop per channel) or camera-like video
  // (texture and motion, B frames, a loop per size and bit rate that every
  // channel of every device shares).
  enum class Video { kTestPicture, kCamera };
  Video video = Video::kTestPicture;
  int mainBitrate = 0, subBitrate = 0;  // bits per second; 0: the picture's own default
  P2PConfig p2p;                     // family 32 only
  // Recordings on the device, made from its own streams: with
  // hourlyRecordings, every channel holds one file an hour from midnight of
  // the day before until now (the current hour's file ends now), a motion
  // recording every fourth hour from 01:00 and an alarm recording every
  // eighth from 03:00, the others plan recordings; plus `recordings`.
  bool hourlyRecordings = true;
  std::vector<DeviceRecording> recordings;
};

struct PtzMove {
  int channel;  // device channel number
  std::uint32_t command;
  std::uint32_t stop;
  std::uint32_t speed;
};

struct PresetOp {
  int channel;
  std::uint32_t command;
  std::uint32_t preset;
};

struct ControlOp {
  std::uint32_t action;  // devlink::ControlAction
  int channel;
  std::int32_t value;
};

// Faults a test switches on; each stays on until switched off.
struct Faults {
  bool refuseLogin = false;      // every login answers "bad password"
  bool silence = false;          // streams and talk send nothing after their header
  bool shortReplies = false;     // replies lose the second half of their payload
  bool oversizedData = false;    // the next stream frame claims more than the wire allows
  bool oversizedHeader = false;  // stream headers are 5000 bytes (more than the 2048 readers keep)
  bool refuseAlarm = false;      // the alarm channel cannot be set up
  bool deaf = false;             // requests get no answer, as a device that hangs with its
                                 // connections open (alarms and streams under way go on)
};

// The camera-like loop every stream of this size, rate and length plays
// (what a device with Video::kCamera sends), encoded anew: benchmarks decode
// the very stream the emulator sends. bitrate 0: the default; a key frame
// every gop frames (0: every second).
std::shared_ptr<const VideoLoop> CameraLoopFor(int width, int height, int fps, int frames, int bitrate, int gop = 0);

class Emulator;

class Device {
 public:
  const DeviceConfig& Config() const { return config_; }
  // Where the device listens now (a LAN address change moves it).
  std::string Host() const;
  std::uint16_t Port() const;
  int ChannelCount() const { return config_.channels + config_.ipChannels; }

  // Sends an alarm to every session that armed its alarm channel; answers
  // how many sessions got it.
  int RaiseAlarm(devlink::AlarmKind kind, std::uint32_t number,
                 const std::vector<std::uint8_t>& channels = {});
  // Closes every session at once, as a device that lost its network.
  void DropConnections();
  void SetFaults(const Faults& faults);

  std::vector<PtzMove> PtzMoves() const;
  std::vector<PresetOp> PresetOps() const;
  std::vector<ControlOp> ControlOps() const;
  std::vector<int> KeyFrameRequests() const;  // device channel numbers
  // The configuration block stored for (command, channel), empty if none or
  // when the device's family has no such block; write-only blocks (a
  // recorder's time, command 8) too. Device-wide blocks ignore the channel.
  std::vector<std::uint8_t> ConfigBlock(std::uint32_t command, int channel) const;
  // Coded talk audio received so far (in the device's talk encoding).
  std::vector<std::uint8_t> TalkReceived() const;
  int Sessions() const;
  int OpenStreams() const;
  // Logins accepted so far, over every session: a client's second login
  // (for its sub streams) counts too.
  int LoginCount() const;
  // Requests to set up the alarm channel so far, refused ones included.
  int AlarmArms() const;
  // The recordings of a 0-based channel as a search lists them, by start time.
  std::vector<DeviceRecording> Recordings(int channel) const;
  // Playbacks open now, and every playback control received (action, value).
  int OpenPlaybacks() const;
  std::vector<std::pair<std::uint32_t, std::int32_t>> PlaybackControls() const;
  // The P2P camera this device plays (family 32), else nullptr.
  P2PCamera* P2P() const;

  struct State;  // shared with the emulator's threads

 private:
  friend class Emulator;
  Device(DeviceConfig config, std::uint16_t port, std::shared_ptr<State> state);
  DeviceConfig config_;
  std::shared_ptr<State> state_;
};

class Emulator {
 public:
  Emulator();
  ~Emulator();  // stops every device
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Starts a device; nullptr when its address cannot be bound (or is not
  // on loopback). The device lives as long as the emulator.
  Device* AddDevice(DeviceConfig config);
  std::vector<Device*> Devices() const;
  // Moves a device to another loopback address and port (0: its port stays),
  // as a LAN address change does: its sessions end and it listens there from
  // now on. False when the address is not on loopback or cannot be bound.
  bool MoveDevice(Device* device, const std::string& host, std::uint16_t port);
  // Starts the P2P directory service on host:port (0 picks a free port);
  // answers its port, 0 when it cannot listen.
  std::uint16_t StartP2PDirectory(const std::string& host = "127.0.0.1", std::uint16_t port = 0);
  // Every P2P camera played: UID, loopback address and port.
  std::vector<P2PEntry> P2PCameras() const;
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace devemu
