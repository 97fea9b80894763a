// The main window's live view, as ratios against baselines measured in the
// same run:
//  1. a 64-window split showing 64 emulated cameras for 20 s: the process's
//     CPU time against bare decoding of the same 64 streams (the same number
//     of pictures, with and without conversion at picture size), and the
//     resident memory the live windows add, per window;
//  2. the time from a double-click on a camera of the device tree to its
//     first picture in the window, median and worst of 20, while the other
//     63 cameras play.
// The main window runs offscreen over a temporary home whose device file
// lists the cameras of the devemu program beside this one, so that the
// emulator's own work is not counted.
//   live_grid_bench [rounds [seconds]]   (default 3 rounds of 20 s)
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

constexpr int kCameras = 64;
constexpr int kClicks = 20;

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
bool StartEmulator(QProcess& emu, const QString& folder, std::vector<Camera>& cameras) {
  emu.setProgram(folder + "/devemu");
  emu.setArguments({"--devices", QString::number(kCameras), "--channels", "1", "--port", "0", "--discovery",
                    "0", "--alarm-in", "0", "--alarm-out", "0", "--name", "CAM"});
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

  // Double-clicks the device's tree node after closing its video; ms to its
  // first picture, or -1.
  double ClickToFirstPicture(TNetDVR* device) {
    Main->LiveView->CloseDeviceVideo(device);
    RunEvents(1500);  // the hub closes the unread device stream on its next pass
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

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  av_log_set_level(AV_LOG_ERROR);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  QApplication app(argc, argv);
  const QString here = QString::fromStdString(fs::read_symlink("/proc/self/exe").parent_path().string());
  const fs::path home = fs::temp_directory_path() / ("vistamon-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  compat::SetAppPath(home.string() + "/");
  compat::ReloadDriveMap();

  QProcess emu;
  std::vector<Camera> cameras;
  if (!StartEmulator(emu, here, cameras) || !WriteDeviceFile(cameras)) {
    std::fprintf(stderr, "devemu did not start its %d cameras\n", kCameras);
    return 1;
  }

  const devemu::DeviceConfig emulated;
  const int fps = emulated.fps;
  int width = emulated.mainWidth, height = emulated.mainHeight;
  std::vector<std::shared_ptr<const devemu::VideoLoop>> loops;
  double baseMB = 0, liveMB = 0, idleCpu = 0;
  std::vector<double> live, bare, bareConv, ratio, ratioConv, clicks;
  long painted = 0;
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
    // Rounds alternate the sides, with the live windows closed while the
    // baseline decodes, and medians are reported: one run varies up to 1.3x.
    for (int r = 0; r < rounds; ++r) {
      w.Main->mniOpenBehind->trigger();
      if (!WaitFor([&] { return w.AllShowing(); }, 60000)) {
        std::fprintf(stderr, "not every window showed its camera\n");
        return 1;
      }
      RunEvents(2000);
      if (r == 0) {
        liveMB = ResidentMB();
        // The baseline decodes the stream the windows show: the program asks
        // for the cameras' sub streams once the split is full.
        const TNetDVRDirect* reader = TLiveView::ReaderOf(w.Window(0));
        const bool sub = reader != nullptr && reader->SubStream != 0;
        if (sub) {
          width = emulated.subWidth;
          height = emulated.subHeight;
        }
        for (int i = 0; i < kCameras; ++i)
          loops.push_back(devemu::EncodeVideoLoop(
              width, height, fps, fps * emulated.loopSeconds, fps, static_cast<std::uint32_t>(i + 1), [&, i](int frame) {
                char name[16];
                std::snprintf(name, sizeof name, "CAM%02d", i + 1);
                return std::vector<std::string>{name, sub ? "CH01 SUB" : "CH01 MAIN",
                                                "12:00:00." + std::to_string(frame % fps)};
              }));
        if (auto frame = w.Window(0)->VideoPanel->NewestFrame()) {
          shownW = frame->width;
          shownH = frame->height;
        }
      }
      const long paintedBefore = w.Painted();
      const double start = CpuSeconds();
      RunEvents(seconds * 1000);
      live.push_back(CpuSeconds() - start);
      painted = w.Painted() - paintedBefore;
      w.Main->CloseAllVideo();
      RunEvents(2000);
      bare.push_back(benchbase::DecodeSideBySide(loops, seconds * fps, false));
      bareConv.push_back(benchbase::DecodeSideBySide(loops, seconds * fps, true));
      ratio.push_back(live.back() / bare.back());
      ratioConv.push_back(live.back() / bareConv.back());
    }
    w.Main->mniOpenBehind->trigger();
    WaitFor([&] { return w.AllShowing(); }, 60000);
    for (int i = 0; i < kClicks; ++i) clicks.push_back(w.ClickToFirstPicture(w.Devices[0]));
  }
  emu.write("quit\n");
  if (!emu.waitForFinished(5000)) emu.kill();

  std::printf("main window live grid: %d cameras (%dx%d, %d fps) in a %d-window split (pictures shown at %dx%d), "
              "%d s, medians of %d alternating rounds\n",
              kCameras, width, height, fps, kCameras, shownW, shownH, seconds, rounds);
  std::printf("  CPU s: live grid %.2f; bare decoding %.2f; bare decoding + conversion %.2f; idle window %.3f per s\n",
              Median(live), Median(bare), Median(bareConv), idleCpu);
  std::printf("  ratio live / bare decoding: %.2fx (goal at most 1.5x); live / (decoding + conversion): %.2fx\n",
              Median(ratio), Median(ratioConv));
  std::printf("  pictures painted in the last round: %.1f per window per second\n",
              static_cast<double>(painted) / kCameras / seconds);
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
  fs::remove_all(home, ec);
  return failed ? 1 : 0;
}
