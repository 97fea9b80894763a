#pragma once
// P2P cameras of the emulator: a camera is a device of family 32 found by its
// UID through the directory service. A session speaks AV channels over the
// device wire (emulator/PROTOCOL.md, range 0x0070): control messages, video
// and audio frames in their frame information, talk audio, alarm events and
// the recordings on the camera's memory card.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulator/P2PSettings.h"
#include "emulator/Workers.h"
#include "standins/devlink/Wire.h"

namespace devemu {

struct VideoLoop;

// A recording on the camera's card; its time is the camera's (UTC).
struct P2PRecording {
  int channel = 0;  // 0-based
  int year = 2026, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint8_t eventType = 0;
  int seconds = 4;  // how long it plays
};

struct P2PConfig {
  std::string uid;                 // 20 characters
  int channelAnswer = 1;           // answered to the channel count query; -1 no answer
  int audioCodec = 143;            // answered to the audio format query; -1 no answer
  int itemsPerPacket = 4;          // record search items per answer packet
  int talkJoinDelayMs = 0;         // -1: never joins a talk server
  std::vector<P2PRecording> recordings;
  // Answers of the generic "reply = request + 1" rule, by request type;
  // a request without one gets its own bytes back.
  std::map<std::uint32_t, std::vector<std::uint8_t>> scripted;
};

// What the camera keeps per channel of the settings the live tools change
// through control messages (emulator/PROTOCOL.md, "Live tool settings").
struct P2PChannelState {
  int quality = 3;              // 1 best .. 5 lowest
  int mirror = 0;               // bits: 1 upside down, 2 mirrored
  bool patrolling = false;
  int patrolDirection = -1;     // 1 horizontal, 0 vertical, -1 never started
  std::int32_t cruiseNumber = 1, speed = 1, returnHome = 0;  // the PTZ parameters
  std::int32_t irMode = 0;      // 0 auto, 1 open, 2 close
  std::vector<int> presets;     // preset points set (0-based), in the order set
  int calledPreset = -1;        // the preset called last
};

// Faults of a P2P camera; the one-shot ones switch themselves off.
struct P2PFaults {
  bool skipFrameIndex = false;     // one-shot: the next P-frame's index jumps by one
  bool oversizedFrame = false;     // one-shot: the next frame is larger than any reader's buffer
  bool bogusItemCounts = false;    // search packets claim more items than they hold
};

// A control message a camera received.
struct P2PIoCtrl {
  int channel;  // IOTC channel it came on
  std::uint32_t type;
  std::vector<std::uint8_t> data;
};

class P2PSession;

// The per-camera state that tests read and drive.
class P2PCamera {
 public:
  explicit P2PCamera(P2PConfig config) : config_(std::move(config)) {}
  const P2PConfig& Config() const { return config_; }

  // Sends an alarm event (0x1FFF) to every session: channel 0-based, type 1
  // motion, 2 video loss, 3 alarm input. Answers the sessions reached.
  int RaiseEvent(std::uint32_t channel, std::uint32_t eventType);
  // Sends any control message on IOTC channel 0 of every session (a reply
  // nobody asked for). Answers the sessions reached.
  int SendIoCtrl(std::uint32_t type, const std::vector<std::uint8_t>& data);
  void SetFaults(const P2PFaults& faults);
  P2PFaults Faults() const;
  // The camera's settings as its settings messages left them, and codes
  // told to answer a failure or nothing at all.
  P2PSettings Settings() const;
  void SetSettingFails(std::uint32_t type, bool fail);
  void SetSettingSilent(std::uint32_t type, bool silent);
  // The password a login needs: the configured one until a settings message
  // changed it.
  std::string Password(const std::string& configured) const;
  // The reply to a settings request (empty: answered by silence), or nothing
  // when type is no settings request.
  std::optional<std::vector<std::uint8_t>> AnswerSetting(std::uint32_t type, const std::vector<std::uint8_t>& data,
                                                         const std::string& configuredPassword);

  std::vector<P2PIoCtrl> Received() const;
  // The received control messages of one type.
  std::vector<P2PIoCtrl> Received(std::uint32_t type) const;
  std::vector<std::uint8_t> TalkReceived() const;
  int TalkJoins() const;
  // The kept settings of a 0-based camera channel.
  P2PChannelState ChannelState(int channel) const;

 private:
  friend class P2PSession;
  const P2PConfig config_;
  mutable std::mutex m_;
  P2PFaults faults_;
  P2PSettings settings_;
  std::optional<std::string> password_;
  std::vector<P2PIoCtrl> received_;
  std::vector<std::uint8_t> talk_;
  int talkJoins_ = 0;
  std::map<int, P2PChannelState> channels_;
  std::vector<std::weak_ptr<P2PSession>> sessions_;
};

// One wire session with a P2P camera.
class P2PSession : public std::enable_shared_from_this<P2PSession> {
 public:
  using Clock = std::chrono::steady_clock;
  // Queues a frame to the client (reply flag in flags).
  using SendFn = std::function<void(std::uint16_t type, std::uint16_t flags, std::uint32_t tag,
                                    const std::vector<std::uint8_t>& payload, bool droppable)>;
  // The video loop of a 0-based camera channel.
  using LoopFn = std::function<std::shared_ptr<const VideoLoop>(int channel)>;
  struct Setup {
    std::string user, password;
    int channels = 1;
    int fps = 25;
    SendFn send;
    LoopFn loop;
    std::function<bool()> silent;  // streams and answers stop while true
  };

  static std::shared_ptr<P2PSession> Create(std::shared_ptr<P2PCamera> camera, Setup setup);
  ~P2PSession();
  // Handles a client frame of the P2P range; false for any other type.
  bool Handle(const devlink::FrameHeader& h, const std::vector<std::uint8_t>& payload);
  // Sends the frames due; lowers wakeAt to when the next one is.
  void Pace(Clock::time_point now, Clock::time_point* wakeAt);
  void Close();
  int OpenStreams() const;

  struct Impl;

 private:
  P2PSession() = default;
  friend class P2PCamera;
  std::unique_ptr<Impl> impl_;
};

// The directory service: answers which loopback address and port play a
// UID, and lists every P2P camera (the LAN search).
struct P2PEntry {
  std::string uid;
  std::string host;
  std::uint16_t port = 0;
};
class P2PDirectory {
 public:
  using ListFn = std::function<std::vector<P2PEntry>()>;
  // Listens on host:port (port 0 picks a free one); Port() is 0 on failure.
  P2PDirectory(const std::string& host, std::uint16_t port, ListFn list);
  ~P2PDirectory();
  std::uint16_t Port() const { return port_; }

 private:
  void Serve(int fd);
  ListFn list_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex m_;
  std::vector<int> clients_;
  bool stopping_ = false;
  Workers workers_;  // one per client
  std::thread acceptor_;
};

}  // namespace devemu
