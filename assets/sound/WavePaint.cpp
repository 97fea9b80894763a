// Makes the alarm sounds that come with the program at build time: nine
// short tunes, each told apart by its pitch and rhythm, written as 16-bit
// mono PCM wave files 1.Wav .. 9.Wav into the given folder (the program
// looks for them in alarmwave/ beside itself).
//
//   wavepaint <folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr double kPi = 3.14159265358979323846;
constexpr double kLevel = 0.35;  // of full scale: loud enough, never clipped

using Samples = std::vector<double>;

// A tone whose frequency follows hz(t) (t in seconds from the tone's start),
// its loudness envelope(t); the phase runs on, so a sweep has no clicks.
Samples Tone(double seconds, const std::function<double(double)>& hz,
             const std::function<double(double)>& envelope = [](double) { return 1.0; }) {
  const int count = static_cast<int>(seconds * kRate);
  Samples out(static_cast<std::size_t>(count));
  double phase = 0;
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    out[static_cast<std::size_t>(i)] = std::sin(phase) * envelope(t);
    phase += 2 * kPi * hz(t) / kRate;
  }
  return out;
}

Samples Silence(double seconds) { return Samples(static_cast<std::size_t>(seconds * kRate), 0.0); }

Samples Steady(double seconds, double hz) {
  return Tone(seconds, [hz](double) { return hz; });
}

// A struck tone: a quick attack and an exponential fade.
Samples Struck(double seconds, double hz, double decay) {
  return Tone(seconds, [hz](double) { return hz; }, [decay](double t) { return std::exp(-decay * t); });
}

void Append(Samples& to, const Samples& part) { to.insert(to.end(), part.begin(), part.end()); }

// Each tone starts and ends with a 5 ms ramp, so that no part clicks.
Samples Ramped(Samples s) {
  const std::size_t ramp = std::min<std::size_t>(kRate / 200, s.size() / 2);
  for (std::size_t i = 0; i < ramp; ++i) {
    const double k = static_cast<double>(i) / static_cast<double>(ramp);
    s[i] *= k;
    s[s.size() - 1 - i] *= k;
  }
  return s;
}

// The nine sounds, in the order of their numbers.
std::vector<Samples> Sounds() {
  std::vector<Samples> sounds;
  // 1: a two-tone chime, high and low, twice.
  Samples chime;
  for (int i = 0; i < 4; ++i) Append(chime, Ramped(Steady(0.25, i % 2 == 0 ? 880 : 660)));
  sounds.push_back(chime);
  // 2: a rising sweep.
  sounds.push_back(Ramped(Tone(1.0, [](double t) { return 400 + 1200 * t; })));
  // 3: three short beeps.
  Samples beeps;
  for (int i = 0; i < 3; ++i) {
    Append(beeps, Ramped(Steady(0.12, 1000)));
    Append(beeps, Silence(0.12));
  }
  sounds.push_back(beeps);
  // 4: a siren that swings up and down twice a second.
  sounds.push_back(Ramped(Tone(1.5, [](double t) { return 900 + 300 * std::sin(2 * kPi * 2 * t); })));
  // 5: a falling sweep.
  sounds.push_back(Ramped(Tone(1.0, [](double t) { return 1600 - 1200 * t; })));
  // 6: ten fast high pips.
  Samples pips;
  for (int i = 0; i < 10; ++i) {
    Append(pips, Ramped(Steady(0.05, 2000)));
    Append(pips, Silence(0.05));
  }
  sounds.push_back(pips);
  // 7: a warble between two close pitches.
  Samples warble;
  for (int i = 0; i < 24; ++i) Append(warble, Ramped(Steady(0.05, i % 2 == 0 ? 700 : 900)));
  sounds.push_back(warble);
  // 8: a bell, struck once, with an overtone.
  Samples bell = Struck(1.5, 1200, 3.0);
  const Samples overtone = Struck(1.5, 2760, 5.0);
  for (std::size_t i = 0; i < bell.size(); ++i) bell[i] = 0.7 * bell[i] + 0.3 * overtone[i];
  sounds.push_back(Ramped(bell));
  // 9: a door chime, two struck notes falling.
  Samples dingDong = Ramped(Struck(0.6, 660, 2.5));
  Append(dingDong, Ramped(Struck(0.9, 520, 2.5)));
  sounds.push_back(dingDong);
  return sounds;
}

void PutLE(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A canonical 44-byte header and the samples as 16-bit little-endian PCM.
std::string WaveFile(const Samples& samples) {
  const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  PutLE(out, 36 + dataSize, 4);
  out += "WAVEfmt ";
  PutLE(out, 16, 4);            // fmt chunk size
  PutLE(out, 1, 2);             // PCM
  PutLE(out, 1, 2);             // mono
  PutLE(out, kRate, 4);         // sample rate
  PutLE(out, kRate * 2, 4);     // bytes per second
  PutLE(out, 2, 2);             // block align
  PutLE(out, 16, 2);            // bits per sample
  out += "data";
  PutLE(out, dataSize, 4);
  for (double s : samples) {
    const auto value = static_cast<std::int16_t>(std::lround(std::clamp(s * kLevel, -1.0, 1.0) * 32767));
    PutLE(out, static_cast<std::uint16_t>(value), 2);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wavepaint <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::vector<Samples> sounds = Sounds();
  for (std::size_t n = 0; n < sounds.size(); ++n) {
    const std::filesystem::path file = folder / (std::to_string(n + 1) + ".Wav");
    const std::filesystem::path temporary = file.string() + ".tmp";
    const std::string bytes = WaveFile(sounds[n]);
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out.flush()) {
        std::fprintf(stderr, "wavepaint: cannot write %s\n", temporary.c_str());
        return 1;
      }
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
      std::fprintf(stderr, "wavepaint: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
