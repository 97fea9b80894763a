/*
 * Plays the camera end of P2P sessions and the directory that tells clients where cameras are.
 * Handle takes in a session's frames, checks logins and passes IO controls on to be answered or to
 * change state; Pace, called again and again with the time, sends the video, sound and talk joins
 * that are due and lowers the next wake time. Streams, playbacks and joins belong to a session and
 * its lock; settings, faults and received messages belong to the camera and its lock. Where both
 * locks are held, the session's is taken first. P2PDirectory runs apart from this, with an
 * acceptor thread and a worker per connection.
 */
#include "emulator/P2PCamera.h"

#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "emulator/RequestLog.h"
#include "emulator/StreamLoop.h"
#include "standins/devlink/G711.h"
#include "standins/devlink/P2PWire.h"
#include "standins/devlink/Socket.h"

namespace devemu {

using devlink::Reader;
using devlink::Writer;

namespace {

constexpr std::size_t kMaxTalkKept = 1u << 20;
constexpr int kAudioBlockMs = 40;
// Serves as the sample count as well, since A-law takes one byte a sample: 8000 * 0.040 = 320.
constexpr int kAudioBlockBytes = 320;  // 40 ms of 8 kHz A-law
constexpr std::uint32_t kOversizedFrame = 300000;
constexpr std::uint16_t kVideoCodecH264 = 78;
// The first IOTC channel a playback is served on.
constexpr int kFirstPlaybackChannel = 40;

// IO-control types the camera answers itself.
enum : std::uint32_t {
  kStreamPrepare = 0xFF,
  kVideoStart = 0x1FF,
  kStreamStop = 0x2FF,
  kAudioStart = 0x300,
  kSearch = 0x318,
  kSearchAnswer = 0x319,
  kPlay = 0x31A,
  kPlayAnswer = 0x31B,
  kChannelCountAsk = 0x328,
  kChannelCountAnswer = 0x329,
  kAudioFormatAsk = 0x32A,
  kAudioFormatAnswer = 0x32B,
  kTalkStart = 0x350,
  kTalkStop = 0x351,
  kPtz = 0x1001,
  // The live tools' settings, kept per channel.
  kQualitySet = 800,
  // Answers to these settings go out under the request's type plus 1, so 802 is answered as 803.
  kQualityGet = 802,
  kMirrorSet = 880,
  kMirrorGet = 882,
  kPatrolStart = 1536,
  kPatrolStop = 1537,
  kIRGet = 16398,
  kIRSet = 16400,
  kPtzParamSet = 32784,
  kPtzParamGet = 32786,
  kAlarmEvent = 0x1FFF,
  kSearchEx = 0x2007,
  kSearchExAnswer = 0x2008,
};
constexpr std::uint32_t kPlayStart = 16;

// Reads 0 when the four bytes are not all there, so callers can skip the length check; a request
// without a channel field then means channel 0. The top byte is widened before its shift, as 128
// and above would not fit a signed int.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (b.size() < at + 4) return 0;
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
// Does not check the size: b must already hold at + 4 bytes.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Seconds since 1970 of a civil date and time (no time zone: device time).
std::int64_t CivilSeconds(int y, int m, int d, int hh, int mm, int ss) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 0, 31, 61
  // and so on.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 January 1970 the era is 4, the year of the era 369 and the day of the year 306, so doe
  // is 135080; 4 * 146097 + 135080 - 719468 is 0.
  return (era * 146097 + doe - 719468) * 86400 + hh * 3600 + mm * 60 + ss;
}
std::int64_t RecordingSeconds(const P2PRecording& r) {
  return CivilSeconds(r.year, r.month, r.day, r.hour, r.minute, r.second);
}
// An 8-byte device time at b[at]: year u16, month, day, weekday, hour, minute, second.
std::int64_t DeviceTimeSeconds(const std::vector<std::uint8_t>& b, std::size_t at) {
  // A block too short for a time reads as the start of 1970. The weekday at b[at + 4] is not
  // looked at.
  if (b.size() < at + 8) return 0;
  return CivilSeconds(b[at] | (b[at + 1] << 8), b[at + 2], b[at + 3], b[at + 5], b[at + 6],
                      b[at + 7]);
}
// The inverse of DeviceTimeSeconds, with the year's low byte first: 2024 is 0x07E8 and is stored
// as E8 07. The caller provides the 8 bytes.
void PutDeviceTime(std::vector<std::uint8_t>& b, std::size_t at, const P2PRecording& r) {
  b[at] = static_cast<std::uint8_t>(r.year);
  b[at + 1] = static_cast<std::uint8_t>(r.year >> 8);
  b[at + 2] = static_cast<std::uint8_t>(r.month);
  b[at + 3] = static_cast<std::uint8_t>(r.day);
  b[at + 4] = 0;
  b[at + 5] = static_cast<std::uint8_t>(r.hour);
  b[at + 6] = static_cast<std::uint8_t>(r.minute);
  b[at + 7] = static_cast<std::uint8_t>(r.second);
}

// Codec in bytes 0 and 1, the key flag in byte 2 and the time stamp in bytes 12 to 15, low bytes
// first; the rest stays zero.
std::vector<std::uint8_t> FrameInfo(std::uint16_t codec, bool key, std::uint32_t timestamp) {
  std::vector<std::uint8_t> info(devlink::kP2PFrameInfoSize, 0);
  info[0] = static_cast<std::uint8_t>(codec);
  info[1] = static_cast<std::uint8_t>(codec >> 8);
  info[2] = key ? 1 : 0;
  Put32(info, 12, timestamp);
  return info;
}

constexpr int kAudioCodecG726 = 143;

// G.726 at 16 kbit/s (2 bits a sample), as the HX player decodes it: 40 ms
// of 8 kHz sound become 80 bytes. The codec keeps state from block to block.
class G726Encoder {
 public:
  G726Encoder() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_G726);
    ctx_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx_) return;
    ctx_->sample_rate = 8000;
    // 16000 bits over 8000 samples a second gives the encoder its 2 bits a sample.
    ctx_->bit_rate = 16000;
    ctx_->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx_->ch_layout, 1);
    if (avcodec_open2(ctx_, codec, nullptr) != 0) {
      // Freeing also sets ctx_ to null, which Encode takes to mean that there is no encoder.
      avcodec_free_context(&ctx_);
      return;
    }
    ctx_->frame_size = kAudioBlockBytes;  // one block a packet; the encoder takes any count
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  // The free functions accept null pointers, so this also serves an encoder whose constructor
  // returned early.
  ~G726Encoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
  }
  // A copy would free the same codec context, frame and packet a second time.
  G726Encoder(const G726Encoder&) = delete;
  G726Encoder& operator=(const G726Encoder&) = delete;
  // Empty when the encoder is missing or fails.
  std::vector<std::uint8_t> Encode(const std::int16_t* pcm, int samples) {
    if (!ctx_ || !frame_ || !packet_) return {};
    // The frame's format is set on every call, because av_frame_unref below resets it and
    // av_frame_get_buffer needs it to size the buffer.
    frame_->nb_samples = samples;
    frame_->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&frame_->ch_layout, 1);
    if (av_frame_get_buffer(frame_, 0) != 0) return {};
    std::memcpy(frame_->data[0], pcm, samples * sizeof(std::int16_t));
    std::vector<std::uint8_t> out;
    if (avcodec_send_frame(ctx_, frame_) == 0 && avcodec_receive_packet(ctx_, packet_) == 0) {
      out.assign(packet_->data, packet_->data + packet_->size);
      av_packet_unref(packet_);
    }
    av_frame_unref(frame_);
    return out;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace

