#pragma once
// What the emulator streams: a short loop of encoded video per camera
// stream, encoded once when the stream is first opened, and one shared loop
// of audio; replayed for ever with fresh timestamps (the test picture's key
// frames drawn anew with the time of day).
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator/TestPattern.h"

namespace devemu {

struct EncodedPacket {
  std::vector<std::uint8_t> data;
  std::int64_t pts = 0;  // in frames (video) or samples (audio)
  bool key = false;
  int qp = -1;  // the encoder's quantiser for the picture, -1 when it does not say
};

class KeyFrameClock;

struct VideoLoop {
  int codecId = 0;  // AVCodecID
  int width = 0, height = 0, fps = 25;
  // Frames in sending (decoding) order; a frame's pts can differ from its
  // place in the loop when the loop has pictures nothing refers to (B frames).
  std::vector<EncodedPacket> frames;
  // True when some frames are sent before pictures shown earlier.
  bool reordered = false;
  // Set for a loop whose key frames show the time of day (EncodeClockLoop).
  std::shared_ptr<KeyFrameClock> clock;

  // The frame to send at place `index` of the loop: the stored one, or, in a
  // loop with a clock, a key frame drawn and encoded anew with the time of
  // day (once a second at most). Valid as long as the loop is.
  std::shared_ptr<const EncodedPacket> Frame(std::size_t index) const;
};

struct AudioLoop {
  int codecId = 0;
  int sampleRate = 16000;
  int frameSamples = 0;
  int loopSamples = 0;
  std::vector<EncodedPacket> frames;
};

// Lines of text drawn on frame `frame` of the loop.
using CaptionFn = std::function<std::vector<std::string>(int frame)>;

// H.264 when libavcodec has an encoder for it, else MPEG-4 part 2. Every
// `gop` frames is a key frame and the loop length is a multiple of it, so
// the replay stays decodable across the seam. nullptr when no encoder works.
// `bitrate` in bits per second, 0 for about 3 bits a pixel a second.
std::shared_ptr<const VideoLoop> EncodeVideoLoop(int width, int height, int fps, int frames,
                                                 int gop, std::uint32_t seed,
                                                 const CaptionFn& caption, int bitrate = 0);

// The emulated camera's test picture: a loop as EncodeVideoLoop's (H.264
// only), whose key frames VideoLoop::Frame draws anew with the time of day
// when they are sent, so that the clock in the picture runs on while the
// rest replays; the text stands on a still box (DrawTestPicture) that the
// frames after a key frame copy. `caption` gets the frame and the time of
// day to show; `now` gives the time of day (std::time when empty). A loop
// whose encoder gives no H.264 or no quantiser keeps its stored key frames.
using ClockCaptionFn = std::function<std::vector<std::string>(int frame, std::time_t now)>;
std::shared_ptr<const VideoLoop> EncodeClockLoop(int width, int height, int fps, int frames, int gop,
                                                 std::uint32_t seed, ClockCaptionFn caption,
                                                 int bitrate = 0,
                                                 std::function<std::time_t()> now = {});

// A loop of CameraScene pictures encoded as a camera does: H.264 (main
// profile, CABAC, deblocking) at `bitrate` bits per second held by a rate
// buffer of one second, with every other picture one that nothing refers to
// (a B frame), the way cameras with temporal layers send; `frames` is a
// multiple of `gop`. Falls back to EncodeVideoLoop's encoder, without B
// frames, when libavcodec has no libx264. 0 for bitrate: 0.1 bit a pixel.
std::shared_ptr<const VideoLoop> EncodeCameraLoop(int width, int height, int fps, int frames,
                                                  int gop, std::uint32_t seed, int bitrate = 0);

// The shared audio loop (MP2, mono 16 kHz, a beep each second), encoded on
// first use; nullptr when no MP2 encoder exists.
std::shared_ptr<const AudioLoop> SharedAudioLoop();

// What a stream sends: one call per video frame, in the family's format.
class FrameMuxer {
 public:
  virtual ~FrameMuxer() = default;
  // Appends the bytes of the next video frame (with the audio due by its time).
  virtual bool Next(std::vector<std::uint8_t>* out) = 0;
  // The next frame sent will be a key frame.
  virtual void JumpToKeyFrame() = 0;
  // The next frame sent will be the loop's frame `index` (modulo its length).
  virtual void StartAt(std::size_t index) = 0;
};

// Muxes a video loop (and the audio loop) into an MPEG-2 program stream,
// one video frame per call.
class PsMuxer : public FrameMuxer {
 public:
  static std::unique_ptr<PsMuxer> Create(std::shared_ptr<const VideoLoop> video,
                                         std::shared_ptr<const AudioLoop> audio);
  ~PsMuxer() override;
  // The first call also yields the stream's pack headers.
  bool Next(std::vector<std::uint8_t>* out) override;
  void JumpToKeyFrame() override;
  void StartAt(std::size_t index) override;
  const VideoLoop& Video() const { return *video_; }

 private:
  PsMuxer() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<const VideoLoop> video_;
};

// The Hik family's 40-byte stream header that goes before the program
// stream PsMuxer makes of video (and audio, when it is muxed in).
std::vector<std::uint8_t> HikStreamHeaderFor(const VideoLoop& video, const AudioLoop* audio,
                                             int streamKind = 0, int channel = 0);

// A JPEG picture of pic (baseline, 4:2:0); empty on failure.
std::vector<std::uint8_t> EncodeJpeg(const Picture& pic);

}  // namespace devemu
