/*
 * Gathers played PCM in memory under one mutex, so a test can read it while another thread is
 * still writing, and builds wave files as byte strings to serve as input.
 */
#pragma once
// A sound output that keeps what it is given, for tests that listen to the
// program (install it with compat::SetAudioOutput).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "compat/audio.h"

namespace testsupport {

class RecordingSound : public compat::AudioOutput {
 public:
  // Samples pile up over all calls, while rate and channels keep just the last call's values. The
  // count is of single 16-bit values, not of frames per channel.
  void Write(const std::int16_t* pcm, std::size_t samples, int rate, int channels) override {
    std::lock_guard g(m_);
    samples_.insert(samples_.end(), pcm, pcm + samples);
    rate_ = rate;
    channels_ = channels;
  }
  std::vector<std::int16_t> Samples() const {
    std::lock_guard g(m_);
    return samples_;
  }
  int Rate() const {
    std::lock_guard g(m_);
    return rate_;
  }
  int Channels() const {
    std::lock_guard g(m_);
    return channels_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::int16_t> samples_;
  int rate_ = 0;
  int channels_ = 0;
};

// A RIFF wave file of 16-bit PCM samples.
inline std::string WaveFile(const std::vector<std::int16_t>& samples, int rate, int channels, int bits = 16) {
  // Appends the low bytes first, as RIFF wants: 0x1234 in two bytes gives 34 12.
  auto le = [](std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string data;
  for (std::int16_t v : samples) {
    if (bits == 16)
      le(data, static_cast<std::uint16_t>(v), 2);
    else
      data += static_cast<char>((v >> 8) + 128);
  }
  std::string f = "RIFF";
  // The 44 header bytes less the first 8, which the RIFF size leaves out.
  le(f, static_cast<std::uint32_t>(36 + data.size()), 4);
  f += "WAVEfmt ";
  le(f, 16, 4);
  le(f, 1, 2);
  le(f, static_cast<std::uint32_t>(channels), 2);
  le(f, static_cast<std::uint32_t>(rate), 4);
  le(f, static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
  le(f, static_cast<std::uint32_t>(channels * bits / 8), 2);
  le(f, static_cast<std::uint32_t>(bits), 2);
  f += "data";
  le(f, static_cast<std::uint32_t>(data.size()), 4);
  return f + data;
}

}  // namespace testsupport
