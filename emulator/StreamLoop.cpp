/*
 * Encodes drawn pictures once into a loop of packets and replays that loop without end as a
 * program stream. The video loops differ in drawing function and encoder settings and meet in
 * EncodeLoop, which returns a loop that begins with a key frame, or nullptr. PsMuxer::Next takes
 * one frame a call through VideoLoop::Frame, which may swap in a key frame KeyFrameClock has
 * encoded anew, and writes it after the audio due. Time stamps come from the muxer's running
 * counts, so they run on across the seam. KeyFrameClock and SharedAudioLoop lock their shared
 * state; a PsMuxer has no lock and needs one caller at a time.
 */
#include "emulator/StreamLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "standins/devlink/HikStreamHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace devemu {

namespace {

// Owns the three libavcodec objects of one encoder, so that an early return on a failed step frees
// whatever had been allocated by then. The free functions accept members that are still null.
struct CodecCtx {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  // False when any of the three could not be had.
  bool Allocate(const AVCodec* codec) {
    ctx = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    pkt = av_packet_alloc();
    return ctx != nullptr && frame != nullptr && pkt != nullptr;
  }
  ~CodecCtx() {
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

// Copies row by row because the frame's rows may be padded: linesize can be larger than the width.
// The frame must already have buffers of at least the picture's size.
void CopyPicture(const Picture& pic, AVFrame* f) {
  for (int y = 0; y < pic.height; ++y)
    std::memcpy(f->data[0] + y * f->linesize[0], &pic.y[y * pic.width], pic.width);
  // The chroma planes are half size rounded up, so an odd width keeps its last column: 5 pixels
  // wide gives 3 chroma samples.
  const int cw = (pic.width + 1) / 2, ch = (pic.height + 1) / 2;
  for (int y = 0; y < ch; ++y) {
    std::memcpy(f->data[1] + y * f->linesize[1], &pic.u[y * cw], cw);
    std::memcpy(f->data[2] + y * f->linesize[2], &pic.v[y * cw], cw);
  }
}

// Moves out whatever packets the encoder has ready and stops at the first nonzero result, be it a
// wish for more input, the end of the stream or an error. It may append nothing when the encoder
// holds pictures back.
void Drain(CodecCtx& c, std::vector<EncodedPacket>* out) {
  while (avcodec_receive_packet(c.ctx, c.pkt) == 0) {
    EncodedPacket p;
    p.data.assign(c.pkt->data, c.pkt->data + c.pkt->size);
    p.pts = c.pkt->pts;
    p.key = (c.pkt->flags & AV_PKT_FLAG_KEY) != 0;
    std::size_t statsSize = 0;
    const std::uint8_t* stats = av_packet_get_side_data(c.pkt, AV_PKT_DATA_QUALITY_STATS, &statsSize);
    if (stats != nullptr && statsSize >= 4) {
      // The side data starts with the quality as a little-endian 32-bit number in lambda units,
      // 118 to one quantiser step. Adding half a step rounds to the nearest: 3068 gives (3068 +
      // 59) / 118 = 26. Without side data qp stays -1, and KeyFrameClock then leaves the frame
      // alone.
      const std::uint32_t quality = stats[0] | stats[1] << 8 | stats[2] << 16 | static_cast<std::uint32_t>(stats[3]) << 24;
      p.qp = static_cast<int>((quality + FF_QP2LAMBDA / 2) / FF_QP2LAMBDA);
    }
    out->push_back(std::move(p));
    av_packet_unref(c.pkt);
  }
}

struct EncoderSettings {
  int bitrate = 0;      // 0: about 3 bits a pixel a second (~300 kb/s at CIF)
  bool camera = false;  // a camera's coding tools, B frames and a rate buffer
  int qp = -1;          // >= 0: every picture at this quantiser (libx264), bitrate unused
};

// On failure the context may stay allocated in c; the caller frees it or lets CodecCtx do so.
bool OpenVideoEncoder(CodecCtx& c, const AVCodec* codec, int width, int height, int fps, int gop,
                      const EncoderSettings& set) {
  c.ctx = avcodec_alloc_context3(codec);
  if (c.ctx == nullptr) return false;
  c.ctx->width = width;
  c.ctx->height = height;
  // One tick is one frame, so the pts given to the encoder are plain frame numbers, and EncodeLoop
  // can compare them with places in the loop.
  c.ctx->time_base = AVRational{1, fps};
  c.ctx->framerate = AVRational{fps, 1};
  c.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  c.ctx->gop_size = gop;
  // The same minimum and maximum distance keeps the encoder from placing key frames of its own
  // between those EncodeLoop asks for.
  c.ctx->keyint_min = gop;
  c.ctx->max_b_frames = 0;
  c.ctx->thread_count = 1;
  // The cast comes before the multiplication so that the product is formed in 64 bits. At 352x288
  // the default is 304128 bits per second.
  c.ctx->bit_rate = set.bitrate > 0 ? set.bitrate : static_cast<std::int64_t>(width) * height * 3;
  AVDictionary* opts = nullptr;
  const bool x264 = std::strcmp(codec->name, "libx264") == 0;
  if (set.camera && x264) {
    // One B frame between references, none of them referred to; a closed
    // GOP so that the loop's seam decodes. Encoding threads only make the
    // one-time encoding quicker.
    c.ctx->thread_count = 0;
    c.ctx->max_b_frames = 1;
    c.ctx->rc_max_rate = c.ctx->bit_rate;
    // A buffer of as many bits as the rate sends in a second, so a large key frame must be made up
    // for within about that time.
    c.ctx->rc_buffer_size = static_cast<int>(c.ctx->bit_rate);
    av_dict_set(&opts, "preset", "veryfast", 0);
    av_dict_set(&opts, "profile", "main", 0);
    av_dict_set(&opts, "forced-idr", "1", 0);
    av_dict_set(&opts, "x264-params", "scenecut=0:repeat-headers=1:b-adapt=0:b-pyramid=none:open-gop=0", 0);
  } else if (codec->id == AV_CODEC_ID_H264) {
    av_dict_set(&opts, "preset", "ultrafast", 0);
    // Has the encoder give out each picture at once instead of looking ahead. KeyFrameClock relies
    // on this: it expects one packet for each frame sent.
    av_dict_set(&opts, "tune", "zerolatency", 0);
    av_dict_set(&opts, "forced-idr", "1", 0);
    // A fixed quantiser would change the picture parameters' initial one
    // unless stitchable: the key frames drawn anew carry the same parameter
    // sets as the loop they go into.
    if (set.qp >= 0 && x264) {
      av_dict_set(&opts, "qp", std::to_string(set.qp).c_str(), 0);
      av_dict_set(&opts, "x264-params", "scenecut=0:repeat-headers=1:stitchable=1", 0);
    } else {
      av_dict_set(&opts, "x264-params", "scenecut=0:repeat-headers=1", 0);
    }
    c.ctx->profile = FF_PROFILE_H264_CONSTRAINED_BASELINE;
  }
  const bool ok = avcodec_open2(c.ctx, codec, &opts) == 0;
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
  // not opening worked.
  av_dict_free(&opts);
  return ok;
}

// Opens H.264 (libx264 first) or else MPEG-4 part 2.
bool OpenAnyVideoEncoder(CodecCtx& c, int width, int height, int fps, int gop,
                         const EncoderSettings& set) {
  const AVCodec* candidates[] = {avcodec_find_encoder_by_name("libx264"),
                                 avcodec_find_encoder(AV_CODEC_ID_H264),
                                 avcodec_find_encoder(AV_CODEC_ID_MPEG4)};
  // Tries the candidates in order of preference, and an encoder that exists but will not open with
  // these settings also leads on to the next.
  for (const AVCodec* codec : candidates) {
    if (codec == nullptr) continue;
    if (OpenVideoEncoder(c, codec, width, height, fps, gop, set)) return true;
    // The next attempt overwrites c.ctx, so the failed context has to be freed first.
    avcodec_free_context(&c.ctx);
  }
  return false;
}

using DrawFn = std::function<void(Picture*, int frame)>;

// Encodes `frames` pictures from draw, which is called in display order and only during this call.
// Any failure gives nullptr, never a partial loop. `gop` must not be 0, as the key frame grid
// divides by it.
std::shared_ptr<VideoLoop> EncodeLoop(int width, int height, int fps, int frames, int gop,
                                      const EncoderSettings& set, const DrawFn& draw) {
  CodecCtx c;
  if (!OpenAnyVideoEncoder(c, width, height, fps, gop, set)) return nullptr;
  c.frame = av_frame_alloc();
  c.pkt = av_packet_alloc();
  if (c.frame == nullptr || c.pkt == nullptr) return nullptr;
  c.frame->format = AV_PIX_FMT_YUV420P;
  c.frame->width = width;
  c.frame->height = height;
  if (av_frame_get_buffer(c.frame, 0) < 0) return nullptr;

  auto loop = std::make_shared<VideoLoop>();
  loop->codecId = c.ctx->codec_id;
  loop->width = width;
  loop->height = height;
  loop->fps = fps;
  Picture pic;
  for (int i = 0; i < frames; ++i) {
    // The encoder may still hold a reference to the buffer of the last picture; drawing into it
    // without this would change a picture not yet encoded.
    if (av_frame_make_writable(c.frame) < 0) return nullptr;
    draw(&pic, i);
    CopyPicture(pic, c.frame);
    c.frame->pts = i;
    // Key frames fall on the GOP grid whatever the encoder would choose.
    c.frame->pict_type = (i % gop == 0) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(c.ctx, c.frame) < 0) return nullptr;
    Drain(c, &loop->frames);
  }
  // A null frame tells the encoder that the input has ended, so that Drain also gets the pictures
  // it held back for B frames or its threads.
  avcodec_send_frame(c.ctx, nullptr);
  Drain(c, &loop->frames);
  // The replay wraps to the first frame, which must therefore decode without anything before it.
  if (loop->frames.empty() || !loop->frames.front().key) return nullptr;
  // Packets arrive in decoding order. With B frames the pts run 0, 2, 1, ... and differ from the
  // index at place 1; without them pts and index agree throughout.
  for (std::size_t i = 0; i < loop->frames.size(); ++i)
    if (loop->frames[i].pts != static_cast<std::int64_t>(i)) loop->reordered = true;
  return loop;
}

}  // namespace

std::shared_ptr<const VideoLoop> EncodeVideoLoop(int width, int height, int fps, int frames,
                                                 int gop, std::uint32_t seed,
                                                 const CaptionFn& caption, int bitrate) {
  EncoderSettings set;
  set.bitrate = bitrate;
  // Capturing by reference is enough here because EncodeLoop has finished with the function when
  // it returns. An empty caption function draws no lines.
  return EncodeLoop(width, height, fps, frames, gop, set, [&](Picture* pic, int i) {
    DrawTestPicture(pic, width, height, seed, i, caption ? caption(i) : std::vector<std::string>{});
  });
}

// The parameter sets (SPS and PPS NAL units) of an H.264 frame in start
// code form, joined.
std::vector<std::uint8_t> ParameterSets(const std::vector<std::uint8_t>& frame) {
  std::vector<std::uint8_t> sets;
  const std::size_t n = frame.size();
  std::size_t i = 0;
  // Matches the three-byte form 00 00 01. A four-byte start code is found one byte later, at its
  // second zero.
  auto startCode = [&](std::size_t at) { return at + 3 <= n && frame[at] == 0 && frame[at + 1] == 0 && frame[at + 2] == 1; };
  while (i < n && !startCode(i)) ++i;
  while (i < n) {
    const std::size_t begin = i + 3;
    std::size_t end = begin;
    while (end < n && !startCode(end)) ++end;
    std::size_t last = end;
    if (end < n)
      while (last > begin && frame[last - 1] == 0) --last;  // a four-byte start code's zero
    // The low five bits of the first byte give the NAL type: 0x67 is 7 (SPS) and 0x68 is 8 (PPS).
    const int type = begin < n ? (frame[begin] & 0x1F) : 0;
    // Copies the unit with its three-byte start code, whichever form the frame used, so that two
    // frames with equal sets compare equal even if their start codes differ in length.
    if (type == 7 || type == 8) sets.insert(sets.end(), frame.begin() + begin - 3, frame.begin() + last);
    i = end;
  }
  return sets;
}

// Draws and encodes a loop's key frames anew with the time of day. Each is
// encoded at the quantiser the loop's encoder gave it, by an encoder of the
// loop's settings with a fixed quantiser: the picture outside the text box
// comes out as the loop's did, so that the frames after it, which the loop
// encoded against its own key frame, show what they showed before.
class KeyFrameClock {
 public:
  using Draw = std::function<void(Picture*, int frame, std::time_t)>;
  // draw and now are kept and called for as long as the clock lives, on the thread that asks for a
  // frame, so they must own what they use.
  KeyFrameClock(int width, int height, int fps, int gop, Draw draw, std::function<std::time_t()> now)
      : width_(width), height_(height), fps_(fps), gop_(gop), draw_(std::move(draw)), now_(std::move(now)) {}

