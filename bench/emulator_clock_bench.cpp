// What the test picture's clock costs the device emulator, in CPU time of
// the thread sending, against the stored loop it replaced measured in the
// same run (rounds alternate the two sides): 64 camera streams of the test
// picture at 352x288, 25 frames a second with a key frame each second, sent
// as the muxers send them (each frame asked of its loop, its bytes copied
// out), the clock loops' key frames drawn and encoded anew as the seconds
// pass (the first pass of the loops, which opens the encoders, apart). The clock advances a second every 25 frames, so a round sends as
// many seconds as a camera would, in less time. Printed: the ratio, and what
// 64 cameras cost of one core at their own rate with either loop.
//   emulator_clock_bench [rounds [seconds]]   (default 5 rounds of 10 s)
#include <time.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/Rounds.h"
#include "emulator/StreamLoop.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kCameras = 64, kWidth = 352, kHeight = 288, kFps = 25;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

std::vector<std::string> Caption(int camera, std::time_t t) {
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", int(t / 3600 % 24), int(t / 60 % 60), int(t % 60));
  return {"CAM" + std::to_string(camera), "CH01 MAIN", clock};
}

// CPU seconds to send `seconds` of every loop's frames; bytes counted so
// that the copies stay.
double Send(const std::vector<std::shared_ptr<const devemu::VideoLoop>>& loops, int seconds, std::time_t* now,
            std::size_t* bytes) {
  const double start = ThreadSeconds();
  std::vector<std::uint8_t> out;
  for (int s = 0; s < seconds; ++s) {
    for (int f = 0; f < kFps; ++f)
      for (const auto& loop : loops) {
        const auto frame = loop->Frame(static_cast<std::size_t>((s * kFps + f) % loop->frames.size()));
        out.assign(frame->data.begin(), frame->data.end());
        *bytes += out.size();
      }
    ++*now;
  }
  return ThreadSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  const int rounds = benchbase::Arg(argc, argv, 1, 5);
  const int seconds = benchbase::Arg(argc, argv, 2, 10);
  std::time_t now = 12 * 3600;
  std::vector<std::shared_ptr<const devemu::VideoLoop>> stored, clocked;
  for (int c = 0; c < kCameras; ++c) {
    const auto seed = static_cast<std::uint32_t>(c + 1);
    stored.push_back(devemu::EncodeVideoLoop(kWidth, kHeight, kFps, 2 * kFps, kFps, seed,
                                             [c, &now](int) { return Caption(c, now); }));
    clocked.push_back(devemu::EncodeClockLoop(kWidth, kHeight, kFps, 2 * kFps, kFps, seed,
                                              [c](int, std::time_t t) { return Caption(c, t); }, 0,
                                              [&now] { return now; }));
    if (!stored.back() || !clocked.back() || !clocked.back()->clock) {
      std::fprintf(stderr, "emulator_clock_bench: no H.264 encoder for the loops\n");
      return 1;
    }
  }
  std::vector<double> ratios, storedCore, clockCore;
  std::size_t bytes = 0;
  // The first pass of the loops opens each loop's key frame encoders (one
  // a quantiser), once for the life of the stream: told apart from the rounds.
  const int loopSeconds = static_cast<int>(clocked.front()->frames.size()) / kFps;
  const double opening = Send(clocked, loopSeconds, &now, &bytes);
  Send(stored, loopSeconds, &now, &bytes);
  for (int r = 0; r < rounds; ++r) {
    const double a = Send(stored, seconds, &now, &bytes);
    const double b = Send(clocked, seconds, &now, &bytes);
    if (a <= 0 || bytes == 0) {
      std::fprintf(stderr, "emulator_clock_bench: a round measured nothing\n");
      return 1;
    }
    ratios.push_back(b / a);
    storedCore.push_back(100 * a / seconds);
    clockCore.push_back(100 * b / seconds);
  }
  std::printf("load %s\n", benchbase::LoadAverage().c_str());
  std::printf("%d cameras at %dx%d, %d fps, %d rounds of %d s\n", kCameras, kWidth, kHeight, kFps, rounds, seconds);
  std::printf("first pass of the clock loops (their encoders opened): %.3f s of CPU\n", opening);
  std::printf("stored loop: %s%% of a core\n", benchbase::MedianRange(storedCore, "%.3f").c_str());
  std::printf("clock loop:  %s%% of a core\n", benchbase::MedianRange(clockCore, "%.3f").c_str());
  std::printf("ratio clock loop / stored loop: %s\n", benchbase::MedianRange(ratios).c_str());
  return 0;
}
