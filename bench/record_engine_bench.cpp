// The recording engine's cost: 64 cameras recorded by week plan at 4 Mbit/s,
// in CPU time against writing the same bytes straight to files in as many
// files as the engine makes, with no pacing of its own: the copy does only
// what any recorder must. A second line holds the engine against the same
// copy paced as the engine run is (a wait after every engine pass), which
// costs the copy more. Two runs keep the costs per byte and per file apart:
//  bytes  the cameras' real data rate (a 20,000-byte block every 40 ms of
//         the simulated clock, a pass of the engine every 2 s) for a short
//         span, inside one file per camera;
//  files  a simulated hour of 5-minute files with the clock moving 9 s
//         between blocks, so that every roll, watchdog look and index row of
//         an hour happens while few bytes are written.
// Also the index rows written per recording file. Medians and ranges of
// alternating rounds, since one run here varies up to 1.3x.
//   record_engine_bench [rounds [seconds of real data rate]]   (default 5 rounds, 30 s)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareDecode.h"
#include "bench/NoiseStream.h"
#include "bench/Rounds.h"
#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/paths.h"
#include "core/FileIndexCore.h"
#include "core/RecordCore_c.h"
#include "core/StreamCore.h"
#include "tests/core/FakeDVR.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCameras = 64;
constexpr int kCamerasPerDevice = 16;
constexpr int kBitsPerSecond = 4'000'000;
constexpr int kFramesPerSecond = 25;
constexpr int kBlockSize = kBitsPerSecond / 8 / kFramesPerSecond;  // 20000 bytes
constexpr BYTE kDriveD = 4;
constexpr int kPassSleepMs = 10;  // the engine loop's sleep after each pass

// A run's simulated clock: a block per camera every stepMs, an engine pass
// after every passEvery steps, files of fileMinutes.
struct Span {
  unsigned stepMs;
  int steps;
  int passEvery;
  WORD fileMinutes;
};
// The real data rate: a block a frame, a pass every 2 s (the engine's own wait).
Span BytesSpan(int seconds) { return {1000 / kFramesPerSecond, seconds * kFramesPerSecond, 2 * kFramesPerSecond, 30}; }
// An hour's files: 9 s between blocks stays below the engine's 10 s of silence.
constexpr Span kFilesSpan{9000, 3600 * 1000 / 9000, 1, 5};

using benchbase::CpuSeconds;

const std::vector<BYTE>& BlockAt(const benchbase::CameraStream& s, int step) { return s.blocks[step % s.blocks.size()]; }

using benchbase::Median;
using benchbase::MedianRange;

// The copy the engine is held against writes what the engine writes: each
// camera's stream into files of the engine's length on the same simulated
// clock, every file beginning with the stream header, and the files that
// roll in the hour made and closed inside the measured time as the engine's
// are. Its first files are opened before the measurement, as the engine's.
// Paced, it also keeps the engine run's rhythm: there the thread that hands
// the blocks over waits for the engine's pass after each step, and the loop
// sleeps 10 ms after each pass. The same writes cost a good deal more CPU
// after every such wait than in one burst, whoever writes them.
double PlainCopy(const std::string& folder, const benchbase::CameraStream& s, const Span& span, bool paced,
                 int* files = nullptr) {
  std::error_code ec;
  fs::remove_all(folder + "/plain", ec);
  for (int d = 0; d < kCameras / kCamerasPerDevice; ++d) fs::create_directories(folder + "/plain/" + std::to_string(d));
  int made = 0;
  auto openFile = [&](int camera) {
    const std::string name = folder + "/plain/" + std::to_string(camera / kCamerasPerDevice) + "/" +
                             std::to_string(camera) + "-" + std::to_string(made++);
    const int fd = ::open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, s.header.data(), s.header.size()) < 0) std::perror("plain copy file");
    return fd;
  };
  std::vector<int> fds;
  for (int c = 0; c < kCameras; ++c) fds.push_back(openFile(c));
  const double start = CpuSeconds();
  unsigned fileMs = 0;
  for (int step = 0; step < span.steps; ++step) {
    for (int fd : fds)
      if (::write(fd, BlockAt(s, step).data(), BlockAt(s, step).size()) < 0) std::perror("write");
    fileMs += span.stepMs;
    if ((step + 1) % span.passEvery != 0) continue;
    if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(kPassSleepMs));
    // the engine's check at its pass: a file that reached its length ends
    // and the next begins
    if (fileMs < span.fileMinutes * 60u * 1000u) continue;
    fileMs = 0;
    for (int c = 0; c < kCameras; ++c) {
      ::close(fds[c]);
      fds[c] = openFile(c);
    }
  }
  for (int fd : fds) ::close(fd);
  const double cpu = CpuSeconds() - start;
  if (files) *files = made;
  return cpu;
}

