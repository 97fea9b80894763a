#pragma once
// Recordings kept on a device, as the device library stand-ins search and
// play them over the device wire (emulator/PROTOCOL.md, 0x0060 and up): the
// device sends the recording's stream paced by its time, and a port of the
// library's own decoding engine shows it in the caller's window.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/wintypes.h"
#include "standins/devlink/Link.h"
#include "standins/devlink/Wire.h"

namespace playengine {

class Library;
class Port;

// Lists the recordings of a device channel (its own number) of one kind
// (devlink::RecordKind) between two device times. Answers a devlink::Status.
std::uint32_t FindRecords(devlink::Link& link, std::uint16_t channel, std::uint8_t kind,
                          const devlink::RecordTime& from, const devlink::RecordTime& to,
                          std::vector<devlink::RecordItem>* out);

class RemotePlayback {
 public:
  // Asks the device for a playback and readies a port of lib to show it in
  // window. nullptr on failure, with the device's status in *status. The
  // device holds the playback until Start, so that the caller can file it
  // for its events first.
  static std::shared_ptr<RemotePlayback> Open(Library& lib, std::shared_ptr<devlink::Link> link,
                                              const devlink::PlaybackRequest& request, HWND window,
                                              std::uint32_t* status);
  ~RemotePlayback();
  RemotePlayback(const RemotePlayback&) = delete;
  RemotePlayback& operator=(const RemotePlayback&) = delete;

  std::uint32_t RemoteId() const { return remoteId_; }
  // A playback event of this playback's id, on the link's reader thread.
  void OnEvent(std::uint16_t type, const std::uint8_t* data, std::size_t n);

  bool Start() { return Pause(false); }
  bool Pause(bool paused);
  // -4 (slowest) .. 4 (fastest); 0 is the recording's own pace.
  bool SetSpeed(int speed);
  int Speed() const;
  bool Seek(const devlink::RecordTime& at);
  // The device time of the newest picture; false before the first.
  bool PlayTime(devlink::RecordTime* at) const;
  bool SnapshotJpeg(const std::string& path);
  bool Sound(bool on);
  bool SetVolume(DWORD volume);  // 0..0xFFFF
  DWORD Volume() const;
  bool Ended() const;
  // Ends the playback at the device and frees the port; idempotent.
  void Close();

 private:
  RemotePlayback(Library& lib, std::shared_ptr<devlink::Link> link, HWND window);
  bool Control(devlink::PlaybackAction action, std::int32_t value,
               const devlink::RecordTime& at = {});
  Library& lib_;
  const std::shared_ptr<devlink::Link> link_;
  const HWND window_;
  std::uint32_t remoteId_ = 0;
  mutable std::mutex m_;  // guards everything below
  LONG portNumber_ = -1;
  std::shared_ptr<Port> port_;
  bool streamOpen_ = false;
  std::vector<std::uint8_t> header_;
  bool closed_ = false;
  bool ended_ = false;
  bool paused_ = false;
  bool haveTime_ = false;
  devlink::RecordTime time_;
  int speed_ = 0;
  DWORD volume_ = 0xFFFF;
};

}  // namespace playengine
