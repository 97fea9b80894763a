// The process-wide sound output, and the Qt output that library threads
// write into: it must never hold a writer up, and its queue stays short.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "compat/audio.h"
#include "compat/qt/qtaudio.h"
#include "tests/support/QtApp.h"

namespace {

struct Silent : compat::AudioOutput {
  void Write(const std::int16_t*, std::size_t, int, int) override {}
};

}  // namespace

TEST(AudioOutput, CurrentOutputIsSetReplacedAndClearedAndTheOldOneReleased) {
  EXPECT_EQ(compat::CurrentAudioOutput(), nullptr);
  auto first = std::make_shared<Silent>();
  std::weak_ptr<Silent> watch = first;
  compat::SetAudioOutput(first);
  EXPECT_EQ(compat::CurrentAudioOutput(), first);
  first.reset();
  auto second = std::make_shared<Silent>();
  compat::SetAudioOutput(second);
  EXPECT_EQ(compat::CurrentAudioOutput(), second);
  EXPECT_TRUE(watch.expired());
  compat::SetAudioOutput(nullptr);
  EXPECT_EQ(compat::CurrentAudioOutput(), nullptr);
}

// Several library threads write at once, in changing formats, while the
// output is made and destroyed; with or without a sound device nothing may
// crash or hang, and the queue never holds more than its bound.
TEST(QtAudioOutput, WritesFromSeveralThreadsNeverBlockAndTheQueueStaysBounded) {
  testsupport::EnsureCoreApp();
  auto run = std::async(std::launch::async, [] {
    for (int round = 0; round < 3; ++round) {
      compat::QtAudioOutput out(500);
      std::vector<std::thread> writers;
      for (int t = 0; t < 4; ++t)
        writers.emplace_back([&out, t] {
          const int rate = t % 2 ? 8000 : 16000;
          const int channels = t < 2 ? 1 : 2;
          std::vector<std::int16_t> block(static_cast<std::size_t>(rate / 50 * channels), 1000);
          for (int i = 0; i < 200; ++i) out.Write(block.data(), block.size(), rate, channels);
        });
      for (auto& w : writers) w.join();
      // Two seconds in one go: only the newest half second may stay queued.
      std::vector<std::int16_t> longBlock(2 * 16000 * 2, 5);
      out.Write(longBlock.data(), longBlock.size(), 16000, 2);
      EXPECT_LE(out.QueuedSamples(), 16000u * 2 / 2);
      out.Write(nullptr, 100, 8000, 1);                // ignored
      out.Write(longBlock.data(), 1, 8000, 2);         // half a frame: ignored
      out.Write(longBlock.data(), 100, 0, 1);          // no rate: ignored
    }
  });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "writing or closing the output hung";
  run.get();
}

TEST(QtAudioOutput, WithoutADeviceWhatIsWrittenIsDropped) {
  testsupport::EnsureCoreApp();
  compat::QtAudioOutput out;
  if (out.HasDevice()) GTEST_SKIP() << "this machine has a sound device";
  std::vector<std::int16_t> block(1600, 100);
  out.Write(block.data(), block.size(), 8000, 1);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return out.QueuedSamples() == 0; }, 5000));
}
