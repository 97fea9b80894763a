// The recording engine end to end: an emulated camera on loopback through
// the Hik device library stand-in and adapter, the stream hub, the engine
// with its file index and text log, a disk manager double, and the test's
// clock. The engine's passes run when the test wakes it, so that every jump
// of the clock is seen by the checks the test means.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include <unistd.h>

#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/encoding.h"
#include "compat/library.h"
#include "compat/messages.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "core/FileIndexCore.h"
#include "core/HikNetDVRCore.h"
#include "core/RecordCore_c.h"
#include "core/SQLiteHelper.h"
#include "core/StreamCore.h"
#include "core/hikRPCore.h"
#include "core/unDVRDataCore.h"
#include "tests/core/FakeDVR.h"
#include "tests/core/FakeDiskManager.h"
#include "tests/core/HubCameraE2E.h"
#include "tests/core/PlaybackCheck.h"
#include "tests/core/RecordingHost.h"
#include "tests/support/Files.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;

namespace {

using testsupport::WaitFor;
using namespace std::chrono_literals;

constexpr BYTE kDriveD = 4;
constexpr BYTE kDriveE = 5;
// Below the engine's 10 s and the hub's 12 s silence: a step never looks
// like a silent stream.
constexpr unsigned kStepMs = 9000;

class RecordE2E : public HubCameraE2E {
 protected:
  void SetUp() override {
    ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nD=disks/D\nE=disks/E\n"));
    fs::create_directories(home.Path + "disks/D");
    fs::create_directories(home.Path + "disks/E");
    compat::ReloadDriveMap();
    // Thursday 2026-12-17, a little before eight.
    clock = std::make_unique<compat::ManualClock>(EncodeDateTime(2026, 12, 17, 7, 59, 55));
    scopedClock.emplace(*clock);
    HubCameraE2E::SetUp();
    if (HasFatalFailure()) return;

    core = std::make_unique<TRecordCore>(hub.get(), [this](const std::string& host, WORD port) {
      return host == dvr->Host && port == dvr->Port ? dvr.get() : nullptr;
    });
    core->LoopWaitMs = 60000;  // the test wakes every pass
    core->CurrentDisk = kDriveD;
    core->Services = &services;
    disks.OnDiskChanged = [this](BYTE drive) { core->SetCurrentDisk(drive); };
    disks.OnDiskFull = [this] {
      if (compat::IsDriveNumber(disks.CurrentDisk()) && !core->DiskFull) core->SetDiskFull(true);
    };
  }

  void TearDown() override {
    core.reset();
    HubCameraE2E::TearDown();
    scopedClock.reset();
  }

  TRecordThread& Engine() { return *core->Thread(); }

  // One whole pass of the loop after now: the checks of the running
  // recordings and of the plan.
  void Pass() {
    for (int i = 0; i < 2; ++i) {
      const unsigned before = Engine().Passes;
      Engine().Wake();
      ASSERT_TRUE(WaitFor([&] { return Engine().Passes > before; }));
    }
  }

  // Moves the clock in steps the silence checks never mistake, each seen
  // by a pass once the camera's data of the new time arrived. The engine
  // runs its checks again right after each pass, so they may see a step
  // first: a recording whose time is up then ends before the data comes,
  // its stream with it, and there is no data to wait for (what the test
  // checks next tells whether it should have ended).
  void Advance(unsigned ms) {
    while (ms > 0) {
      const unsigned step = std::min(ms, kStepMs);
      clock->Advance(step);
      ms -= step;
      TNetSubChannel* sub = hub->FindSubChannel(dvr->Host, dvr->Port, 0, 0);
      if (!silent && sub->StreamOpen) {
        ASSERT_TRUE(WaitFor([&] { return sub->LastDataTick == GetTickCount() || sub->ReaderCount() == 0; }));
      }
      Pass();
    }
  }

  void Silence() {
    device->SetFaults({.silence = true});
    silent = true;
    std::this_thread::sleep_for(300ms);  // blocks in flight arrive
  }

  // A recording the main window starts (manual, motion or alarm).
  TNetDVRDirect* OpenReader(int channel, BYTE kind) {
    auto* r = new TNetDVRDirect;
    r->SetDVR(dvr.get(), channel, false);
    r->Host = dvr->Host;
    r->Port = dvr->Port;
    r->Channel = channel;
    r->RecordKind = kind;
    r->HoldStart = Now();
    EXPECT_TRUE(hub->AddReader(r) && hub->OpenReader(r));
    return r;
  }

  TNetDVRDirect* WaitRecording(int index = 0) {
    TNetDVRDirect* r = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (r = Engine().GetRecord(index)) != nullptr && r->Recording; }));
    return r;
  }

  void WaitBytes(TNetDVRDirect* r) {
    ASSERT_TRUE(WaitFor([&] { return r->GetRecordFileSize() >= 2 * kMinRecordFileSize; }));
  }

  std::vector<TFileIndexData> Rows() {
    TFileIndexCore index(home.Path + "fiData.idx");
    std::vector<TFileIndexData> rows;
    index.ListAll(rows, 0);
    return rows;
  }

  static bool OnDisk(const std::string& stored) { return fs::exists(compat::LocalPath(stored)); }

  // The values of the engine's events of one code, in order.
  std::vector<int> Heard(int code) {
    std::vector<int> values;
    for (const auto& c : services.Calls("OnRecordCoreEvent"))
      if (c.values[0] == code) values.push_back(c.values[1]);
    return values;
  }

  void WritePlan(int startCell, int endCell) {
    TRecordTaskMgr plans;
    TRecordTask* task = plans.AddTask();
    task->Host = dvr->Host;
    task->Port = dvr->Port;
    task->Week.GetDay(DayOfWeek(Now()) - 1)->AddWorkTime()->SetCells(startCell, endCell);
    ASSERT_TRUE(plans.SaveToFile());
  }

  ScratchFolder home;
  std::unique_ptr<compat::ManualClock> clock;
  std::optional<compat::ScopedClock> scopedClock;
  testsupport::RecordingHost services;
  FakeDiskManager disks;
  std::unique_ptr<TRecordCore> core;
  bool silent = false;
};

