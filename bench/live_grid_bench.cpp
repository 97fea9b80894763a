// The main window's live view, in CPU time against bare decoding of the same
// streams measured in the same run (rounds alternate the two sides; medians
// and ranges are printed, since one run here varies up to 1.3x):
//  camera64  64 windows of camera-like 640x360 video at 1 Mbit/s (main and
//            sub stream alike, whichever the split asks for);
//  camera16  16 windows of camera-like 1920x1080 video at 4 Mbit/s (main
//            streams);
//  flat64    64 windows of the emulator's test picture (flat, it decodes in
//            a tenth of a millisecond or two): the program's fixed cost per
//            picture; also the memory per window and the time from a
//            double-click on a camera to its first picture;
//  overload49  49 windows of 640x360 at 1 Mbit/s with the whole program held
//            on one processor (the emulator kept off it): pictures painted a
//            second in each window and the window thread's longest stall;
//  first2s   4 windows of camera-like 640x360 with a key frame every 2 s: the
//            time from a double-click on a camera to its first picture, with
//            cameras that honour the program's key frame request;
//  first2s-ignore  the same with cameras that ignore it (a stream begins
//            where the camera's encoder is).
// The costs are also given per picture the windows got (decoded and
// converted) and per picture painted: a round whose windows painted fewer
// than 95% of their streams' pictures did less work than the baseline, and
// its ratio gets no verdict.
// The baselines decode each stream on a thread of its own, as the ports do,
// without and with the conversion to the windows' own size. They run in this
// process beside the main window, whose logged-in devices and window thread
// go on costing CPU with no video open (the idle window's cost, printed):
// each baseline counts its decoding threads' CPU alone, as if the program
// beside it were stopped. A round in which a window painted no picture, or a
// baseline lost pictures, measured nothing and ends the case with an error.
// The main window runs offscreen over a temporary home whose device file
// lists the cameras of the devemu program beside this one, so that the
// emulator's work is not counted. Each case runs in a process of its own.
//   live_grid_bench [rounds [seconds [windows [case...]]]]
//   (default 3 rounds of 10 s, every case with its own windows (0); 7 clicks a
//   round, at most 20)
#include <sched.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareDecode.h"
#include "bench/Rounds.h"
#include "compat/drives.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/unDVRDataCore.h"
#include "emulator/DeviceEmulator.h"
#include "emulator/StreamLoop.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kClicks = 20;
int kCameras = 64;  // of the case

using benchbase::CpuSeconds;

double ResidentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

using benchbase::Median;
using benchbase::MedianRange;

// Runs the GUI thread's event loop for ms, as the program's own loop does.
void RunEvents(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

template <typename Pred>
bool WaitFor(Pred pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    RunEvents(1);
  }
  return true;
}

struct Camera {
  std::string host;
  WORD port = 0;
};

// Starts devemu with the cameras on free ports and reads where they listen.
// With `awayFrom` >= 0 the emulator runs on every processor but that one.
bool StartEmulator(QProcess& emu, const QString& folder, const QStringList& video, std::vector<Camera>& cameras,
                   int awayFrom) {
  emu.setProgram(folder + "/devemu");
  if (awayFrom >= 0)
    emu.setChildProcessModifier([awayFrom] {
      cpu_set_t others;
      CPU_ZERO(&others);
      sched_getaffinity(0, sizeof others, &others);
      if (CPU_COUNT(&others) > 1) CPU_CLR(awayFrom, &others);
      sched_setaffinity(0, sizeof others, &others);
    });
  emu.setArguments(QStringList{"--devices", QString::number(kCameras), "--channels", "1", "--port", "0", "--discovery",
                               "0", "--alarm-in", "0", "--alarm-out", "0", "--name", "CAM"} +
                   video);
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

// The device file of the home: one area with the cameras.
bool WriteDeviceFile(const std::vector<Camera>& cameras) {
  TDeviceManager devices(compat::AppPath() + "DevData.xml");
  TLayer* layer = devices.AddLayer(true);
  layer->Name = "Area";
  const devemu::DeviceConfig emulated;
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    TNetDVR* d = layer->AddDevice();
    d->DeviceName = "CAM" + std::to_string(i + 1);
    d->Host = cameras[i].host;
    d->Port = cameras[i].port;
    d->User = emulated.user;
    d->Password = emulated.password;
    d->ChannelCount = 1;
    d->DVRType = 0;
  }
  return devices.DeviceFile()->Save();
}