  // nullptr when the stored frame is to go (no encoder, or one whose
  // parameter sets differ from the loop's).
  std::shared_ptr<const EncodedPacket> KeyFrame(const EncodedPacket& stored, std::size_t index) {
    const std::time_t now = now_();
    // Held through drawing and encoding, so that streams sending the same loop wait for one
    // another and share the packet of that second instead of each encoding it.
    std::lock_guard<std::mutex> lock(m_);
    if (broken_ || stored.qp < 0) return nullptr;
    // One entry per key frame of the loop, replaced when the second changes. A sender still
    // holding the older packet keeps it alive through its shared_ptr.
    Made& made = made_[index];
    if (made.packet && made.second == now) return made.packet;
    Encoder* encoder = EncoderFor(stored.qp);
    if (encoder == nullptr) return nullptr;
    Picture pic;
    // stored.pts is the frame number the picture was first drawn with, so everything but the time
    // comes out the same.
    draw_(&pic, static_cast<int>(stored.pts), now);
    auto fresh = encoder->Encode(pic, stored);
    // The loop's other frames were encoded under the stored parameter sets. A key frame bringing
    // different ones would make the decoder misread them, so one mismatch or failed encoding ends
    // redrawing for good.
    if (!fresh || ParameterSets(fresh->data) != ParameterSets(stored.data)) {
      broken_ = true;  // the loop's own key frames go on, with the clock they have
      return nullptr;
    }
    made = {now, std::move(fresh)};
    return made.packet;
  }