// What goes out on one IOTC channel, live or from a recording. Video and sound are switched on
// separately and keep their own due times, so one can run without the other.
struct P2PStream {
  int camChannel = 0;
  bool video = false;
  bool audio = false;
  int framesLeft = -1;  // a playback ends after its frames; -1 live
  std::shared_ptr<const VideoLoop> loop;
  std::size_t pos = 0;
  // Number of the last frame, counted from 1. It runs on when the loop wraps, and the video time
  // stamps derive from it.
  std::uint32_t frameIndex = 0;
  std::uint32_t audioIndex = 0;
  std::size_t audioPhase = 0;
  std::unique_ptr<G726Encoder> g726;  // cameras that report G.726
  // start is the zero of the sound's time stamps; next and audioNext say when the next frame and
  // sound block are due.
  P2PSession::Clock::time_point start, next, audioNext;
};

// One session's state. m guards everything from closed down to nextPlayback; cam and setup are
// filled in by Create before the session is shared.
struct P2PSession::Impl {
  std::shared_ptr<P2PCamera> cam;
  Setup setup;
  mutable std::mutex m;
  bool closed = false;
  // A channel gets in by an accepted kAvStart; IO controls on other channels are dropped.
  std::set<int> open;                       // IOTC channels with an AV client
  std::map<int, P2PStream> streams;         // by the IOTC channel they go out on
  std::map<int, P2PRecording> playbacks;    // IOTC channel -> recording it serves
  std::vector<std::pair<Clock::time_point, int>> joins;  // talk joins due
  int nextPlayback = 0;

  // Puts the type in front of the data as 32 bits. It takes no lock, and its callers hold neither
  // the session's nor the camera's when they call it.
  void SendIoCtrl(int channel, std::uint32_t type, const std::vector<std::uint8_t>& data) {
    Writer w;
    w.U32(type).Raw(data.data(), data.size());
    setup.send(devlink::kAvIoCtrl, 0, static_cast<std::uint32_t>(channel), w.Bytes(), false);
  }
  bool IsOpen(int channel) {
    std::lock_guard<std::mutex> lock(m);
    return !closed && open.count(channel) > 0;
  }
  void OnIoCtrl(int channel, std::uint32_t type, const std::vector<std::uint8_t>& data);
  // The live tools' settings: true when type is one of them (answered here).
  bool OnSetting(int channel, std::uint32_t type, const std::vector<std::uint8_t>& data);
  // One line of the request log for a PTZ, preset or cruise request.
  void LogPtz(std::uint32_t type, const std::vector<std::uint8_t>& data) const;
  void Search(int channel, bool ex, const std::vector<std::uint8_t>& data);
  void Play(int channel, const std::vector<std::uint8_t>& data);
};

std::shared_ptr<P2PSession> P2PSession::Create(std::shared_ptr<P2PCamera> camera, Setup setup) {
  std::shared_ptr<P2PSession> s(new P2PSession());
  s->impl_ = std::make_unique<Impl>();
  s->impl_->cam = camera;
  s->impl_->setup = std::move(setup);
  std::lock_guard<std::mutex> lock(camera->m_);
  auto& list = camera->sessions_;
  // The camera refers to its sessions weakly, so ended ones are swept out here; otherwise the list
  // would grow with every connection.
  list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }),
             list.end());
  list.push_back(s);
  return s;
}

