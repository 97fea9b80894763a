/*
 * Reads a PCM wave file whole into memory and plays it from a worker thread in short pieces paced
 * by a steady clock. Play ends the sound before it, parses the file on the caller's thread and
 * moves the samples into the new thread, which runs Run. Caller and worker share stop_, guarded by
 * m_, and wake_ cuts the worker's wait short once it is set.
 */
#include "core/QtWavePlayer.h"

#include <chrono>
#include <cstring>

#include "compat/audio.h"
#include "compat/paths.h"

namespace {

// Each byte goes through unsigned char because a signed char of 0x80 or more would spread its sign
// over the higher bits: 44 AC 00 00 gives 44100. The caller checks that four bytes remain.
std::uint32_t Le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t Le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

// Samples go out in pieces of this many milliseconds.
constexpr int kPieceMs = 20;

}  // namespace

bool ReadWaveFile(const std::string& path, TWaveSound& sound) {
  sound = {};
  std::string b;
  if (!compat::ReadFile(path, b) || b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
    return false;
  int format = 0, channels = 0, rate = 0, bits = 0;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const std::size_t size = Le32(b, at + 4);
    const std::size_t body = at + 8;
    const std::size_t avail = std::min(size, b.size() - body);
    if (id == "fmt " && avail >= 16) {
      format = Le16(b, body);
      channels = Le16(b, body + 2);
      rate = static_cast<int>(Le32(b, body + 4));
      bits = Le16(b, body + 14);
    } else if (id == "data") {
      // format is still 0 here when no usable fmt chunk came first, so such a file is refused too.
      if (format != 1 || channels < 1 || channels > 2 || rate < 1000 || rate > 192000 || (bits != 8 && bits != 16))
        return false;
      const std::size_t count = avail / static_cast<std::size_t>(bits / 8);
      // Drops an incomplete last frame: 5 samples in stereo become 4.
      sound.Samples.resize(count - count % static_cast<std::size_t>(channels));
      // 8-bit samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255 becomes
      // 32512.
      for (std::size_t i = 0; i < sound.Samples.size(); ++i)
        sound.Samples[i] = bits == 16 ? static_cast<std::int16_t>(Le16(b, body + 2 * i))
                                      : static_cast<std::int16_t>((static_cast<unsigned char>(b[body + i]) - 128) << 8);
      sound.Rate = rate;
      sound.Channels = channels;
      return !sound.Samples.empty();
    }
    at = body + size + (size & 1);  // chunks are padded to even sizes
  }
  return false;
}

TQtWavePlayer::~TQtWavePlayer() { Stop(); }

void TQtWavePlayer::Stop() {
  {
    std::lock_guard g(m_);
    stop_ = true;
  }
  wake_.notify_all();
  // Joined with m_ released, since Run needs the lock to see stop_ and leave.
  if (thread_.joinable()) thread_.join();
}

bool TQtWavePlayer::Play(const std::string& fileName, bool loop) {
  Stop();
  TWaveSound sound;
  if (!ReadWaveFile(fileName, sound)) return false;
  {
    std::lock_guard g(m_);
    stop_ = false;
  }
  thread_ = std::thread([this, sound = std::move(sound), loop] { Run(sound, loop); });
  return true;
}

void TQtWavePlayer::Run(const TWaveSound& sound, bool loop) {
  // Multiplying by the channels last keeps pieces to whole frames: 11025 Hz in stereo gives 220 *
  // 2 = 440 samples.
  const std::size_t piece = static_cast<std::size_t>(sound.Rate) * kPieceMs / 1000 * static_cast<std::size_t>(sound.Channels);
  auto due = std::chrono::steady_clock::now();
  std::size_t at = 0;
  std::unique_lock lk(m_);
  while (!stop_) {
    if (at >= sound.Samples.size()) {
      if (!loop) break;
      at = 0;
    }
    const std::size_t n = std::min(piece, sound.Samples.size() - at);
    lk.unlock();
    // The output of the moment: the program may change it while a sound plays.
    if (auto out = compat::CurrentAudioOutput()) out->Write(sound.Samples.data() + at, n, sound.Rate, sound.Channels);
    lk.lock();
    at += n;
    // due advances from the start time rather than from now, so the time spent writing does not
    // add up as drift.
    due += std::chrono::microseconds(static_cast<long long>(n / static_cast<std::size_t>(sound.Channels)) * 1000000 /
                                     sound.Rate);
    wake_.wait_until(lk, due, [this] { return stop_; });
  }
}