 private:
  // An encoder kept open between key frames, with a pts count of its own: the encoder needs rising
  // time stamps, while the stored pts repeat each time the loop comes round.
  struct Encoder {
    CodecCtx c;
    std::int64_t pts = 0;
    std::shared_ptr<const EncodedPacket> Encode(const Picture& pic, const EncodedPacket& stored) {
      if (av_frame_make_writable(c.frame) < 0) return nullptr;
      CopyPicture(pic, c.frame);
      c.frame->pts = pts++;
      c.frame->pict_type = AV_PICTURE_TYPE_I;
      if (avcodec_send_frame(c.ctx, c.frame) < 0) return nullptr;
      std::vector<EncodedPacket> out;
      Drain(c, &out);
      // Anything but exactly one key packet means the encoder delays or splits its output, and the
      // packet could no longer be matched to this picture.
      if (out.size() != 1 || !out.front().key) return nullptr;
      auto packet = std::make_shared<EncodedPacket>(std::move(out.front()));
      // Puts back the stored pts, from which PsMuxer::Next works out the display time.
      packet->pts = stored.pts;
      return packet;
    }
  };
  struct Made {
    std::time_t second = 0;
    std::shared_ptr<const EncodedPacket> packet;
  };

  // Returns the encoder for this quantiser, opening it on first use; the quantiser is fixed at
  // opening, so each value needs its own. Call with m_ held. A failure sets broken_, so opening is
  // not tried again for every key frame.
  Encoder* EncoderFor(int qp) {
    auto& slot = encoders_[qp];
    if (slot) return slot.get();
    auto e = std::make_unique<Encoder>();
    EncoderSettings set;
    set.qp = qp;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr || !OpenVideoEncoder(e->c, codec, width_, height_, fps_, gop_, set)) {
      broken_ = true;
      return nullptr;
    }
    e->c.frame = av_frame_alloc();
    e->c.pkt = av_packet_alloc();
    if (e->c.frame == nullptr || e->c.pkt == nullptr) {
      broken_ = true;
      return nullptr;
    }
    e->c.frame->format = AV_PIX_FMT_YUV420P;
    e->c.frame->width = width_;
    e->c.frame->height = height_;
    if (av_frame_get_buffer(e->c.frame, 0) < 0) {
      broken_ = true;
      return nullptr;
    }
    // Stored only once it is fully set up; on the earlier returns the slot stays empty and the
    // half-built encoder is freed with e.
    slot = std::move(e);
    return slot.get();
  }

