// The local player over what the recording engine wrote: an emulated
// four-channel camera on loopback records through the device library
// stand-in, its adapter, the stream hub and the engine into rolled files
// with their index rows; the player finds them for their day, draws them on
// its time bar, plays from a moment clicked in the middle of a file on into
// the next, lets idle windows join at a file's end and aligns its windows.
//
// The camera sends ten frames in a frame's time and the test's clock runs
// ten times as fast as the real one, so that a minute of video is recorded in
// six seconds with file lengths that match what the files hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/drives.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "components/QyCalendar.h"
#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/FileIndexCore.h"
#include "core/HikNetDVRCore.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/RecordCore_c.h"
#include "core/StreamCore.h"
#include "core/hikRPCore.h"
#include "core/unDVRDataCore.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "playback/unLocalPlayer.h"
#include "playback/unPlayerTool.h"
#include "core/SkinData.h"
#include "tests/core/FakeDiskManager.h"
#include "tests/core/RecordingHost.h"
#include "tests/live/GridEvents.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

constexpr int kSpeed = 10;
constexpr int kChannels = 4;
constexpr BYTE kDriveD = 4;

double Frac(double v) { return v - std::trunc(v); }

class LocalPlayerE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    LanguageIndex = 2;
    ResetTranslationCache();
    ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nD=disks/D\n"));
    fs::create_directories(home.Path + "disks/D");
    compat::ReloadDriveMap();
    clock.emplace(kStart);
    scopedClock.emplace(*clock);
    ASSERT_TRUE(THikNetDVR::Init());
    devemu::DeviceConfig cfg;
    cfg.channels = kChannels;
    cfg.speed = kSpeed;
    device = emulated.AddAt("127.0.0.2", cfg);
    ASSERT_NE(device, nullptr);
    dvr = std::make_unique<THikNetDVR>();
    testsupport::PointAt(*dvr, *device);
    dvr->SetActive(true);
    ASSERT_TRUE(dvr->Active);
    TStreamDVR* mirror = hub->AddDVR(dvr.get());
    for (int c = 0; c < kChannels; ++c) mirror->AddChannel(c);
    hub->SetActive(true);
    core = std::make_unique<TRecordCore>(hub.get(), [this](const std::string& host, WORD port) {
      return host == dvr->Host && port == dvr->Port ? dvr.get() : nullptr;
    });
    core->LoopWaitMs = 60000;  // the test wakes every pass
    core->CurrentDisk = kDriveD;
    core->Services = &services;
    core->FileMinutes = 1;
  }

  void TearDown() override {
    player.reset();
    core.reset();
    hub.reset();
    dvr.reset();
    THikNetDVR::Cleanup();
    emulated.Stop();
    scopedClock.reset();
    compat::SetDebugHook(nullptr);
  }

  TRecordThread& Engine() { return *core->Thread(); }

  void Pass() {
    for (int i = 0; i < 2; ++i) {
      const unsigned before = Engine().Passes;
      Engine().Wake();
      ASSERT_TRUE(WaitFor([&] { return Engine().Passes > before; }, 10s));
    }
  }

  TNetDVRDirect* StartRecording(int channel) {
    auto* r = new TNetDVRDirect;
    r->SetDVR(dvr.get(), channel, false);
    r->Host = dvr->Host;
    r->Port = dvr->Port;
    r->Channel = static_cast<BYTE>(channel);
    r->RecordKind = RecordKindHandle;
    r->HoldStart = Now();
    EXPECT_TRUE(hub->AddReader(r) && hub->OpenReader(r));
    EXPECT_TRUE(Engine().AddRecord(r));
    readers.push_back(r);
    return r;
  }

  // Runs the clock kSpeed times as fast as real time up to `until`, a pass
  // of the engine at every step once the camera's data of the new time
  // arrived. The clock steps in whole milliseconds held as days, so it may
  // stop a hair below `until`: within half a millisecond it has arrived.
  // The clock follows the camera, which streams in real time, so its steps
  // grow when the machine is busy; a step stays within half the time after
  // which the engine takes a quiet stream for lost (the clock catches up over
  // the next steps), and a file rolls at the first pass at or past its
  // length, up to the longest step late.
  void RunUntil(TDateTime until, const std::function<void()>& onStep = {}) {
    const auto msTo = [](TDateTime t) { return std::llround((t - Now()) * compat::kMsPerDay); };
    while (msTo(until) > 0) {
      std::this_thread::sleep_for(50ms);
      const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - realStart)
                              .count();
      const long long step = std::min<long long>(
          msTo(std::min(until, kStart + realMs * kSpeed / compat::kMsPerDay)), kRecordSilenceMs / 2);
      if (step <= 0) continue;
      clock->Advance(static_cast<std::uint64_t>(step));
      longestStep = std::max(longestStep, static_cast<double>(step) / 1000);
      TNetSubChannel* sub = hub->FindSubChannel(dvr->Host, dvr->Port, 0, 0);
      ASSERT_TRUE(WaitFor([&] { return sub->LastDataTick == GetTickCount(); }, 5s));
      Pass();
      if (onStep) onStep();
    }
  }

  void StopRecordings() {
    for (TNetDVRDirect* r : readers) {
      Engine().RemoveRecord(r);
      hub->RemoveReader(r);
      delete r;
    }
    readers.clear();
  }

  std::vector<TFileIndexData> RowsOf(int channel) {
    TFileIndexCore index(home.Path + "fiData.idx");
    std::vector<TFileIndexData> rows, mine;
    index.ListAll(rows, 0);
    for (const auto& r : rows)
      if (r.SNO == channel) mine.push_back(r);
    std::sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) { return a.DT < b.DT; });
    return mine;
  }

  // The device in a tree of the main window's kind: the device node with
  // one node per channel.
  void BuildTree() {
    record.Host = dvr->Host;
    record.Port = dvr->Port;
    record.DeviceName = "DVR01";
    record.ChannelCount = kChannels;
    record.DVRType = 0;
    auto* layer = new QTreeWidgetItem(&tree, {"Area"});
    layer->setData(0, TREE_ROLE_IMAGE, TREE_IMAGE_LAYER);
    deviceNode = new QTreeWidgetItem(layer, {"DVR01"});
    deviceNode->setData(0, TREE_ROLE_IMAGE, TREE_IMAGE_DEVICE);
    deviceNode->setData(0, TREE_ROLE_OBJECT, QVariant::fromValue(reinterpret_cast<quintptr>(&record)));
    for (int c = 0; c < kChannels; ++c) {
      auto* node = new QTreeWidgetItem(deviceNode, {QString("Camera %1").arg(c + 1, 2, 10, QChar('0'))});
      node->setData(0, TREE_ROLE_IMAGE, TREE_IMAGE_CHANNEL);
      node->setData(0, TREE_ROLE_OBJECT, QVariant::fromValue(reinterpret_cast<quintptr>(&record)));
    }
  }

  // The player over the device's tree, searching all records of the day.
  TfrmPlayerTool* OpenPlayer() {
    BuildTree();
    player = std::make_unique<TfrmLocalPlayer>();
    player->TreeView = &tree;
    player->resize(1300, 640);  // the day fits at the default scale
    player->ShowPlayerTool(nullptr, true);
    TfrmPlayerTool* tool = player->PlayerTool;
    tool->Calendar->SetDate(EncodeDate(2026, 12, 17));
    tool->cmbRecType->setCurrentIndex(0);
    player->show();
    return tool;
  }

  void Drop(int channel, int window) {
    tree.setCurrentItem(deviceNode->child(channel));
    ASSERT_TRUE(gridevents::Drop(player->PreviewFrame->GetChannel(window), TLiveView::DeviceDragData(&record)));
  }

  TChannel* Window(int i) { return player->PreviewFrame->GetChannel(i); }

  static int FramesIn(const std::string& stored) {
    THikRPC probe;
    probe.SetPort(60);
    if (!probe.OpenFile(stored)) return -1;
    const int frames = probe.GetFileTotalFrames();
    probe.CloseFile(false);
    return frames;
  }

  // The colour the time bar shows at x in window row w.
  QColor BarAt(int x, int w) {
    const QImage bar = player->dgFileTimeBar->grab().toImage();
    return bar.pixelColor(x, (w + 1) * (TimeBar::kRowHeight + 1) + TimeBar::kRowHeight / 2);
  }

  // 2026-12-17 12:28:00, a Thursday.
  const TDateTime kStart = EncodeDateTime(2026, 12, 17, 12, 28, 0);
  ScratchFolder home;
  std::optional<compat::ManualClock> clock;
  std::optional<compat::ScopedClock> scopedClock;
  testsupport::EmulatedDevices emulated;
  devemu::Device* device = nullptr;
  std::unique_ptr<THikNetDVR> dvr;
  std::unique_ptr<TStreamMgr> hub = std::make_unique<TStreamMgr>(nullptr);
  testsupport::RecordingHost services;
  std::unique_ptr<TRecordCore> core;
  std::vector<TNetDVRDirect*> readers;
  std::chrono::steady_clock::time_point realStart;
  double longestStep = 0;  // seconds, of RunUntil's clock
  TNetDVR record;
  QTreeWidget tree;
  QTreeWidgetItem* deviceNode = nullptr;
  std::unique_ptr<TfrmLocalPlayer> player;
};

