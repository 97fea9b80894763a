#include "compat/audio.h"

#include <mutex>
#include <utility>

namespace compat {

namespace {
std::mutex g_mutex;
std::shared_ptr<AudioOutput> g_output;
}  // namespace

void SetAudioOutput(std::shared_ptr<AudioOutput> output) {
  std::shared_ptr<AudioOutput> old;
  {
    std::lock_guard lk(g_mutex);
    old = std::exchange(g_output, std::move(output));
  }
  // The old output may be destroyed here, outside the lock, once no writer holds it.
}

std::shared_ptr<AudioOutput> CurrentAudioOutput() {
  std::lock_guard lk(g_mutex);
  return g_output;
}

}  // namespace compat