  const int width_, height_, fps_, gop_;
  const Draw draw_;
  const std::function<std::time_t()> now_;
  // Guards broken_, made_ and encoders_, the encoders' contents included.
  std::mutex m_;
  bool broken_ = false;
  std::map<std::size_t, Made> made_;
  std::map<int, std::unique_ptr<Encoder>> encoders_;
};

// index must be below frames.size(); it is not checked. When the clock gives nothing, the stored
// key frame is sent with the time it was encoded with.
std::shared_ptr<const EncodedPacket> VideoLoop::Frame(std::size_t index) const {
  const EncodedPacket& stored = frames[index];
  if (clock && stored.key)
    if (auto fresh = clock->KeyFrame(stored, index)) return fresh;
  // The loop owns its frames and outlives every sender of them.
  return std::shared_ptr<const EncodedPacket>(std::shared_ptr<const EncodedPacket>(), &stored);
}

std::shared_ptr<const VideoLoop> EncodeClockLoop(int width, int height, int fps, int frames, int gop,
                                                 std::uint32_t seed, ClockCaptionFn caption, int bitrate,
                                                 std::function<std::time_t()> now) {
  if (!now) now = [] { return std::time(nullptr); };
  // Captures by copy because the clock keeps this function after the call has returned.
  KeyFrameClock::Draw draw = [=](Picture* pic, int frame, std::time_t t) {
    DrawTestPicture(pic, width, height, seed, frame, caption ? caption(frame, t) : std::vector<std::string>{});
  };
  EncoderSettings set;
  set.bitrate = bitrate;
  // Every group of pictures of the stored loop shows the time its key frame
  // shows, so that the text box stays still from one key frame to the next.
  const std::time_t start = now();
  auto loop = EncodeLoop(width, height, fps, frames, gop, set, [&](Picture* pic, int i) {
    // Integer division takes each frame back to its key frame: with gop 25 and 25 fps, frame 60
    // gives 60 / 25 * 25 = 50, which shows start + 2 seconds.
    draw(pic, i, start + static_cast<std::time_t>(i / gop * gop / std::max(1, fps)));
  });
  if (!loop) return nullptr;
  // The new key frames come from an H.264 encoder without B frames, so they fit only a loop of
  // that kind; other loops go without a clock.
  if (loop->codecId == AV_CODEC_ID_H264 && !loop->reordered)
    loop->clock = std::make_shared<KeyFrameClock>(width, height, fps, gop, std::move(draw), std::move(now));
  return loop;
}

