/*
 * Keeps a device adapter's channels, their stored stream headers and its list of open streams, and
 * passes incoming video on to event handlers. An adapter calls DeliverHeader and DeliverData with
 * a stream record; the record leads to its channel, which stores the header under its own lock.
 * The channel list and the stream list each have a separate recursive lock, so a handler called
 * under one may re-enter on the same thread.
 */
#include "libs/devmux/NetDVRCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compat/datetime.h"

namespace devmux {

double NowDateTime() { return ::Now(); }

void TSubChannel::SetHeader(const void* buffer, int length) {
  // A null buffer or negative length stores an empty header, yet HasHeader still becomes true; a
  // length of 2000 keeps 1024 bytes.
  const int n = buffer == nullptr ? 0 : std::clamp(length, 0, 1024);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  Header.assign(bytes, bytes + n);
  HeaderLength = n;
  HasHeader = true;
}

// The old bytes stay in Header, so readers must go by HasHeader or HeaderLength.
void TSubChannel::ClearHeader() {
  HasHeader = false;
  HeaderLength = 0;
}

TDVRChannel::TDVRChannel(int index, TNetDVRBase* owner) : Index(index), Owner(owner) {
  char name[32];
  // Index 0 gives "Camera 01": names count from one, padded to two digits.
  std::snprintf(name, sizeof name, "Camera %.2d", index + 1);
  Name = name;
  for (int i = 0; i < 4; ++i) Streams[i] = std::make_unique<TSubChannel>(this, static_cast<std::uint8_t>(i));
}

TDVRChannel::~TDVRChannel() { CloseStream(0); }

TSubChannel* TDVRChannel::GetStream(int stream) { return Streams[stream <= 0 ? 0 : 1].get(); }

void TDVRChannel::SetHeader(const void* buffer, int length, int stream) {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  GetStream(stream)->SetHeader(buffer, length);
}

void TDVRChannel::CloseStream(int stream) {
  // The record a stream number maps to (0 or 1), as everywhere else: sub
  // stream numbers 2 and 3 clear the sub record, not records never used.
  std::lock_guard<std::recursive_mutex> lock(Lock);
  GetStream(stream)->ClearHeader();
}

void TDVRChannel::CloseAllStreams() {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  for (auto& s : Streams) s->ClearHeader();
}

TNetDVRBase::TNetDVRBase() = default;

TNetDVRBase::~TNetDVRBase() {
  // No virtual call here: by now the family's part is gone. Families stop
  // the alarm and close their streams in their own destructors.
  ClearStreams();
  ClearChannels();
}

bool TNetDVRBase::GetTalkAudioFormat(TWaveFormat& format) {
  format.Channels = 1;
  format.SamplesPerSec = 16000;
  format.BitsPerSample = 16;
  return true;
}

TDVRChannel* TNetDVRBase::GetChannel(int index) {
  std::lock_guard<std::recursive_mutex> lock(channelsLock_);
  // ChannelCount is a public field set apart from the list, so the index must pass both bounds.
  if (index < 0 || index >= ChannelCount || index >= static_cast<int>(channels_.size())) return nullptr;
  return channels_[index].get();
}

void TNetDVRBase::ClearChannels() {
  std::lock_guard<std::recursive_mutex> lock(channelsLock_);
  for (auto& c : channels_) {
    // The handler runs before the reset, while the channel is still whole, and with the list
    // locked.
    if (OnChannelFree) OnChannelFree(c.get());
    c.reset();
  }
  channels_.clear();
  ChannelCount = 0;
}

TDVRChannel* TNetDVRBase::AppendChannel(int index) {
  std::lock_guard<std::recursive_mutex> lock(channelsLock_);
  // ChannelCount is left alone: GetChannel returns nullptr for the new index until the count
  // covers it. The returned pointer survives growth of the list, which moves only the owning
  // pointers.
  channels_.push_back(std::make_unique<TDVRChannel>(index, this));
  return channels_.back().get();
}

void TNetDVRBase::ClearStreams() {
  std::lock_guard<std::recursive_mutex> lock(streamsLock_);
  streams_.clear();
}

int TNetDVRBase::RemoveStream(std::int32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(streamsLock_);
  auto it = std::find_if(streams_.begin(), streams_.end(), [&](const TStreamEntry& e) { return e.Handle == handle; });
  if (it == streams_.end()) return -1;
  const int stream = it->Stream;
  streams_.erase(it);
  return stream;
}

void TNetDVRBase::AddStream(int channel, int stream, std::int32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(streamsLock_);
  streams_.push_back(TStreamEntry{channel, stream <= 0 ? 0 : 1, handle, 0});
}

std::vector<TStreamEntry> TNetDVRBase::StreamsCopy() {
  std::lock_guard<std::recursive_mutex> lock(streamsLock_);
  // A copy lets the caller walk the entries without the lock while RemoveStream changes the list.
  return streams_;
}

int TNetDVRBase::StreamCount() {
  std::lock_guard<std::recursive_mutex> lock(streamsLock_);
  return static_cast<int>(streams_.size());
}

void TNetDVRBase::DeliverHeader(TSubChannel* sub, const void* buffer, int length) {
  if (sub == nullptr) return;
  // Stored before the event, so an OnHeader handler can already read the new header; the channel's
  // lock is free again by then.
  sub->Channel->SetHeader(buffer, length, sub->Stream);
  if (OnHeader) OnHeader(this);
}

void TNetDVRBase::DeliverData(TSubChannel* sub, const void* buffer, int length) {
  if (sub == nullptr) return;
  TDVRChannel* channel = sub->Channel;
  // The buffer is handed on uncopied: a handler that needs the bytes later must copy them, as a
  // converter reuses its frame buffer.
  if (OnData) OnData(this, channel, sub->Stream, buffer, length);
  sub->LastDataTime = NowDateTime();
  if (channel->OnData) channel->OnData(this, channel, sub->Stream, buffer, length);
}

}  // namespace devmux
