/*
 * Decodes video packets into frames and audio packets into 16-bit mono samples, and turns frames
 * into BGRA pictures of a wanted size. Both decoders must be opened first, and they hand results
 * to a callback from storage they reuse. The converter crops by moving plane pointers, scales
 * through a YUV420P frame when sizes differ, then converts up to three pieces of the picture. Its
 * contexts are kept until the format or a size changes. Nothing here locks, so each object needs
 * one user at a time.
 */
#include "standins/playengine/Codec.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace playengine {

// Shares the pixel buffers by reference instead of copying them. A callback of Decode needs this
// to keep a picture, since Decode drops its own reference afterwards.
FramePtr CloneFrame(const AVFrame* f) { return FramePtr(av_frame_clone(f)); }

bool VideoDecoder::Open(const StreamInfo& info) {
  // Also clears both skip settings, so they have to be set again after each Open.
  Close();
  codec_ = info.video;
  const AVCodec* codec = avcodec_find_decoder(info.video);
  if (!codec) return false;
  ctx_ = avcodec_alloc_context3(codec);
  if (!ctx_) return false;
  // Many windows play at once: one thread per port decodes, none more.
  ctx_->thread_count = 1;
  if (!info.videoExtra.empty()) {
    // The context frees this block itself, so it must come from libav's allocator. The zeroed
    // padding is there because bitstream readers may read past the end.
    ctx_->extradata = static_cast<std::uint8_t*>(
        av_mallocz(info.videoExtra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx_->extradata, info.videoExtra.data(), info.videoExtra.size());
    ctx_->extradata_size = static_cast<int>(info.videoExtra.size());
  }
  if (avcodec_open2(ctx_, codec, nullptr) < 0) {
    avcodec_free_context(&ctx_);
    return false;
  }
  ApplySkip();
  pkt_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  return true;
}

void VideoDecoder::Close() {
  codec_ = AV_CODEC_ID_NONE;
  // Buffers the decoder still references stay valid after this, so the pool can go before the
  // context.
  av_buffer_pool_uninit(&pool_);
  poolSize_ = 0;
  dropB_ = skipNonRef_ = false;
  av_frame_free(&frame_);
  av_packet_free(&pkt_);
  avcodec_free_context(&ctx_);
}

void VideoDecoder::Decode(const Packet* pk, const std::function<void(AVFrame*)>& onFrame) {
  if (!ctx_) return;
  int r;
  if (pk && !pk->data.empty()) {
    // The packet's bytes go into a buffer of the decoder's pool, which gets
    // it back once the decoder lets go: steady decoding allocates nothing.
    const std::size_t n = pk->data.size();
    // Sizes double from 64 KiB, so slightly larger packets seldom need a new pool: 100000 bytes
    // plus padding gives buffers of 131072.
    if (!pool_ || poolSize_ < n + AV_INPUT_BUFFER_PADDING_SIZE) {
      av_buffer_pool_uninit(&pool_);  // freed once its last buffer comes back
      poolSize_ = 64 * 1024;
      while (poolSize_ < n + AV_INPUT_BUFFER_PADDING_SIZE) poolSize_ *= 2;
      pool_ = av_buffer_pool_init(poolSize_, nullptr);
    }
    AVBufferRef* buf = pool_ ? av_buffer_pool_get(pool_) : nullptr;
    if (!buf) return;
    std::memcpy(buf->data, pk->data.data(), n);
    // A pooled buffer still holds bytes of an earlier packet, so the padding has to be cleared
    // each time.
    std::memset(buf->data + n, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    pkt_->buf = buf;
    pkt_->data = buf->data;
    pkt_->size = static_cast<int>(n);
    pkt_->pts = pk->timeMs;
    if (pk->key) pkt_->flags |= AV_PKT_FLAG_KEY;
    r = avcodec_send_packet(ctx_, pkt_);
    // Drops only this reference; the decoder took its own to the pooled buffer if it needs the
    // data longer.
    av_packet_unref(pkt_);
  } else {
    // A null packet starts draining, which brings out the pictures the decoder was holding back
    // for reordering.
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
  dropB_ = drop;
  ApplySkip();
}

void VideoDecoder::SetSkipNonReference(bool skip) {
  // For other codecs the request is stored as false. The codec is known only after Open, so an
  // earlier call has no effect.
  skipNonRef_ = skip && (codec_ == AV_CODEC_ID_H264 || codec_ == AV_CODEC_ID_HEVC);
  ApplySkip();
}

void VideoDecoder::ApplySkip() {
  // Dropping B frames takes precedence when both settings are on.
  if (ctx_) ctx_->skip_frame = dropB_ ? AVDISCARD_BIDIR : skipNonRef_ ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

namespace {

// The address of picture coordinates (x, y) in each plane (x, y on chroma
// sample boundaries).
void PlanesAt(const AVPixFmtDescriptor* desc, const std::uint8_t* const in[4], const int strides[4], int x, int y,
              const std::uint8_t* out[4]) {
  // Works for planar and interleaved chroma alike. In NV12, (6, 4) is row 4, byte 6 of the luma
  // plane; in the chroma plane it is row 2, sample 3, and with a step of 2 again byte 6.
  for (int i = 0; i < 4; ++i) {
    out[i] = nullptr;
    if (!in[i]) continue;
    const bool chroma = i == 1 || i == 2;
    int step = 1;  // bytes from one pixel to the next in this plane
    for (int c = 0; c < desc->nb_components; ++c)
      if (desc->comp[c].plane == i) {
        step = desc->comp[c].step;
        break;
      }
    const int px = chroma ? x >> desc->log2_chroma_w : x;
    const int py = chroma ? y >> desc->log2_chroma_h : y;
    out[i] = in[i] + static_cast<std::ptrdiff_t>(py) * strides[i] + static_cast<std::ptrdiff_t>(px) * step;
  }
}

}  // namespace

FrameConverter::~FrameConverter() { Release(); }

void FrameConverter::Release() {
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  for (Piece& p : pieces_) {
    sws_freeContext(p.ctx);
    p = Piece{};
  }
  av_frame_free(&middle_);
  ready_ = false;
}

std::shared_ptr<compat::VideoFrame> FrameConverter::FreeFrame(int w, int h) {
  // A count of 1 means that only the pool holds the frame, so a picture someone still uses is
  // never overwritten.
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

bool FrameConverter::Prepare(int srcFmt, int cw, int ch, int outW, int outH) {
  if (ready_ && srcW_ == cw && srcH_ == ch && srcFmt_ == srcFmt && dstW_ == outW && dstH_ == outH)
    return true;
  // The old contexts go before anything new is made, and ready_ stays false until the end, so a
  // failed attempt is repeated on the next call.
  Release();
  srcW_ = srcH_ = dstW_ = dstH_ = 0;
  srcFmt_ = -1;
  colour_ = Colour{};
  auto fmt = static_cast<AVPixelFormat>(srcFmt);
  // Odd widths and heights take libswscale's slow paths (ten times the
  // cost): a scaled picture is made one column or row larger, which is cut off.
  const bool ownSize = outW == cw && outH == ch;
  // For 101x75 out of 640x480 this gives 102x76. For 639x480 it gives 640x480, the source size, so
  // no scaler is needed and the last column is just cut off.
  rgbW_ = ownSize ? cw : outW + (outW & 1);
  rgbH_ = ownSize ? ch : outH + (outH & 1);
  if (rgbW_ != cw || rgbH_ != ch) {
    // Into a window at most half the picture's size every picture row and
    // column would be averaged away anyway: the nearest sample is as good
    // and costs a third.
    const int filter = outW * 2 <= cw && outH * 2 <= ch ? SWS_POINT : SWS_FAST_BILINEAR;
    scaler_ = sws_getContext(cw, ch, fmt, rgbW_, rgbH_, AV_PIX_FMT_YUV420P, filter, nullptr, nullptr, nullptr);
    middle_ = av_frame_alloc();
    if (middle_) {
      middle_->width = rgbW_;
      middle_->height = rgbH_;
      middle_->format = AV_PIX_FMT_YUV420P;
      if (av_frame_get_buffer(middle_, 0) < 0) av_frame_free(&middle_);
    }
    if (!scaler_ || !middle_) return false;
    fmt = AV_PIX_FMT_YUV420P;
  }
  // The body is a multiple of 16 wide and even in height, and is written straight into the output.
  // For 101x75 it is 96x74; the right piece is 6x74 at x 96 and the bottom one 102x2 at y 74.
  const int bodyW = outW & ~15, bodyH = outH & ~1;
  pieces_[kBody] = {nullptr, 0, 0, bodyW, bodyH};
  pieces_[kRight] = {nullptr, bodyW, 0, rgbW_ - bodyW, bodyH};
  pieces_[kBottom] = {nullptr, 0, bodyH, rgbW_, rgbH_ - bodyH};
  for (Piece& p : pieces_) {
    // Empty pieces keep a null context, which the later loops skip. An output narrower than 16 has
    // no body at all.
    if (p.w <= 0 || p.h <= 0) continue;
    p.ctx = sws_getContext(p.w, p.h, fmt, p.w, p.h, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!p.ctx) return false;
  }
  pieceFmt_ = fmt;
  ready_ = true;
  srcW_ = cw;
  srcH_ = ch;
  srcFmt_ = srcFmt;
  dstW_ = outW;
  dstH_ = outH;
  return true;
}

// Brightness, contrast and saturation are applied where YUV turns into RGB.
void FrameConverter::ApplyColour(const Colour& c) {
  if (c.brightness == colour_.brightness && c.contrast == colour_.contrast &&
      c.saturation == colour_.saturation)
    return;
  // Maps 0..128 to -100..100 percent with 64 as neutral, so 96 gives 50. The results are 16.16
  // fixed point: contrast 96 becomes 150 percent, or 98304.
  auto pct = [](int v) { return (std::clamp(v, 0, 128) - 64) * 100 / 64; };
  for (const Piece& p : pieces_) {
    if (!p.ctx) continue;
    int *inv, *tab, srcRange, dstRange, b, k, s;
    // Read first because the setter takes all values together, and the matrices and ranges must go
    // back unchanged.
    sws_getColorspaceDetails(p.ctx, &inv, &srcRange, &tab, &dstRange, &b, &k, &s);
    b = ((pct(c.brightness) * (1 << 16)) + 50) / 100;
    k = (((pct(c.contrast) + 100) * (1 << 16)) + 50) / 100;
    s = (((pct(c.saturation) + 100) * (1 << 16)) + 50) / 100;
    sws_setColorspaceDetails(p.ctx, inv, srcRange, tab, dstRange, b, k, s);
  }
  colour_ = c;
}

void FrameConverter::ToBgra(const std::uint8_t* const planes[], const int strides[], compat::VideoFrame& out) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pieceFmt_));
  const std::size_t frameRow = static_cast<std::size_t>(out.width) * 4;
  for (int i = 0; i < 3; ++i) {
    const Piece& p = pieces_[i];
    if (!p.ctx) continue;
    const std::uint8_t* src[4];
    PlanesAt(desc, planes, strides, p.x, p.y, src);
    if (i == kBody) {
      std::uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
      const int dstStride[4] = {static_cast<int>(frameRow), 0, 0, 0};
      sws_scale(p.ctx, src, strides, 0, p.h, dst, dstStride);
      continue;
    }
    // The right and bottom pieces go through a scratch buffer whose rows are rounded up to 16
    // pixels, so writes in whole blocks cannot run into neighbouring output pixels. A piece 6 wide
    // gets rows of 64 bytes.
    const int padded = ((p.w + 15) & ~15) * 4;
    padded_.resize(static_cast<std::size_t>(padded) * p.h);
    std::uint8_t* dst[4] = {padded_.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {padded, 0, 0, 0};
    sws_scale(p.ctx, src, strides, 0, p.h, dst, dstStride);
    // Cuts off the extra column and row: with a width of 101, only 5 of the 6 columns at x 96 are
    // copied.
    const int cols = std::min(p.w, out.width - p.x), rows = std::min(p.h, out.height - p.y);
    for (int y = 0; y < rows; ++y)
      std::memcpy(out.pixels.data() + frameRow * (p.y + y) + static_cast<std::size_t>(p.x) * 4,
                  padded_.data() + static_cast<std::size_t>(padded) * y, static_cast<std::size_t>(cols) * 4);
  }
}

std::shared_ptr<compat::VideoFrame> FrameConverter::Convert(const AVFrame* src, int cx, int cy,
                                                            int cw, int ch, int outW, int outH,
                                                            const Colour& c) {
  // Without a valid crop size the whole picture is taken.
  if (cw <= 0 || ch <= 0) {
    cx = cy = 0;
    cw = src->width;
    ch = src->height;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(src->format));
  if (!desc) return nullptr;
  // Chroma planes cannot start between samples.
  cx &= ~((1 << desc->log2_chroma_w) - 1);
  // Rounds down, so with 4:2:0 a crop at (5, 3) starts at (4, 2); its size stays as asked.
  cy &= ~((1 << desc->log2_chroma_h) - 1);
  if (outW <= 0 || outH <= 0) {
    outW = cw;
    outH = ch;
  }
  if (!Prepare(src->format, cw, ch, outW, outH)) return nullptr;
  // Has to follow Prepare, which may have replaced the contexts that carry the colour settings.
  ApplyColour(c);
  const std::uint8_t* planes[4];
  PlanesAt(desc, src->data, src->linesize, cx, cy, planes);
  auto out = FreeFrame(outW, outH);
  if (scaler_) {
    // The planes already point at the crop, so the slice starts at row 0, while the strides remain
    // those of the full source.
    sws_scale(scaler_, planes, src->linesize, 0, ch, middle_->data, middle_->linesize);
    ToBgra(middle_->data, middle_->linesize, *out);
  } else {
    ToBgra(planes, src->linesize, *out);
  }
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
  // Raw formats such as G.711 carry neither rate nor channel count, so both must be set before the
  // codec opens. Unknown values fall back to 8000 Hz mono.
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
  // The converter is kept while format, rate and layout stay the same; a stream that changes any
  // of them midway gets a new one.
  if (swr_ && f->format == swrFormat_ && f->sample_rate == swrRate_ &&
      av_channel_layout_compare(&f->ch_layout, &swrLayout_) == 0)
    return true;
  swr_free(&swr_);
  av_channel_layout_uninit(&swrLayout_);
  // Only the sample format and channel count change. The rate stays that of the frame and is
  // passed on with the samples.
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
    // A frame that cannot be converted is dropped, and the next one tries to set up a converter
    // again.
    if (ConverterFor(frame_)) {
      pcm_.resize(static_cast<std::size_t>(frame_->nb_samples) + 32);
      std::uint8_t* out = reinterpret_cast<std::uint8_t*>(pcm_.data());
      // Uses extended_data because planar sound with more than eight channels has planes that data
      // cannot hold.
      int n = swr_convert(swr_, &out, static_cast<int>(pcm_.size()),
                          const_cast<const std::uint8_t**>(frame_->extended_data),
                          frame_->nb_samples);
      // The samples lie in a buffer the next frame overwrites, so the callback must copy what it
      // wants to keep.
      if (n > 0) onPcm(pcm_.data(), static_cast<std::size_t>(n), swrRate_);
    }
    av_frame_unref(frame_);
  }
}

}  // namespace playengine
