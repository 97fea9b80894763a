#pragma once
// Where decoded sound goes. Libraries (the player stand-ins among them) have
// no Qt; they hand 16-bit PCM to the process-wide current output, which the
// program sets to one that plays through the sound card. Without one, sound
// is dropped.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace compat {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // `samples` 16-bit values, `channels` interleaved, at `rate` Hz. Callable
  // from any thread; never blocks for long: what cannot be played is dropped.
  virtual void Write(const std::int16_t* pcm, std::size_t samples, int rate, int channels) = 0;
  // False when there is nothing to play on, so that whatever is written is
  // lost unheard.
  virtual bool HasDevice() const { return true; }
};

// Thread-safe; nullptr makes the process silent.
void SetAudioOutput(std::shared_ptr<AudioOutput> output);
std::shared_ptr<AudioOutput> CurrentAudioOutput();

}  // namespace compat