P2PSession::~P2PSession() = default;

void P2PSession::Close() {
  std::lock_guard<std::mutex> lock(impl_->m);
  // From here on Pace returns at once and IsOpen is false, so IO controls that still arrive are
  // dropped.
  impl_->closed = true;
  impl_->streams.clear();
  impl_->open.clear();
}

int P2PSession::OpenStreams() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return static_cast<int>(impl_->streams.size());
}

// Answers whether the frame's type is one of the session's own, not whether the request succeeded:
// a refused login or a malformed control still gives true. kAvStart names its channel in the
// payload; kAvStop and kAvIoCtrl carry it in the tag.
bool P2PSession::Handle(const devlink::FrameHeader& h, const std::vector<std::uint8_t>& payload) {
  Impl& d = *impl_;
  Reader r(payload);
  switch (h.type) {
    case devlink::kAvStart: {
      const int channel = r.U8();
      const std::string user = r.Str();
      const std::string password = r.Str();
      std::uint32_t status = devlink::kOk;
      if (!r.ok()) status = devlink::kBadParameter;
      else if (user != d.setup.user || password != d.cam->Password(d.setup.password))
        status = devlink::kBadPassword;
      else {
        std::lock_guard<std::mutex> lock(d.m);
        // Channel 0 is accepted whatever the channel count, and channels beyond the count only
        // while a playback is assigned to them. With 4 channels, 0 to 3 open at any time, but 40
        // only after Play has handed it out.
        if (channel >= d.setup.channels && channel != 0 && d.playbacks.count(channel) == 0)
          status = devlink::kNoChannel;
        else
          d.open.insert(channel);
      }
      Writer w;
      w.U32(status);
      d.setup.send(h.type, devlink::kFlagReply, h.tag, w.Bytes(), false);
      return true;
    }
    case devlink::kAvStop: {
      std::lock_guard<std::mutex> lock(d.m);
      // Stopping the channel also gives up its recording, so a client must ask Play again before
      // it can reopen a playback channel.
      d.open.erase(static_cast<int>(h.tag));
      d.streams.erase(static_cast<int>(h.tag));
      d.playbacks.erase(static_cast<int>(h.tag));
      return true;
    }
    case devlink::kAvIoCtrl: {
      const std::uint32_t type = r.U32();
      if (!r.ok() || !d.IsOpen(static_cast<int>(h.tag))) return true;
      std::vector<std::uint8_t> data(r.Here(), r.Here() + r.Left());
      {
        // Recorded before the silent check, so Received shows requests that a silent camera leaves
        // unanswered. The lock must be released before OnIoCtrl, which takes it again for the
        // settings.
        std::lock_guard<std::mutex> lock(d.cam->m_);
        d.cam->received_.push_back({static_cast<int>(h.tag), type, data});
      }
      if (!d.setup.silent()) d.OnIoCtrl(static_cast<int>(h.tag), type, data);
      return true;
    }
    case devlink::kAvKeepAlive:
      if (!d.setup.silent()) d.setup.send(devlink::kAvKeepAlive, 0, 0, {}, false);
      return true;
    case devlink::kAvTalkAudio: {
      // A payload no longer than the frame info carries no sound.
      if (payload.size() <= devlink::kP2PFrameInfoSize) return true;
      std::lock_guard<std::mutex> lock(d.cam->m_);
      // A block that would pass the limit is dropped whole; what was kept earlier stays.
      if (d.cam->talk_.size() + payload.size() <= kMaxTalkKept)
        d.cam->talk_.insert(d.cam->talk_.end(), payload.begin() + devlink::kP2PFrameInfoSize,
                            payload.end());
      return true;
    }
    default:
      return false;
  }
}