// The section 08:00-08:29:59 records from the first check at 08:00:00 to
// the first check after its end; the file carries its real length.
TEST_F(RecordE2E, PlanCellRecordsItsHalfHour) {
  WritePlan(16, 16);
  core->FileMinutes = 60;
  core->SetActive(true);
  Pass();
  EXPECT_EQ(Engine().GetCount(), 0);

  Advance(5000);  // 08:00:00
  TNetDVRDirect* r = WaitRecording();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->RecordKind, RecordKindPlan);
  EXPECT_EQ(r->RecordFile.substr(0, 32), "D:\\FDB\\127.0.0.2\\101261217080000");
  EXPECT_EQ(r->RecordFile.substr(r->RecordFile.size() - 8), "3600.MPG");
  EXPECT_EQ(services.Calls("OnRecordCoreEvent").front().values, (std::vector<int>{RecordEventPlanStarted, 4}));
  WaitBytes(r);
  const std::string started = r->RecordFile;

  Advance(29 * 60 * 1000 + 59000);  // 08:29:59, still inside
  ASSERT_EQ(Engine().GetCount(), 1);
  Advance(1000);
  EXPECT_EQ(Engine().GetCount(), 0);

  const std::string ended = SetRecordSequence(started, 1800);
  EXPECT_FALSE(OnDisk(started));
  ASSERT_TRUE(OnDisk(ended));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].FILE, ended);
  EXPECT_EQ(rows[0].TYPE, RecordKindPlan);
  EXPECT_TRUE(WaitFor([&] { return device->OpenStreams() == 0; }, 5s));
}

// Files roll after the recording length, the ended one renamed to its real
// length, and play to their end; a second manual recording of the same
// stream is refused.
TEST_F(RecordE2E, ManualRecordingRollsItsFiles) {
  core->FileMinutes = 1;
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  TNetDVRDirect* twin = OpenReader(0, RecordKindHandle);
  EXPECT_FALSE(Engine().AddRecord(twin));
  hub->RemoveReader(twin);
  delete twin;

  Pass();
  ASSERT_EQ(WaitRecording(), manual);
  WaitBytes(manual);
  const std::string first = manual->RecordFile;
  EXPECT_EQ(first.substr(first.size() - 8), "0060.MPG");
  Advance(63000);
  ASSERT_NE(manual->RecordFile, first);
  const std::string ended = SetRecordSequence(first, 63);
  EXPECT_TRUE(OnDisk(ended));
  EXPECT_EQ(Rows().size(), 2u);

  Engine().RemoveRecord(manual);
  EXPECT_EQ(Engine().GetCount(), 0);
  hub->RemoveReader(manual);
  delete manual;  // the window's reader stays the window's

  THikRPC port;
  port.SetPort(0);
  playback::ExpectWholeFileShown(playback::PlayThrough(port, ended));
}

// Silence ends the file after 10 s and starts a new one on the re-opened
// stream; a file that stays under 10240 bytes goes with its row.
TEST_F(RecordE2E, SilentStreamStartsANewFileAndSmallFilesGo) {
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(1, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  WaitRecording();
  WaitBytes(manual);
  const std::string first = manual->RecordFile;

  Silence();
  Advance(9000);
  EXPECT_EQ(manual->RecordFile, first);
  Advance(2000);
  ASSERT_NE(manual->RecordFile, first);
  EXPECT_TRUE(manual->Recording);
  EXPECT_TRUE(OnDisk(SetRecordSequence(first, 11)));
  const std::string second = manual->RecordFile;
  ASSERT_TRUE(OnDisk(second));
  ASSERT_EQ(Rows().size(), 2u);

  Engine().RemoveRecord(manual);
  EXPECT_FALSE(OnDisk(second));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].FILE, SetRecordSequence(first, 11));
  hub->RemoveReader(manual);
  delete manual;
}

