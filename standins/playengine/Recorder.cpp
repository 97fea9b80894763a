#include "standins/playengine/Recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "standins/playengine/Codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace playengine {
namespace {

// Bytes a stream is given to show its format before it is taken as a program stream.
constexpr std::size_t kSniffLimit = 64 * 1024;
constexpr std::size_t kRecorderBuffer = 4 * 1024 * 1024;
// How long of pictures the header waits for a first sound block, and how
// many blocks it holds meanwhile at most (times that never advance).
constexpr std::int64_t kSoundWaitMs = 1000;
constexpr std::size_t kMaxHeld = 300;

// The sniffed bytes first, then the rest of the stream.
class PrefixSource : public ByteSource {
 public:
  PrefixSource(std::vector<std::uint8_t> prefix, std::shared_ptr<SourceBuffer> rest)
      : prefix_(std::move(prefix)), rest_(std::move(rest)) {}
  std::size_t Read(std::uint8_t* dst, std::size_t n) override {
    if (at_ < prefix_.size()) {
      n = std::min(n, prefix_.size() - at_);
      std::memcpy(dst, prefix_.data() + at_, n);
      at_ += n;
      return n;
    }
    return rest_->Read(dst, n);
  }
  bool Seek(std::int64_t) override { return false; }

 private:
  std::vector<std::uint8_t> prefix_;
  std::size_t at_ = 0;
  std::shared_ptr<SourceBuffer> rest_;
};

}  // namespace

std::unique_ptr<Demuxer> SniffStream(std::shared_ptr<SourceBuffer> buffer,
                                     const std::vector<std::uint8_t>& header) {
  Format f = SniffHeader(header.data(), header.size());
  std::vector<std::uint8_t> prefix;
  while (f == Format::Unknown && prefix.size() < kSniffLimit) {
    std::uint8_t chunk[4096];
    std::size_t n = buffer->Read(chunk, sizeof chunk);
    if (n == 0) {
      if (prefix.empty()) return nullptr;  // stopped before any data came
      break;
    }
    prefix.insert(prefix.end(), chunk, chunk + n);
    f = SniffData(prefix.data(), prefix.size());
  }
  if (f == Format::Avi) f = Format::Unknown;  // a stream is never an AVI file
  auto src = std::make_unique<PrefixSource>(std::move(prefix), std::move(buffer));
  return MakeStreamDemuxer(f, std::move(src), header.data(), header.size());
}