class LiveWindow {
 public:
  bool Start() {
    TfrmMain::ExecModal = [](QDialog& d) {
      auto& login = dynamic_cast<TfrmUserLogin&>(d);
      return login.TryLogin("admin", "") ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    TfrmMain::Confirm = [](const std::string&, int) { return true; };
    TfrmMain::Prompt = [](const std::string&, int) {};
    TfrmMain::Toast = [](const std::string&, const std::string&, int) {};
    Main = std::make_unique<TfrmMain>();
    if (!Main->FormCreate()) return false;
    Main->resize(1600, 1000);
    Main->show();
    if (!QTest::qWaitForWindowExposed(Main.get())) return false;
    // The connection manager logs the devices in on its own thread.
    if (!WaitFor(
            [&] {
              for (int i = 0; i < Main->DVRMgr->GetCount(); ++i)
                if (!Main->DVRMgr->GetDVR(i)->Active) return false;
              return Main->DVRMgr->GetCount() == kCameras;
            },
            60000))
      return false;
    for (QTreeWidgetItemIterator it(Main->TreeView); *it != nullptr; ++it)
      if (TNetDVR* d = Main->DeviceOfNode(*it)) Devices.push_back(d);
    Main->SetSplitter(kCameras);
    return static_cast<int>(Devices.size()) == kCameras;
  }

  TChannel* Window(int i) const { return Main->PreviewFrame->GetChannel(i); }

  bool AllShowing() const {
    for (int i = 0; i < kCameras; ++i)
      if (!Window(i)->VideoPanel->NewestFrame()) return false;
    return true;
  }

  long Painted() const {
    long n = 0;
    for (int i = 0; i < kCameras; ++i) n += Window(i)->VideoPanel->FramesPainted();
    return n;
  }

  // Pictures the windows got from their players: each decoded and converted.
  long Received() const {
    long n = 0;
    for (int i = 0; i < kCameras; ++i) n += Window(i)->VideoPanel->FramesReceived();
    return n;
  }

  // Double-clicks the device's tree node after closing its video and waiting
  // pauseMs; ms to its first picture, or -1.
  double ClickToFirstPicture(TNetDVR* device, int pauseMs) {
    Main->LiveView->CloseDeviceVideo(device);
    RunEvents(pauseMs);  // the hub closes the unread device stream on its next pass
    QTreeWidgetItem* node = Main->NodeOfDevice(device->Host, device->Port);
    if (node == nullptr) return -1;
    Main->TreeView->scrollToItem(node);
    const QPoint at = Main->TreeView->visualItemRect(node).center();
    QTest::mouseClick(Main->TreeView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QElapsedTimer t;
    t.start();
    QTest::mouseDClick(Main->TreeView->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    if (device->Reader == nullptr) return -1;
    auto* window = static_cast<TChannel*>(device->Reader->Window);
    if (!WaitFor([&] { return window->VideoPanel->NewestFrame() != nullptr; }, 10000)) return -1;
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
  }

  std::unique_ptr<TfrmMain> Main;
  std::vector<TNetDVR*> Devices;
};



struct Case {
  const char* name;
  int cameras;
  QStringList video;  // the emulator's video options
  bool camera;        // camera-like video, else the test picture
  int mainW, mainH, mainRate, subW, subH, subRate;
  double goal = 0;        // the most live / bare decoding may be (0: none)
  bool firstOnly = false;  // only the first picture after a double-click
};

const Case kCases[] = {
    // Both streams alike: whichever the program asks for at 64 windows.
    {"camera64", 64, {"--video", "camera", "--main-size", "640x360", "--main-kbps", "1000", "--sub-size", "640x360", "--sub-kbps", "1000"},
     true, 640, 360, 1000000, 640, 360, 1000000, 1.25},
    {"camera16", 16, {"--video", "camera", "--main-size", "1920x1080", "--main-kbps", "4000", "--sub-size", "640x360", "--sub-kbps", "1000"},
     true, 1920, 1080, 4000000, 640, 360, 1000000, 1.1},
    {"flat64", 64, {}, false, 352, 288, 0, 176, 144, 0},
    {"overload49", 49, {"--video", "camera", "--main-size", "640x360", "--main-kbps", "1000"},
     true, 640, 360, 1000000, 320, 180, 0},
    {"first2s", 4, {"--video", "camera", "--main-size", "640x360", "--main-kbps", "1000", "--gop", "2"},
     true, 640, 360, 1000000, 320, 180, 0, 0, true},
    {"first2s-ignore", 4, {"--video", "camera", "--main-size", "640x360", "--main-kbps", "1000", "--gop", "2",
                           "--key-requests", "ignore"},
     true, 640, 360, 1000000, 320, 180, 0, 0, true},
};

// The processor the overload case holds the program on: the last it may use.
int LastProcessor() {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  sched_getaffinity(0, sizeof mine, &mine);
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mine)) cpu = c;
  return cpu;
}

// Holds every thread of the process on the processor (as taskset does for a
// whole program); threads made later inherit it.
void PinToProcessor(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task"))
    sched_setaffinity(static_cast<pid_t>(std::stoi(t.path().filename().string())), sizeof one, &one);
}

// The window thread's longest wait between two turns of a 5 ms timer.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      if (last_ >= 0) worst_ = std::max(worst_, now - last_);
      last_ = now;
    });
  }
  void Start() {
    clock_.start();
    last_ = -1;
    worst_ = 0;
    timer_.start();
  }
  double StopMs() {
    timer_.stop();
    return static_cast<double>(worst_) / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1, worst_ = 0;
};