// Motion and alarm recordings end the hold time after their last trigger;
// a trigger within it prolongs the same file.
TEST_F(RecordE2E, HoldRecordingsEndAfterTheirLastTrigger) {
  core->HoldSeconds = 15;
  core->SetActive(true);
  for (BYTE kind : {BYTE{RecordKindMotion}, BYTE{RecordKindAlarm}}) {
    SCOPED_TRACE(kind);
    TNetDVRDirect* r = OpenReader(0, kind);
    ASSERT_TRUE(Engine().AddRecord(r));
    Pass();
    WaitRecording();
    const std::string file = r->RecordFile;
    EXPECT_EQ(compat::ExtractFileName(file)[0], '0' + kind);
    Advance(9000);
    if (kind == RecordKindAlarm) {
      TNetDVRDirect* again = OpenReader(0, kind);
      EXPECT_FALSE(Engine().AddRecord(again)) << "renews the running one";
      hub->RemoveReader(again);
      delete again;
    } else {
      EXPECT_TRUE(Engine().RenewRecord(dvr->Host, dvr->Port, 0, kind));
    }
    Advance(9000);
    ASSERT_EQ(Engine().GetCount(), 1);
    EXPECT_EQ(r->RecordFile, file);
    services.Clear();
    Advance(6000);  // 15 s since the second trigger
    EXPECT_EQ(Engine().GetCount(), 0);
    EXPECT_FALSE(Engine().RenewRecord(dvr->Host, dvr->Port, 0, kind));
    const auto events = services.Calls("OnRecordCoreEvent");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().values, (std::vector<int>{RecordEventState, 0}));
  }
  EXPECT_TRUE(WaitFor([&] { return device->OpenStreams() == 0; }, 5s));
}

// A full disk deletes the oldest recorded day through the index; a disk
// change moves the next file to the new disk.
TEST_F(RecordE2E, DiskManagerEventsCleanAndMoveTheRecordings) {
  {
    TFileIndex index(home.Path + "fiData.idx");
    for (int i = 0; i < 3; ++i) {
      const std::string file = compat::Format("D:\\FDB\\127.0.0.9\\10116010100%02d000600.MPG", i);
      fs::create_directories(fs::path(compat::LocalPath(file)).parent_path());
      std::ofstream(compat::LocalPath(file)) << "old";
      TFileIndexData row;
      row.DT = EncodeDateTime(2016, 1, 1, 0, i, 0);
      row.LOGHOST = "127.0.0.9";
      row.TYPE = 1;
      row.FILE = file;
      ASSERT_TRUE(index.AddFile(row));
    }
  }
  disks.Disk = kDriveD;
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  WaitRecording();
  WaitBytes(manual);

  disks.ReportFull();
  Pass();
  EXPECT_FALSE(core->DiskFull);
  EXPECT_FALSE(fs::exists(home.Path + "disks/D/FDB/127.0.0.9/1011601010000000600.MPG"));
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << "only today's recording is left";
  EXPECT_EQ(rows[0].FILE, manual->RecordFile);

  const std::string onD = manual->RecordFile;
  disks.ChangeDisk(kDriveE);
  Pass();
  ASSERT_EQ(manual->RecordFile.substr(0, 7), "E:\\FDB\\");
  EXPECT_TRUE(manual->Recording);
  EXPECT_TRUE(OnDisk(SetRecordSequence(onD, 0)));
  EXPECT_TRUE(OnDisk(manual->RecordFile));

  Engine().RemoveRecord(manual);
  hub->RemoveReader(manual);
  delete manual;
}

