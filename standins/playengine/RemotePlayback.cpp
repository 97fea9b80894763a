/*
 * Searches a device's recordings, and plays one by having the device push its stream into a local
 * port that decodes and draws it. Open ties a port to the id the device gives the playback; stream
 * blocks then arrive through OnEvent, while Control carries pause, speed and seek requests back.
 * The mutex guards the state shared by the event thread and the callers, and is not held while a
 * device request waits for its reply. Close ends both halves, and the destructor runs it too.
 */
#include "standins/playengine/RemotePlayback.h"

#include <algorithm>

#include "standins/playengine/Picture.h"
#include "standins/playengine/PlayEngine.h"

namespace playengine {

std::uint32_t FindRecords(devlink::Link& link, std::uint16_t channel, std::uint8_t kind,
                          const devlink::RecordTime& from, const devlink::RecordTime& to,
                          std::vector<devlink::RecordItem>* out) {
  out->clear();
  devlink::Writer w;
  w.U16(channel).U8(kind);
  from.Write(w);
  to.Write(w);
  std::vector<std::uint8_t> reply;
  const std::uint32_t status = link.Request(devlink::kRecordFind, w, &reply, 10000);
  if (status != devlink::kOk) return status;
  devlink::Reader r(reply);
  const std::uint32_t count = r.U32();
  // The count is the device's word: bounded before anything is reserved.
  if (!r.ok() || count > devlink::kMaxRecordItems) return devlink::kBadData;
  for (std::uint32_t i = 0; i < count; ++i) {
    devlink::RecordItem item;
    // One unreadable item voids the whole reply: with a count of 3 and only 2 good items, the
    // caller gets kBadData and an empty list, not a partial one.
    if (!devlink::RecordItem::Read(r, &item)) {
      out->clear();
      return devlink::kBadData;
    }
    out->push_back(std::move(item));
  }
  return devlink::kOk;
}

RemotePlayback::RemotePlayback(Library& lib, std::shared_ptr<devlink::Link> link, HWND window)
    : lib_(lib), link_(std::move(link)), window_(window) {}

std::shared_ptr<RemotePlayback> RemotePlayback::Open(Library& lib,
                                                     std::shared_ptr<devlink::Link> link,
                                                     const devlink::PlaybackRequest& request,
                                                     HWND window, std::uint32_t* status) {
  if (!link) {
    *status = devlink::kRecvFailed;
    return nullptr;
  }
  std::shared_ptr<RemotePlayback> p(new RemotePlayback(lib, link, window));
  // The port is taken before the device is asked, so that running out of ports leaves no playback
  // open at the device.
  if (!lib.AllocatePort(p->portNumber_)) {
    *status = devlink::kTooManyLinks;
    return nullptr;
  }
  p->port_ = lib.Get(p->portNumber_);
  devlink::Writer w;
  request.Write(w);
  std::vector<std::uint8_t> reply;
  *status = link->Request(devlink::kPlaybackOpen, w, &reply, 10000);
  devlink::Reader r(reply);
  if (*status == devlink::kOk) {
    // Stored before the reply is checked: if the header is bad or the port refuses it, Close below
    // still has the id with which to end the device's playback.
    p->remoteId_ = r.U32();
    const auto header = r.Blob();
    if (!r.ok()) *status = devlink::kBadData;
    p->port_->SetStreamOpenMode(0);
    p->streamOpen_ = *status == devlink::kOk &&
                     p->port_->OpenStream(header.first, header.second, kDefaultBufferSize) &&
                     p->port_->Play(window);
    if (*status == devlink::kOk && !p->streamOpen_) *status = devlink::kUnsupported;
  }
  if (*status != devlink::kOk) {
    p->Close();
    return nullptr;
  }
  return p;
}

RemotePlayback::~RemotePlayback() { Close(); }

void RemotePlayback::OnEvent(std::uint16_t type, const std::uint8_t* data, std::size_t n) {
  std::lock_guard lk(m_);
  // Holding the lock for the whole event keeps Close from taking the port away in the middle of
  // InputData; events that come after Close are dropped here.
  if (closed_ || !port_) return;
  switch (type) {
    case devlink::kPlaybackData: {
      devlink::Reader r(data, n);
      devlink::RecordTime at;
      if (!streamOpen_ || !devlink::RecordTime::Read(r, &at)) return;
      time_ = at;
      haveTime_ = true;
      // Each block starts with its time, so the port gets only the n - kRecordTimeSize bytes
      // behind it.
      port_->InputData(data + devlink::kRecordTimeSize, n - devlink::kRecordTimeSize);
      return;
    }
    case devlink::kPlaybackEnd:
      ended_ = true;
      return;
    default:
      return;
  }
}

bool RemotePlayback::Control(devlink::PlaybackAction action, std::int32_t value,
                             const devlink::RecordTime& at) {
  devlink::Writer w;
  w.U32(remoteId_).U32(action).I32(value);
  at.Write(w);
  return link_->Request(devlink::kPlaybackControl, w) == devlink::kOk;
}

bool RemotePlayback::Pause(bool paused) {
  // Asked before the lock is taken: an OnEvent waiting for m_ would hold up the link's reader
  // thread for as long as the reply takes.
  if (!Control(paused ? devlink::kPlaybackPause : devlink::kPlaybackResume, 0)) return false;
  // The device holds back the pictures: the port, which shows what comes as
  // it comes, simply keeps the last one.
  std::lock_guard lk(m_);
  paused_ = paused;
  return true;
}

bool RemotePlayback::SetSpeed(int speed) {
  // A speed of 7 goes out as 4, and Speed then reports 4.
  speed = std::clamp(speed, -4, 4);
  if (!Control(devlink::kPlaybackSpeed, speed)) return false;
  std::lock_guard lk(m_);
  speed_ = speed;
  return true;
}

int RemotePlayback::Speed() const {
  std::lock_guard lk(m_);
  return speed_;
}

bool RemotePlayback::Seek(const devlink::RecordTime& at) {
  if (!Control(devlink::kPlaybackSeek, 0, at)) return false;
  std::lock_guard lk(m_);
  ended_ = false;
  return true;
}

bool RemotePlayback::PlayTime(devlink::RecordTime* at) const {
  std::lock_guard lk(m_);
  if (!haveTime_) return false;
  *at = time_;
  return true;
}

bool RemotePlayback::SnapshotJpeg(const std::string& path) {
  std::vector<std::uint8_t> bgra, jpeg;
  int width = 0, height = 0;
  {
    std::lock_guard lk(m_);
    if (!port_ || !streamOpen_ || !port_->Snapshot(bgra, width, height)) return false;
  }
  return EncodeJpeg(bgra.data(), width, height, lib_.JpegQuality(), jpeg) &&
         WriteFileBytes(path, jpeg);
}

bool RemotePlayback::Sound(bool on) {
  std::lock_guard lk(m_);
  if (!port_ || !streamOpen_) return false;
  // StopSound names no port, so it is called only when the sound is this port's; otherwise
  // switching off would silence another one.
  return on ? lib_.PlaySound(portNumber_) : (lib_.SoundOn(portNumber_) ? lib_.StopSound() : true);
}

bool RemotePlayback::SetVolume(DWORD volume) {
  std::lock_guard lk(m_);
  volume_ = std::min<DWORD>(volume, 0xFFFF);
  return !port_ || !streamOpen_ || port_->SetVolume(volume_);
}

DWORD RemotePlayback::Volume() const {
  std::lock_guard lk(m_);
  return volume_;
}

bool RemotePlayback::Ended() const {
  std::lock_guard lk(m_);
  return ended_;
}

void RemotePlayback::Close() {
  std::shared_ptr<Port> port;
  std::uint32_t id;
  {
    std::lock_guard lk(m_);
    if (closed_) return;
    closed_ = true;
    // Taking the port out under the lock lets the slow steps below run without it.
    port.swap(port_);
    id = remoteId_;
  }
  if (id != 0 && link_->Alive()) {
    devlink::Writer w;
    w.U32(id);
    link_->Request(devlink::kPlaybackClose, w, nullptr, 2000);
  }
  if (port) {
    if (lib_.SoundOn(portNumber_)) lib_.StopSound();
    port->Stop();
    port->CloseStream();
    // The number goes back last, once the port is stopped and closed, so that it cannot be handed
    // out again while still in use.
    lib_.FreePort(portNumber_);
  }
}

}  // namespace playengine