std::shared_ptr<AviRecorder> AviRecorder::Start(const std::string& path, const std::uint8_t* header,
                                                std::size_t len) {
  std::shared_ptr<AviRecorder> r(new AviRecorder);
  r->path_ = path;
  if (header && len) r->header_.assign(header, header + len);
  if (avformat_alloc_output_context2(&r->out_, nullptr, "avi", path.c_str()) < 0 || !r->out_)
    return nullptr;
  if (avio_open(&r->out_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return nullptr;
  r->created_ = true;
  r->buffer_ = std::make_shared<SourceBuffer>(kRecorderBuffer);
  r->thread_ = std::thread([raw = r.get()] { raw->Run(); });
  return r;
}

AviRecorder::~AviRecorder() {
  Stop();
  if (out_) {
    if (out_->pb) avio_closep(&out_->pb);
    avformat_free_context(out_);
  }
}

bool AviRecorder::Input(const std::uint8_t* data, std::size_t len) {
  return buffer_ && buffer_->Push(data, len);
}

bool AviRecorder::Stop() {
  std::lock_guard lk(stopM_);
  if (stopped_) return ok_;
  stopped_ = true;
  if (buffer_) buffer_->Close();
  if (thread_.joinable()) thread_.join();
  if (!out_) return false;
  if (headerWritten_) {
    ok_ = av_write_trailer(out_) >= 0;
  }
  if (out_->pb) avio_closep(&out_->pb);
  if ((!headerWritten_ || !ok_) && created_) {
    std::remove(path_.c_str());
    ok_ = false;
  }
  return ok_;
}

void AviRecorder::Run() {
  auto demux = SniffStream(buffer_, header_);
  if (!demux) return;
  std::deque<Packet> held;     // from the first key frame until the header is written
  std::optional<Packet> sound;  // the stream's first sound block, when it has sound
  Packet pk;
  while (demux->Next(pk)) {
    if (!pk.video && !sound) sound = pk;
    if (headerWritten_) {
      Write(pk);
      continue;
    }
    if (held.empty() && !(pk.video && pk.key)) continue;  // a file starts with a picture that stands alone
    const std::int64_t span = pk.video ? pk.timeMs - (held.empty() ? pk.timeMs : held.front().timeMs) : 0;
    held.push_back(std::move(pk));
    // The header declares sound only when the stream has some: it waits for
    // the first sound block, or a while of pictures without any.
    if ((sound || span >= kSoundWaitMs || held.size() >= kMaxHeld) &&
        !WriteHeld(held, sound, demux->Info()))
      return;
  }
  if (!headerWritten_ && !held.empty()) WriteHeld(held, sound, demux->Info());
}

bool AviRecorder::WriteHeld(std::deque<Packet>& held, const std::optional<Packet>& sound,
                            const StreamInfo& info) {
  if (!WriteHeader(held.front(), info, sound ? &*sound : nullptr)) return false;
  for (const auto& p : held) Write(p);
  held.clear();
  return true;
}

void AviRecorder::Write(const Packet& pk) {
  if (pk.video)
    WriteVideo(pk);
  else
    WriteAudio(pk);
}

bool AviRecorder::WriteHeader(const Packet& key, const StreamInfo& info, const Packet* sound) {
  int w = info.width, h = info.height;
  if (w <= 0 || h <= 0) {  // no size in the header: decode the first picture
    VideoDecoder dec;
    if (!dec.Open(info)) return false;
    dec.Decode(&key, [&](AVFrame* f) { w = f->width, h = f->height; });
    dec.Decode(nullptr, [&](AVFrame* f) { w = f->width, h = f->height; });
    if (w <= 0 || h <= 0) return false;
  }
  fps_ = info.frameRate > 0 && info.frameRate <= 120 ? info.frameRate : 25;
  video_ = avformat_new_stream(out_, nullptr);
  video_->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video_->codecpar->codec_id = info.video;
  video_->codecpar->width = w;
  video_->codecpar->height = h;
  video_->time_base = AVRational{1, fps_};
  video_->avg_frame_rate = AVRational{fps_, 1};
  if (sound) AddAudioStream(info, *sound);
  if (avformat_write_header(out_, nullptr) < 0) return false;
  headerWritten_ = true;
  firstMs_ = key.timeMs;
  return true;
}

void AviRecorder::AddAudioStream(const StreamInfo& info, const Packet& sound) {
  int rate = info.audioRate, channels = 1, bitRate = 0;
  if (info.audio == AV_CODEC_ID_PCM_ALAW || info.audio == AV_CODEC_ID_PCM_MULAW) {
    samplesPerBlock_ = 0;  // one sample a byte
    bitRate = rate * 8;
  } else if (info.audio == AV_CODEC_ID_MP2) {
    // MPEG audio tells its own rate and channels: read them off the first frame.
    AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MP2));
    AVPacket* p = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    bool ok = ctx && avcodec_open2(ctx, nullptr, nullptr) >= 0 &&
              av_new_packet(p, static_cast<int>(sound.data.size())) == 0;
    if (ok) {
      std::memcpy(p->data, sound.data.data(), sound.data.size());
      ok = avcodec_send_packet(ctx, p) >= 0 && avcodec_receive_frame(ctx, f) >= 0;
    }
    if (ok) {
      rate = ctx->sample_rate;
      channels = ctx->ch_layout.nb_channels;
      bitRate = static_cast<int>(ctx->bit_rate);
      samplesPerBlock_ = f->nb_samples;
    }
    av_frame_free(&f);
    av_packet_free(&p);
    avcodec_free_context(&ctx);
    if (!ok || rate <= 0 || channels <= 0 || samplesPerBlock_ <= 0) return;
  } else {
    return;  // a sound an .AVI here cannot carry: the file has pictures only
  }
  audio_ = avformat_new_stream(out_, nullptr);
  audio_->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  audio_->codecpar->codec_id = info.audio;
  audio_->codecpar->sample_rate = rate;
  av_channel_layout_default(&audio_->codecpar->ch_layout, channels);
  audio_->codecpar->bit_rate = bitRate;
  if (samplesPerBlock_ == 0) {
    audio_->codecpar->bits_per_coded_sample = 8;
    audio_->codecpar->block_align = 1;
  } else {
    audio_->codecpar->frame_size = samplesPerBlock_;
  }
  audio_->time_base = AVRational{1, rate};
  audioRate_ = rate;
}

void AviRecorder::WriteVideo(const Packet& pk) {
  // Frames keep their times: a gap in the stream stays a gap in the file.
  std::int64_t pts = ((pk.timeMs - firstMs_) * fps_ + 500) / 1000;
  if (pts <= lastPts_) pts = lastPts_ + 1;
  lastPts_ = pts;
  AVPacket* p = av_packet_alloc();
  if (av_new_packet(p, static_cast<int>(pk.data.size())) == 0) {
    std::memcpy(p->data, pk.data.data(), pk.data.size());
    p->stream_index = video_->index;
    p->pts = p->dts = av_rescale_q(pts, AVRational{1, fps_}, video_->time_base);
    if (pk.key) p->flags |= AV_PKT_FLAG_KEY;
    av_interleaved_write_frame(out_, p);
  }
  av_packet_free(&p);
}

void AviRecorder::WriteAudio(const Packet& pk) {
  if (!audio_ || pk.data.empty()) return;
  AVPacket* p = av_packet_alloc();
  if (av_new_packet(p, static_cast<int>(pk.data.size())) == 0) {
    std::memcpy(p->data, pk.data.data(), pk.data.size());
    p->stream_index = audio_->index;
    p->pts = p->dts = av_rescale_q(audioSamples_, AVRational{1, audioRate_}, audio_->time_base);
    p->flags |= AV_PKT_FLAG_KEY;
    audioSamples_ += samplesPerBlock_ > 0 ? samplesPerBlock_ : static_cast<std::int64_t>(pk.data.size());
    av_interleaved_write_frame(out_, p);
  }
  av_packet_free(&p);
}

}  // namespace playengine