void P2PSession::Impl::OnIoCtrl(int channel, std::uint32_t type,
                                const std::vector<std::uint8_t>& data) {
  const P2PConfig& cfg = cam->config_;
  // A scripted type skips the built-in settings, so that a test's own answer wins.
  if (!cfg.scripted.contains(type) && OnSetting(channel, type, data)) return;
  switch (type) {
    // These are taken without an answer. kPtz gets this far only when it is scripted, as OnSetting
    // handles it otherwise.
    case kStreamPrepare:
    case kTalkStop:
    case kPtz:
      return;
    case kVideoStart:
    case kAudioStart: {
      const int camChannel = static_cast<int>(Le32(data, 0));
      std::lock_guard<std::mutex> lock(m);
      auto play = playbacks.find(channel);
      const bool isPlayback = play != playbacks.end();
      // The channel in the request counts for live streams only; a playback takes its channel from
      // the recording.
      if (!isPlayback && (camChannel < 0 || camChannel >= setup.channels)) return;
      // Video and sound on one IOTC channel share a stream. Whichever starts second finds it there
      // and just sets its flag, leaving position and start time alone.
      auto [it, fresh] = streams.try_emplace(channel);
      P2PStream& s = it->second;
      if (fresh) {
        s.camChannel = isPlayback ? play->second.channel : camChannel;
        // A playback is measured in frames: 60 seconds at 25 fps are 1500.
        s.framesLeft = isPlayback ? play->second.seconds * setup.fps : -1;
        s.start = s.next = s.audioNext = Clock::now();
      }
      if (type == kVideoStart) s.video = true;
      else s.audio = true;
      return;
    }
    case kStreamStop: {
      std::lock_guard<std::mutex> lock(m);
      // Drops video and sound together but keeps the channel open and its playback assigned, so a
      // new start begins the recording from its first frame.
      streams.erase(channel);
      return;
    }
    case kChannelCountAsk:
      // A negative setting plays a camera that does not answer this question; the same goes for
      // the sound format below.
      if (cfg.channelAnswer >= 0) {
        std::vector<std::uint8_t> answer(8, 0);
        Put32(answer, 0, static_cast<std::uint32_t>(cfg.channelAnswer));
        SendIoCtrl(channel, kChannelCountAnswer, answer);
      }
      return;
    case kAudioFormatAsk:
      if (cfg.audioCodec >= 0) {
        std::vector<std::uint8_t> answer(8, 0);
        Put32(answer, 4, static_cast<std::uint32_t>(cfg.audioCodec));
        SendIoCtrl(channel, kAudioFormatAnswer, answer);
      }
      return;
    case kSearch:
    case kSearchEx:
      return Search(channel, type == kSearchEx, data);
    case kPlay:
      return Play(channel, data);
    case kTalkStart:
      // A negative delay means the camera never joins the talk. Otherwise Pace sends the join when
      // it is due, on the channel named in the request rather than the one it came on.
      if (cfg.talkJoinDelayMs >= 0) {
        std::lock_guard<std::mutex> lock(m);
        joins.push_back({Clock::now() + std::chrono::milliseconds(cfg.talkJoinDelayMs),
                         static_cast<int>(Le32(data, 0))});
      }
      return;
    default: {
      if (!cfg.scripted.contains(type)) {
        // No value means the type is not a setting and the request falls through to the echo
        // below; an empty block means a setting that is to stay unanswered.
        if (auto reply = cam->AnswerSetting(type, data, setup.password)) {
          if (!reply->empty()) SendIoCtrl(channel, type + 1, *reply);
          return;
        }
      }
      // A scripted answer if there is one, else the request's own data sent back under the next
      // type.
      auto it = cfg.scripted.find(type);
      SendIoCtrl(channel, type + 1, it != cfg.scripted.end() ? it->second : data);
      return;
    }
  }
}

// The card's index answers by whole days: every recording of the channel from
// the day before the start to the day after the end.
void P2PSession::Impl::Search(int channel, bool ex, const std::vector<std::uint8_t>& data) {
  const P2PConfig& cfg = cam->config_;
  const std::uint32_t camChannel = Le32(data, 0);
  const std::int64_t day = 86400;
  // Dividing by the day cuts off the time of day. A search from 15:00 to 16:00 on 10 March covers
  // 9 March 00:00 up to, but not including, 12 March 00:00.
  const std::int64_t from = DeviceTimeSeconds(data, 4) / day * day - day;
  const std::int64_t to = DeviceTimeSeconds(data, 12) / day * day + 2 * day;
  std::vector<P2PRecording> found;
  for (const auto& rec : cfg.recordings) {
    const std::int64_t t = RecordingSeconds(rec);
    if (rec.channel == static_cast<int>(camChannel) && t >= from && t < to) found.push_back(rec);
  }
  // Stable, so recordings with the same start keep their configured order.
  std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) {
    return RecordingSeconds(a) < RecordingSeconds(b);
  });
  const bool bogus = cam->Faults().bogusItemCounts;
  // At least 1, since the packet count divides by it.
  const std::size_t per = static_cast<std::size_t>(std::max(1, cfg.itemsPerPacket));
  const std::size_t itemSize = ex ? 24 : 12;
  // Rounded up, and at least one packet, so that an empty result still brings the end mark. 25
  // recordings at 10 a packet go out as 10, 10 and 5.
  const std::size_t packets = std::max<std::size_t>(1, (found.size() + per - 1) / per);
  for (std::size_t p = 0; p < packets; ++p) {
    const std::size_t first = p * per;
    // The inner min keeps the unsigned subtraction from going below zero.
    const std::size_t count = std::min(per, found.size() - std::min(found.size(), first));
    std::vector<std::uint8_t> packet(12 + count * itemSize, 0);
    Put32(packet, 0, camChannel);
    // The total over all packets, not this packet's share, which is in byte 10.
    Put32(packet, 4, static_cast<std::uint32_t>(found.size() + (bogus ? 50000 : 0)));
    packet[8] = static_cast<std::uint8_t>(p);
    // Marks the last packet, by which a client can tell that the list is complete.
    packet[9] = p + 1 == packets ? 1 : 0;
    // With the fault on, the header claims 255 items while the packet's length still fits the real
    // count.
    packet[10] = static_cast<std::uint8_t>(bogus ? 255 : count);
    for (std::size_t i = 0; i < count; ++i) {
      const P2PRecording& rec = found[first + i];
      const std::size_t at = 12 + i * itemSize;
      PutDeviceTime(packet, at, rec);
      // The event type sits at offset 16 of the 24-byte items and at offset 8 of the 12-byte ones;
      // both kinds begin with the start time.
      packet[at + (ex ? 16 : 8)] = rec.eventType;
    }
    SendIoCtrl(channel, ex ? kSearchExAnswer : kSearchAnswer, packet);
  }
}