// A full disk is reported at every check of the disk manager; with nothing
// of ours to delete the engine's log says so once, not at every report,
// and again only after a clean that deleted something.
TEST_F(RecordE2E, AFullDiskWithNothingToCleanLogsItsFailedCleanOnce) {
  disks.Disk = kDriveD;
  core->SetActive(true);
  Pass();
  auto logged = [&](const std::string& text) {
    std::string log;
    for (const auto& e : fs::directory_iterator(home.Path + "rslog"))
      log += compat::Gb18030ToUtf8(testsupport::ReadFile(e.path()));
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  auto reportFull = [&] {
    disks.ReportFull();
    Pass();
    EXPECT_FALSE(core->DiskFull) << "cleaned";
  };
  for (int i = 0; i < 3; ++i) reportFull();
  EXPECT_EQ(logged("清除失败"), 1);
  {
    TFileIndex index(home.Path + "fiData.idx");
    const std::string file = "D:\\FDB\\127.0.0.9\\1011601010000000600.MPG";
    fs::create_directories(fs::path(compat::LocalPath(file)).parent_path());
    std::ofstream(compat::LocalPath(file)) << "old";
    TFileIndexData row;
    row.DT = EncodeDateTime(2016, 1, 1, 0, 0, 0);
    row.LOGHOST = "127.0.0.9";
    row.TYPE = 1;
    row.FILE = file;
    ASSERT_TRUE(index.AddFile(row));
  }
  reportFull();
  EXPECT_EQ(logged("完成清除"), 1);
  for (int i = 0; i < 2; ++i) reportFull();
  EXPECT_EQ(logged("清除失败"), 2) << "a new failure after a clean that deleted";
}

// Without a disk nothing is recorded, and the log says so once; the owner
// hears once that recording wants a disk, sees no recording as written,
// and hears once that it resumed when a disk arrives.
TEST_F(RecordE2E, NoDiskRecordsNothingAndSaysSoOnce) {
  core->CurrentDisk = compat::kDrivePlaceholder;
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  Advance(11000);  // the watchdog tries again
  Advance(11000);
  EXPECT_FALSE(manual->Recording);
  EXPECT_FALSE(fs::exists(home.Path + "disks/D/FDB"));
  EXPECT_TRUE(Rows().empty());
  std::string log;
  for (const auto& e : fs::directory_iterator(home.Path + "rslog")) log += testsupport::ReadFile(e.path());
  std::size_t told = 0;
  for (auto at = log.find("No disk set!"); at != std::string::npos; at = log.find("No disk set!", at + 1)) ++told;
  EXPECT_EQ(told, 1u);
  const std::vector<int> states = Heard(RecordEventState);
  EXPECT_FALSE(states.empty());
  EXPECT_EQ(std::count(states.begin(), states.end(), 1), 0) << "never shown as recording";
  EXPECT_EQ(Heard(RecordEventDiskState), std::vector<int>{0});

  core->SetCurrentDisk(kDriveD);  // a disk arrives: recording begins
  Pass();
  EXPECT_TRUE(manual->Recording);
  EXPECT_EQ(Heard(RecordEventDiskState), (std::vector<int>{0, kDriveD}));
  // The mark follows at the pass that finds the file written and the device
  // logged in.
  EXPECT_TRUE(WaitFor(
      [&] {
        Pass();
        return Heard(RecordEventState).back() == 1;
      },
      10s));
  Engine().RemoveRecord(manual);
  hub->RemoveReader(manual);
  delete manual;
}

// A disk that fills up while recording, with nothing of ours to delete:
// the file ends, the next cannot be made, and the owner hears once that
// recording stopped; a file that cannot be made on a disk with room says
// nothing of the disk. Once the disk has room the watchdog's next try
// records again and the owner hears that it resumed.
TEST_F(RecordE2E, ADiskThatFillsUpStopsRecordingWithOneNoticeAndItResumesWithRoom) {
  std::atomic<bool> room{true};
  core->DriveHasRoom = [&](char letter) { return letter == 'D' && room; };
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  WaitRecording();
  WaitBytes(manual);
  {
    // New files are refused, as on a full disk.
    testsupport::ReadOnlyFolder refusing(home.Path + "disks/D/FDB/127.0.0.2");
    if (!refusing.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
    manual->StreamError = true;  // a write failed
    Pass();
    EXPECT_FALSE(manual->Recording);
    EXPECT_TRUE(Heard(RecordEventDiskState).empty()) << "the disk has room: not for want of a disk";
    room = false;
    Advance(11000);  // the watchdog tries again
    Advance(11000);
    EXPECT_FALSE(manual->Recording);
    EXPECT_EQ(Heard(RecordEventDiskState), std::vector<int>{0});
    EXPECT_EQ(Heard(RecordEventState).back(), 0);
  }
  room = true;
  Advance(11000);
  EXPECT_TRUE(manual->Recording);
  EXPECT_EQ(Heard(RecordEventDiskState), (std::vector<int>{0, kDriveD}));
  EXPECT_EQ(Rows().size(), 2u) << "the first file and the one after the disk had room";
  Engine().RemoveRecord(manual);
  hub->RemoveReader(manual);
  delete manual;
}

// A drive that exists and has room but takes no file (its folder read-only):
// nothing is shown as recorded, the owner hears once which folder failed
// and why, and recording begins by itself once the folder takes files.
TEST_F(RecordE2E, AFolderThatTakesNoFileIsToldOnceAndRecordingBeginsWhenItDoes) {
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  {
    testsupport::ReadOnlyFolder refusing(home.Path + "disks/D");
    if (!refusing.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
    ASSERT_TRUE(Engine().AddRecord(manual));
    Pass();
    Advance(11000);
    Advance(11000);
    EXPECT_FALSE(manual->Recording);
    EXPECT_TRUE(Rows().empty()) << "no row for a file that was never made";
    const auto told = services.Calls("OnRecordFileError");
    ASSERT_EQ(told.size(), 1u) << "told once, not at every try";
    EXPECT_EQ(told[0].host, manual->Host);
    EXPECT_EQ(told[0].values[1], RecordKindHandle);
    EXPECT_TRUE(told[0].values[2] == EACCES || told[0].values[2] == EPERM) << told[0].values[2];
    EXPECT_EQ(told[0].text, home.Path + "disks/D/FDB/" + manual->Host);
    const std::vector<int> states = Heard(RecordEventState);
    EXPECT_EQ(std::count(states.begin(), states.end(), 1), 0) << "never shown as recording";
    EXPECT_TRUE(Heard(RecordEventDiskState).empty()) << "the disk has room: not for want of a disk";
  }
  Advance(11000);
  EXPECT_TRUE(manual->Recording);
  EXPECT_TRUE(WaitFor(
      [&] {
        Pass();
        return Heard(RecordEventState).back() == 1;
      },
      10s));
  EXPECT_EQ(services.Calls("OnRecordFileError").size(), 1u);
  Engine().RemoveRecord(manual);
  hub->RemoveReader(manual);
  delete manual;
}

// A file that holds its header but no picture of the stream yet is not
// shown as recorded: the mark follows the first block written.
TEST_F(RecordE2E, AFileWithoutAPictureYetIsNotShownAsRecorded) {
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  Silence();
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  Pass();
  ASSERT_TRUE(manual->Recording) << "the file is made, with its header";
  EXPECT_FALSE(manual->FileWritten);
  const std::vector<int> states = Heard(RecordEventState);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(std::count(states.begin(), states.end(), 1), 0) << "not shown before a picture is kept";
  device->SetFaults({});
  silent = false;
  EXPECT_TRUE(WaitFor(
      [&] {
        Pass();
        return Heard(RecordEventState).back() == 1;
      },
      10s));
  EXPECT_TRUE(manual->FileWritten);
  Engine().RemoveRecord(manual);
  hub->RemoveReader(manual);
  delete manual;
}

// A drive that fills up while recording (writes refused with ENOSPC while
// the disk still shows room): the file ends with what it holds, and plays;
// the mark goes, the reason is told once; the next file begins by itself
// once the drive takes writes again, and a second outage is told again.
TEST_F(RecordE2E, AWriteRefusedMidRecordingEndsAPlayableFileIsToldOnceAndRecordingResumes) {
  std::atomic<bool> full{false};
  std::atomic<std::int64_t> whole{0};  // bytes of the first file written whole
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  manual->FileWriter = [&](int fd, const BYTE* data, std::size_t size) {
    if (full) {
      // a full drive takes part of the block, then refuses the rest
      if (::write(fd, data, size / 2) < 0) return false;
      errno = ENOSPC;
      return false;
    }
    if (!compat::WriteAll(fd, data, size)) return false;
    whole += static_cast<std::int64_t>(size);
    return true;
  };
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  WaitRecording();
  WaitBytes(manual);
  full = true;
  // Told by the pass that ends the file, which may be one already under
  // way: the refused write's own mark is gone again once it has run.
  ASSERT_TRUE(WaitFor([&] {
    Pass();
    return !services.Calls("OnRecordFileError").empty();
  }));
  for (int i = 0; i < 3; ++i) Advance(11000);
  EXPECT_FALSE(manual->Recording);
  ASSERT_EQ(services.Calls("OnRecordFileError").size(), 1u) << "told once, not at every try";
  EXPECT_EQ(services.Calls("OnRecordFileError")[0].values[2], ENOSPC);
  EXPECT_EQ(Heard(RecordEventState).back(), 0) << "the mark goes";
  const std::vector<TFileIndexData> rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << "the file written before the drive filled, and no other";
  ASSERT_TRUE(OnDisk(rows[0].FILE));
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(compat::LocalPath(rows[0].FILE))), whole.load())
      << "the file ends with its last whole block";
  {
    THikRPC port;
    port.SetPort(0);
    playback::ExpectWholeFileShown(playback::PlayThrough(port, rows[0].FILE));
  }

  full = false;
  Advance(11000);
  EXPECT_TRUE(manual->Recording);
  EXPECT_TRUE(WaitFor(
      [&] {
        Pass();
        return Heard(RecordEventState).back() == 1;
      },
      10s));
  EXPECT_EQ(Rows().size(), 2u);
  full = true;
  EXPECT_TRUE(WaitFor([&] {
    Pass();
    return services.Calls("OnRecordFileError").size() >= 2;
  })) << "a new outage is told again";
  Pass();
  EXPECT_EQ(services.Calls("OnRecordFileError").size(), 2u) << "told once";
  Engine().RemoveRecord(manual);
  hub->RemoveReader(manual);
  delete manual;
}

// The recording drive's folder goes away mid-recording (the disk unmounted),
// while its writes still go through or are refused as a lost drive refuses
// them: the file ends with its row, the mark goes, the want of a disk is
// told once (not the refused writes), and no folder is made in the drive's
// place however often the engine tries again. Recording resumes when the
// drive comes back, or follows the disk manager to another disk.
TEST_F(RecordE2E, ADriveLostMidRecordingEndsTheFileIsToldOnceAndNothingIsMadeInItsPlace) {
  struct Case {
    const char* name;
    bool writesRefused;
    bool driveComesBack;  // else the disk manager moves recording to E:
  };
  for (const Case c : {Case{"writes still taken, the drive comes back", false, true},
                       Case{"writes refused, recording moves to E:", true, false}}) {
    SCOPED_TRACE(c.name);
    services.Clear();
    core->SetCurrentDisk(kDriveD);
    std::atomic<bool> lost{false};
    core->SetActive(true);
    TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
    manual->FileWriter = [&](int fd, const BYTE* data, std::size_t size) {
      if (lost && c.writesRefused) {
        errno = EIO;
        return false;
      }
      return compat::WriteAll(fd, data, size);
    };
    ASSERT_TRUE(WaitFor([&] { return Engine().Reconciled.load(); }, 10s));
    std::set<std::string> earlier;  // the rows of the case before
    for (const TFileIndexData& row : Rows()) earlier.insert(row.GUID);
    ASSERT_TRUE(Engine().AddRecord(manual));
    Pass();
    WaitRecording();
    WaitBytes(manual);
    const std::string drive = home.Path + "disks/D";
    const std::string away = home.Path + "disks/D.away";
    fs::rename(drive, away);
    lost = true;
    Pass();
    EXPECT_FALSE(manual->Recording);
    for (int i = 0; i < 2; ++i) Advance(11000);  // the engine tries again
    EXPECT_FALSE(manual->Recording);
    EXPECT_FALSE(fs::exists(drive)) << "nothing is made in the drive's place";
    EXPECT_EQ(Heard(RecordEventDiskState), std::vector<int>{0}) << "told once";
    EXPECT_TRUE(services.Calls("OnRecordFileError").empty()) << "not the writes the lost drive refused";
    EXPECT_EQ(Heard(RecordEventState).back(), 0) << "the mark goes";
    std::vector<TFileIndexData> rows = Rows();
    std::erase_if(rows, [&](const TFileIndexData& row) { return earlier.count(row.GUID) != 0; });
    ASSERT_EQ(rows.size(), 1u) << "the file keeps its row";
    {
      TSQLiteHelper db(home.Path + "fiData.idx");
      db.SetConnected(true);
      EXPECT_EQ(db.QueryInteger("SELECT COUNT(*) FROM [Writing]", -1), 0) << "the file was ended";
      db.SetConnected(false);
    }
    const std::string tail = compat::LocalPath(rows[0].FILE).substr(drive.size());
    EXPECT_TRUE(fs::exists(away + tail)) << "the row names the file the drive holds";

    BYTE resumedOn = kDriveD;
    if (c.driveComesBack) {
      fs::rename(away, drive);
      Advance(11000);
    } else {
      resumedOn = kDriveE;
      lost = false;  // E: takes its writes
      disks.ChangeDisk(kDriveE);
      Pass();
    }
    ASSERT_TRUE(manual->Recording);
    EXPECT_EQ(manual->RecordFile[0], compat::DriveLetter(resumedOn));
    EXPECT_EQ(Heard(RecordEventDiskState), (std::vector<int>{0, resumedOn}));
    EXPECT_TRUE(WaitFor(
        [&] {
          Pass();
          return Heard(RecordEventState).back() == 1;
        },
        10s));
    Engine().RemoveRecord(manual);
    hub->RemoveReader(manual);
    delete manual;
    core->SetActive(false);
    if (fs::exists(away)) fs::rename(away, drive);
  }
}

// The status form hears of files by the recording's id, and a notice it
// must answer comes while the engine holds no lock the form takes.
TEST_F(RecordE2E, StatusFormNoticesCarryIdsAndComeUnlocked) {
  struct Heard {
    WPARAM state;
    LPARAM value;
    bool countAnswered;
  };
  std::vector<Heard> heard;
  auto sink = compat::QueueSink::Create([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != WM_RECORDSTATE) return 0;
    // a lock the engine held would keep this count waiting until it let go
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::thread([engine = &Engine(), answered] {
      engine->GetCount();
      *answered = true;
    }).detach();
    heard.push_back({w, l, WaitFor([&] { return answered->load(); }, 2s)});
    return 0;
  });
  core->OwnerWnd = sink->Handle();
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  const DWORD id = Engine().GetRecordId(0);
  ASSERT_TRUE(sink->PumpUntil(
      [&] {
        Engine().Wake();
        return std::any_of(heard.begin(), heard.end(), [](const Heard& h) { return h.state == RecordStateFileStarted; });
      },
      10000));
  for (const Heard& h : heard) {
    EXPECT_TRUE(h.countAnswered) << "state " << h.state;
    if (h.state != RecordStateRemoved && h.state != RecordStatePlansStopped) {
      EXPECT_EQ(h.value, static_cast<LPARAM>(id)) << "state " << h.state;
    }
  }
  // Hidden, the form hears nothing of the removal: neither the file's end
  // nor the recording's going. A notice the engine's thread had already
  // sent on its way before the form hid may still come.
  core->OwnerVisible = false;
  const std::size_t before = heard.size();
  Engine().RemoveRecord(manual);
  sink->Pump();
  for (std::size_t i = before; i < heard.size(); ++i) {
    EXPECT_NE(heard[i].state, RecordStateRemoved);
    EXPECT_NE(heard[i].state, RecordStateFileEnded);
  }
  core->OwnerWnd = nullptr;
  hub->RemoveReader(manual);
  delete manual;
  sink->Close();
}