TEST_F(LocalPlayerE2E, AClickPlaysFromThatMomentOnAcrossTheFiles) {
  // Channels 1, 3 and 4 record from 12:28:00 in files of a minute; channel 2
  // only from 12:29:55, so that its window is idle at 12:29:30 and joins when
  // the files of 12:30:00 begin.
  core->SetActive(true);
  realStart = std::chrono::steady_clock::now();
  for (int c : {0, 2, 3}) StartRecording(c);
  RunUntil(kStart + EncodeTime(0, 1, 55, 0));
  StartRecording(1);
  RunUntil(kStart + EncodeTime(0, 2, 12, 0));
  // The files of 12:30 hold ten seconds or more, however late they began.
  ASSERT_EQ(RowsOf(0).size(), 3u);
  RunUntil(std::max(Now(), RowsOf(0)[2].DT + EncodeTime(0, 0, 10, 0)));
  StopRecordings();
  core.reset();
  scopedClock.reset();  // players pace by the real clock

  const auto rows = RowsOf(0);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(RowsOf(1).size(), 1u);
  TFileNameData first, second, third;
  ParseRecordFileName(rows[0].FILE, first, false);
  ParseRecordFileName(rows[1].FILE, second, false);
  ParseRecordFileName(rows[2].FILE, third, false);
  // Each file ends where the next begins, its length in its name: names
  // hold whole seconds, so the next start reads up to one second past.
  for (const auto& [a, b] : {std::pair{&first, &second}, std::pair{&second, &third}})
    EXPECT_NEAR((b->StartTime - a->StartTime) * 86400 - a->Seq, 0.5, 0.501) << b->StartTime;
  // A file of a minute rolls at the first pass of the engine from its 60th
  // second on.
  for (const TFileNameData* f : {&first, &second}) {
    EXPECT_GE(f->Seq, 60);
    EXPECT_LE(f->Seq, 60 + longestStep) << "the clock's longest step: " << longestStep << " s";
  }
  // The files hold what their names say (25 pictures a second).
  EXPECT_NEAR(FramesIn(rows[1].FILE), 25 * second.Seq, 25 * 3);
  // A second index of events holds two of the files.
  {
    TFileIndex events(home.Path + "aiData.idx");
    for (int k : {0, 2}) {
      TFileIndexData row;
      row.DT = rows[static_cast<std::size_t>(k)].DT;
      row.LOGHOST = rows[static_cast<std::size_t>(k)].LOGHOST;
      row.SNO = 0;
      row.TYPE = RecordKindAlarm;
      row.FILE = rows[static_cast<std::size_t>(k)].FILE;
      ASSERT_TRUE(events.AddFile(row));
    }
  }

  std::mutex errorsLock;
  std::vector<std::string> decoderErrors;
  compat::SetDebugHook([&](const std::string& line) {
    if (line.rfind("[VRS] [", 0) != 0) return;
    std::lock_guard g(errorsLock);
    decoderErrors.push_back(line);
  });

  TfrmPlayerTool* tool = OpenPlayer();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
  for (int c = 0; c < kChannels; ++c) Drop(c, c);

  // "Event Record" searches the second index only.
  tool->cmbRecType->setCurrentIndex(TfrmPlayerTool::kEventRecord);
  QTest::mouseClick(tool->btnSearchFile, Qt::LeftButton);
  ASSERT_EQ(player->WindowFiles[0].size(), 2u);
  EXPECT_EQ(player->WindowFiles[0][1].FILE, rows[2].FILE);
  EXPECT_TRUE(player->WindowFiles[1].empty());
  // "[All]": every file of the day, each with its start and length from its name.
  tool->cmbRecType->setCurrentIndex(0);
  QTest::mouseClick(tool->btnSearchFile, Qt::LeftButton);
  ASSERT_EQ(player->WindowFiles[0].size(), 3u);
  ASSERT_EQ(player->WindowFiles[1].size(), 1u);
  EXPECT_DOUBLE_EQ(player->WindowFiles[0][1].DT, second.StartTime);
  EXPECT_EQ(player->WindowFiles[0][1].PHYHOST, static_cast<DWORD>(second.Seq));
  EXPECT_DOUBLE_EQ(player->PlayTime, EncodeDate(2026, 12, 17) + 0.5);

  // Zoomed into the hour of the files: a click in it sets the column first.
  TTimeBarGrid* bar = player->dgFileTimeBar;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(61 + 12 * 51 + 25, 8));  // header row of 12:00
  EXPECT_EQ(player->ClickCol, 13);
  QTest::mouseClick(player->btnStopAll, Qt::LeftButton);
  QTest::mouseClick(player->btnTimeZoom, Qt::LeftButton);
  ASSERT_EQ(bar->ColWidth(), 1200);
  ASSERT_EQ(bar->LeftCol(), 13);
  // The segments: manual recordings in yellow, nothing before or between.
  for (int k = 0; k < 3; ++k) {
    int left = 0, right = 0;
    ASSERT_TRUE(TimeBar::SegmentSpan(rows[static_cast<std::size_t>(k)].DT, k == 1 ? second.Seq : 10, 1200, 13, left,
                                     right));
    EXPECT_EQ(BarAt(left + 2, 0), QColor(Qt::yellow)) << "file " << k;
  }
  int left = 0, right = 0;
  TimeBar::SegmentSpan(first.StartTime, 0, 1200, 13, left, right);
  EXPECT_NE(BarAt(left - 5, 0), QColor(Qt::yellow)) << "before the first file";

  // The middle of the second file.
  const TDateTime middle = second.StartTime + second.Seq / 2.0 / 86400;
  const int x = TimeBar::CursorX(Frac(middle), 1200, 13);
  std::vector<long> before(kChannels);
  for (int i = 0; i < kChannels; ++i) before[static_cast<std::size_t>(i)] = Window(i)->VideoPanel->FramesReceived();
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, 40));
  const TDateTime clicked = player->PlayTime;
  ASSERT_GT(clicked, second.StartTime);
  ASSERT_LT(clicked, second.StartTime + second.Seq / 86400.0);
  const int from = static_cast<int>(std::lround((clicked - second.StartTime) * 86400));
  EXPECT_NEAR(from, second.Seq / 2, 2);
  // Windows 1, 3 and 4 play the second files from that moment; window 2 has no
  // file then and stays idle.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return player->PlayedSeconds(0) >= from && Window(0)->Previewing(); }, 5000));
  EXPECT_LE(player->PlayedSeconds(0), from + 2);
  EXPECT_EQ(player->PlayedSeconds(1), -1);
  EXPECT_FALSE(Window(1)->Previewing());

  // At the end of the second file the third follows, and window 2 joins.
  PlayerCore::TPlayer* p0 = player->PlayerMgr->GetPlayer(0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return p0->PlayChannel != nullptr && p0->PlayChannel->Current == 2; },
                                     (second.Seq - from + 20) * 1000));
  // (Its position shows once the port has gone there.)
  ASSERT_TRUE(testsupport::WaitUntil([&] { return player->PlayedSeconds(1) > 0 && Window(1)->Previewing(); }, 5000));
  // Window 2 plays its file from 12:30:00 on, some seconds into it.
  const TFileNameData joined = [&] {
    TFileNameData d;
    ParseRecordFileName(RowsOf(1)[0].FILE, d, false);
    return d;
  }();
  EXPECT_NEAR(player->PlayedSeconds(1), (third.StartTime - joined.StartTime) * 86400, 2);

  // Four windows playing with their segments on the bar.
  QTest::qWait(1500);
  QDir().mkpath(VISTAMON_SCREENSHOT_DIR);
  player->grab().save(QString(VISTAMON_SCREENSHOT_DIR) + "/local_player.png");
  for (int i = 0; i < kChannels; ++i) EXPECT_TRUE(Window(i)->Previewing()) << i;

  // A snapshot of window 1 goes to the recording disk and the picture index.
  FakeDiskManager disks;
  disks.Disk = kDriveD;
  std::vector<std::string> told;
  player->DiskManager = &disks;
  player->OnOperation = [&](const std::string& text) { told.push_back(text); };
  QTest::mouseClick(player->imgbtnCaptureImage, Qt::LeftButton);
  EXPECT_EQ(told, (std::vector<std::string>{"Capture image success: 127.0.0.2, 1"}));
  {
    TImageIndex pictures(home.Path + "piData.idx");
    std::vector<TFileIndexData> shots;
    pictures.ListAll(shots, 0);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].TYPE, 2);
    EXPECT_EQ(shots[0].LOGHOST, "127.0.0.2");
    EXPECT_EQ(shots[0].FILE.substr(0, 20), "D:\\PDB\\127.0.0.2\\101");
    EXPECT_GT(fs::file_size(compat::LocalPath(shots[0].FILE)), 1000u);
  }
  SnapshotIndex.reset();

  // Window 2 falls two seconds behind; "Synchronization time" from window 1
  // brings it back.
  gridevents::Mouse(Window(1), QEvent::MouseButtonPress, QPoint(20, 40));
  gridevents::Mouse(Window(1), QEvent::MouseButtonRelease, QPoint(20, 40));
  ASSERT_EQ(player->CurrentPlayer, player->PlayerMgr->GetPlayer(1));
  QTest::mouseClick(player->btnPlay, Qt::LeftButton);  // pause
  QTest::qWait(2000);
  QTest::mouseClick(player->btnPlay, Qt::LeftButton);  // on again
  auto lag = [&] {
    return (player->PlayerMgr->GetPlayer(0)->CurrentTime() - player->PlayerMgr->GetPlayer(1)->CurrentTime()) * 86400;
  };
  // Positions are whole seconds, as days: a lag of one second may read a
  // hair below 1.
  EXPECT_GE(lag(), 0.5);
  gridevents::Mouse(Window(0), QEvent::MouseButtonPress, QPoint(20, 40));
  gridevents::Mouse(Window(0), QEvent::MouseButtonRelease, QPoint(20, 40));
  QTest::mouseClick(player->btnSyncTime, Qt::LeftButton);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return std::abs(lag()) < 1.0; }, 30000)) << lag();

  // Window 1 ends with the third file and showed exactly the pictures the
  // files hold from the clicked second on.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !p0->PlayerPort->Opened; }, 30000));
  const long shown = Window(0)->VideoPanel->FramesReceived() - before[0];
  const int expected = (FramesIn(rows[1].FILE) - 25 * from) + FramesIn(rows[2].FILE);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(p0->PlayChannel->Current, 2) << "the last file stays the current one";
  std::lock_guard g(errorsLock);
  EXPECT_TRUE(decoderErrors.empty()) << decoderErrors.size() << " decoding errors, the first: " << decoderErrors.front();
}

