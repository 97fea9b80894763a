// The stream path's cost, as a ratio against a baseline measured in the same
// run: the hub's fan-out with recording of 64 camera streams at 4 Mbit/s, in
// CPU time, against writing the same blocks straight to files. The recording
// index has its own benchmark (file_index_bench).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/paths.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "tests/core/FakeDVR.h"

namespace {

constexpr int kCameras = 64;
constexpr int kCamerasPerDevice = 16;
constexpr int kBitsPerSecond = 4'000'000;
constexpr int kFramesPerSecond = 25;
constexpr int kSeconds = 8;
constexpr int kBlockSize = kBitsPerSecond / 8 / kFramesPerSecond;  // 20000 bytes

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::vector<std::vector<BYTE>> MakeBlocks() {
  std::vector<std::vector<BYTE>> blocks(kFramesPerSecond);
  unsigned seed = 1;
  for (auto& b : blocks) {
    b.resize(kBlockSize);
    for (auto& byte : b) byte = static_cast<BYTE>((seed = seed * 1103515245u + 12345u) >> 24);
  }
  return blocks;
}

// Plain copy: one file per camera, every block written as it comes.
double PlainCopy(const std::string& folder, const std::vector<std::vector<BYTE>>& blocks) {
  std::vector<int> fds;
  for (int c = 0; c < kCameras; ++c)
    fds.push_back(::open((folder + "/plain" + std::to_string(c)).c_str(),
                         O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644));
  const double start = CpuSeconds();
  for (int f = 0; f < kSeconds * kFramesPerSecond; ++f)
    for (int c = 0; c < kCameras; ++c) {
      const auto& b = blocks[static_cast<std::size_t>(f % kFramesPerSecond)];
      if (::write(fds[static_cast<std::size_t>(c)], b.data(), b.size()) < 0) std::perror("write");
    }
  const double cpu = CpuSeconds() - start;
  for (int fd : fds) ::close(fd);
  return cpu;
}

// Through the hub: each camera stream has a recording reader writing its
// file and a live reader beside it, as a window showing a recorded camera.
double HubFanOut(const std::vector<std::vector<BYTE>>& blocks) {
  std::vector<std::unique_ptr<FakeDVR>> devices;
  TStreamMgr hub(nullptr);
  for (int d = 0; d < kCameras / kCamerasPerDevice; ++d) {
    devices.push_back(std::make_unique<FakeDVR>(kCamerasPerDevice, "10.0.0." + std::to_string(d + 1)));
    FakeDVR* dvr = devices.back().get();
    dvr->onOpen = [dvr](int ch, int s) { dvr->Header(ch, s, "HEADER", 6); };
    TStreamDVR* mirror = hub.AddDVR(dvr);
    for (int c = 0; c < kCamerasPerDevice; ++c) mirror->AddChannel(c);
  }
  hub.SetActive(true);
  std::vector<std::unique_ptr<TNetDVRDirect>> readers;
  for (auto& dvr : devices)
    for (int c = 0; c < kCamerasPerDevice; ++c)
      for (BYTE kind : {BYTE{1}, BYTE{0}}) {
        auto r = std::make_unique<TNetDVRDirect>();
        r->SetDVR(dvr.get(), 0, false);
        r->Host = dvr->Host;
        r->Port = dvr->Port;
        r->Channel = c;
        r->RecordKind = kind;
        hub.AddReader(r.get());
        hub.OpenReader(r.get());
        if (kind == 1) {
          std::string file = "D:\\FDB\\" + dvr->Host + "\\10" + std::to_string(10 + c) + "1603051407090000.MPG";
          compat::ForceDirectories(compat::ExtractFilePath(compat::LocalPath(file)));
          if (!r->StartRecord(file, 0, false)) std::fprintf(stderr, "cannot record %s\n", file.c_str());
        }
        readers.push_back(std::move(r));
      }
  const double start = CpuSeconds();
  for (int f = 0; f < kSeconds * kFramesPerSecond; ++f)
    for (auto& dvr : devices)
      for (int c = 0; c < kCamerasPerDevice; ++c) {
        const auto& b = blocks[static_cast<std::size_t>(f % kFramesPerSecond)];
        dvr->Data(c, 0, b.data(), static_cast<int>(b.size()));
      }
  const double cpu = CpuSeconds() - start;
  for (auto& r : readers) {
    r->StopRecord(true);
    hub.RemoveReader(r.get());
  }
  hub.SetActive(false);
  return cpu;
}

void FanOutBench(const std::string& folder) {
  const auto blocks = MakeBlocks();
  // warm the page cache and the allocator once, then measure each side twice
  PlainCopy(folder, blocks);
  double plain = 0, hub = 0;
  for (int i = 0; i < 2; ++i) {
    plain += PlainCopy(folder, blocks);
    hub += HubFanOut(blocks);
  }
  const double mb = 2.0 * kCameras * kSeconds * kFramesPerSecond * kBlockSize / 1e6;
  std::printf("fan-out: %d streams at %d kbit/s, %d s each, %.0f MB written per side\n", kCameras,
              kBitsPerSecond / 1000, kSeconds, mb / 2);
  std::printf("  plain copy CPU %.3f s, hub fan-out + recording CPU %.3f s\n", plain, hub);
  std::printf("  ratio hub / plain copy: %.2fx (goal at most 1.2x)\n", hub / plain);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("vistamon-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "disks" / "D");
  compat::SetAppPath(folder.string());
  compat::ReloadDriveMap();
  FanOutBench(folder.string());
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