std::shared_ptr<const VideoLoop> EncodeCameraLoop(int width, int height, int fps, int frames,
                                                  int gop, std::uint32_t seed, int bitrate) {
  EncoderSettings set;
  set.camera = true;
  // 352x288 at 25 fps gives 253440 bits per second. The floor serves small pictures: 160x120 at 10
  // fps would come to 19200 and gets 50000.
  set.bitrate = bitrate > 0 ? bitrate : std::max(50000, width * height * fps / 10);
  // Built once for the whole loop and drawn from for each frame; it has to outlive the EncodeLoop
  // call that refers to it.
  const CameraScene scene(width, height, seed, frames);
  return EncodeLoop(width, height, fps, frames, gop, set,
                    [&](Picture* pic, int i) { scene.Draw(pic, i); });
}

// The lock is held while encoding, so callers that arrive meanwhile wait and then get the finished
// loop.
std::shared_ptr<const AudioLoop> SharedAudioLoop() {
  static std::mutex m;
  static std::shared_ptr<const AudioLoop> shared;
  static bool tried = false;
  std::lock_guard<std::mutex> lock(m);
  if (tried) return shared;
  // Set before the work starts, so a failure is remembered too: later calls return nullptr at once
  // instead of trying again.
  tried = true;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
  if (codec == nullptr) return nullptr;
  CodecCtx c;
  if (!c.Allocate(codec)) return nullptr;
  c.ctx->sample_rate = 16000;
  c.ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&c.ctx->ch_layout, 1);
  c.ctx->bit_rate = 32000;
  c.ctx->time_base = AVRational{1, 16000};
  if (avcodec_open2(c.ctx, codec, nullptr) != 0) return nullptr;
  auto loop = std::make_shared<AudioLoop>();
  loop->codecId = codec->id;
  loop->sampleRate = 16000;
  loop->frameSamples = c.ctx->frame_size;
  // Rounds two seconds up to whole encoder frames. With 1152 samples a frame, 32000 samples need
  // 28 frames, which makes the loop 32256 samples long.
  const int frames = (2 * loop->sampleRate + loop->frameSamples - 1) / loop->frameSamples;
  loop->loopSamples = frames * loop->frameSamples;
  c.frame->format = AV_SAMPLE_FMT_S16;
  c.frame->nb_samples = loop->frameSamples;
  c.frame->sample_rate = loop->sampleRate;
  av_channel_layout_copy(&c.frame->ch_layout, &c.ctx->ch_layout);
  if (av_frame_get_buffer(c.frame, 0) < 0) return nullptr;
  for (int f = 0; f < frames; ++f) {
    if (av_frame_make_writable(c.frame) < 0) return nullptr;
    auto* s = reinterpret_cast<std::int16_t*>(c.frame->data[0]);
    for (int i = 0; i < loop->frameSamples; ++i) {
      const int n = f * loop->frameSamples + i;
      // n counts samples from the start of the loop, so the tone runs on smoothly from one frame
      // to the next. It sounds for the first 2000 of each 16000 samples, an eighth of a second.
      const bool beep = (n % loop->sampleRate) < loop->sampleRate / 8;
      s[i] = beep ? static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 880.0 * n / loop->sampleRate)) : 0;
    }
    c.frame->pts = static_cast<std::int64_t>(f) * loop->frameSamples;
    if (avcodec_send_frame(c.ctx, c.frame) < 0) return nullptr;
    Drain(c, &loop->frames);
  }
  avcodec_send_frame(c.ctx, nullptr);
  Drain(c, &loop->frames);
  if (loop->frames.empty()) return nullptr;
  // Reached only when the whole loop was encoded; until then shared stays null.
  shared = loop;
  return shared;
}