// A file listed while its camera was still recording it is renamed when the
// recording closes it: at the end of the file before it the player asks the
// index again and plays on under the new name. A listed file that has gone
// is told over the window and passed over, and after the last file the play
// button offers "play" again.
TEST_F(LocalPlayerE2E, FilesListedWhileRecordingPlayOnUnderTheirNewNames) {
  // The notices go to a recording stand-in of the notification library.
  StandInProgramFolder program;
  program.Replace(FAKE_NOTEWND_FILE, "libNotewnd.so");
  ASSERT_NE(InitNotifyWindow(0, nullptr), 0);
  const compat::HMODULE notewnd = compat::LoadLibrary("Notewnd.dll");
  auto notices = reinterpret_cast<const char* (*)()>(compat::GetProcAddress(notewnd, "FakeNotewnd_TakeCalls"));
  ASSERT_NE(notices, nullptr);

  core->SetActive(true);
  realStart = std::chrono::steady_clock::now();
  StartRecording(0);
  // 12:29:30: the file of 12:28 is closed, the one of 12:29 being recorded.
  RunUntil(kStart + EncodeTime(0, 1, 30, 0));
  TfrmPlayerTool* tool = OpenPlayer();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
  Drop(0, 0);
  QTest::mouseClick(tool->btnSearchFile, Qt::LeftButton);
  ASSERT_EQ(player->WindowFiles[0].size(), 2u);
  const std::string listed = player->WindowFiles[0][1].FILE;
  // The recording stops at 12:29:40, closing the file at 40 of its 60
  // seconds, and makes two short files after.
  RunUntil(kStart + EncodeTime(0, 1, 40, 0));
  StopRecordings();
  StartRecording(0);
  RunUntil(kStart + EncodeTime(0, 1, 48, 0));
  StopRecordings();
  StartRecording(0);
  RunUntil(kStart + EncodeTime(0, 1, 58, 0));
  StopRecordings();
  core.reset();
  scopedClock.reset();  // players pace by the real clock
  const auto rows = RowsOf(0);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_NE(rows[1].FILE, listed) << "the file was renamed at its close";
  ASSERT_TRUE(fs::remove(compat::LocalPath(rows[2].FILE)));

  // Zoomed into 12:00, a click five seconds before the end of the first file.
  TTimeBarGrid* bar = player->dgFileTimeBar;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(61 + 12 * 51 + 25, 8));
  QTest::mouseClick(player->btnStopAll, Qt::LeftButton);
  QTest::mouseClick(player->btnTimeZoom, Qt::LeftButton);
  ASSERT_EQ(bar->ColWidth(), 1200);
  TFileNameData first;
  ParseRecordFileName(rows[0].FILE, first, false);
  const TDateTime late = first.StartTime + (first.Seq - 5) / 86400.0;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(TimeBar::CursorX(Frac(late), 1200, 13), 40));
  PlayerCore::TPlayer* p0 = player->PlayerMgr->GetPlayer(0);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return p0->PlayerPort->Opened && Window(0)->Previewing(); }, 5000));
  EXPECT_EQ(player->PlayTag(), 1);

  // Its end: the second file plays under the name it has now.
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        return p0->PlayChannel != nullptr && p0->PlayChannel->Current == 1 && p0->PlayerPort->Opened &&
               Window(0)->Previewing();
      },
      30000));
  EXPECT_EQ(p0->PlayChannel->GetFile(1)->FileName, rows[1].FILE);
  EXPECT_EQ(player->PlayTag(), 1);
  QTest::qWait(1000);
  QDir().mkpath(VISTAMON_SCREENSHOT_DIR);
  player->grab().save(QString(VISTAMON_SCREENSHOT_DIR) + "/local_player_renamed_file.png");

  // "Next": the third file has gone; the window tells so and plays the fourth.
  notices();
  QTest::mouseClick(player->btnFileNext, Qt::LeftButton);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return p0->PlayChannel->Current == 3 && p0->PlayerPort->Opened; }, 5000));
  std::string told;
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] {
        told += notices();
        return told.find("Open file failed! " + compat::ExtractFileName(rows[2].FILE)) != std::string::npos;
      },
      5000))
      << told;
  EXPECT_EQ(player->PlayTag(), 1);

  // The last file ends: the window is idle and the button offers "play".
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !p0->PlayerPort->Opened && player->PlayTag() == 0; }, 30000));
  EXPECT_EQ(p0->PlayChannel->Current, 3);
  InitNotifyWindow(-1, nullptr);
  compat::FreeLibrary(notewnd);
}

}  // namespace
