// The stream path's cost, as ratios against baselines measured in the same
// run, in CPU time:
//  1. the hub's fan-out with recording of 64 camera streams at 4 Mbit/s,
//     against writing the same blocks straight to files;
//  2. the same with the live viewers' real work: every live reader has a
//     player port decoding its stream into a memory surface, against the
//     plain copy plus bare decoding and conversion of the same pictures.
// The viewers' streams arrive at their own rate (a block every 40 ms), as
// from cameras: a live port fed faster sheds pictures. The second ratio is
// therefore taken per picture shown against the baseline's cost per picture
// decoded; a round whose viewers showed fewer than 95% of the pictures did
// less work than the baseline and is left out of it (its ratio is still
// printed among every round's). Every call records into files of its own,
// and a recording that does not start or does not get its bytes, or a round
// whose viewers showed no picture, ends the benchmark with an error.
// The recording index has its own benchmark (file_index_bench).
//   stream_fanout_bench [rounds [seconds]]   (default 5 rounds of 8 s)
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
#include "compat/drives.h"
#include "compat/library.h"
#include "compat/messages.h"
#include "compat/paths.h"
#include "compat/videosurface.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "emulator/StreamLoop.h"
#include "tests/core/FakeDVR.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kCameras = 64;
constexpr int kCamerasPerDevice = 16;
constexpr int kBitsPerSecond = 4'000'000;
constexpr int kFramesPerSecond = 25;
int kSeconds = 8;
constexpr int kBlockSize = kBitsPerSecond / 8 / kFramesPerSecond;  // 20000 bytes
int kFrames = kSeconds * kFramesPerSecond;
// A 64-window grid shows sub streams: CIF pictures.
constexpr int kViewWidth = 352, kViewHeight = 288;

using benchbase::CpuSeconds;

using benchbase::CameraStream;

// Bytes that only travel: 4 Mbit/s of noise behind a header no player reads.
CameraStream NoiseStream() { return benchbase::NoiseStream(kFramesPerSecond, kBlockSize); }

// The Hik family's live stream as the emulator sends it: its header, then a
// program stream block per frame of a video loop.
CameraStream VideoStream(const std::shared_ptr<const devemu::VideoLoop>& loop) {
  CameraStream s;
  s.header = devemu::HikStreamHeaderFor(*loop, nullptr);
  auto mux = devemu::PsMuxer::Create(loop, nullptr);
  s.blocks.resize(kFrames);
  for (auto& b : s.blocks) mux->Next(&b);
  return s;
}

const std::vector<BYTE>& BlockAt(const CameraStream& s, int frame) {
  return s.blocks[static_cast<std::size_t>(frame) % s.blocks.size()];
}

// Plain copy: one file per camera, every block written as it comes.
double PlainCopy(const std::string& folder, const CameraStream& s) {
  std::vector<int> fds;
  for (int c = 0; c < kCameras; ++c)
    fds.push_back(::open((folder + "/plain" + std::to_string(c)).c_str(),
                         O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644));
  const double start = CpuSeconds();
  for (int f = 0; f < kFrames; ++f)
    for (int c = 0; c < kCameras; ++c) {
      const auto& b = BlockAt(s, f);
      if (::write(fds[static_cast<std::size_t>(c)], b.data(), b.size()) < 0) std::perror("write");
    }
  const double cpu = CpuSeconds() - start;
  for (int fd : fds) ::close(fd);
  return cpu;
}

// Bare decoding and conversion of every camera's pictures, a thread per
// camera as the ports have: what the viewers' players cannot avoid.
double BareDecode(const std::shared_ptr<const devemu::VideoLoop>& loop) {
  return benchbase::DecodeSideBySide(std::vector(kCameras, loop), kFrames, true);
}

// Through the hub: each camera stream has a recording reader writing its
// file and a live reader beside it, as a window showing a recorded camera.
// With `viewers`, each live reader's player port decodes into a memory
// surface, the blocks come at the stream's rate, and the time runs until
// every picture has been shown (or a deadline passed: the pictures shown
// are counted in `shown`). False when a recording did not start or did not
// get every byte.
struct HubRun {
  double cpu = 0;
  long shown = 0, expected = 0;
  bool recorded = false;
};

