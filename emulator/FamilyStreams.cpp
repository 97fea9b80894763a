/*
 * Turns an encoded video loop and a generated tone into an endless stream in one of two wire
 * formats. MakeFamilyStream picks the stream header and muxer for a family; every call of Next
 * then appends one video frame, and the sound due by its time, to the caller's buffer. LoopMuxer
 * holds the place in the loop, the running time and the tone's phase, while its two subclasses add
 * just the framing, so both formats share the same timing.
 */
#include "emulator/FamilyStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "libs/shared/HXStream.h"
#include "standins/devlink/G711.h"
#include "standins/devlink/TAStream.h"
#include "standins/devlink/Wire.h"

namespace devemu {

namespace {

constexpr int kToneSamples = 320;  // 40 ms at 8 kHz

// Copies the header as it lies in memory, so T has to be a plain struct whose layout is the
// wire's. Bytes are added at the end of out, which lets one buffer collect a video frame and its
// sound.
template <class T>
void Append(std::vector<std::uint8_t>* out, const T& header, const std::uint8_t* data,
            std::size_t n) {
  const auto* h = reinterpret_cast<const std::uint8_t*>(&header);
  out->insert(out->end(), h, h + sizeof header);
  out->insert(out->end(), data, data + n);
}

// Walks the video loop one frame per call, with the sound due by its time.
class LoopMuxer : public FrameMuxer {
 public:
  explicit LoopMuxer(std::shared_ptr<const VideoLoop> video) : video_(std::move(video)) {}

  bool Next(std::vector<std::uint8_t>* out) override {
    const VideoLoop& v = *video_;
    const auto frame = v.Frame(index_);
    const EncodedPacket& f = *frame;
    // Each frame carries the time it is shown at, which is not its place in
    // the stream when the loop sends B frames after the picture they precede.
    const std::int64_t shown = frames_ + f.pts - static_cast<std::int64_t>(index_);
    // At 25 fps, the second frame sent (frames_ 1, index_ 1) with pts 3 is shown at 1 + 3 - 1 = 3,
    // so 120 ms. The floor of 0 keeps a negative time from wrapping round in the unsigned stamp.
    const auto ms = static_cast<std::uint32_t>(std::max<std::int64_t>(0, shown) * 1000 / v.fps);
    Video(out, f, ms);
    // Sound goes in 40 ms blocks, as many as the video time has reached.
    while (soundMs_ <= ms) {
      // A first frame shown at 80 ms brings three blocks at once, stamped 0, 40 and 80; a later B
      // frame shown at 40 ms then brings none.
      const auto block = ALawToneBlock(&phase_);
      Sound(out, block, soundMs_);
      soundMs_ += 40;
    }
    ++frames_;
    // Only the index wraps; frames_ keeps counting, so time stamps go on rising when the loop
    // starts over.
    index_ = (index_ + 1) % v.frames.size();
    return true;
  }

  // Searches from the current frame, which counts too, once round the loop. A loop without key
  // frames leaves the place as it is, and the running time is untouched either way.
  void JumpToKeyFrame() override {
    const auto& frames = video_->frames;
    for (std::size_t step = 0; step < frames.size(); ++step) {
      const std::size_t i = (index_ + step) % frames.size();
      if (frames[i].key) {
        index_ = i;
        return;
      }
    }
  }

  void StartAt(std::size_t index) override { index_ = index % video_->frames.size(); }

 protected:
  virtual void Video(std::vector<std::uint8_t>* out, const EncodedPacket& f, std::uint32_t ms) = 0;
  virtual void Sound(std::vector<std::uint8_t>* out, const std::vector<std::uint8_t>& alaw,
                     std::uint32_t ms) = 0;

 private:
  std::shared_ptr<const VideoLoop> video_;
  std::size_t index_ = 0;
  std::int64_t frames_ = 0;
  // Time stamp of the next sound block, not of the last one sent.
  std::uint32_t soundMs_ = 0;
  std::size_t phase_ = 0;
};

class HxMuxer : public LoopMuxer {
 public:
  using LoopMuxer::LoopMuxer;

 protected:
  void Video(std::vector<std::uint8_t>* out, const EncodedPacket& f, std::uint32_t ms) override {
    Append(out, HXMakeVideoFrameHeader(static_cast<std::uint32_t>(f.data.size()), ms, f.key),
           f.data.data(), f.data.size());
  }
  void Sound(std::vector<std::uint8_t>* out, const std::vector<std::uint8_t>& alaw,
             std::uint32_t ms) override {
    Append(out, HXMakeAudioFrameHeader(static_cast<std::uint32_t>(alaw.size()), ms, 0),
           alaw.data(), alaw.size());
  }
};

class TaMuxer : public LoopMuxer {
 public:
  using LoopMuxer::LoopMuxer;

 protected:
  void Video(std::vector<std::uint8_t>* out, const EncodedPacket& f, std::uint32_t ms) override {
    Append(out,
           devlink::MakeTAFrameHeader(f.key ? devlink::kTAFrameKey : devlink::kTAFrameOther, ms,
                                      static_cast<std::uint32_t>(f.data.size())),
           f.data.data(), f.data.size());
  }
  void Sound(std::vector<std::uint8_t>* out, const std::vector<std::uint8_t>& alaw,
             std::uint32_t ms) override {
    Append(out,
           devlink::MakeTAFrameHeader(devlink::kTAFrameAudio, ms,
                                      static_cast<std::uint32_t>(alaw.size())),
           alaw.data(), alaw.size());
  }
};

}  // namespace

// The phase counts samples, not an angle. 320 samples hold 17.6 periods of 440 Hz, so a block that
// began again at zero would break the wave at every join.
std::vector<std::uint8_t> ALawToneBlock(std::size_t* phase) {
  std::int16_t pcm[kToneSamples];
  for (int i = 0; i < kToneSamples; ++i)
    pcm[i] = static_cast<std::int16_t>(2000 * std::sin(2 * M_PI * 440.0 * double(*phase + i) / 8000.0));
  *phase += kToneSamples;
  std::vector<std::uint8_t> out(kToneSamples);
  devlink::EncodeALaw(pcm, kToneSamples, out.data());
  return out;
}

std::unique_ptr<FamilyStream> MakeFamilyStream(std::uint16_t family,
                                               std::shared_ptr<const VideoLoop> video,
                                               int channelNumber) {
  // LoopMuxer reads a frame and takes indexes modulo the frame count without checking, so an empty
  // loop must not get past here.
  if (!video || video->frames.empty()) return nullptr;
  auto s = std::make_unique<FamilyStream>();
  if (family == devlink::kFamilyHx) {
    const HXStreamHeader h = HXMakeStreamHeader(0);  // A-law sound: no G.726 flag
    const auto* p = reinterpret_cast<const std::uint8_t*>(&h);
    s->header.assign(p, p + sizeof h);
    s->muxer = std::make_unique<HxMuxer>(std::move(video));
    return s;
  }
  // The TA family and every other vendor family but Hik: the TA stream.
  const devlink::FamilyKind kind = devlink::KindOfFamily(family);
  if (kind == devlink::FamilyKind::kDvr || kind == devlink::FamilyKind::kIpc) {
    // The header takes its size and rate from the loop, so it is built before video is moved into
    // the muxer.
    const devlink::TAStreamHeader h = devlink::MakeTAStreamHeader(
        video->width, video->height, video->fps, devlink::kTAAudioG711A, channelNumber);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&h);
    s->header.assign(p, p + sizeof h);
    s->muxer = std::make_unique<TaMuxer>(std::move(video));
    return s;
  }
  return nullptr;
}

}  // namespace devemu
