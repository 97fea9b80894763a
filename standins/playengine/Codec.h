#pragma once
// Decoding (libavcodec) and conversion for display (libswscale).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "compat/videosurface.h"
#include "standins/playengine/Demux.h"

extern "C" {
#include <libavutil/frame.h>
}

struct AVCodecContext;
struct SwsContext;
struct SwrContext;
struct AVPacket;
struct AVBufferPool;

namespace playengine {

struct AVFrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
FramePtr CloneFrame(const AVFrame* f);

class VideoDecoder {
 public:
  // False when no decoder exists for the codec.
  VideoDecoder() = default;
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;
  bool Open(const StreamInfo& info);
  void Close();
  ~VideoDecoder() { Close(); }
  // Decodes one frame's bytes (empty flushes) and hands every picture out.
  void Decode(const Packet* pk, const std::function<void(AVFrame*)>& onFrame);
  void Flush();  // forgets reference frames (after a seek)
  // Lets the decoder skip B frames (fast play with ThrowBFrames).
  void SetDropBFrames(bool drop);
  // H.264 and H.265: lets the decoder skip pictures nothing refers to (a
  // port that falls behind); other codecs decode on as before. The stronger
  // of the two skips holds.
  void SetSkipNonReference(bool skip);
  bool SkipsNonReference() const { return skipNonRef_; }
  bool IsOpen() const { return ctx_ != nullptr; }
  AVCodecID Codec() const { return codec_; }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVCodecID codec_ = AV_CODEC_ID_NONE;
  bool dropB_ = false;
  bool skipNonRef_ = false;
  AVBufferPool* pool_ = nullptr;  // packet buffers, poolSize_ bytes each
  std::size_t poolSize_ = 0;
  void ApplySkip();
};

// Picture colour in the libraries' range 0..128, 64 neutral.
struct Colour {
  int brightness = 64, contrast = 64, saturation = 64, hue = 64;
  bool Neutral() const {
    return brightness == 64 && contrast == 64 && saturation == 64;
  }
};

// Converts decoded pictures to the BGRA frames video surfaces take. Reuses
// frames the surface has let go of, so that steady playing allocates nothing.
class FrameConverter {
 public:
  FrameConverter() = default;
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;
  ~FrameConverter();
  // crop: picture coordinates (empty = whole); outW/outH: 0 = crop size.
  std::shared_ptr<compat::VideoFrame> Convert(const AVFrame* src, int cropX, int cropY, int cropW,
                                              int cropH, int outW, int outH, const Colour& c);

 private:
  std::shared_ptr<compat::VideoFrame> FreeFrame(int w, int h);
  bool Prepare(int srcFmt, int cw, int ch, int outW, int outH);
  void Release();  // the converters and the scaled picture
  void ApplyColour(const Colour& c);
  void ToBgra(const std::uint8_t* const planes[], const int strides[], compat::VideoFrame& out);
  // A picture shown at another size is scaled in YUV first (scaler_ into
  // middle_), then turned into BGRA at the size shown: libswscale's colour
  // conversion is fast only where it does not scale. At the picture's own
  // size it converts straight from the picture.
  //
  // libswscale's vector YUV to RGB code writes whole runs of 16 pixels, or
  // leaves a row's last pixels unwritten where a run does not fit the row.
  // So the BGRA is made in up to three pieces: the body, whole runs wide and
  // an even number of rows high, straight into the frame; the strip right of
  // it and the rows under it into rows padded to whole runs, copied from
  // there (rgbW_ x rgbH_, the size made, may be a column and a row larger
  // than the frame: those are cut off).
  struct Piece {
    SwsContext* ctx = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
  };
  static constexpr int kBody = 0, kRight = 1, kBottom = 2;
  Piece pieces_[3];
  SwsContext* scaler_ = nullptr;
  AVFrame* middle_ = nullptr;
  int rgbW_ = 0, rgbH_ = 0;
  int pieceFmt_ = -1;  // what the pieces convert: the picture's format, or middle_'s
  std::vector<std::uint8_t> padded_;  // a piece's rows where they cannot go straight to a frame
  int srcW_ = 0, srcH_ = 0, srcFmt_ = -1, dstW_ = 0, dstH_ = 0;
  bool ready_ = false;
  Colour colour_;
  std::vector<std::shared_ptr<compat::VideoFrame>> pool_;
};

// Decodes audio blocks to 16-bit mono PCM at each frame's own rate.
class AudioDecoder {
 public:
  // (samples, count, rate): one call per decoded frame; the samples may be changed.
  using PcmFn = std::function<void(std::int16_t*, std::size_t, int)>;
  AudioDecoder() = default;
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;
  ~AudioDecoder() { Close(); }
  bool Open(const StreamInfo& info);
  void Close();
  void Decode(const Packet& pk, const PcmFn& onPcm);
  bool IsOpen() const { return ctx_ != nullptr; }
  AVCodecID Codec() const { return codec_; }

 private:
  bool ConverterFor(AVFrame* f);

  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVCodecID codec_ = AV_CODEC_ID_NONE;
  // The converter and the input it was made for: a stream may change its
  // channels, sample format or rate between any two frames.
  SwrContext* swr_ = nullptr;
  AVChannelLayout swrLayout_{};
  int swrFormat_ = -1;
  int swrRate_ = 0;
  std::vector<std::int16_t> pcm_;
};

}  // namespace playengine