// The engine never waits for the status form: a form whose thread is busy
// ending the engine (as the main window's is at shutdown) still sees it end.
TEST_F(RecordE2E, EndingTheEngineNeverWaitsForTheStatusForm) {
  int heard = 0;
  auto sink = compat::QueueSink::Create([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_RECORDSTATE) ++heard;
    return 0;
  });
  core->OwnerWnd = sink->Handle();
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  WaitRecording();
  WaitBytes(manual);

  // This thread owns the form and does not pump while it ends the engine;
  // a notice the engine waited for would hold both until the form closed.
  std::atomic<bool> ended{false};
  std::atomic<bool> rescued{false};
  std::thread guard([&] {
    if (!WaitFor([&] { return ended.load(); }, 15s)) {
      rescued = true;
      sink->Close();  // wakes a waiting sender
    }
  });
  core->SetActive(false);
  ended = true;
  guard.join();
  EXPECT_FALSE(rescued) << "the engine waited for the form while the form's thread waited for the engine";
  EXPECT_FALSE(manual->Recording);
  if (!rescued) {
    sink->Pump();
    EXPECT_GT(heard, 0);
  }
  core->OwnerWnd = nullptr;
  hub->RemoveReader(manual);
  delete manual;
  sink->Close();
}

// A plan reload asked while the engine was reloading (its flag still up
// once the day's plan is loaded) is served by the next pass: the checks of
// the running recordings do not stop early until midnight, files still roll.
TEST_F(RecordE2E, APlanReloadLeftStandingIsServedAndFilesKeepRolling) {
  core->FileMinutes = 1;
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  WaitRecording();
  WaitBytes(manual);
  const std::string first = manual->RecordFile;

  Engine().PlanReload = true;  // as a reload's store that lands after the reload
  Advance(63000);
  EXPECT_FALSE(Engine().PlanReload);
  EXPECT_NE(manual->RecordFile, first) << "the file did not roll";
  EXPECT_TRUE(OnDisk(SetRecordSequence(first, 63)));

  Engine().RemoveRecord(manual);
  hub->RemoveReader(manual);
  delete manual;
}

