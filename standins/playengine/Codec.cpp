#include "standins/playengine/Codec.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace playengine {

FramePtr CloneFrame(const AVFrame* f) { return FramePtr(av_frame_clone(f)); }

bool VideoDecoder::Open(const StreamInfo& info) {
  Close();
  codec_ = info.video;
  const AVCodec* codec = avcodec_find_decoder(info.video);
  if (!codec) return false;
  ctx_ = avcodec_alloc_context3(codec);
  if (!ctx_) return false;
  // Many windows play at once: one thread per port decodes, none more.
  ctx_->thread_count = 1;
  if (!info.videoExtra.empty()) {
    ctx_->extradata = static_cast<std::uint8_t*>(
        av_mallocz(info.videoExtra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx_->extradata, info.videoExtra.data(), info.videoExtra.size());
    ctx_->extradata_size = static_cast<int>(info.videoExtra.size());
  }
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    avcodec_free_context(&ctx_);
    return false;
  }
  pkt_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  return true;
}

void VideoDecoder::Close() {
  codec_ = AV_CODEC_ID_NONE;
  av_frame_free(&frame_);
  av_packet_free(&pkt_);
  avcodec_free_context(&ctx_);
}

void VideoDecoder::Decode(const Packet* pk, const std::function<void(AVFrame*)>& onFrame) {
  if (!ctx_) return;
  int r;
  if (pk && !pk->data.empty()) {
    if (av_new_packet(pkt_, static_cast<int>(pk->data.size())) < 0) return;
    std::memcpy(pkt_->data, pk->data.data(), pk->data.size());
    pkt_->pts = pk->timeMs;
    if (pk->key) pkt_->flags |= AV_PKT_FLAG_KEY;
    r = avcodec_send_packet(ctx_, pkt_);
    av_packet_unref(pkt_);
  } else {
    r = avcodec_send_packet(ctx_, nullptr);
  }
  if (r < 0 && r != AVERROR(EAGAIN)) return;  // a broken frame: go on with the next
  while (avcodec_receive_frame(ctx_, frame_) >= 0) {
    onFrame(frame_);
    av_frame_unref(frame_);
  }
  if (!pk) avcodec_flush_buffers(ctx_);  // drained: ready for more after a seek
}

void VideoDecoder::Flush() {
  if (ctx_) avcodec_flush_buffers(ctx_);
}

void VideoDecoder::SetDropBFrames(bool drop) {
  if (ctx_) ctx_->skip_frame = drop ? AVDISCARD_BIDIR : AVDISCARD_DEFAULT;
}

FrameConverter::~FrameConverter() { sws_freeContext(sws_); }

std::shared_ptr<compat::VideoFrame> FrameConverter::FreeFrame(int w, int h) {
  for (auto& f : pool_)
    if (f.use_count() == 1 && f->width == w && f->height == h) return f;
  auto f = std::make_shared<compat::VideoFrame>();
  f->width = w;
  f->height = h;
  f->pixels.resize(static_cast<std::size_t>(w) * h * 4);
  if (pool_.size() < 4) {
    pool_.push_back(f);
  } else {
    // Replace a frame that nobody holds any more, else let this one go alone.
    for (auto& p : pool_)
      if (p.use_count() == 1) {
        p = f;
        break;
      }
  }
  return f;
}