// The program stream is written here rather than by libavformat's muxer,
// which holds data back until its packs fill: a live stream must leave
// frame by frame. Each call yields one pack: pack header, a stream map
// before key frames, the audio due, then the video frame.
namespace {

constexpr std::int64_t kPtsLead = 18000;  // 0.2 s of decoder lead at 90 kHz
constexpr std::uint32_t kMuxRate = 5000;  // in 50 bytes/s: 2 Mb/s
constexpr std::uint8_t kVideoId = 0xE0;
constexpr std::uint8_t kAudioId = 0xC0;
// The 16-bit PES length also counts 3 fixed header bytes and the 5 of a time stamp, so the payload
// has to leave room for these 8.
constexpr std::size_t kMaxPesPayload = 65535 - 8;

// The CRC of MPEG sections: highest bit first, starting from all ones and without a final
// inversion, unlike the CRC-32 of zip files.
std::uint32_t Crc32Mpeg(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<std::uint32_t>(p[i]) << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Writes the 33-bit clock in groups of 3, 15 and 15 bits with marker bits set between them; the
// clock's extension is left at zero. The last byte says that no stuffing follows.
void PackHeader(std::vector<std::uint8_t>* out, std::int64_t scr) {
  const std::uint8_t b[14] = {
      0x00, 0x00, 0x01, 0xBA,
      static_cast<std::uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)),
      static_cast<std::uint8_t>(scr >> 20),
      static_cast<std::uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)),
      static_cast<std::uint8_t>(scr >> 5),
      static_cast<std::uint8_t>(((scr << 3) & 0xF8) | 0x04),
      0x01,
      static_cast<std::uint8_t>(kMuxRate >> 14),
      static_cast<std::uint8_t>(kMuxRate >> 6),
      static_cast<std::uint8_t>(((kMuxRate << 2) & 0xFC) | 0x03),
      0xF8};
  out->insert(out->end(), b, b + sizeof b);
}