// The watchdog opens a silent recording's stream again, and asks for the
// new file's key frame, without the list lock: while a device takes its
// time to answer either, the window thread's calls on the list answer at
// once, and a recording removed meanwhile is left alone.
TEST_F(RecordE2E, TheWatchdogReopensStreamsWithoutHoldingTheRecordList) {
  std::deque<FakeDVR> devices;  // outlive the hub's mirror of them
  core->SetActive(true);
  core->HoldSeconds = 999;
  // The key frame of the first stream opened again, or of the first new file.
  for (const int hangAt : {1, 3}) {
    SCOPED_TRACE(hangAt);
    FakeDVR& slow = devices.emplace_back(2, "127.0.0." + std::to_string(8 + hangAt), 8000);
    TStreamDVR* mirror = hub->AddDVR(&slow);
    for (int c = 0; c < 2; ++c) mirror->AddChannel(c);
    slow.onOpen = [dvr = &slow](int channel, int stream) { dvr->Header(channel, stream, "HDR!", 4); };
    // Asked for with every open of a reader and every new file. The engine's
    // thread may still be on its way out of the hung call when this round
    // ends, so the call holds what it uses.
    struct THang {
      std::promise<void> reached, release;
      std::shared_future<void> released = release.get_future().share();
      std::atomic<int> countdown{0};
    };
    auto hang = std::make_shared<THang>();
    slow.onKeyFrame = [hang] {
      if (hang->countdown.load() <= 0 || --hang->countdown != 0) return;
      hang->reached.set_value();
      hang->released.wait();
    };
    TNetDVRDirect* recordings[2];
    for (int c = 0; c < 2; ++c) {
      auto* r = new TNetDVRDirect;
      r->SetDVR(&slow, c, false);
      r->Host = slow.Host;
      r->Port = slow.Port;
      r->Channel = c;
      r->RecordKind = RecordKindAlarm;
      r->HoldStart = Now();
      ASSERT_TRUE(hub->AddReader(r) && hub->OpenReader(r));
      ASSERT_TRUE(Engine().AddRecord(r));
      recordings[c] = r;
    }
    Pass();
    ASSERT_TRUE(WaitFor([&] { return recordings[0]->Recording && recordings[1]->Recording; }, 10s));
    const std::string first = recordings[0]->RecordFile;

    // Both streams stay silent: the watchdog opens them again, and the
    // device hangs on a key frame.
    hang->countdown = hangAt;
    clock->Advance(kRecordSilenceMs + 500);
    Engine().Wake();
    ASSERT_EQ(hang->reached.get_future().wait_for(10s), std::future_status::ready);
    auto windowCalls = std::async(std::launch::async, [&] {
      Engine().RenewRecord(slow.Host, slow.Port, 0, RecordKindAlarm);
      Engine().FindRecord(slow.Host, slow.Port, 1, RecordKindAlarm);
      Engine().RemoveRecord(recordings[1]);
      hub->RemoveReader(recordings[1]);
      delete recordings[1];
      return Engine().GetCount();
    });
    const bool answered = windowCalls.wait_for(20s) == std::future_status::ready;
    hang->release.set_value();
    EXPECT_TRUE(answered) << "the window thread waited for the device";
    EXPECT_EQ(windowCalls.get(), 1);
    ASSERT_TRUE(WaitFor([&] { return recordings[0]->Recording && recordings[0]->RecordFile != first; }, 10s));
    EXPECT_EQ(Engine().GetCount(), 1);
    Engine().RemoveRecord(recordings[0]);
    hub->RemoveReader(recordings[0]);
    delete recordings[0];
  }
  core->SetActive(false);
  hub->SetActive(false);
  hub->Clear();
}