int RunCase(const Case& c, int rounds, int seconds, int windows, const QString& here) {
  namespace fs = std::filesystem;
  kCameras = windows > 0 ? windows : c.cameras;
  const int clickCount = std::min(kClicks, 7 * rounds);
  const std::string loadBefore = benchbase::LoadAverage();
  const fs::path home = fs::temp_directory_path() / ("vistamon-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  compat::SetAppPath(home.string() + "/");
  compat::ReloadDriveMap();

  const bool overload = std::string(c.name) == "overload49";
  const int cpu = overload ? LastProcessor() : -1;
  QProcess emu;
  std::vector<Camera> cameras;
  if (!StartEmulator(emu, here, c.video, cameras, cpu) || !WriteDeviceFile(cameras)) {
    std::fprintf(stderr, "devemu did not start its %d cameras\n", kCameras);
    return 1;
  }
  if (overload) PinToProcessor(cpu);

  const devemu::DeviceConfig emulated;
  const int fps = emulated.fps;
  int width = c.mainW, height = c.mainH;
  bool sub = false;
  std::vector<std::shared_ptr<const devemu::VideoLoop>> loops;
  double baseMB = 0, liveMB = 0, idleCpu = 0;
  bool measuredNothing = false;
  std::vector<double> live, bare, bareConv, ratio, ratioConv, fixedMs, fixedConvMs, clicks, paintedRate;
  // Per round: whether every window kept its stream's rate; CPU ms per
  // picture the windows got and per picture painted.
  std::vector<bool> kept;
  std::vector<double> msReceived, msPainted, bareMs, pacedRatio;
  std::vector<double> slowest, fastest, spread, stall;
  int shownW = 0, shownH = 0;
  {
    LiveWindow w;
    if (!w.Start()) {
      std::fprintf(stderr, "the main window did not log in its %d cameras\n", kCameras);
      return 1;
    }
    RunEvents(1000);
    baseMB = ResidentMB();
    const double idleStart = CpuSeconds();
    RunEvents(2000);
    idleCpu = (CpuSeconds() - idleStart) / 2;
    for (int r = 0; r < (c.firstOnly ? 0 : rounds); ++r) {
      w.Main->mniOpenBehind->trigger();
      if (!WaitFor([&] { return w.AllShowing(); }, 120000)) {
        std::fprintf(stderr, "not every window showed its camera\n");
        return 1;
      }
      RunEvents(3000);
      if (r == 0) {
        liveMB = ResidentMB();
        // The baseline decodes the stream the windows show: the program asks
        // for the cameras' sub streams once the split is full enough.
        const TNetDVRDirect* reader = TLiveView::ReaderOf(w.Window(0));
        sub = reader != nullptr && reader->SubStream != 0;
        if (sub) {
          width = c.subW;
          height = c.subH;
        }
        if (auto frame = w.Window(0)->VideoPanel->NewestFrame()) {
          shownW = frame->width;
          shownH = frame->height;
        }
        if (c.camera) {
          auto loop = devemu::CameraLoopFor(width, height, fps, fps * emulated.loopSeconds,
                                            sub ? c.subRate : c.mainRate);
          loops.assign(static_cast<std::size_t>(kCameras), loop);
        } else {
          for (int i = 0; i < kCameras; ++i)
            loops.push_back(devemu::EncodeVideoLoop(
                width, height, fps, fps * emulated.loopSeconds, fps, static_cast<std::uint32_t>(i + 1), [&, i](int frame) {
                  char name[16];
                  std::snprintf(name, sizeof name, "CAM%02d", i + 1);
                  return std::vector<std::string>{name, sub ? "CH01 SUB" : "CH01 MAIN",
                                                  "12:00:00." + std::to_string(frame % fps)};
                }));
        }
      }
      std::vector<long> before(static_cast<std::size_t>(kCameras));
      for (int i = 0; i < kCameras; ++i) before[i] = w.Window(i)->VideoPanel->FramesPainted();
      const long received0 = w.Received(), painted0 = w.Painted();
      StallMeter meter;
      meter.Start();
      const double start = CpuSeconds();
      RunEvents(seconds * 1000);
      live.push_back(CpuSeconds() - start);
      stall.push_back(meter.StopMs());
      const long received = w.Received() - received0, painted = w.Painted() - painted0;
      msReceived.push_back(received > 0 ? live.back() / static_cast<double>(received) * 1e3 : 0);
      msPainted.push_back(painted > 0 ? live.back() / static_cast<double>(painted) * 1e3 : 0);
      std::vector<double> rates;
      for (int i = 0; i < kCameras; ++i)
        rates.push_back(static_cast<double>(w.Window(i)->VideoPanel->FramesPainted() - before[i]) / seconds);
      const auto [lo, hi] = std::minmax_element(rates.begin(), rates.end());
      if (*lo <= 0) {
        std::printf("  round %d: %ld of %d windows painted no picture\n", r + 1,
                    static_cast<long>(std::count(rates.begin(), rates.end(), 0.0)), kCameras);
        measuredNothing = true;
      }
      slowest.push_back(*lo);
      fastest.push_back(*hi);
      spread.push_back(*lo > 0 ? *hi / *lo : 1e9);
      double sum = 0;
      for (double x : rates) sum += x;
      paintedRate.push_back(sum / kCameras);
      kept.push_back(paintedRate.back() >= 0.95 * fps);
      w.Main->CloseAllVideo();
      RunEvents(2000);
      if (overload) continue;  // no baseline: the figures are the rates and the stall
      const double pictures = static_cast<double>(kCameras) * fps * seconds;
      bool complete = true;
      auto baseline = [&](bool convert, int outW, int outH, int paceMs) {
        bool all = false;
        double threads = 0;
        benchbase::DecodeSideBySide(loops, seconds * fps, convert, &all, outW, outH, paceMs, &threads);
        complete = complete && all && threads > 0;
        return threads;
      };
      bare.push_back(baseline(false, 0, 0, 0));
      bareConv.push_back(baseline(true, shownW, shownH, 0));
      // a picture every frame time, as the ports get them
      const double paced = baseline(false, 0, 0, 1000 / fps);
      if (!complete) {
        std::printf("  round %d: a baseline lost pictures\n", r + 1);
        measuredNothing = true;
      }
      pacedRatio.push_back(live.back() / paced);
      ratio.push_back(live.back() / bare.back());
      ratioConv.push_back(live.back() / bareConv.back());
      bareMs.push_back(bare.back() / pictures * 1e3);
      // What the live side spent on each picture it got, over what bare
      // decoding spent on each.
      fixedMs.push_back(msReceived.back() - bareMs.back());
      fixedConvMs.push_back(msReceived.back() - bareConv.back() / pictures * 1e3);
      std::printf("  round %d: live / bare decoding %.2f; %.1f pictures painted a second per window%s\n", r + 1,
                  ratio.back(), paintedRate.back(),
                  kept.back() ? "" : " (below 95% of the streams' rate: no verdict)");
    }
    if (std::string(c.name) == "flat64" || c.firstOnly) {
      w.Main->mniOpenBehind->trigger();
      WaitFor([&] { return w.AllShowing(); }, 60000);
      // Pauses of 1.5 to 2.4 s: the clicks fall at every point of a group of pictures.
      for (int i = 0; i < clickCount; ++i)
        clicks.push_back(w.ClickToFirstPicture(w.Devices[0], 1500 + (i * 370) % 900));
    }
  }
  emu.write("quit\n");
  if (!emu.waitForFinished(5000)) emu.kill();

  auto printHeader = [&] {
    std::printf("%s: %d cameras, %s %dx%d at %s, %d fps, in a %d-window split (pictures shown at %dx%d), "
                "%d s, medians (and ranges) of %d alternating rounds (%s before, %s after)\n",
                c.name, kCameras, c.camera ? "camera-like" : "test picture", width, height,
                c.camera ? (std::to_string((sub ? c.subRate : c.mainRate) / 1000) + " kbit/s").c_str() : "its own rate",
                fps, kCameras, shownW, shownH, seconds, rounds, loadBefore.c_str(), benchbase::LoadAverage().c_str());
  };
  if (c.firstOnly) {
    std::printf("%s: %d cameras, camera-like video, a key frame every 2 s, cameras that %s the key frame request "
                "(%s)\n",
                c.name, kCameras, c.video.contains("ignore") ? "ignore" : "honour", benchbase::LoadAverage().c_str());
  } else if (overload) {
    printHeader();
    std::printf("  all on processor %d: pictures painted a second, per window: slowest %s, fastest %s, "
                "mean %s (goal: every window at least 10)\n",
                cpu, MedianRange(slowest, "%.1f").c_str(), MedianRange(fastest, "%.1f").c_str(),
                MedianRange(paintedRate, "%.1f").c_str());
    std::printf("  fastest / slowest window: %s (goal at most 2x); window thread's longest stall: %s ms "
                "(goal under 100 ms)\n",
                MedianRange(spread).c_str(), MedianRange(stall, "%.0f").c_str());
    std::printf("  CPU s in %d s: %s\n", seconds, MedianRange(live).c_str());
  } else {
    printHeader();
    std::printf("  CPU s: live grid %s; bare decoding %s; bare decoding + conversion to %dx%d %s (the decoding "
                "threads' own); idle window %.3f per s\n",
                MedianRange(live).c_str(), MedianRange(bare).c_str(), shownW, shownH,
                MedianRange(bareConv).c_str(), idleCpu);
    std::printf("  ratio live / bare decoding, every round: %s; live / (decoding + conversion): %s; live / bare "
                "decoding paced at the streams' rate: %s\n",
                MedianRange(ratio).c_str(), MedianRange(ratioConv).c_str(), MedianRange(pacedRatio).c_str());
    std::printf("  CPU ms per picture: live per picture the windows got %s, per picture painted %s; bare decoding %s\n",
                MedianRange(msReceived, "%.3f").c_str(), MedianRange(msPainted, "%.3f").c_str(),
                MedianRange(bareMs, "%.3f").c_str());
    std::printf("  fixed cost per picture got over bare decoding: %s ms; over decoding + conversion: %s ms%s\n",
                MedianRange(fixedMs, "%.3f").c_str(), MedianRange(fixedConvMs, "%.3f").c_str(),
                std::string(c.name) == "flat64" ? " (goal under 0.15 ms)" : "");
    // The verdict comes only from rounds in which every stream's pictures were shown.
    std::vector<double> keptRatio;
    for (std::size_t r = 0; r < ratio.size(); ++r)
      if (kept[r]) keptRatio.push_back(ratio[r]);
    if (c.goal > 0 && keptRatio.empty())
      std::printf("  no round kept the streams' rate: no verdict on the goal (at most %.2fx)\n", c.goal);
    else if (c.goal > 0)
      std::printf("  ratio live / bare decoding in the %zu of %zu rounds that kept the streams' rate: %s (goal at "
                  "most %.2fx: %s)\n",
                  keptRatio.size(), ratio.size(), MedianRange(keptRatio).c_str(), c.goal,
                  Median(keptRatio) <= c.goal ? "met" : "missed");
    std::printf("  pictures painted a second per window: mean %s, slowest %s; window thread's longest stall %s ms\n",
                MedianRange(paintedRate, "%.1f").c_str(), MedianRange(slowest, "%.1f").c_str(),
                MedianRange(stall, "%.0f").c_str());
    std::printf("  resident memory: %.1f MB before, %.1f MB live, %.2f MB per window\n", baseMB, liveMB,
                (liveMB - baseMB) / kCameras);
  }
  bool failed = measuredNothing;
  if (measuredNothing) std::printf("  a round measured nothing: the case fails\n");
  if (!clicks.empty()) {
    std::sort(clicks.begin(), clicks.end());
    if (clicks.front() < 0) {
      failed = true;
      std::printf("  double-click to first picture: some clicks showed no picture within 10 s\n");
    } else {
      std::printf("  double-click to first picture: median %.0f ms, range %.0f..%.0f ms (of %d)%s\n", Median(clicks),
                  clicks.front(), clicks.back(), clickCount,
                  c.firstOnly ? " (goal: median under 200 ms with a 2 s group, the request honoured)" : "");
    }
  }
  std::fflush(stdout);
  std::error_code ec;
  fs::remove_all(home, ec);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  av_log_set_level(AV_LOG_ERROR);
  const int rounds = benchbase::Arg(argc, argv, 1, 3);
  const int seconds = benchbase::Arg(argc, argv, 2, 10);
  const int windows = benchbase::Arg(argc, argv, 3, 0, 0);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> names;
  for (int i = 4; i < argc; ++i) names.push_back(argv[i]);
  if (names.size() == 1) {  // one case: run it here
    for (const Case& c : kCases)
      if (names[0] == c.name) {
        QApplication app(argc, argv);
        const QString here = QString::fromStdString(fs::path(exe).parent_path().string());
        return RunCase(c, rounds, seconds, windows, here);
      }
    std::fprintf(stderr, "no case %s\n", names[0].c_str());
    return 2;
  }
  if (names.empty())
    for (const Case& c : kCases) names.push_back(c.name);
  // Each case in a process of its own: one's threads and caches never weigh on the next.
  int failed = 0;
  for (const auto& name : names) {
    const std::string command = "'" + exe + "' " + std::to_string(rounds) + " " + std::to_string(seconds) + " " +
                                std::to_string(windows) + " " + name;
    if (std::system(command.c_str()) != 0) ++failed;
  }
  return failed;
}
