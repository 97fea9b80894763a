// The player ports over the real player stand-ins, fed with the emulator's
// encoded video: a live stream shows on a video surface, and recordings (a
// Hik .MPG and a TMCPLAY-written .AVI) play to their end with one notice.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "compat/messages.h"
#include "compat/videosurface.h"
#include "core/TMRPCore.h"
#include "core/hikRPCore.h"
#include "tests/core/PlaybackCheck.h"
#include "tests/standins/player/PlayerStreams.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kFileEndMsg = 3024;
constexpr int kWidth = 352, kHeight = 288, kFps = 25;

// A Hik-family stream: its 40-byte header and one block per video frame.
playertest::Stream MakeStream(int frames) {
  return playertest::HikStream(frames, kFps, kWidth, kHeight);
}

class PlayerE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("player_e2e_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    surface_ = std::make_shared<compat::MemorySurface>(kWidth, kHeight);
    window_ = compat::CreateSurfaceWindow(surface_);
    // Counts only the end message; PlayToEnd pumps this queue before it reads the count.
    owner_ = compat::QueueSink::Create([this](UINT msg, WPARAM, LPARAM) -> LRESULT {
      if (msg == kFileEndMsg) ++fileEnds_;
      return 0;
    });
  }
  void TearDown() override {
    compat::UnregisterSink(window_);
    fs::remove_all(dir_);
  }

  // Plays a recording through a PlayM4 port: every frame shown, one notice.
  void PlayToEnd(const fs::path& file) {
    THikRPC port;
    // The end of a file is reported twice over: as this message to the owner, and through
    // OnFileEnd, which PlayThrough sets and counts itself.
    port.SetFileEndMsg(owner_->Handle(), kFileEndMsg);
    // PlayThrough puts its own surface on the port, so surface_ stays unused here. An ASSERT
    // inside ExpectWholeFileShown returns from that helper alone, and the message check below
    // still runs.
    playback::ExpectWholeFileShown(playback::PlayThrough(port, file.string()));
    // Waits for a second message that must not come, so a good run spends the full 300 ms here.
    owner_->PumpUntil([&] { return fileEnds_ > 1; }, 300);
    EXPECT_EQ(fileEnds_, 1) << "one end message per end of file";
  }

  fs::path dir_;
  std::shared_ptr<compat::MemorySurface> surface_;
  HWND window_ = nullptr;
  std::shared_ptr<compat::QueueSink> owner_;
  int fileEnds_ = 0;
};

TEST_F(PlayerE2ETest, LiveStreamFedThroughThePortShowsOnTheSurface) {
  const playertest::Stream stream = MakeStream(50);
  ASSERT_FALSE(stream.blocks.empty());
  THikRPC port;
  port.SetPort(0);
  port.BufferSize = 614400;
  port.SetStreamOpenMode(0);
  port.Window = window_;
  ASSERT_TRUE(port.OpenStream(stream.header.data(), static_cast<int>(stream.header.size())));
  ASSERT_TRUE(port.Play());
  for (const auto& block : stream.blocks)
    EXPECT_TRUE(port.InputData(block.data(), static_cast<int>(block.size())));
  // The 50 frames last two seconds at 25 fps; 20 of them within 10 s are enough, since a live view
  // is not held to showing every frame as a recording is.
  owner_->PumpUntil([&] { return surface_->FrameCount() >= 20; }, 10000);
  EXPECT_GE(surface_->FrameCount(), 20);
  auto frame = surface_->Newest();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, kWidth);
  EXPECT_EQ(frame->height, kHeight);
  int w = 0, h = 0;
  EXPECT_TRUE(port.GetPictureSize(w, h));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  EXPECT_TRUE(port.Stop());
  EXPECT_TRUE(port.CloseStream());
}

TEST_F(PlayerE2ETest, MpgRecordingPlaysToItsEnd) {
  const fs::path file = dir_ / "1010101120000.MPG";
  // 2 * 25 gives 50 frames, two seconds of video.
  playertest::WriteFile(file.string(), playertest::FileBytes(MakeStream(2 * kFps)));
  PlayToEnd(file);
}

TEST_F(PlayerE2ETest, AviWrittenByTheTmcRecorderPlaysToItsEnd) {
  const playertest::Stream stream = MakeStream(2 * kFps);
  const fs::path file = dir_ / "1020101120000.AVI";
  {
    // The inner scope destroys the recorder before the file is opened for playback, so nothing of
    // the writer is left holding it.
    TMCRPC recorder;
    recorder.SetPort(2 + 80);
    // No window: this port only records.
    recorder.Window = nullptr;
    ASSERT_TRUE(recorder.StartDataRecord(file.string(), stream.header.data(),
                                         static_cast<int>(stream.header.size())));
    for (const auto& block : stream.blocks)
      EXPECT_TRUE(recorder.InputData(block.data(), static_cast<int>(block.size())));
    recorder.StopDataRecord();
  }
  ASSERT_TRUE(fs::exists(file));
  PlayToEnd(file);
}

}  // namespace