// Every command is answered with its own number. Only a start also assigns a recording to an IOTC
// channel and returns that channel, on which the client then logs in and starts the video; for
// other commands the result field stays 0.
void P2PSession::Impl::Play(int channel, const std::vector<std::uint8_t>& data) {
  const std::uint32_t command = Le32(data, 4);
  std::vector<std::uint8_t> answer(12, 0);
  Put32(answer, 0, command);
  if (command == kPlayStart) {
    const std::int64_t t = DeviceTimeSeconds(data, 12);
    const int camChannel = static_cast<int>(Le32(data, 0));
    std::uint32_t result = 0xFFFFFFFF;  // no such recording
    for (const auto& rec : cam->config_.recordings) {
      // The start has to match to the second, so a client must send back the time exactly as
      // Search listed it.
      if (rec.channel != camChannel || RecordingSeconds(rec) != t) continue;
      std::lock_guard<std::mutex> lock(m);
      // Playback channels go round from 40 to 55. The 17th start gets 40 again and replaces the
      // recording assigned there.
      const int served = kFirstPlaybackChannel + (nextPlayback++ % 16);
      playbacks[served] = rec;
      result = static_cast<std::uint32_t>(served);
      break;
    }
    Put32(answer, 4, result);
  }
  SendIoCtrl(channel, kPlayAnswer, answer);
}

// Gathers what is due under the session's lock and sends it after letting go. wakeAt is only ever
// moved earlier, so a caller can pass the same time through several sessions.
void P2PSession::Pace(Clock::time_point now, Clock::time_point* wakeAt) {
  Impl& d = *impl_;
  std::vector<std::pair<std::uint16_t, std::pair<int, std::vector<std::uint8_t>>>> out;
  {
    std::lock_guard<std::mutex> lock(d.m);
    if (d.closed) return;
    for (auto it = d.joins.begin(); it != d.joins.end();) {
      if (it->first > now) {
        *wakeAt = std::min(*wakeAt, it->first);
        ++it;
        continue;
      }
      out.push_back({devlink::kAvServJoin, {it->second, {}}});
      {
        // The camera's lock inside the session's: code that holds the camera's lock must not take
        // a session's, or the two could wait for each other.
        std::lock_guard<std::mutex> clock(d.cam->m_);
        ++d.cam->talkJoins_;
      }
      it = d.joins.erase(it);
    }
    // A silent camera still runs through its streams: positions and frame numbers advance, so the
    // silence shows as a gap in the numbers when sending resumes.
    const bool silent = d.setup.silent();
    const P2PConfig& cfg = d.cam->config_;
    const auto period = std::chrono::microseconds(1000000 / std::max(1, d.setup.fps));
    for (auto it = d.streams.begin(); it != d.streams.end();) {
      P2PStream& s = it->second;
      const int channel = it->first;
      // The loop is fetched when video is first wanted; a stream with sound alone does without
      // one.
      if (s.video && !s.loop) s.loop = d.setup.loop(s.camChannel);
      if (s.video && s.loop && !s.loop->frames.empty() && now >= s.next) {
        // Stepping from the due time rather than from now keeps late calls from slowing the rate.
        // One call sends one frame of a stream, so a backlog is worked off over the following
        // calls.
        s.next += period;
        // When more than a second late, the missed frames are given up instead of being sent in a
        // burst.
        if (now - s.next > std::chrono::seconds(1)) s.next = now + period;  // fell behind
        const std::size_t place = s.pos;
        const auto sent = s.loop->Frame(place);
        const EncodedPacket& frame = *sent;
        s.pos = (s.pos + 1) % s.loop->frames.size();
        ++s.frameIndex;
        P2PFaults faults = d.cam->Faults();
        // Waits for a frame that is not a key frame, so that the gap falls inside a group of
        // pictures.
        if (faults.skipFrameIndex && !frame.key) {
          ++s.frameIndex;  // as if the frame before this one got lost
          // Cleared in the local copy as well, so that writing back the oversized fault below does
          // not switch this one on again.
          faults.skipFrameIndex = false;
          d.cam->SetFaults(faults);
        }
        std::vector<std::uint8_t> data = frame.data;
        if (faults.oversizedFrame) {
          data.resize(kOversizedFrame, 0);
          // Both faults work once: they are switched off as soon as a frame has used them.
          faults.oversizedFrame = false;
          d.cam->SetFaults(faults);
        }
        if (!silent) {
          Writer w;
          // Stream time by frame number: a lost frame shows as a gap in time too.
          // A B frame sent ahead of its place carries the time it is shown at.
          const std::int64_t reorder = frame.pts - static_cast<std::int64_t>(place);
          // The second frame sent (index 2, place 1) with pts 3 at 25 fps has a reorder of 2, so
          // its stamp is (2 - 1 + 2) * 1000 / 25 = 120 ms.
          const auto ts = static_cast<std::uint32_t>(
              std::max<std::int64_t>(0, s.frameIndex - 1 + reorder) * 1000 / d.setup.fps);
          const auto info = FrameInfo(kVideoCodecH264, frame.key, ts);
          w.U32(s.frameIndex).Raw(info.data(), info.size()).Raw(data.data(), data.size());
          out.push_back({devlink::kAvVideo, {channel, std::move(w.Bytes())}});
        }
        // A live stream's -1 is never counted down. When a recording's last frame has gone, the
        // video stops but the stream entry stays until the client stops it.
        if (s.framesLeft > 0 && --s.framesLeft == 0) s.video = false;  // the recording ended
      }
      if (s.video) *wakeAt = std::min(*wakeAt, s.next);
      if (s.audio && now >= s.audioNext) {
        s.audioNext += std::chrono::milliseconds(kAudioBlockMs);
        // Sound switched on long after the video finds audioNext far in the past; this brings it
        // up to now instead of sending all the blocks in between.
        if (now - s.audioNext > std::chrono::seconds(1)) s.audioNext = now;
        std::int16_t pcm[kAudioBlockBytes];
        for (int i = 0; i < kAudioBlockBytes; ++i)
          pcm[i] = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440.0 * (s.audioPhase + i) / 8000.0));
        s.audioPhase += kAudioBlockBytes;
        std::vector<std::uint8_t> coded(kAudioBlockBytes);
        if (cfg.audioCodec == kAudioCodecG726) {
          // Created once per stream and kept, because G.726 needs its state from the block before.
          if (!s.g726) s.g726 = std::make_unique<G726Encoder>();
          coded = s.g726->Encode(pcm, kAudioBlockBytes);
        } else {
          devlink::EncodeALaw(pcm, kAudioBlockBytes, coded.data());
        }
        ++s.audioIndex;
        // An empty block means that the encoder is missing or failed; its number is used up but
        // nothing is sent.
        if (!silent && !coded.empty()) {
          Writer w;
          // Sound is stamped by the clock since the stream began, unlike video, whose stamps
          // follow the frame number.
          const auto ts = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.start);
          // Frames carry the codec the camera reports, or 140 when it reports none. The sound
          // itself is A-law for every value but G.726's.
          const auto info = FrameInfo(static_cast<std::uint16_t>(cfg.audioCodec >= 0 ? cfg.audioCodec : 140),
                                      false, static_cast<std::uint32_t>(ts.count()));
          w.U32(s.audioIndex).Raw(info.data(), info.size()).Raw(coded.data(), coded.size());
          out.push_back({devlink::kAvAudio, {channel, std::move(w.Bytes())}});
        }
      }
      if (s.audio) *wakeAt = std::min(*wakeAt, s.audioNext);
      ++it;
    }
  }
  // Sent after the session's lock is released, so Handle can go on meanwhile. The last argument is
  // true for video and sound and false for joins, as for every control and reply sent elsewhere in
  // this session.
  for (auto& [type, frame] : out)
    d.setup.send(type, 0, static_cast<std::uint32_t>(frame.first), frame.second,
                 type != devlink::kAvServJoin);
}