// A motion or alarm recording handed over while a pass is under way, and
// whose hold time is over by the pass's check, ends there before its first
// file: the next pass does not start a file for it.
TEST_F(RecordE2E, AHoldRecordingThatEndsBeforeItsFirstFileIsNotStartedAfterwards) {
  FakeDVR slow(2, "127.0.0.12", 8000);
  TStreamDVR* mirror = hub->AddDVR(&slow);
  for (int c = 0; c < 2; ++c) mirror->AddChannel(c);
  std::promise<void> reached, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> hold{false};
  slow.onOpen = [&](int channel, int stream) { slow.Header(channel, stream, "HDR!", 4); };
  slow.onKeyFrame = [&] {
    if (!hold.exchange(false)) return;
    reached.set_value();
    released.wait();
  };
  core->HoldSeconds = 999;
  core->SetActive(true);
  auto* silent = new TNetDVRDirect;
  silent->SetDVR(&slow, 0, false);
  silent->Host = slow.Host;
  silent->Port = slow.Port;
  silent->RecordKind = RecordKindAlarm;
  silent->HoldStart = Now();
  ASSERT_TRUE(hub->AddReader(silent) && hub->OpenReader(silent));
  ASSERT_TRUE(Engine().AddRecord(silent));
  Pass();

  // The pass's watchdog opens the silent stream again and the device takes
  // its time; meanwhile a recording whose hold time is over joins.
  hold = true;
  clock->Advance(kRecordSilenceMs + 500);
  Engine().Wake();
  ASSERT_EQ(reached.get_future().wait_for(10s), std::future_status::ready);
  auto* late = new TNetDVRDirect;
  late->SetDVR(&slow, 1, false);
  late->Host = slow.Host;
  late->Port = slow.Port;
  late->Channel = 1;
  late->RecordKind = RecordKindMotion;
  late->HoldStart = Now() - 1;  // a day ago
  ASSERT_TRUE(hub->AddReader(late));
  ASSERT_TRUE(Engine().AddRecord(late));
  release.set_value();
  Pass();
  Pass();
  EXPECT_EQ(Engine().GetCount(), 1);
  EXPECT_EQ(Engine().FindRecord(slow.Host, slow.Port, 1, RecordKindMotion), nullptr);
  slow.onKeyFrame = nullptr;
  Engine().RemoveRecord(silent);
  hub->RemoveReader(silent);
  delete silent;
  core->SetActive(false);
  hub->SetActive(false);
  hub->Clear();
}

