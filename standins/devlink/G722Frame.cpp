/*
 * Squeezes a talk frame into a G.722 packet by averaging groups of four samples, and stretches it
 * back by straight lines between the decoded samples. The factory methods build the FFmpeg objects
 * in Impl and hand out a codec only when it opened. Each object serves one direction and one
 * stream, since the codec context, and on decoding the last sample, carry over from frame to
 * frame.
 */
#include "standins/devlink/G722Frame.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace devlink {

namespace {
constexpr int kDecimation = 4;
constexpr int kCodedSamples = kG722FrameSamples / kDecimation;  // 160 -> 80 bytes
}  // namespace

// The destructor also cleans up after an Open that stopped halfway: FFmpeg's free functions accept
// pointers that are still null.
struct G722FrameCodec::Impl {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::int16_t last = 0;  // last decoded sample, the start of the next interpolation
  ~Impl() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
  bool Open(bool encoder) {
    const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_ADPCM_G722)
                                   : avcodec_find_decoder(AV_CODEC_ID_ADPCM_G722);
    if (codec == nullptr) return false;
    ctx = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (ctx == nullptr || frame == nullptr || packet == nullptr) return false;
    ctx->sample_rate = 16000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->bit_rate = 64000;
    // Must be set before avcodec_open2, so that the encoder takes 160 samples at a time and gives
    // one packet for each frame.
    if (encoder) ctx->frame_size = kCodedSamples;
    return avcodec_open2(ctx, codec, nullptr) == 0;
  }
};

// Defined here because unique_ptr can delete Impl only where the type is complete.
G722FrameCodec::~G722FrameCodec() = default;

std::unique_ptr<G722FrameCodec> G722FrameCodec::CreateEncoder() {
  std::unique_ptr<G722FrameCodec> c(new G722FrameCodec);
  c->impl_ = std::make_unique<Impl>();
  if (!c->impl_->Open(true)) return nullptr;
  return c;
}

std::unique_ptr<G722FrameCodec> G722FrameCodec::CreateDecoder() {
  std::unique_ptr<G722FrameCodec> c(new G722FrameCodec);
  c->impl_ = std::make_unique<Impl>();
  if (!c->impl_->Open(false)) return nullptr;
  return c;
}

bool G722FrameCodec::Encode(const std::int16_t* pcm, std::uint8_t* out) {
  Impl& d = *impl_;
  // av_frame_get_buffer sizes the buffer from these fields, and av_frame_unref below resets them,
  // so they are filled in on each call.
  d.frame->nb_samples = kCodedSamples;
  d.frame->format = AV_SAMPLE_FMT_S16;
  av_channel_layout_copy(&d.frame->ch_layout, &d.ctx->ch_layout);
  d.frame->sample_rate = 16000;
  if (av_frame_get_buffer(d.frame, 0) < 0) return false;
  auto* dst = reinterpret_cast<std::int16_t*>(d.frame->data[0]);
  // Samples 10, 20, 30, 40 become 100 / 4 = 25. The sum is an int because four 16-bit samples can
  // exceed 16 bits.
  for (int i = 0; i < kCodedSamples; ++i) {
    int sum = 0;
    for (int k = 0; k < kDecimation; ++k) sum += pcm[i * kDecimation + k];
    dst[i] = static_cast<std::int16_t>(sum / kDecimation);
  }
  bool ok = avcodec_send_frame(d.ctx, d.frame) == 0 && avcodec_receive_packet(d.ctx, d.packet) == 0;
  av_frame_unref(d.frame);
  if (ok) {
    // A packet of another size still leaves out fully written, cut or padded with zeros, but the
    // call answers false.
    std::memset(out, 0, kG722FrameBytes);
    std::memcpy(out, d.packet->data, std::min(d.packet->size, kG722FrameBytes));
    ok = d.packet->size == kG722FrameBytes;
  }
  av_packet_unref(d.packet);
  return ok;
}

bool G722FrameCodec::Decode(const std::uint8_t* in, std::int16_t* pcm) {
  Impl& d = *impl_;
  if (av_new_packet(d.packet, kG722FrameBytes) < 0) return false;
  std::memcpy(d.packet->data, in, kG722FrameBytes);
  bool ok = avcodec_send_packet(d.ctx, d.packet) == 0 && avcodec_receive_frame(d.ctx, d.frame) == 0;
  av_packet_unref(d.packet);
  if (ok) {
    const int n = std::min(d.frame->nb_samples, kCodedSamples);
    const auto* src = reinterpret_cast<const std::int16_t*>(d.frame->data[0]);
    // Each decoded sample ends a ramp of four: from prev 0 to next 100 the output is 25, 50, 75,
    // 100. Starting at the last sample of the previous frame avoids a step at the frame border.
    int prev = d.last;
    for (int i = 0; i < kCodedSamples; ++i) {
      // If the decoder gives fewer samples than expected, the rest counts as silence and pcm is
      // still filled whole.
      const int next = i < n ? src[i] : 0;
      for (int k = 0; k < kDecimation; ++k)
        pcm[i * kDecimation + k] =
            static_cast<std::int16_t>(prev + (next - prev) * (k + 1) / kDecimation);
      prev = next;
    }
    d.last = static_cast<std::int16_t>(prev);
  }
  av_frame_unref(d.frame);
  return ok;
}

}  // namespace devlink
