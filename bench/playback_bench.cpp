// The local player's cost: four windows playing four local recordings at
// 1x, in process CPU against bare libavcodec decoding of the same four files'
// pictures in the same run (and against that decoding plus the conversion
// every shown picture needs); and the time from a click into the time bar to
// the first new picture in all four windows, over 20 clicks.
//
// The recordings are camera-like video (640x360, 1 Mbit/s, 25 pictures a
// second, two minutes each) written as the recording engine writes them,
// with their rows in the file index of a temporary home. The player runs
// offscreen, its windows about 640x360 each (the grid's split may take a
// pixel off some).
//
// Goals: at most 1.2 against bare decoding; a click shows pictures in all
// four windows within 300 ms.
// A click after which a window shows no picture within 5 s, or a run in
// which no round shows a picture, measured nothing: it ends with an error.
//
// Usage: playback_bench [rounds [seconds [clicks]]]   (default 5 rounds of 10 s, 20 clicks)
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareDecode.h"
#include "bench/Rounds.h"
#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/paths.h"
#include "components/QyCalendar.h"
#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/FileIndexCore.h"
#include "emulator/DeviceEmulator.h"
#include "emulator/StreamLoop.h"
#include "live/PreviewFrame.h"
#include "playback/unLocalPlayer.h"
#include "playback/unPlayerTool.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

namespace fs = std::filesystem;
using benchbase::CpuSeconds;

constexpr int kWindows = 4;
constexpr int kFileSeconds = 120;
constexpr int kFps = 25;
constexpr int kClicks = 20;
constexpr int kWidth = 640, kHeight = 360;

