/*
 * Turns frame headers and message structures into little-endian bytes and back. Integers are split
 * and joined with shifts, so neither the host's byte order nor struct padding reaches the wire.
 * Writer and Reader handle the basic values, and the structures' Write and Read pairs are built on
 * them. Both halves of a pair must keep the same field order, as nothing on the wire names a
 * field. Each structure's Read fills a local copy and assigns it to out only on success.
 */
#include "standins/devlink/Wire.h"

#include <algorithm>

namespace devlink {

namespace {
// Low byte first: 0x1234 is stored as 0x34, 0x12.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p) {
  // Each byte is widened to unsigned first, since a promoted int shifted by 24 could reach the
  // sign bit.
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
}  // namespace

void EncodeHeader(const FrameHeader& h, std::uint8_t out[kFrameHeaderSize]) {
  Put32(out, h.size);
  Put16(out + 4, h.type);
  Put16(out + 6, h.flags);
  Put32(out + 8, h.session);
  Put32(out + 12, h.tag);
}

FrameHeader DecodeHeader(const std::uint8_t in[kFrameHeaderSize]) {
  FrameHeader h;
  h.size = Get32(in);
  h.type = Get16(in + 4);
  h.flags = Get16(in + 6);
  h.session = Get32(in + 8);
  h.tag = Get32(in + 12);
  return h;
}

Writer& Writer::U8(std::uint8_t v) {
  buf_.push_back(v);
  return *this;
}
Writer& Writer::U16(std::uint16_t v) {
  std::uint8_t b[2];
  Put16(b, v);
  return Raw(b, 2);
}
Writer& Writer::U32(std::uint32_t v) {
  std::uint8_t b[4];
  Put32(b, v);
  return Raw(b, 4);
}
Writer& Writer::Str(std::string_view s) {
  // The length prefix has 16 bits, so a 70000-byte string goes out as the length 65535 and its
  // first 65535 bytes, keeping the two in agreement.
  const std::size_t n = std::min<std::size_t>(s.size(), 0xFFFF);
  U16(static_cast<std::uint16_t>(n));
  return Raw(s.data(), n);
}
Writer& Writer::Blob(const void* data, std::size_t n) {
  U32(static_cast<std::uint32_t>(n));
  return Raw(data, n);
}
Writer& Writer::Raw(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (n > 0) buf_.insert(buf_.end(), p, p + n);
  return *this;
}

// Comparing n with what is left, instead of adding it to pos_, cannot overflow, as pos_ never
// passes n_. With 6 of 10 bytes read, Take(4) succeeds and Take(5) fails. A failure is permanent,
// and the caller advances pos_ after a success.
bool Reader::Take(std::size_t n) {
  if (!ok_ || n > n_ - pos_) {
    ok_ = false;
    return false;
  }
  return true;
}
std::uint8_t Reader::U8() {
  if (!Take(1)) return 0;
  return p_[pos_++];
}
std::uint16_t Reader::U16() {
  if (!Take(2)) return 0;
  const auto v = Get16(p_ + pos_);
  pos_ += 2;
  return v;
}
std::uint32_t Reader::U32() {
  if (!Take(4)) return 0;
  const auto v = Get32(p_ + pos_);
  pos_ += 4;
  return v;
}
std::string Reader::Str() {
  const std::size_t n = U16();
  // A failed length read gives 0, yet Take(0) still fails because ok_ is already false.
  if (!Take(n)) return {};
  std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
  pos_ += n;
  return s;
}
// The pointer is valid only as long as the payload buffer. A failed read gives an empty range,
// which callers can assign from before they check ok().
std::pair<const std::uint8_t*, std::size_t> Reader::Blob() {
  const std::size_t n = U32();
  if (!Take(n)) return {nullptr, 0};
  const auto* p = p_ + pos_;
  pos_ += n;
  return {p, n};
}
bool Reader::Raw(void* out, std::size_t n) {
  if (!Take(n)) return false;
  std::memcpy(out, p_ + pos_, n);
  pos_ += n;
  return true;
}

void DeviceInfo::Write(Writer& w) const {
  w.Str(serial.substr(0, 48));
  w.U8(alarmInCount).U8(alarmOutCount).U8(diskCount).U8(deviceType);
  w.U8(channelCount).U8(startChannel).U8(audioChannelCount).U8(ipChannelCount);
  w.U8(startIPChannel);
}

bool DeviceInfo::Read(Reader& r, DeviceInfo* out) {
  DeviceInfo d;
  d.serial = r.Str();
  d.alarmInCount = r.U8();
  d.alarmOutCount = r.U8();
  d.diskCount = r.U8();
  d.deviceType = r.U8();
  d.channelCount = r.U8();
  d.startChannel = r.U8();
  d.audioChannelCount = r.U8();
  d.ipChannelCount = r.U8();
  d.startIPChannel = r.U8();
  if (!r.ok()) return false;
  *out = std::move(d);
  return true;
}

void WorkState::Write(Writer& w) const {
  w.U32(deviceStatus);
  w.U32(static_cast<std::uint32_t>(disks.size()));
  for (const auto& d : disks) w.U32(d.volumeMB).U32(d.freeMB).U32(d.status);
  w.U32(static_cast<std::uint32_t>(channels.size()));
  for (const auto& c : channels) w.U8(c.recording).U8(c.signalLost).U32(c.bitRate).U32(c.links);
  w.Blob(alarmIn.data(), alarmIn.size());
  w.Blob(alarmOut.data(), alarmOut.size());
}

bool WorkState::Read(Reader& r, WorkState* out) {
  WorkState s;
  s.deviceStatus = r.U32();
  // Counts are bounded by what the payload can hold before anything is sized.
  const std::uint32_t disks = r.U32();
  // A disk takes three U32 values, 12 bytes. With 30 bytes left, 30 / 12 allows 2, so a count of 3
  // is refused. Dividing avoids the overflow that multiplying the count could bring.
  if (!r.ok() || disks > r.Left() / 12) return false;
  s.disks.resize(disks);
  for (auto& d : s.disks) {
    d.volumeMB = r.U32();
    d.freeMB = r.U32();
    d.status = r.U32();
  }
  const std::uint32_t channels = r.U32();
  // Two U8 and two U32 values make 10 bytes per channel.
  if (!r.ok() || channels > r.Left() / 10) return false;
  s.channels.resize(channels);
  for (auto& c : s.channels) {
    c.recording = r.U8();
    c.signalLost = r.U8();
    c.bitRate = r.U32();
    c.links = r.U32();
  }
  auto in = r.Blob();
  s.alarmIn.assign(in.first, in.first + in.second);
  auto outs = r.Blob();
  s.alarmOut.assign(outs.first, outs.first + outs.second);
  if (!r.ok()) return false;
  *out = std::move(s);
  return true;
}

void AlarmEvent::Write(Writer& w) const {
  w.U32(kind).U32(number);
  w.Blob(channels.data(), channels.size());
}

bool AlarmEvent::Read(Reader& r, AlarmEvent* out) {
  AlarmEvent e;
  e.kind = r.U32();
  e.number = r.U32();
  auto ch = r.Blob();
  e.channels.assign(ch.first, ch.first + ch.second);
  if (!r.ok()) return false;
  *out = std::move(e);
  return true;
}

void RecordTime::Write(Writer& w) const {
  // Two bytes for the year and one for each of the five other fields make up kRecordTimeSize.
  w.U16(year).U8(month).U8(day).U8(hour).U8(minute).U8(second);
}

bool RecordTime::Read(Reader& r, RecordTime* out) {
  RecordTime t;
  t.year = r.U16();
  t.month = r.U8();
  t.day = r.U8();
  t.hour = r.U8();
  t.minute = r.U8();
  t.second = r.U8();
  if (!r.ok()) return false;
  *out = t;
  return true;
}

void RecordItem::Write(Writer& w) const {
  w.Str(name);
  start.Write(w);
  end.Write(w);
  w.U32(size).U8(kind);
}

bool RecordItem::Read(Reader& r, RecordItem* out) {
  RecordItem item;
  item.name = r.Str();
  // Start must be read before end, the order Write uses, and || keeps that order.
  if (!RecordTime::Read(r, &item.start) || !RecordTime::Read(r, &item.end)) return false;
  item.size = r.U32();
  item.kind = r.U8();
  if (!r.ok()) return false;
  *out = std::move(item);
  return true;
}

void PlaybackRequest::Write(Writer& w) const {
  // All fields are sent whatever byTime says, so the layout does not depend on it.
  w.U8(byTime).Str(name).U16(channel);
  start.Write(w);
  end.Write(w);
}

bool PlaybackRequest::Read(Reader& r, PlaybackRequest* out) {
  PlaybackRequest p;
  p.byTime = r.U8();
  p.name = r.Str();
  p.channel = r.U16();
  // These reads also catch a short name or channel, since ok() never recovers, so no separate
  // check follows.
  if (!RecordTime::Read(r, &p.start) || !RecordTime::Read(r, &p.end)) return false;
  *out = std::move(p);
  return true;
}

}  // namespace devlink