// A clock that stepped back meets a recording of the same camera, kind
// and start second: it keeps its bytes, the new file takes the next free
// second.
TEST_F(RecordE2E, AnExistingRecordingIsNeverOverwritten) {
  const std::string earlier = "D:\\FDB\\127.0.0.2\\2012612170759551800.MPG";
  const std::string earlierDisk = compat::LocalPath(earlier);
  fs::create_directories(fs::path(earlierDisk).parent_path());
  const std::string bytes(3 * kMinRecordFileSize, 'r');
  { std::ofstream(earlierDisk, std::ios::binary) << bytes; }

  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  WaitRecording();
  WaitBytes(manual);
  EXPECT_EQ(manual->RecordFile, "D:\\FDB\\127.0.0.2\\2012612170759561800.MPG");
  EXPECT_EQ(testsupport::ReadFile(earlierDisk), bytes);
  Engine().RemoveRecord(manual);
  EXPECT_EQ(testsupport::ReadFile(earlierDisk), bytes);
  hub->RemoveReader(manual);
  delete manual;
}

// An index that refuses the row of a new file: tried again, then told to
// the owner (who logs it and takes the index error's way), and no file is
// left on disk without its row.
TEST_F(RecordE2E, AFailedIndexWriteIsToldAndLeavesNoFileWithoutRow) {
  {
    TFileIndex index(home.Path + "fiData.idx");
    ASSERT_TRUE(index.DB->ExecSQLEx(
        "CREATE TRIGGER refuse BEFORE INSERT ON Data BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  }
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto events = services.Calls("OnRecordCoreEvent");
        return std::any_of(events.begin(), events.end(),
                           [](const auto& e) { return e.values.front() == RecordEventIndexDamaged; });
      },
      10s));
  EXPECT_FALSE(manual->Recording);
  EXPECT_FALSE(fs::exists(home.Path + "disks/D/FDB/127.0.0.2") &&
               !fs::is_empty(home.Path + "disks/D/FDB/127.0.0.2"))
      << "a file without its row";
  std::string log;
  for (const auto& e : fs::directory_iterator(home.Path + "rslog")) log += testsupport::ReadFile(e.path());
  EXPECT_NE(log.find("AddFile: D:"), std::string::npos);
  Engine().RemoveRecord(manual);
  hub->RemoveReader(manual);
  delete manual;
}

// The device times of the packs of a recorded program stream, in order.
std::vector<std::int64_t> PackTimes(const std::string& stored) {
  const std::string bytes = testsupport::ReadFile(compat::LocalPath(stored));
  std::vector<std::int64_t> times;
  const auto* p = reinterpret_cast<const BYTE*>(bytes.data());
  for (std::size_t at = 0; at + 14 <= bytes.size(); ++at) {
    std::int64_t ms = 0;
    if (p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] == 0xBA &&
        BlockTimeMs(TStreamFormat::HikH264, p + at, static_cast<int>(bytes.size() - at), ms))
      times.push_back(ms);
  }
  return times;
}

// A camera that drops its connection and comes back counts its stream's
// time from anew: the file ends where the stream started over and a new
// one begins there, so that neither holds time that runs backwards.
TEST_F(RecordE2E, AStreamThatStartsOverAfterAReconnectGetsANewFile) {
  core->SetActive(true);
  TNetDVRDirect* manual = OpenReader(0, RecordKindHandle);
  ASSERT_TRUE(Engine().AddRecord(manual));
  Pass();
  WaitRecording();
  WaitBytes(manual);
  const std::string first = manual->RecordFile;
  // The stream's time in the file well past its start, however slowly a
  // busy machine lets the camera send.
  ASSERT_TRUE(WaitFor([&] {
    const auto times = PackTimes(first);
    return times.size() > 3 && times.back() - times.front() > 2 * TStreamClock::kBackMs;
  }));

  device->DropConnections();  // the device library reconnects by itself
  ASSERT_TRUE(WaitFor([&] {
    Pass();
    return manual->RecordFile != first;
  })) << "no new file after the reconnect";
  EXPECT_TRUE(manual->Recording);
  // Enough packs in the new file to tell which way its time runs.
  EXPECT_TRUE(WaitFor([&] { return PackTimes(manual->RecordFile).size() > 3; }));
  Engine().RemoveRecord(manual);

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.FILE);
    ASSERT_TRUE(OnDisk(row.FILE));
    const auto times = PackTimes(row.FILE);
    ASSERT_GT(times.size(), 3u);
    for (std::size_t i = 1; i < times.size(); ++i)
      ASSERT_GE(times[i], times[i - 1] - TStreamClock::kBackMs) << "time runs back at pack " << i;
  }
  EXPECT_LT(PackTimes(rows[1].FILE).front(), PackTimes(rows[0].FILE).back()) << "the second file starts over";
  hub->RemoveReader(manual);
  delete manual;
}

}  // namespace
