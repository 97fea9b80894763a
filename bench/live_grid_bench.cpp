// Live view of a full grid, as ratios against baselines measured in the same
// run:
//  1. a 64-window split showing 64 emulated cameras for 20 s: the process's
//     CPU time against bare decoding of the same 64 streams (the same number
//     of pictures, with and without conversion at picture size), and the
//     resident memory the live windows add, per window;
//  2. the time from a double-click on a camera of the device tree to its
//     first picture in the window, median and worst of 20, while the other
//     63 cameras play.
// The cameras are played by the devemu program beside this one, so that the
// emulator's own work is not counted; the grid runs offscreen.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareDecode.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "core/Device.h"
#include "core/HikNetDVRCore.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "core/unPreChannelThread.h"
#include "emulator/StreamLoop.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kCameras = 64;
constexpr int kSeconds = 20;
constexpr int kFps = 25;
constexpr int kClicks = 20;
// The emulator's main stream.
constexpr int kWidth = 352, kHeight = 288;

using benchbase::CpuSeconds;

double ResidentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Pumps the GUI thread for ms.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <typename Pred>
bool PumpUntil(Pred pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Camera {
  std::string host;
  WORD port = 0;
};

// Starts devemu with the cameras on free ports and reads where they listen.
bool StartEmulator(QProcess& emu, const QString& folder, std::vector<Camera>& cameras) {
  emu.setProgram(folder + "/devemu");
  emu.setArguments({"--devices", QString::number(kCameras), "--channels", "1", "--port", "0", "--discovery",
                    "0", "--alarm-in", "0", "--alarm-out", "0"});
  emu.start();
  if (!emu.waitForStarted(5000)) return false;
  QByteArray out;
  while (static_cast<int>(cameras.size()) < kCameras && emu.waitForReadyRead(10000)) {
    out += emu.readAllStandardOutput();
    int nl;
    while ((nl = out.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(out.left(nl));
      out.remove(0, nl + 1);
      // "N: NAME host:port channels ..."
      const QStringList f = line.split(' ', Qt::SkipEmptyParts);
      if (f.size() < 3 || !f[0].endsWith(':')) continue;
      const QStringList hp = f[2].split(':');
      if (hp.size() == 2) cameras.push_back({hp[0].toStdString(), static_cast<WORD>(hp[1].toUInt())});
    }
  }
  return static_cast<int>(cameras.size()) == kCameras;
}

class LiveGrid {
 public:
  explicit LiveGrid(const std::vector<Camera>& cameras) : devices_(std::string()) {
    TLayer* layer = devices_.AddLayer(true);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
      auto dvr = std::make_unique<THikNetDVR>();
      dvr->SetHost(cameras[i].host);
      dvr->Port = cameras[i].port;
      dvr->User = "admin";
      dvr->Password = "12345";
      dvr->UseDataCallback = true;
      dvr->SetActive(true);
      hub_.AddDVR(dvr.get())->AddChannel(0);
      TNetDVR* record = layer->AddDevice();
      record->DeviceName = "CAM" + std::to_string(i + 1);
      record->Host = cameras[i].host;
      record->Port = cameras[i].port;
      record->ChannelCount = 1;
      Records.push_back(record);
      adapters_.push_back(std::move(dvr));
    }
    hub_.SetActive(true);
    opener_ = std::make_unique<TPreChannelThread>(&hub_);
    Grid.resize(1280, 960);
    Grid.SetChannelCount(kCameras);
    Grid.SetSplitter(kCameras);
    Grid.show();
    View = std::make_unique<TLiveView>(&Grid, opener_.get(), [this](const std::string& host, WORD port) {
      for (auto& a : adapters_)
        if (a->Host == host && a->Port == port) return static_cast<TNetDVRBase*>(a.get());
      return static_cast<TNetDVRBase*>(nullptr);
    });
    devices_.BuildCenterTree(&Tree, true);
    Tree.resize(240, 1200);
    View->AttachTree(&Tree);
    Tree.show();
  }

  ~LiveGrid() {
    View->CloseAllVideo();
    PumpUntil([&] { return opener_->QueueCount() == 0; }, 20000);
    View.reset();
    opener_->TerminateAndWait();
  }

  bool AllShowing() const {
    for (int i = 0; i < kCameras; ++i)
      if (!Grid.GetChannel(i)->VideoPanel->NewestFrame()) return false;
    return true;
  }

  long Painted() const {
    long n = 0;
    for (int i = 0; i < kCameras; ++i) n += Grid.GetChannel(i)->VideoPanel->FramesPainted();
    return n;
  }

  TPreviewFrame Grid{nullptr};
  QTreeWidget Tree;
  std::unique_ptr<TLiveView> View;
  std::vector<TNetDVR*> Records;

 private:
  TDeviceManager devices_;
  TStreamMgr hub_{nullptr};
  std::vector<std::unique_ptr<THikNetDVR>> adapters_;
  std::unique_ptr<TPreChannelThread> opener_;
};

// Double-clicks camera 1 of the tree after closing it; ms to its first picture.
double ClickToFirstPicture(LiveGrid& g) {
  g.View->CloseDeviceVideo(g.Records[0]);
  Pump(1500);  // the hub closes the unread device stream on its next pass
  QTreeWidgetItem* node = g.Tree.topLevelItem(0)->child(0);
  g.Tree.scrollToItem(node);
  const QPoint at = g.Tree.visualItemRect(node).center();
  QTest::mouseClick(g.Tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QElapsedTimer t;
  t.start();
  QTest::mouseDClick(g.Tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  auto* reader = g.Records[0]->Reader;
  if (reader == nullptr) return -1;
  auto* window = static_cast<TChannel*>(reader->Window);
  if (!PumpUntil([&] { return window->VideoPanel->NewestFrame() != nullptr; }, 10000)) return -1;
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  av_log_set_level(AV_LOG_ERROR);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  QApplication app(argc, argv);
  const QString here = QString::fromStdString(fs::read_symlink("/proc/self/exe").parent_path().string());
  compat::AddLibraryFolder(here.toStdString());
  const fs::path folder = fs::temp_directory_path() / ("vistamon-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  compat::SetAppPath(folder.string() + "/");
  if (!THikNetDVR::Init()) {
    std::fprintf(stderr, "the Hik device library stand-in is missing beside the benchmark\n");
    return 1;
  }

  QProcess emu;
  std::vector<Camera> cameras;
  if (!StartEmulator(emu, here, cameras)) {
    std::fprintf(stderr, "devemu did not start its %d cameras\n", kCameras);
    return 1;
  }
  // The same streams for the baseline: the emulator's loops are its own,
  // these are encoded alike (size, rate, key frames, captions).
  std::vector<std::shared_ptr<const devemu::VideoLoop>> loops;
  for (int i = 0; i < kCameras; ++i)
    loops.push_back(devemu::EncodeVideoLoop(kWidth, kHeight, kFps, 2 * kFps, kFps, static_cast<std::uint32_t>(i + 1),
                                            [i](int frame) {
                                              return std::vector<std::string>{
                                                  "CAM" + std::to_string(i + 1), "CH 01", std::to_string(frame)};
                                            }));

  double baseMB = 0, liveMB = 0;
  std::vector<double> live, bare, bareConv, ratio, ratioConv, clicks;
  long painted = 0;
  {
    LiveGrid g(cameras);
    Pump(500);
    baseMB = ResidentMB();
    // Rounds alternate the sides, with the live windows closed while the
    // baseline decodes, and medians are reported: one run varies up to 1.3x.
    for (int r = 0; r < rounds; ++r) {
      g.View->OpenAllBehind(g.Records);
      if (!PumpUntil([&] { return g.AllShowing(); }, 60000)) {
        std::fprintf(stderr, "not every window showed its camera\n");
        return 1;
      }
      Pump(2000);
      if (r == 0) liveMB = ResidentMB();
      const long paintedBefore = g.Painted();
      const double start = CpuSeconds();
      Pump(kSeconds * 1000);
      live.push_back(CpuSeconds() - start);
      painted = g.Painted() - paintedBefore;
      g.View->CloseAllVideo();
      Pump(2000);
      bare.push_back(benchbase::DecodeSideBySide(loops, kSeconds * kFps, false));
      bareConv.push_back(benchbase::DecodeSideBySide(loops, kSeconds * kFps, true));
      ratio.push_back(live.back() / bare.back());
      ratioConv.push_back(live.back() / bareConv.back());
    }
    g.View->OpenAllBehind(g.Records);
    PumpUntil([&] { return g.AllShowing(); }, 60000);
    for (int i = 0; i < kClicks; ++i) clicks.push_back(ClickToFirstPicture(g));
  }
  emu.write("quit\n");
  if (!emu.waitForFinished(5000)) emu.kill();

  std::printf("live grid: %d cameras (%dx%d, %d fps) in a %d-window split, %d s, medians of %d alternating rounds\n",
              kCameras, kWidth, kHeight, kFps, kCameras, kSeconds, rounds);
  std::printf("  CPU s: live grid %.2f; bare decoding %.2f; bare decoding + conversion %.2f\n", Median(live),
              Median(bare), Median(bareConv));
  std::printf("  ratio live / bare decoding: %.2fx (goal at most 1.5x); live / (decoding + conversion): %.2fx\n",
              Median(ratio), Median(ratioConv));
  std::printf("  pictures painted in the last round: %.1f per window per second\n",
              static_cast<double>(painted) / kCameras / kSeconds);
  std::printf("  resident memory: %.1f MB before, %.1f MB live, %.2f MB per window\n", baseMB, liveMB,
              (liveMB - baseMB) / kCameras);
  std::sort(clicks.begin(), clicks.end());
  const bool failed = clicks.front() < 0;
  if (failed)
    std::printf("  double-click to first picture: some clicks showed no picture within 10 s\n");
  else
    std::printf("  double-click to first picture: median %.0f ms, worst %.0f ms (of %d)\n", Median(clicks),
                clicks.back(), kClicks);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return failed ? 1 : 0;
}