std::shared_ptr<compat::VideoFrame> FrameConverter::Convert(const AVFrame* src, int cx, int cy,
                                                            int cw, int ch, int outW, int outH,
                                                            const Colour& c) {
  if (cw <= 0 || ch <= 0) {
    cx = cy = 0;
    cw = src->width;
    ch = src->height;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
  if (!desc) return nullptr;
  // Chroma planes cannot start between samples.
  int ax = (1 << desc->log2_chroma_w) - 1, ay = (1 << desc->log2_chroma_h) - 1;
  cx &= ~ax;
  cy &= ~ay;
  if (outW <= 0 || outH <= 0) {
    outW = cw;
    outH = ch;
  }
  if (!sws_ || srcW_ != cw || srcH_ != ch || srcFmt_ != src->format || dstW_ != outW ||
      dstH_ != outH) {
    sws_freeContext(sws_);
    sws_ = sws_getContext(cw, ch, static_cast<AVPixelFormat>(src->format), outW, outH,
                          AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return nullptr;
    srcW_ = cw;
    srcH_ = ch;
    srcFmt_ = src->format;
    dstW_ = outW;
    dstH_ = outH;
    colour_ = Colour{};
  }
  if (c.brightness != colour_.brightness || c.contrast != colour_.contrast ||
      c.saturation != colour_.saturation) {
    int *inv, *tab, srcRange, dstRange, b, k, s;
    sws_getColorspaceDetails(sws_, &inv, &srcRange, &tab, &dstRange, &b, &k, &s);
    auto pct = [](int v) { return (std::clamp(v, 0, 128) - 64) * 100 / 64; };
    b = ((pct(c.brightness) * (1 << 16)) + 50) / 100;
    k = (((pct(c.contrast) + 100) * (1 << 16)) + 50) / 100;
    s = (((pct(c.saturation) + 100) * (1 << 16)) + 50) / 100;
    sws_setColorspaceDetails(sws_, inv, srcRange, tab, dstRange, b, k, s);
    colour_ = c;
  }
  const std::uint8_t* planes[4] = {};
  for (int i = 0; i < 4 && src->data[i]; ++i) {
    bool chroma = (i == 1 || i == 2);
    int px = chroma ? cx >> desc->log2_chroma_w : cx;
    int py = chroma ? cy >> desc->log2_chroma_h : cy;
    int bytesPerPixel = (desc->flags & AV_PIX_FMT_FLAG_PLANAR) ? (desc->comp[0].depth + 7) / 8
                                                                : desc->comp[0].step;
    planes[i] = src->data[i] + static_cast<std::ptrdiff_t>(py) * src->linesize[i] + px * bytesPerPixel;
  }
  auto out = FreeFrame(outW, outH);
  std::uint8_t* dst[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {outW * 4, 0, 0, 0};
  sws_scale(sws_, planes, src->linesize, 0, ch, dst, dstStride);
  return out;
}

void AudioDecoder::Close() {
  codec_ = AV_CODEC_ID_NONE;
  av_frame_free(&frame_);
  av_packet_free(&pkt_);
  swr_free(&swr_);
  av_channel_layout_uninit(&swrLayout_);
  swrFormat_ = -1;
  swrRate_ = 0;
  avcodec_free_context(&ctx_);
}

bool AudioDecoder::Open(const StreamInfo& info) {
  Close();
  codec_ = info.audio;
  if (info.audio == AV_CODEC_ID_NONE) return false;
  const AVCodec* codec = avcodec_find_decoder(info.audio);
  if (!codec) return false;
  ctx_ = avcodec_alloc_context3(codec);
  ctx_->sample_rate = info.audioRate > 0 ? info.audioRate : 8000;
  av_channel_layout_default(&ctx_->ch_layout, info.audioChannels > 0 ? info.audioChannels : 1);
  if (info.audioBitsPerSample > 0) ctx_->bits_per_coded_sample = info.audioBitsPerSample;
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    avcodec_free_context(&ctx_);
    return false;
  }
  pkt_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  return true;
}

bool AudioDecoder::ConverterFor(AVFrame* f) {
  if (swr_ && f->format == swrFormat_ && f->sample_rate == swrRate_ &&
      av_channel_layout_compare(&f->ch_layout, &swrLayout_) == 0)
    return true;
  swr_free(&swr_);
  av_channel_layout_uninit(&swrLayout_);
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (f->sample_rate <= 0 ||
      swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_S16, f->sample_rate, &f->ch_layout,
                          static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
      swr_init(swr_) < 0 || av_channel_layout_copy(&swrLayout_, &f->ch_layout) < 0) {
    swr_free(&swr_);
    return false;
  }
  swrFormat_ = f->format;
  swrRate_ = f->sample_rate;
  return true;
}

void AudioDecoder::Decode(const Packet& pk, const PcmFn& onPcm) {
  if (!ctx_ || pk.data.empty()) return;
  if (av_new_packet(pkt_, static_cast<int>(pk.data.size())) < 0) return;
  std::memcpy(pkt_->data, pk.data.data(), pk.data.size());
  int r = avcodec_send_packet(ctx_, pkt_);
  av_packet_unref(pkt_);
  if (r < 0) return;
  while (avcodec_receive_frame(ctx_, frame_) >= 0) {
    if (ConverterFor(frame_)) {
      pcm_.resize(static_cast<std::size_t>(frame_->nb_samples) + 32);
      std::uint8_t* out = reinterpret_cast<std::uint8_t*>(pcm_.data());
      int n = swr_convert(swr_, &out, static_cast<int>(pcm_.size()),
                          const_cast<const std::uint8_t**>(frame_->extended_data),
                          frame_->nb_samples);
      if (n > 0) onPcm(pcm_.data(), static_cast<std::size_t>(n), swrRate_);
    }
    av_frame_unref(frame_);
  }
}

}  // namespace playengine