// --- camera -----------------------------------------------------------------

void P2PSession::Impl::LogPtz(std::uint32_t type, const std::vector<std::uint8_t>& data) const {
  const std::string& uid = cam->config_.uid;
  // Byte 5 is read for the channel, so shorter messages are not logged.
  if (type == kPtz && data.size() >= 6)
    LogRequest(uid + " ptz channel " + std::to_string(data[5]) + " control " + std::to_string(data[0]) + " value " +
               std::to_string(data[1]));
  if ((type == kPatrolStart || type == kPatrolStop) && data.size() >= 4)
    LogRequest(uid + (type == kPatrolStart ? " cruise start" : " cruise stop") + " channel " +
               std::to_string(Le32(data, 0)));
}

// True means that the request is dealt with, even if nothing was answered; false sends OnIoCtrl on
// to its own cases. State changes under the camera's lock, since all its sessions share the
// settings, while the answer goes out after the lock is released.
bool P2PSession::Impl::OnSetting(int channel, std::uint32_t type, const std::vector<std::uint8_t>& data) {
  // Requests that name their channel carry it in their first 32 bits; the
  // others concern the channel they came on. The PTZ message names it in byte 5.
  std::vector<std::uint8_t> answer(8, 0);
  std::uint32_t answerType = type + 1;
  LogPtz(type, data);
  {
    std::lock_guard<std::mutex> lock(cam->m_);
    // Codes told to stay silent or to fail (SetSettingSilent, SetSettingFails)
    // change nothing; a failing one answers result 1 (a short block for the
    // PTZ parameters).
    const bool known = type == kQualitySet || type == kQualityGet || type == kMirrorSet || type == kMirrorGet ||
                       type == kPatrolStart || type == kPatrolStop || type == kIRGet || type == kIRSet ||
                       type == kPtzParamSet || type == kPtzParamGet || type == kPtz;
    if (!known) return false;
    // Tested before failing, so a code told to do both stays silent.
    if (cam->settings_.silent.count(type)) return true;
    if (cam->settings_.failing.count(type)) {
      if (type == kPatrolStart || type == kPatrolStop || type == kPtz) return true;  // never answered
      // Some answers hold their result in the first 32 bits and others in byte 4, so a failure is
      // written to both.
      Put32(answer, 0, 1);
      answer[4] = 1;
      if (type == kPtzParamGet) answer.assign(4, 0xFF);  // short: no parameters
    }
    // Creates a channel's state with its defaults on first use, so any channel number a client
    // sends is accepted.
    auto state = [&](int ch) -> P2PChannelState& { return cam->channels_[ch]; };
    const int named = static_cast<int>(Le32(data, 0));
    // A failing code is switched on 0, which matches no case, so it changes nothing and its
    // prepared failure answer goes out.
    switch (cam->settings_.failing.count(type) ? 0u : type) {
      case kQualitySet:
        // The value is byte 4, after the channel; a request without it changes nothing and is
        // still answered with result 0.
        if (data.size() > 4) state(named).quality = data[4];
        break;  // result 0
      case kQualityGet:
        Put32(answer, 0, static_cast<std::uint32_t>(named));
        answer[4] = static_cast<std::uint8_t>(state(named).quality);
        break;
      case kMirrorSet:
        if (data.size() > 4) state(named).mirror = data[4];
        Put32(answer, 0, static_cast<std::uint32_t>(named));  // result byte 4: 0
        break;
      case kMirrorGet:
        Put32(answer, 0, static_cast<std::uint32_t>(named));
        answer[4] = static_cast<std::uint8_t>(state(named).mirror);
        break;
      case kPatrolStart:
        state(named).patrolling = true;
        state(named).patrolDirection = data.size() > 4 ? data[4] : 0;
        return true;  // no answer
      case kPatrolStop:
        state(named).patrolling = false;
        return true;
      case kPtzParamGet: {
        const P2PChannelState& s = state(channel);
        // Uses the layout that kPtzParamSet reads, with values at bytes 4, 8 and 12, so a client
        // can send back an edited copy.
        answer.assign(16, 0);
        Put32(answer, 4, static_cast<std::uint32_t>(s.cruiseNumber));
        Put32(answer, 8, static_cast<std::uint32_t>(s.speed));
        Put32(answer, 12, static_cast<std::uint32_t>(s.returnHome));
        break;
      }
      case kPtzParamSet:
        if (data.size() >= 16) {
          P2PChannelState& s = state(channel);
          s.cruiseNumber = static_cast<std::int32_t>(Le32(data, 4));
          s.speed = static_cast<std::int32_t>(Le32(data, 8));
          s.returnHome = static_cast<std::int32_t>(Le32(data, 12));
        } else {
          Put32(answer, 0, 1);  // a short block is refused
        }
        break;
      case kIRGet:
        Put32(answer, 0, static_cast<std::uint32_t>(state(channel).irMode));
        break;
      case kIRSet:
        // A block shorter than 4 bytes reads as 0 and so sets mode 0.
        state(channel).irMode = static_cast<std::int32_t>(Le32(data, 0));
        break;
      case kPtz: {
        // Presets by the control message: 10 set, 11 clear, 12 call, byte 1
        // the preset number as sent, byte 5 the channel.
        if (data.size() < 6) return true;
        P2PChannelState& s = state(data[5]);
        const int preset = data[1];
        // Setting a preset twice keeps one entry.
        if (data[0] == 10 && std::find(s.presets.begin(), s.presets.end(), preset) == s.presets.end())
          s.presets.push_back(preset);
        if (data[0] == 11) std::erase(s.presets, preset);
        // Noted even when the preset was never set.
        if (data[0] == 12) s.calledPreset = preset;
        return true;  // kept, never answered
      }
      default:
        break;  // a failing code: its failure answer
    }
  }
  SendIoCtrl(channel, answerType, answer);
  return true;
}