HubRun HubFanOut(const std::string& folder, const CameraStream& s, bool viewers) {
  static int call = 0;  // every call records into a folder of its own
  const std::string run = "run" + std::to_string(++call);
  HubRun result;
  bool started = true;
  std::vector<std::unique_ptr<FakeDVR>> devices;
  TStreamMgr hub(nullptr);
  for (int d = 0; d < kCameras / kCamerasPerDevice; ++d) {
    devices.push_back(std::make_unique<FakeDVR>(kCamerasPerDevice, "10.0.0." + std::to_string(d + 1)));
    FakeDVR* dvr = devices.back().get();
    dvr->onOpen = [dvr, &s](int ch, int st) {
      dvr->Header(ch, st, s.header.data(), static_cast<int>(s.header.size()));
    };
    TStreamDVR* mirror = hub.AddDVR(dvr);
    for (int c = 0; c < kCamerasPerDevice; ++c) mirror->AddChannel(c);
  }
  hub.SetActive(true);
  std::vector<std::unique_ptr<TNetDVRDirect>> readers;
  std::vector<std::shared_ptr<compat::MemorySurface>> surfaces;
  std::vector<HWND> windows;
  for (auto& dvr : devices)
    for (int c = 0; c < kCamerasPerDevice; ++c)
      for (BYTE kind : {BYTE{1}, BYTE{0}}) {
        auto r = std::make_unique<TNetDVRDirect>();
        const bool viewer = viewers && kind == 0;
        r->SetDVR(dvr.get(), 0, viewer);
        r->Host = dvr->Host;
        r->Port = dvr->Port;
        r->Channel = c;
        r->RecordKind = kind;
        if (viewer) {
          surfaces.push_back(std::make_shared<compat::MemorySurface>(kViewWidth, kViewHeight));
          windows.push_back(compat::CreateSurfaceWindow(surfaces.back()));
          r->DisplayWnd = windows.back();
        }
        hub.AddReader(r.get());
        hub.OpenReader(r.get());
        if (kind == 1) {
          std::string file = "D:\\FDB\\" + run + "\\" + dvr->Host.Get() + "\\10" + std::to_string(10 + c) +
                             "1603051407090000.MPG";
          compat::ForceDirectories(compat::ExtractFilePath(compat::LocalPath(file)));
          if (!r->StartRecord(file, 0, false)) {
            std::fprintf(stderr, "cannot record %s\n", file.c_str());
            started = false;
          }
        }
        readers.push_back(std::move(r));
      }
  const double start = CpuSeconds();
  auto due = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) {
    if (viewers) {
      std::this_thread::sleep_until(due);
      due += std::chrono::milliseconds(1000 / kFramesPerSecond);
    }
    for (auto& dvr : devices)
      for (int c = 0; c < kCamerasPerDevice; ++c) {
        const auto& b = BlockAt(s, f);
        dvr->Data(c, 0, b.data(), static_cast<int>(b.size()));
      }
  }
  // A program stream's last frame ends only with the next: one stays in the player.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (auto& surface : surfaces)
    while (surface->FrameCount() < kFrames - 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  result.cpu = CpuSeconds() - start;
  for (auto& surface : surfaces) result.shown += surface->FrameCount();
  result.expected = static_cast<long>(surfaces.size()) * (kFrames - 1);
  for (auto& r : readers) {
    r->StopRecord(true);
    hub.RemoveReader(r.get());
  }
  hub.SetActive(false);
  readers.clear();
  for (HWND w : windows) compat::UnregisterSink(w);
  // Every recording file holds at least its stream's blocks.
  namespace fs = std::filesystem;
  const fs::path files = fs::path(folder) / "disks" / "D" / "FDB" / run;
  std::uintmax_t bytes = 0;
  int count = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(files, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) {
      bytes += it->file_size();
      ++count;
    }
  std::uintmax_t fed = 0;
  for (int f = 0; f < kFrames; ++f) fed += BlockAt(s, f).size();
  result.recorded = started && count == kCameras && bytes >= fed * kCameras;
  if (!result.recorded)
    std::fprintf(stderr, "the recordings got %ju bytes in %d files, not %ju in %d\n", bytes, count,
                 static_cast<std::uintmax_t>(fed * kCameras), kCameras);
  fs::remove_all(files, ec);
  return result;
}