void StreamMap(std::vector<std::uint8_t>* out, std::uint8_t videoType, std::uint8_t audioType) {
  std::vector<std::uint8_t> m = {0x00, 0x00, 0x01, 0xBC, 0, 0, 0xE0, 0xFF, 0x00, 0x00, 0, 0};
  std::vector<std::uint8_t> es = {videoType, kVideoId, 0, 0};
  // Each entry is a stream type, a stream id and a 16-bit length of descriptors, here none. The
  // ids must be those given to Pes.
  if (audioType != 0) es.insert(es.end(), {audioType, kAudioId, 0, 0});
  m[10] = static_cast<std::uint8_t>(es.size() >> 8);
  m[11] = static_cast<std::uint8_t>(es.size());
  m.insert(m.end(), es.begin(), es.end());
  // Counts what follows the length field, including the 4 CRC bytes not yet appended: 16 - 6 + 4 =
  // 14 for video alone, 18 with audio.
  const std::size_t length = m.size() - 6 + 4;
  m[4] = static_cast<std::uint8_t>(length >> 8);
  m[5] = static_cast<std::uint8_t>(length);
  // Covers the map from its start code on, so both length fields must be filled in before this.
  const std::uint32_t crc = Crc32Mpeg(m.data(), m.size());
  for (int i = 3; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  out->insert(out->end(), m.begin(), m.end());
}

// Packs a 33-bit time into five bytes, with a set bit closing each group of 3, 15 and 15 bits.
// marker holds the leading four bits and the first of those set bits. For t = 18000 and marker
// 0x21 the bytes are 21 00 01 8C A1.
void PutTime(std::vector<std::uint8_t>* out, std::uint8_t marker, std::int64_t t) {
  const std::uint8_t b[5] = {static_cast<std::uint8_t>(marker | ((t >> 29) & 0x0E)),
                             static_cast<std::uint8_t>(t >> 22),
                             static_cast<std::uint8_t>(((t >> 14) & 0xFE) | 0x01),
                             static_cast<std::uint8_t>(t >> 7),
                             static_cast<std::uint8_t>(((t << 1) & 0xFE) | 0x01)};
  out->insert(out->end(), b, b + sizeof b);
}

// One elementary frame as PES packets; the first carries the time stamp, and
// the decoding time when it differs (dts >= 0).
void Pes(std::vector<std::uint8_t>* out, std::uint8_t id, const std::uint8_t* data, std::size_t n,
         std::int64_t pts, std::int64_t dts = -1) {
  bool first = true;
  // Runs at least once, so an empty frame still yields a packet with its time stamp.
  do {
    const std::size_t headerData = first ? (dts >= 0 ? 10 : 5) : 0;
    // A frame too large for one packet is split: 100000 bytes without a dts go out as 65527 and
    // 34473. With a dts, 5 more bytes are kept free in each packet.
    const std::size_t chunk = std::min(n, kMaxPesPayload - (dts >= 0 ? 5 : 0));
    const std::size_t length = 3 + headerData + chunk;
    const std::uint8_t flags = first ? (dts >= 0 ? 0xC0 : 0x80) : 0x00;
    const std::uint8_t h[9] = {0x00, 0x00, 0x01, id,
                               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                               static_cast<std::uint8_t>(first ? 0x84 : 0x80), flags,
                               static_cast<std::uint8_t>(headerData)};
    out->insert(out->end(), h, h + sizeof h);
    if (first) {
      // The marker's upper bits must agree with the flags above: 0x21 for a pts alone, 0x31 for a
      // pts followed by a dts, 0x11 for the dts itself.
      PutTime(out, dts >= 0 ? 0x31 : 0x21, pts);
      if (dts >= 0) PutTime(out, 0x11, dts);
    }
    out->insert(out->end(), data, data + chunk);
    data += chunk;
    n -= chunk;
    first = false;
  } while (n > 0);
}

}  // namespace

// A stream's position. The indexes wrap with their loops and videoIndex can be moved by a jump,
// while videoFrames and audioSamples only grow and supply the time stamps.
struct PsMuxer::Impl {
  std::shared_ptr<const AudioLoop> audio;
  std::size_t videoIndex = 0;    // next frame of the loop
  std::int64_t videoFrames = 0;  // frames sent so far
  std::size_t audioIndex = 0;
  std::int64_t audioSamples = 0;  // samples sent so far
  std::uint8_t videoType = 0;
  std::uint8_t audioType = 0;
};

// Refuses a missing or empty video loop, which lets the other methods index frames and take
// remainders unchecked. audio may be null, but a loop given here must have frames.
std::unique_ptr<PsMuxer> PsMuxer::Create(std::shared_ptr<const VideoLoop> video,
                                         std::shared_ptr<const AudioLoop> audio) {
  if (!video || video->frames.empty()) return nullptr;
  std::unique_ptr<PsMuxer> m(new PsMuxer);
  m->video_ = video;
  m->impl_ = std::make_unique<Impl>();
  m->impl_->audio = std::move(audio);
  // Stream types of the program stream map.
  m->impl_->videoType = video->codecId == AV_CODEC_ID_H264 ? 0x1B : 0x10;
  m->impl_->audioType = m->impl_->audio ? 0x04 : 0;
  return m;
}

// Defined here because the header only declares Impl, and destroying the unique_ptr needs the
// complete type.
PsMuxer::~PsMuxer() = default;

