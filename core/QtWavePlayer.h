#pragma once
// The program's wave player: reads a wave file (PCM of 8 or 16 bits) and
// hands its samples, at the pace they play, to the process's sound output
// (compat/audio.h), which the program points at the sound card through Qt
// Multimedia at start. Any thread may ask; the samples go out on a thread of
// the player's own. Install it with SetWavePlayer.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Utilities.h"

// A wave file's samples as 16-bit PCM.
struct TWaveSound {
  int Rate = 0;
  int Channels = 0;
  std::vector<std::int16_t> Samples;  // interleaved
};
// Reads a RIFF wave file of PCM samples (8 or 16 bits, 1 or 2 channels);
// false, with sound left empty, for anything else.
bool ReadWaveFile(const std::string& path, TWaveSound& sound);

class TQtWavePlayer : public TWavePlayer {
 public:
  TQtWavePlayer() = default;
  // Remove it from SetWavePlayer before it goes.
  ~TQtWavePlayer() override;
  TQtWavePlayer(const TQtWavePlayer&) = delete;
  TQtWavePlayer& operator=(const TQtWavePlayer&) = delete;

  void Stop() override;
  // False, playing nothing, for a file that is no wave of PCM samples.
  bool Play(const std::string& fileName, bool loop) override;

 private:
  void Run(const TWaveSound& sound, bool loop);

  std::mutex m_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};
