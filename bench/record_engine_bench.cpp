// The recording engine's cost: 64 cameras recorded by week plan at 4 Mbit/s
// through a simulated hour (the clock moves 9 s between blocks, so every roll,
// watchdog look and index row of an hour happens), in CPU time against
// writing the same bytes straight to files in as many files as the engine
// makes, with no pacing of its own: the copy does only what any recorder
// must. A second line holds the engine against the same copy paced as the
// engine run is (a wait after every step), which costs the copy more. Also
// the index rows written per recording file. Medians (and ranges) of
// alternating rounds, since one run here varies up to 1.3x.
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
constexpr unsigned kStepMs = 9000;  // below the engine's 10 s of silence
constexpr int kSteps = 3600 * 1000 / kStepMs;
constexpr WORD kFileMinutes = 5;
constexpr BYTE kDriveD = 4;
constexpr int kRounds = 5;
constexpr int kPassSleepMs = 10;  // the engine loop's sleep after each pass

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
double PlainCopy(const std::string& folder, const benchbase::CameraStream& s, bool paced, int* files = nullptr) {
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
  for (int step = 0; step < kSteps; ++step) {
    for (int fd : fds)
      if (::write(fd, BlockAt(s, step).data(), BlockAt(s, step).size()) < 0) std::perror("write");
    if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(kPassSleepMs));
    // the engine's check after the blocks of the step: a file that reached
    // its length ends and the next begins
    fileMs += kStepMs;
    if (fileMs < kFileMinutes * 60u * 1000u) continue;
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
};

// Every camera has a plan for the whole day; the engine's passes run when
// the clock has moved and the cameras' blocks of that moment arrived.
EngineRun EngineHour(const std::string& home, const benchbase::CameraStream& s) {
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
    core.FileMinutes = kFileMinutes;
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
    for (int step = 0; step < kSteps; ++step) {
      clock.Advance(kStepMs);
      const auto& block = BlockAt(s, step);
      for (auto& dvr : devices)
        for (int c = 0; c < kCamerasPerDevice; ++c) dvr->Data(c, 0, block.data(), static_cast<int>(block.size()));
      pass();
    }
    core.SetActive(false);  // ends every file
    run.cpu = CpuSeconds() - start;
    hub.SetActive(false);
  }
  for (const auto& host : fs::directory_iterator(home + "disks/D/FDB"))
    if (host.is_directory())
      for (const auto& f : fs::directory_iterator(host.path())) run.files += f.path().extension() == ".MPG";
  run.rows = TFileIndexCore(home + "fiData.idx").Count();
  return run;
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / ("vistamon-record-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "disks" / "D");
  const std::string home = folder.string() + "/";
  compat::SetAppPath(home);
  compat::ReloadDriveMap();
  const auto noise = benchbase::NoiseStream(kFramesPerSecond, kBlockSize);
  PlainCopy(folder.string(), noise, false);  // warm the page cache and the allocator
  std::vector<double> burst, paced, engine, ratio, burstRatio;
  EngineRun last;
  int plainFiles = 0;
  for (int round = 0; round < kRounds; ++round) {
    burst.push_back(PlainCopy(folder.string(), noise, false));
    paced.push_back(PlainCopy(folder.string(), noise, true, &plainFiles));
    last = EngineHour(home, noise);
    engine.push_back(last.cpu);
    ratio.push_back(last.cpu / paced.back());
    burstRatio.push_back(last.cpu / burst.back());
  }
  std::printf("record engine: %d plan recordings at %d kbit/s through a simulated hour (%d blocks of %d bytes "
              "each, files of %d min), medians of %d alternating rounds (CPU s)\n",
              kCameras, kBitsPerSecond / 1000, kSteps, kBlockSize, kFileMinutes, kRounds);
  std::printf("  CPU s: plain copy into %d files %s; paced as the engine run %s; engine %s\n", plainFiles,
              MedianRange(burst, "%.3f").c_str(), MedianRange(paced, "%.3f").c_str(),
              MedianRange(engine, "%.3f").c_str());
  std::printf("  ratio engine / plain copy of the same bytes: %s (goal at most 1.2x)\n",
              MedianRange(burstRatio).c_str());
  std::printf("  ratio engine / paced plain copy: %s\n", MedianRange(ratio).c_str());
  std::printf("  index rows per file: %d rows for %d files = %.2f\n", last.rows, last.files,
              last.files ? static_cast<double>(last.rows) / last.files : 0.0);
  // The hour carries a small part of its real bytes here while every file,
  // index row and check of the hour happens: what the engine adds over the
  // copy is reported per file as well.
  std::printf("  engine over the plain copy: %.2f ms CPU per recording file (%d files, %d passes)\n",
              (Median(engine) - Median(burst)) * 1e3 / std::max(last.files, 1), last.files, kSteps);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