struct EngineRun {
  double cpu = 0;
  int files = 0;
  int rows = 0;
  std::uintmax_t bytes = 0;  // in its files
};

// Every camera has a plan for the whole day; the engine's passes run when
// the clock has moved and the cameras' blocks of that moment arrived.
EngineRun EngineRecords(const std::string& home, const benchbase::CameraStream& s, const Span& span) {
  fs::remove_all(home + "disks/D/FDB");
  fs::remove(home + "fiData.idx");
  compat::ManualClock clock(EncodeDateTime(2026, 12, 17, 8, 0, 0));
  compat::ScopedClock scoped(clock);
  EngineRun run;
  {
    std::vector<std::unique_ptr<FakeDVR>> devices;
    TStreamMgr hub(nullptr);
    TRecordTaskMgr plans;
    for (int d = 0; d < kCameras / kCamerasPerDevice; ++d) {
      devices.push_back(std::make_unique<FakeDVR>(kCamerasPerDevice, "127.0.0." + std::to_string(d + 2)));
      FakeDVR* dvr = devices.back().get();
      dvr->onOpen = [dvr, &s](int ch, int st) { dvr->Header(ch, st, s.header.data(), static_cast<int>(s.header.size())); };
      TStreamDVR* mirror = hub.AddDVR(dvr);
      for (int c = 0; c < kCamerasPerDevice; ++c) {
        mirror->AddChannel(c);
        TRecordTask* task = plans.AddTask();
        task->Host = dvr->Host;
        task->Port = dvr->Port;
        task->Channel = static_cast<WORD>(c);
        task->Week.GetDay(DayOfWeek(Now()) - 1)->AddWorkTime()->SetCells(0, kDayCells - 1);
      }
    }
    plans.SaveToFile();
    hub.SetActive(true);
    TRecordCore core(&hub, [&](const std::string& host, WORD port) -> TNetDVRBase* {
      for (auto& d : devices)
        if (d->Host == host && d->Port == port) return d.get();
      return nullptr;
    });
    core.LoopWaitMs = 60000;
    core.FileMinutes = span.fileMinutes;
    core.CurrentDisk = kDriveD;
    core.SetActive(true);
    TRecordThread& engine = *core.Thread();
    auto pass = [&engine] {
      const unsigned before = engine.Passes;
      engine.Wake();
      engine.Passes.wait(before);
    };
    pass();
    pass();
    if (engine.GetCount() != kCameras) std::fprintf(stderr, "%d recordings of %d\n", engine.GetCount(), kCameras);

    const double start = CpuSeconds();
    for (int step = 0; step < span.steps; ++step) {
      clock.Advance(span.stepMs);
      const auto& block = BlockAt(s, step);
      for (auto& dvr : devices)
        for (int c = 0; c < kCamerasPerDevice; ++c) dvr->Data(c, 0, block.data(), static_cast<int>(block.size()));
      if ((step + 1) % span.passEvery == 0) pass();
    }
    core.SetActive(false);  // ends every file
    run.cpu = CpuSeconds() - start;
    hub.SetActive(false);
  }
  for (const auto& host : fs::directory_iterator(home + "disks/D/FDB"))
    if (host.is_directory())
      for (const auto& f : fs::directory_iterator(host.path()))
        if (f.path().extension() == ".MPG") {
          ++run.files;
          run.bytes += f.file_size();
        }
  run.rows = TFileIndexCore(home + "fiData.idx").Count();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = benchbase::Arg(argc, argv, 1, 5);
  const int seconds = benchbase::Arg(argc, argv, 2, 30);
  const fs::path folder = fs::temp_directory_path() / ("vistamon-record-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "disks" / "D");
  const std::string home = folder.string() + "/";
  compat::SetAppPath(home);
  compat::ReloadDriveMap();
  const auto noise = benchbase::NoiseStream(kFramesPerSecond, kBlockSize);
  const Span bytesSpan = BytesSpan(seconds);
  struct Side {
    const char* name;
    Span span;
    std::vector<double> burst, paced, engine, ratio, burstRatio;
    EngineRun last;
    int plainFiles = 0;
  } sides[] = {{"bytes", bytesSpan, {}, {}, {}, {}, {}, {}, 0}, {"files", kFilesSpan, {}, {}, {}, {}, {}, {}, 0}};
  PlainCopy(folder.string(), noise, kFilesSpan, false);  // warm the page cache and the allocator
  const std::string load = benchbase::LoadAverage();
  bool complete = true;
  for (int round = 0; round < rounds; ++round)
    for (Side& side : sides) {
      side.burst.push_back(PlainCopy(folder.string(), noise, side.span, false));
      side.paced.push_back(PlainCopy(folder.string(), noise, side.span, true, &side.plainFiles));
      side.last = EngineRecords(home, noise, side.span);
      side.engine.push_back(side.last.cpu);
      side.ratio.push_back(side.last.cpu / side.paced.back());
      side.burstRatio.push_back(side.last.cpu / side.burst.back());
      // Every file begins with the header; the blocks fed all reach a file.
      const std::uintmax_t fed = static_cast<std::uintmax_t>(kCameras) * side.span.steps * kBlockSize;
      if (side.last.bytes < fed || side.last.files < kCameras) {
        std::printf("  %s round %d: the engine wrote %ju bytes in %d files, not at least %ju in %d\n", side.name,
                    round + 1, side.last.bytes, side.last.files, fed, kCameras);
        complete = false;
      }
    }
  std::printf("record engine: %d plan recordings at %d kbit/s (blocks of %d bytes), medians and ranges of %d "
              "alternating rounds, CPU s (%s)\n",
              kCameras, kBitsPerSecond / 1000, kBlockSize, rounds, load.c_str());
  for (const Side& side : sides) {
    const double clockSeconds = side.span.stepMs / 1000.0 * side.span.steps;
    std::printf(" %s: %.0f s of the simulated clock, %d blocks a camera, %d passes, files of %d min:\n", side.name,
                clockSeconds, side.span.steps, side.span.steps / side.span.passEvery, side.span.fileMinutes);
    std::printf("  CPU s: plain copy into %d files %s; paced as the engine run %s; engine %s\n", side.plainFiles,
                MedianRange(side.burst, "%.3f").c_str(), MedianRange(side.paced, "%.3f").c_str(),
                MedianRange(side.engine, "%.3f").c_str());
    std::printf("  ratio engine / plain copy of the same bytes: %s%s\n", MedianRange(side.burstRatio).c_str(),
                &side == &sides[0] ? " (goal at most 1.2x)" : "");
    std::printf("  ratio engine / paced plain copy: %s\n", MedianRange(side.ratio).c_str());
    std::printf("  index rows per file: %d rows for %d files = %.2f\n", side.last.rows, side.last.files,
                side.last.files ? static_cast<double>(side.last.rows) / side.last.files : 0.0);
  }
  // The costs apart: what the engine adds over the copy in each run is
  // taken as so much per megabyte and so much per file (a file begun and
  // ended), from the two runs side by side: the real data rate's many bytes
  // in few files, and the hour's many files of few bytes. A short or noisy
  // round can solve to a negative cost: the engine's extra there is below
  // what the round can tell apart, so it counts as none, and the round is
  // named as such rather than printed as a saving.
  const Side& b = sides[0];
  const Side& f = sides[1];
  std::vector<double> perMB, perFile;
  int unresolved = 0;
  for (std::size_t r = 0; r < b.engine.size(); ++r) {
    const double mbB = static_cast<double>(kCameras) * b.span.steps * kBlockSize / 1e6;
    const double mbF = static_cast<double>(kCameras) * f.span.steps * kBlockSize / 1e6;
    const double filesB = b.last.files, filesF = std::max(f.last.files, 1);
    const double extraB = b.engine[r] - b.burst[r], extraF = f.engine[r] - f.burst[r];
    const double share = filesB / filesF;
    double perByteMB = mbB > share * mbF ? (extraB - share * extraF) / (mbB - share * mbF) : 0;
    double perFileCost = (extraF - perByteMB * mbF) / filesF;
    if (perByteMB < 0 || perFileCost < 0) {
      ++unresolved;
      perByteMB = perByteMB < 0 ? 0 : std::max(extraB, 0.0) / mbB;
      perFileCost = std::max(extraF - perByteMB * mbF, 0.0) / filesF;
    }
    perMB.push_back(perByteMB * 1e3);
    perFile.push_back(perFileCost * 1e3);
  }
  std::printf(" engine over the plain copy: %s ms CPU per MB written; %s ms CPU per recording file\n",
              MedianRange(perMB, "%.3f").c_str(), MedianRange(perFile, "%.2f").c_str());
  if (unresolved > 0)
    std::printf("  (%d of %zu rounds solved to a negative cost, below what those rounds tell apart: counted as none)\n",
                unresolved, b.engine.size());
  // A real hour of one camera: its bytes at the copy's cost and the engine's
  // extra per byte, and its twelve files.
  const double hourMB = kBitsPerSecond / 8.0 * 3600 / 1e6;
  const double copyPerMB = Median(b.burst) / (static_cast<double>(kCameras) * b.span.steps * kBlockSize / 1e6);
  const double hourCopy = copyPerMB * hourMB;
  const double hourEngine = hourCopy + Median(perMB) / 1e3 * hourMB + Median(perFile) / 1e3 * 12;
  std::printf(" a camera-hour at %d kbit/s in 5-minute files: plain copy %.3f CPU s, engine %.3f CPU s, ratio %.2fx\n",
              kBitsPerSecond / 1000, hourCopy, hourEngine, hourEngine / hourCopy);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return complete ? 0 : 1;
}