// Runs the window thread's event loop for ms milliseconds, as the program's
// own loop does: it sleeps until an event or the timer comes.
void Run(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// A recording of the camera loop as the engine writes one: the stream
// header, then the program stream.
std::string WriteRecording(const std::shared_ptr<const devemu::VideoLoop>& loop, int camera, TDateTime start,
                           TFileIndex& index) {
  TFileNameData name;
  name.Disk = 'D';
  name.Host = "127.0.0." + std::to_string(2 + camera);
  name.Channel = 0;
  name.Type = 1;
  name.StartTime = start;
  name.Seq = kFileSeconds;
  name.Ext = "MPG";
  const std::string stored = MakeRecordFileName("FDB", name);
  const std::string local = compat::LocalPath(stored);
  fs::create_directories(fs::path(local).parent_path());
  std::ofstream out(local, std::ios::binary);
  const auto header = devemu::HikStreamHeaderFor(*loop, nullptr);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  auto mux = devemu::PsMuxer::Create(loop, nullptr);
  std::vector<std::uint8_t> block;
  for (int f = 0; f < kFileSeconds * kFps; ++f) {
    block.clear();
    mux->Next(&block);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  TFileIndexData row;
  row.DT = start;
  row.LOGHOST = name.Host;
  row.SNO = 0;
  row.TYPE = 1;
  row.FILE = stored;
  index.AddFile(row);
  return stored;
}

long FramesOf(TfrmLocalPlayer& player) {
  long n = 0;
  for (int i = 0; i < kWindows; ++i) n += player.PreviewFrame->GetChannel(i)->VideoPanel->FramesReceived();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  av_log_set_level(AV_LOG_ERROR);
  const int rounds = benchbase::Arg(argc, argv, 1, 5);
  const int seconds = benchbase::Arg(argc, argv, 2, 10, 2);
  const int clicks = benchbase::Arg(argc, argv, 3, kClicks);
  QApplication app(argc, argv);

  char pattern[] = "/tmp/vistamon-playback-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path home = pattern;
  compat::SetAppPath(home.string() + "/");
  {
    std::ofstream(home / "drives.ini") << "[Drives]\nD=disks/D\n";
  }
  compat::ReloadDriveMap();

  // Four cameras, each a loop of its own, recorded from 12:00:00.
  const TDateTime day = Date();
  const TDateTime start = day + EncodeTime(12, 0, 0, 0);
  std::vector<std::shared_ptr<const devemu::VideoLoop>> loops;
  {
    TFileIndex index(home.string() + "/fiData.idx");
    for (int c = 0; c < kWindows; ++c) {
      loops.push_back(devemu::CameraLoopFor(kWidth, kHeight, kFps, 2 * kFps + c, 1'000'000));
      WriteRecording(loops.back(), c, start, index);
    }
  }

  // The device tree and the player, the four cameras dropped on its windows.
  QTreeWidget tree;
  std::vector<std::unique_ptr<TNetDVR>> devices;
  auto* layer = new QTreeWidgetItem(&tree, {"Area"});
  layer->setData(0, TREE_ROLE_IMAGE, TREE_IMAGE_LAYER);
  TfrmLocalPlayer player;
  player.TreeView = &tree;
  player.resize(2 * kWidth, 2 * kHeight + 131 + 2 * 20);
  player.ShowPlayerTool(nullptr, true);
  player.PlayerTool->Calendar->SetDate(day);
  player.show();
  Run(200);
  // Each video panel exactly the pictures' size: the pictures are shown
  // without scaling, as the conversion baseline converts them.
  {
    const QSize panel = player.PreviewFrame->GetChannel(0)->VideoPanel->size();
    player.resize(player.width() + 2 * (kWidth - panel.width()), player.height() + 2 * (kHeight - panel.height()));
    Run(200);
  }
  for (int c = 0; c < kWindows; ++c) {
    auto d = std::make_unique<TNetDVR>();
    d->Host = "127.0.0." + std::to_string(2 + c);
    d->Port = 8000;
    d->DeviceName = "CAM" + std::to_string(c + 1);
    auto* node = new QTreeWidgetItem(layer, {QString::fromStdString(d->DeviceName)});
    node->setData(0, TREE_ROLE_IMAGE, TREE_IMAGE_DEVICE);
    node->setData(0, TREE_ROLE_OBJECT, QVariant::fromValue(reinterpret_cast<quintptr>(d.get())));
    player.PlayNodeInWindow(node, c);
    devices.push_back(std::move(d));
  }
  QTest::mouseClick(player.PlayerTool->btnSearchFile, Qt::LeftButton);
  // Zoomed into 12:00 to 13:00: a pixel is three seconds.
  TTimeBarGrid* bar = player.dgFileTimeBar;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(61 + 12 * 51 + 25, 8));
  QTest::mouseClick(player.btnStopAll, Qt::LeftButton);
  QTest::mouseClick(player.btnTimeZoom, Qt::LeftButton);
  auto xOf = [](int second) {  // the pixel of 12:00:00 + second in the zoomed bar
    return 61 + static_cast<int>(std::lround(second * 1201.0 / 3600));
  };

  // Click to first picture in all four windows.
  std::vector<double> clickMs;
  int unanswered = 0;  // clicks after which a window showed no picture within 5 s
  for (int k = 0; k < clicks; ++k) {
    QTest::mouseClick(player.btnStopAll, Qt::LeftButton);
    Run(100);
    long before[kWindows];
    for (int i = 0; i < kWindows; ++i) before[i] = player.PreviewFrame->GetChannel(i)->VideoPanel->FramesReceived();
    const int second = 6 + (k * 37) % (kFileSeconds - 30);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(xOf(second), 40));
    bool all = false;
    while (!all && t.elapsed() < 5000) {
      all = true;
      for (int i = 0; i < kWindows; ++i)
        all = all && player.PreviewFrame->GetChannel(i)->VideoPanel->FramesReceived() > before[i];
      if (!all) Run(1);
    }
    clickMs.push_back(all ? static_cast<double>(t.nsecsElapsed()) / 1e6 : 5000.0);
    unanswered += all ? 0 : 1;
  }

  // CPU: alternating rounds of bare decoding and of the player playing the
  // same pictures at 1x, per picture.
  std::vector<double> vsDecode, vsConvert, vsPaced, playerMsPerFrame, fps;
  const std::string load = benchbase::LoadAverage();
  for (int r = 0; r < rounds; ++r) {
    const int frames = seconds * kFps;
    // The baselines count the process's CPU: the player stands still meanwhile.
    QTest::mouseClick(player.btnStopAll, Qt::LeftButton);
    Run(300);
    bool complete = false;
    const double bare = benchbase::DecodeSideBySide(loops, frames, false, &complete);
    const double converted = benchbase::DecodeSideBySide(loops, frames, true, &complete, kWidth, kHeight);
    // a picture every 40 ms, as the player decodes them
    const double paced = benchbase::DecodeSideBySide(loops, frames, false, &complete, 0, 0, 1000 / kFps);
    QTest::mouseClick(player.btnStopAll, Qt::LeftButton);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(xOf(5 + r), 40));
    Run(500);
    const long f0 = FramesOf(player);
    const double c0 = CpuSeconds();
    Run(seconds * 1000);
    const double cpu = CpuSeconds() - c0;
    const long shown = FramesOf(player) - f0;
    if (shown <= 0) {
      std::printf("  round %d: the windows showed no picture\n", r + 1);
      continue;
    }
    const double perFrame = cpu / static_cast<double>(shown);
    const double barePerFrame = bare / (kWindows * frames);
    const double convertedPerFrame = converted / (kWindows * frames);
    vsDecode.push_back(perFrame / barePerFrame);
    vsConvert.push_back(perFrame / convertedPerFrame);
    vsPaced.push_back(perFrame / (paced / (kWindows * frames)));
    playerMsPerFrame.push_back(perFrame * 1000);
    fps.push_back(static_cast<double>(shown) / seconds / kWindows);
  }
  QTest::mouseClick(player.btnStopAll, Qt::LeftButton);

  std::vector<double> sorted = clickMs;
  std::sort(sorted.begin(), sorted.end());
  // The grid splits the page, so the windows may differ by a pixel.
  std::string windows;
  for (int i = 0; i < 4; ++i) {
    const QSize panel = player.PreviewFrame->GetChannel(i)->VideoPanel->size();
    windows += (i ? ", " : "") + std::to_string(panel.width()) + "x" + std::to_string(panel.height());
  }
  std::printf("playback_bench: 4 windows (video %s), pictures %dx%d, %d s per round, medians and ranges of %d "
              "rounds (%s)\n",
              windows.c_str(), kWidth, kHeight, seconds, rounds, load.c_str());
  std::printf("  player CPU / bare decoding:             %s  (goal <= 1.20)\n",
              benchbase::MedianRange(vsDecode).c_str());
  std::printf("  player CPU / decoding and conversion:   %s\n", benchbase::MedianRange(vsConvert).c_str());
  std::printf("  player CPU / bare decoding paced at 25 a second: %s\n", benchbase::MedianRange(vsPaced).c_str());
  std::printf("  player CPU per picture, ms:             %s\n", benchbase::MedianRange(playerMsPerFrame, "%.3f").c_str());
  std::printf("  pictures a second per window:           %s\n", benchbase::MedianRange(fps, "%.1f").c_str());
  std::printf("  click to pictures in all windows, ms:   median %.1f, range %.1f..%.1f of %d  (goal: worst < 300)\n",
              benchbase::Median(clickMs), sorted.front(), sorted.back(), clicks);
  if (unanswered > 0)
    std::printf("  %d of %d clicks showed no picture in some window within 5 s: the benchmark fails\n", unanswered,
                clicks);
  if (vsDecode.empty()) std::printf("  no round showed a picture: nothing measured\n");
  std::error_code ec;
  fs::remove_all(home, ec);
  return vsDecode.empty() || unanswered > 0 ? 1 : 0;
}