bool PsMuxer::Next(std::vector<std::uint8_t>* out) {
  Impl& d = *impl_;
  const VideoLoop& v = *video_;
  // Keeps the packet alive until it is written, even if another stream makes the clock replace it
  // meanwhile.
  const auto frame = v.Frame(d.videoIndex);
  const EncodedPacket& f = *frame;
  // A frame sent ahead of pictures shown before it (B frames) carries its
  // own place in time, and the decoding time of its place in the stream.
  const std::int64_t shown = d.videoFrames + f.pts - static_cast<std::int64_t>(d.videoIndex);
  const std::int64_t pts = kPtsLead + shown * 90000 / v.fps;
  // One frame earlier than the place in the stream, so that no picture is due before it is
  // decoded. At 25 fps the second packet of a reordered loop, with pts 2, gets pts 25200 and dts
  // 18000; the third, with pts 1, gets 21600 for both.
  const std::int64_t dts = v.reordered ? kPtsLead + (d.videoFrames - 1) * 90000 / v.fps : -1;
  // The pack clock has no lead, so it stays kPtsLead behind the time stamps and gives the receiver
  // that long to buffer.
  PackHeader(out, d.videoFrames * 90000 / v.fps);
  // Repeated at each key frame so that a receiver joining there learns the stream types before the
  // data.
  if (f.key) StreamMap(out, d.videoType, d.audioType);
  if (d.audio) {
    // Audio is due up to the end of this video frame. At 25 fps that is 640 samples a frame, so
    // with audio frames of 1152 the first two calls send one each and the third none.
    const std::int64_t until = (d.videoFrames + 1) * d.audio->sampleRate / v.fps;
    while (d.audioSamples < until) {
      const EncodedPacket& a = d.audio->frames[d.audioIndex];
      Pes(out, kAudioId, a.data.data(), a.data.size(),
          kPtsLead + d.audioSamples * 90000 / d.audio->sampleRate);
      d.audioSamples += d.audio->frameSamples;
      d.audioIndex = (d.audioIndex + 1) % d.audio->frames.size();
    }
  }
  Pes(out, kVideoId, f.data.data(), f.data.size(), pts, dts);
  d.videoFrames++;
  d.videoIndex = (d.videoIndex + 1) % v.frames.size();
  return true;
}

// Looks from the current place onward and round the seam, and stays put if the next frame is
// already a key frame. Only the index moves, so time stamps continue without a gap.
void PsMuxer::JumpToKeyFrame() {
  Impl& d = *impl_;
  const auto& frames = video_->frames;
  for (std::size_t step = 0; step < frames.size(); ++step) {
    const std::size_t i = (d.videoIndex + step) % frames.size();
    if (frames[i].key) {
      d.videoIndex = i;
      return;
    }
  }
}

void PsMuxer::StartAt(std::size_t index) { impl_->videoIndex = index % video_->frames.size(); }

std::vector<std::uint8_t> HikStreamHeaderFor(const VideoLoop& video, const AudioLoop* audio,
                                             int streamKind, int channel) {
  // Starts out all zero, so a stream without audio leaves the three audio fields at 0.
  devlink::HikStreamHeader h{};
  std::memcpy(h.magic, devlink::kHikStreamMagic, 4);
  h.version = 1;
  h.headerSize = sizeof h;
  h.container = devlink::kContainerMpegPs;
  h.videoCodec = video.codecId == AV_CODEC_ID_H264 ? devlink::kVideoH264 : devlink::kVideoMpeg4;
  h.width = static_cast<std::uint16_t>(video.width);
  h.height = static_cast<std::uint16_t>(video.height);
  h.frameRate = static_cast<std::uint16_t>(video.fps);
  if (audio != nullptr) {
    h.audioCodec = devlink::kAudioMp2;
    h.audioRate = static_cast<std::uint32_t>(audio->sampleRate);
    h.audioChannels = 1;
  }
  h.streamKind = static_cast<std::uint8_t>(streamKind);
  h.channel = static_cast<std::uint16_t>(channel);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&h);
  // Copies the struct as it lies in memory, so the fields go out in the host's byte order.
  return {bytes, bytes + sizeof h};
}

// Each call opens an encoder of its own and shares no state with other calls. pic needs the plane
// layout CopyPicture reads, with chroma sizes rounded up.
std::vector<std::uint8_t> EncodeJpeg(const Picture& pic) {
  std::vector<std::uint8_t> out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (codec == nullptr) return out;
  CodecCtx c;
  if (!c.Allocate(codec)) return out;
  c.ctx->width = pic.width;
  c.ctx->height = pic.height;
  c.ctx->time_base = AVRational{1, 25};
  // The full-range variant of 4:2:0, which JPEG uses; CopyPicture copies the samples over without
  // converting them.
  c.ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
  if (avcodec_open2(c.ctx, codec, nullptr) != 0) return out;
  c.frame->format = AV_PIX_FMT_YUVJ420P;
  c.frame->width = pic.width;
  c.frame->height = pic.height;
  if (av_frame_get_buffer(c.frame, 0) < 0) return out;
  CopyPicture(pic, c.frame);
  c.frame->pts = 0;
  // One frame in gives one packet out, as JPEG pictures do not depend on each other, so no flush
  // is needed.
  if (avcodec_send_frame(c.ctx, c.frame) < 0 || avcodec_receive_packet(c.ctx, c.pkt) < 0)
    return out;
  out.assign(c.pkt->data, c.pkt->data + c.pkt->size);
  return out;
}

}  // namespace devemu
