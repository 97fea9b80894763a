// The program's wave player: a wave file's samples reach the sound output at
// their pace, once or over and over until stopped; what is no wave of PCM
// samples plays nothing.
#include "core/QtWavePlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "compat/paths.h"
#include "tests/support/RecordingSound.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace {

using testsupport::RecordingSound;
using testsupport::WaitFor;
using std::chrono::milliseconds;
using testsupport::WaveFile;

class WavePlayer : public ::testing::Test {
 protected:
  void SetUp() override { compat::SetAudioOutput(sound); }
  void TearDown() override {
    player.reset();
    compat::SetAudioOutput(nullptr);
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(compat::AtomicWriteFile(home.Path + name, bytes));
    return home.Path + name;
  }
  ScratchFolder home;
  std::shared_ptr<RecordingSound> sound = std::make_shared<RecordingSound>();
  std::unique_ptr<TQtWavePlayer> player = std::make_unique<TQtWavePlayer>();
};

std::vector<std::int16_t> Ramp(int n) {
  std::vector<std::int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<std::int16_t>(i * 7 - 3000));
  return v;
}

TEST_F(WavePlayer, PlaysTheFilesSamplesOnceInOrder) {
  const auto samples = Ramp(2 * 4000);  // a quarter second of stereo at 16 kHz
  ASSERT_TRUE(player->Play(Put("1.wav", WaveFile(samples, 16000, 2)), false));
  ASSERT_TRUE(WaitFor([&] { return sound->Samples().size() >= samples.size(); }, milliseconds(5000)));
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(sound->Samples(), samples);
  EXPECT_EQ(sound->Rate(), 16000);
  EXPECT_EQ(sound->Channels(), 2);
}

TEST_F(WavePlayer, EightBitSamplesWidenToSixteen) {
  const std::vector<std::int16_t> samples = {-32768, -256, 0, 256, 32512};
  ASSERT_TRUE(player->Play(Put("8.wav", WaveFile(samples, 8000, 1, 8)), false));
  ASSERT_TRUE(WaitFor([&] { return sound->Samples().size() == samples.size(); }, milliseconds(5000)));
  EXPECT_EQ(sound->Samples(), samples);
}

TEST_F(WavePlayer, ALoopPlaysAtItsPaceUntilStopped) {
  const auto samples = Ramp(800);  // 100 ms at 8 kHz
  ASSERT_TRUE(player->Play(Put("loop.wav", WaveFile(samples, 8000, 1)), true));
  ASSERT_TRUE(WaitFor([&] { return sound->Samples().size() >= 3 * samples.size(); }, milliseconds(5000)));
  player->Stop();
  const auto played = sound->Samples();
  // Paced as it plays: the three rounds take about 300 ms, so there is
  // nowhere near two seconds of sound.
  EXPECT_LE(played.size(), 8000u * 2);
  for (std::size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], samples[i % samples.size()]) << i;
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(sound->Samples().size(), played.size()) << "nothing after the stop";
}

TEST_F(WavePlayer, WhatIsNoWaveOfPCMPlaysNothing) {
  std::string mulaw = WaveFile(Ramp(100), 8000, 1);
  mulaw[20] = 7;  // format tag: mu-law
  for (const std::string& bytes : {std::string("RIFF"), std::string("not a wave at all"), mulaw,
                                   WaveFile({}, 8000, 1)})
    EXPECT_FALSE(player->Play(Put("x.wav", bytes), false));
  EXPECT_FALSE(player->Play(home.Path + "missing.wav", false));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(sound->Samples().empty());
}

}  // namespace