// Tells the clients of an alarm, stamped with the current time in UTC, and answers how many
// sessions it went to. The 24-byte block holds the time in bytes 0 to 7, the channel at 12 and the
// event type at 16.
int P2PCamera::RaiseEvent(std::uint32_t channel, std::uint32_t eventType) {
  std::vector<std::uint8_t> event(24, 0);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  P2PRecording t;
  // struct tm counts years from 1900 and months from 0.
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  PutDeviceTime(event, 0, t);
  Put32(event, 12, channel);
  Put32(event, 16, eventType);
  return SendIoCtrl(kAlarmEvent, event);
}

// Sends to the sessions logged in on IOTC channel 0 and answers their number. Strong references
// are collected first and used after the camera's lock is released: IsOpen takes a session's lock,
// and Pace takes the two in the opposite order.
int P2PCamera::SendIoCtrl(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  std::vector<std::shared_ptr<P2PSession>> live;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& w : sessions_)
      if (auto s = w.lock()) live.push_back(s);
  }
  int sent = 0;
  for (auto& s : live) {
    if (!s->impl_->IsOpen(0)) continue;
    s->impl_->SendIoCtrl(0, type, data);
    ++sent;
  }
  return sent;
}

void P2PCamera::SetFaults(const P2PFaults& faults) {
  std::lock_guard<std::mutex> lock(m_);
  faults_ = faults;
}
P2PFaults P2PCamera::Faults() const {
  std::lock_guard<std::mutex> lock(m_);
  return faults_;
}
std::vector<P2PIoCtrl> P2PCamera::Received() const {
  std::lock_guard<std::mutex> lock(m_);
  return received_;
}
std::vector<P2PIoCtrl> P2PCamera::Received(std::uint32_t type) const {
  // Takes no lock itself, because Received() does and the mutex cannot be locked twice by one
  // thread.
  std::vector<P2PIoCtrl> out;
  for (auto& msg : Received())
    if (msg.type == type) out.push_back(msg);
  return out;
}
std::vector<std::uint8_t> P2PCamera::TalkReceived() const {
  std::lock_guard<std::mutex> lock(m_);
  return talk_;
}
P2PSettings P2PCamera::Settings() const {
  std::lock_guard<std::mutex> lock(m_);
  return settings_;
}
void P2PCamera::SetSettingFails(std::uint32_t type, bool fail) {
  std::lock_guard<std::mutex> lock(m_);
  if (fail) settings_.failing.insert(type);
  else settings_.failing.erase(type);
}
void P2PCamera::SetSettingSilent(std::uint32_t type, bool silent) {
  std::lock_guard<std::mutex> lock(m_);
  if (silent) settings_.silent.insert(type);
  else settings_.silent.erase(type);
}
std::string P2PCamera::Password(const std::string& configured) const {
  std::lock_guard<std::mutex> lock(m_);
  // Empty until a client changes the password; from then on the changed one counts for all
  // sessions of the camera.
  return password_.value_or(configured);
}
// Answers a setting from the camera's stored ones: no value if the type is not among them, an
// empty block if it is to stay silent. The password is passed as a local that the call may change.
std::optional<std::vector<std::uint8_t>> P2PCamera::AnswerSetting(std::uint32_t type,
                                                                  const std::vector<std::uint8_t>& data,
                                                                  const std::string& configuredPassword) {
  std::lock_guard<std::mutex> lock(m_);
  if (settings_.silent.count(type)) return std::vector<std::uint8_t>{};
  std::string password = password_.value_or(configuredPassword);
  auto reply = settings_.Answer(type, data, password);
  // Stored only after a real change, so an untouched camera keeps following its configured
  // password.
  if (password != password_.value_or(configuredPassword)) password_ = password;
  return reply;
}
P2PChannelState P2PCamera::ChannelState(int channel) const {
  std::lock_guard<std::mutex> lock(m_);
  // Looked up without creating an entry; a channel that no request has touched reports the
  // defaults.
  auto it = channels_.find(channel);
  return it != channels_.end() ? it->second : P2PChannelState{};
}
int P2PCamera::TalkJoins() const {
  std::lock_guard<std::mutex> lock(m_);
  return talkJoins_;
}

