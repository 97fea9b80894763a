// The emulator's test picture shows the time of day: its loop replays, but
// each key frame sent is drawn anew with the time it is sent at, and the
// frames after it keep that clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "emulator/StreamLoop.h"
#include "emulator/TestPattern.h"

namespace {

// Decodes H.264 frames in order into luma pictures.
class Decoder {
 public:
  Decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->thread_count = 1;
    ok_ = avcodec_open2(ctx_, codec, nullptr) == 0;
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~Decoder() {
    av_frame_free(&frame_);
    av_packet_free(&pkt_);
    avcodec_free_context(&ctx_);
  }
  // The luma of the picture the frame decodes to; empty when none came.
  std::vector<std::uint8_t> Decode(const devemu::EncodedPacket& f) {
    std::vector<std::uint8_t> y;
    if (!ok_) return y;
    pkt_->data = const_cast<std::uint8_t*>(f.data.data());
    pkt_->size = static_cast<int>(f.data.size());
    if (avcodec_send_packet(ctx_, pkt_) < 0) return y;
    if (avcodec_receive_frame(ctx_, frame_) < 0) return y;
    for (int row = 0; row < frame_->height; ++row)
      y.insert(y.end(), frame_->data[0] + row * frame_->linesize[0],
               frame_->data[0] + row * frame_->linesize[0] + frame_->width);
    av_frame_unref(frame_);
    return y;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool ok_ = false;
};

constexpr int kWidth = 352, kHeight = 288, kFps = 25;

std::string Clock(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::vector<std::string> Caption(int, std::time_t t) { return {"CAM01", "CH01 MAIN", Clock(t)}; }

// The mean difference of two lumas on the clock, the third line of text.
double ClockDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                       const devemu::TextBox& box) {
  const int top = 22 * box.scale, bottom = top + 7 * box.scale;
  const int left = 4 * box.scale, right = left + 8 * 6 * box.scale;
  double sum = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) sum += std::abs(int(a[y * kWidth + x]) - int(b[y * kWidth + x]));
  return sum / ((bottom - top) * (right - left));
}

// A loop replayed a minute later shows the later time in its key frames and
// in the frames after them, and the rest of the picture as before.
TEST(TestPictureClock, AReplayedLoopShowsTheTimeItIsSentAt) {
  std::time_t now = 12 * 3600 + 59 * 60 + 59;  // 12:59:59, then 13:00:59
  auto loop = devemu::EncodeClockLoop(kWidth, kHeight, kFps, 2 * kFps, kFps, 7, Caption, 0, [&] { return now; });
  ASSERT_NE(loop, nullptr);
  const devemu::TextBox box = devemu::TestPictureTextBox(kWidth, kHeight, 3, 9);
  ASSERT_GT(box.width, 0);
  // What the box shows with a given time, as drawn.
  auto drawn = [&](std::time_t t) {
    devemu::Picture pic;
    devemu::DrawTestPicture(&pic, kWidth, kHeight, 7, 0, Caption(0, t));
    return pic.y;
  };
  Decoder decoder;
  std::vector<std::vector<std::uint8_t>> first, second;
  for (std::size_t i = 0; i < loop->frames.size(); ++i) first.push_back(decoder.Decode(*loop->Frame(i)));
  now += 60;
  for (std::size_t i = 0; i < loop->frames.size(); ++i) second.push_back(decoder.Decode(*loop->Frame(i)));
  ASSERT_EQ(second.size(), loop->frames.size());
  // Each group's key frame, the frame before the next key frame, and the last.
  for (std::size_t i : {std::size_t{0}, std::size_t{kFps - 1}, std::size_t{kFps}, loop->frames.size() - 1}) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_EQ(first[i].size(), std::size_t{kWidth * kHeight});
    ASSERT_EQ(second[i].size(), std::size_t{kWidth * kHeight});
    EXPECT_LT(ClockDifference(first[i], drawn(now - 60), box), 6.0) << Clock(now - 60) << " not shown";
    EXPECT_LT(ClockDifference(second[i], drawn(now), box), 6.0) << Clock(now) << " not shown";
    EXPECT_GT(ClockDifference(second[i], drawn(now - 60), box), 15.0) << "the clock stayed at " << Clock(now - 60);
  }
}

// A key frame sent twice within a second is encoded once.
TEST(TestPictureClock, AKeyFrameIsDrawnAnewOnceASecond) {
  std::time_t now = 1000;
  auto loop = devemu::EncodeClockLoop(176, 144, kFps, kFps, kFps, 3, Caption, 0, [&] { return now; });
  ASSERT_NE(loop, nullptr);
  const auto a = loop->Frame(0), b = loop->Frame(0);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), &loop->frames[0]) << "the stored key frame went";
  EXPECT_EQ(loop->Frame(1).get(), &loop->frames[1]) << "a frame between key frames is the stored one";
  now += 1;
  EXPECT_NE(loop->Frame(0).get(), a.get());
}

}  // namespace
