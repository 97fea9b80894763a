#pragma once
// Sound through the default output device with Qt Multimedia. Writes come
// from library threads; the device sink lives on a thread of its own, so a
// writer only appends to a short queue and never waits for the device.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "compat/audio.h"

class QThread;

namespace compat {

// Needs a QCoreApplication. The sink follows the data's rate and channel
// count (re-made when they change; what was queued in the old format is
// dropped). The queue keeps at most maxQueueMs of sound; beyond it the
// oldest goes. Without an output device every write is dropped.
// When the application object is destroyed, an instance that is the current
// output is cleared from it, so the sink's thread ends while Qt still stands.
class QtAudioOutput : public AudioOutput {
 public:
  explicit QtAudioOutput(int maxQueueMs = 500);
  ~QtAudioOutput() override;
  QtAudioOutput(const QtAudioOutput&) = delete;
  QtAudioOutput& operator=(const QtAudioOutput&) = delete;

  void Write(const std::int16_t* pcm, std::size_t samples, int rate, int channels) override;

  bool HasDevice() const override { return hasDevice_; }
  // Samples written but not yet handed to the device.
  std::size_t QueuedSamples() const;

 private:
  struct Shared;
  class Worker;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<QThread> thread_;
  Worker* worker_ = nullptr;  // lives on thread_
  bool hasDevice_ = false;
};

}  // namespace compat