// False when a recording failed or a round's viewers showed no picture.
bool FanOutBench(const std::string& folder, int rounds) {
  using benchbase::MedianRange;
  const CameraStream noise = NoiseStream();
  auto loop = devemu::EncodeVideoLoop(kViewWidth, kViewHeight, kFramesPerSecond, 2 * kFramesPerSecond,
                                      kFramesPerSecond, 7, nullptr);
  if (!loop) {
    std::fprintf(stderr, "no video encoder\n");
    return false;
  }
  const CameraStream video = VideoStream(loop);
  std::size_t videoBytes = 0;
  for (const auto& b : video.blocks) videoBytes += b.size();
  const std::string load = benchbase::LoadAverage();
  // warm the page cache and the allocator once; then rounds alternate the
  // sides, and medians and ranges are reported, since one run varies up to 1.3x
  PlainCopy(folder, noise);
  std::vector<double> plain, hub, ratio, plainVideo, bare, viewers, viewerRatio, shownShare, keptRatio;
  bool shown = true;
  for (int i = 0; i < rounds; ++i) {
    plain.push_back(PlainCopy(folder, noise));
    const HubRun h = HubFanOut(folder, noise, false);
    if (!h.recorded) return false;
    hub.push_back(h.cpu);
    ratio.push_back(hub.back() / plain.back());
    plainVideo.push_back(PlainCopy(folder, video));
    bare.push_back(BareDecode(loop));
    const HubRun v = HubFanOut(folder, video, true);
    if (!v.recorded) return false;
    shownShare.push_back(static_cast<double>(v.shown) / static_cast<double>(v.expected));
    viewers.push_back(v.cpu);
    if (v.shown == 0) {
      std::printf("  round %d: the viewers showed no picture\n", i + 1);
      shown = false;
      continue;
    }
    // The hub's CPU per picture its viewers showed, against the copy's and
    // the bare decoding's per picture decoded (every frame of every camera).
    const double perShown = v.cpu / static_cast<double>(v.shown);
    const double perDecoded = (plainVideo.back() + bare.back()) / (static_cast<double>(kCameras) * kFrames);
    viewerRatio.push_back(perShown / perDecoded);
    if (shownShare.back() >= 0.95)
      keptRatio.push_back(viewerRatio.back());
    else
      std::printf("  round %d: the viewers showed %ld of %ld pictures (below 95%%: left out)\n", i + 1, v.shown,
                  v.expected);
  }
  std::printf("fan-out: %d streams, %d s each, medians and ranges of %d alternating rounds (CPU s; %s)\n", kCameras,
              kSeconds, rounds, load.c_str());
  std::printf("  noise at %d kbit/s, %.0f MB written per side: plain copy %s, hub fan-out + recording %s\n",
              kBitsPerSecond / 1000, kCameras * kFrames * double(kBlockSize) / 1e6, MedianRange(plain, "%.3f").c_str(),
              MedianRange(hub, "%.3f").c_str());
  std::printf("  ratio hub / plain copy: %sx (goal at most 1.2x)\n", MedianRange(ratio).c_str());
  std::printf("  emulator video, %dx%d at %.0f kbit/s, fed at 25 a second, a player per live reader: plain copy %s + "
              "bare decoding and conversion %s; hub fan-out + recording + players %s\n",
              kViewWidth, kViewHeight, videoBytes * 8.0 / kSeconds / 1000, MedianRange(plainVideo, "%.3f").c_str(),
              MedianRange(bare, "%.3f").c_str(), MedianRange(viewers, "%.3f").c_str());
  std::printf("  share of pictures the viewers showed: %s\n", MedianRange(shownShare, "%.3f").c_str());
  if (!viewerRatio.empty())
    std::printf("  ratio hub with viewers / (plain copy + bare decoding), per picture shown, every round: %sx\n",
                MedianRange(viewerRatio).c_str());
  if (!keptRatio.empty())
    std::printf("  the same in the %zu of %d rounds that showed at least 95%% of the pictures: %sx\n",
                keptRatio.size(), rounds, MedianRange(keptRatio).c_str());
  else if (!viewerRatio.empty())
    std::printf("  no round showed 95%% of the pictures: no ratio of like with like\n");
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int rounds = benchbase::Arg(argc, argv, 1, 5);
  kSeconds = benchbase::Arg(argc, argv, 2, kSeconds);
  kFrames = kSeconds * kFramesPerSecond;
  av_log_set_level(AV_LOG_ERROR);
  const fs::path folder = fs::temp_directory_path() / ("vistamon-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "disks" / "D");
  compat::SetAppPath(folder.string());
  compat::ReloadDriveMap();
  const bool ok = FanOutBench(folder.string(), rounds);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return ok ? 0 : 1;
}