// --- directory ----------------------------------------------------------------

P2PDirectory::P2PDirectory(const std::string& host, std::uint16_t port, ListFn list)
    : list_(std::move(list)) {
  sockaddr_in addr{};
  // Returning early leaves no thread running, and the destructor tells this by the negative
  // descriptor.
  if (!devlink::ResolveLoopback(host, port, &addr)) return;
  listenFd_ = devlink::ListenOn(addr);
  if (listenFd_ < 0) return;
  port_ = devlink::LocalPort(listenFd_);
  acceptor_ = std::thread([this] {
    for (;;) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      // Checking stopping_ and listing the client happen under one lock. A connection accepted
      // during shutdown is thus either listed in time for the destructor to shut it down or closed
      // here.
      std::lock_guard<std::mutex> lock(m_);
      if (stopping_) {
        if (fd >= 0) devlink::CloseSocket(fd);
        return;
      }
      // A failed accept does not end the service; only stopping_ does.
      if (fd < 0) continue;
      clients_.push_back(fd);
      workers_.Start([this, fd] { Serve(fd); });
    }
  });
}

// Shutting the sockets down wakes the threads blocked in accept or in a read. The lock is released
// before the joins, since the acceptor and the workers need it to finish.
P2PDirectory::~P2PDirectory() {
  if (listenFd_ < 0) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
  }
  // The acceptor goes first because it starts workers; after it has ended, JoinAll has them all.
  acceptor_.join();
  workers_.JoinAll();
  devlink::CloseSocket(listenFd_);
}

// Answers requests on one connection until a read or a send fails, which is also how the
// destructor's shutdown ends it.
void P2PDirectory::Serve(int fd) {
  devlink::FrameHeader h;
  std::vector<std::uint8_t> payload;
  while (devlink::ReadFrame(fd, &h, &payload) == devlink::ReadResult::kOk) {
    Reader r(payload);
    Writer w;
    // Fetched for every request, so a camera that has moved is found at its present address on a
    // connection opened earlier.
    const auto cameras = list_();
    if (h.type == devlink::kHello) {
      w.U32(devlink::kOk).Str("P2P directory");
    } else if (h.type == devlink::kP2PLookup) {
      const std::string uid = r.Str();
      auto it = std::find_if(cameras.begin(), cameras.end(), [&](auto& e) { return e.uid == uid; });
      // An unreadable UID and an unknown one get the same answer, kNoChannel.
      if (r.ok() && it != cameras.end())
        w.U32(devlink::kOk).Str(it->host).U16(it->port);
      else
        w.U32(devlink::kNoChannel);
    } else if (h.type == devlink::kP2PList) {
      w.U32(devlink::kOk).U32(static_cast<std::uint32_t>(cameras.size()));
      for (auto& e : cameras) w.Str(e.uid).Str(e.host).U16(e.port);
    } else {
      w.U32(devlink::kUnsupported);
    }
    // Copied from the request to keep its type and tag; flags and size are then replaced.
    devlink::FrameHeader reply = h;
    reply.flags = devlink::kFlagReply;
    reply.size = static_cast<std::uint32_t>(w.Bytes().size());
    if (!devlink::SendFrame(fd, reply, w.Bytes().data())) break;
  }
  std::lock_guard<std::mutex> lock(m_);
  // Taken off the list and closed under one lock, so the destructor cannot shut down a descriptor
  // number that has since been given to another socket.
  clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
  devlink::CloseSocket(fd);
}

}  // namespace devemu
