// The program's disk service: the manager made from its library or put over
// fake drives, its news heard by the core's handlers on the manager's thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/drives.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "core/DiskService.h"
#include "libs/diskward/DiskManagerCore.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace {

using testsupport::WaitFor;

constexpr std::int64_t MB = 1024 * 1024;

struct Drive {
  char letter;
  std::int64_t freeMB;
  std::int64_t sizeMB = 100000;
  bool gone = false;
};

// Fixed drives, of 100 GB unless told otherwise; a 100 GB drive with less
// free than the manager keeps free there (5 GB) has no room.
class FakeDrives : public diskward::TDriveProvider {
 public:
  explicit FakeDrives(std::vector<Drive> drives) : drives_(std::move(drives)) {}
  std::vector<char> Drives() override {
    std::lock_guard g(m_);
    std::vector<char> letters;
    for (const auto& d : drives_) letters.push_back(d.letter);
    return letters;
  }
  unsigned DriveType(char) override { return diskward::DRIVE_FIXED; }
  std::int64_t DiskSize(char letter) override {
    std::lock_guard g(m_);
    const Drive* d = Find(letter);
    return d && !d->gone ? d->sizeMB * MB : -1;
  }
  std::int64_t DiskFree(char letter) override {
    std::lock_guard g(m_);
    ++freeAsked_;
    const Drive* d = Find(letter);
    return d && !d->gone ? d->freeMB * MB : -1;
  }
  // A drive gone (unmounted) is not ready; it comes back as it was.
  void SetGone(char letter, bool gone) {
    std::lock_guard g(m_);
    for (auto& d : drives_)
      if (d.letter == letter) d.gone = gone;
  }
  // Every check of the manager asks for free space.
  int FreeAsked() {
    std::lock_guard g(m_);
    return freeAsked_;
  }
  void SetFree(char letter, std::int64_t freeMB) {
    std::lock_guard g(m_);
    for (auto& d : drives_)
      if (d.letter == letter) d.freeMB = freeMB;
  }

 private:
  const Drive* Find(char letter) const {
    for (const auto& d : drives_)
      if (d.letter == letter) return &d;
    return nullptr;
  }
  std::mutex m_;
  std::vector<Drive> drives_;
  int freeAsked_ = 0;
};

// What the handlers heard, and on which threads.
struct Heard {
  std::shared_ptr<FakeDrives> fake;
  std::mutex m;
  std::vector<BYTE> changed;
  int full = 0;
  int room = 0;
  std::vector<std::thread::id> threads;

  std::unique_ptr<TDiskwardView> Start(std::vector<Drive> drives) {
    fake = std::make_shared<FakeDrives>(std::move(drives));
    return StartDiskManager(
        std::make_unique<TDiskwardView>(new diskward::TCoDiskManager(fake)),
        [this] {
          std::lock_guard g(m);
          ++full;
          threads.push_back(std::this_thread::get_id());
        },
        [this](BYTE drive) {
          std::lock_guard g(m);
          changed.push_back(drive);
          threads.push_back(std::this_thread::get_id());
        },
        [this] {
          std::lock_guard g(m);
          ++room;
        });
  }
  int Full() {
    std::lock_guard g(m);
    return full;
  }
  template <class Pred>
  bool Wait(Pred pred) {
    return WaitFor([&] {
      std::lock_guard g(m);
      return pred();
    });
  }
};

TEST(DiskService, TheFirstCheckMovesRecordingOffAFullDiskOnTheManagersThread) {
  Heard heard;
  auto service = heard.Start({{'D', 100}, {'E', 50000}});
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(heard.Wait([&] { return !heard.changed.empty(); })) << "no disk change heard";
  {
    std::lock_guard g(heard.m);
    EXPECT_EQ(heard.changed.back(), 5);
    EXPECT_NE(heard.threads.back(), std::this_thread::get_id());
  }
  TDiskManagerView& view = *service;
  EXPECT_EQ(view.CurrentDisk(), 5);
}

TEST(DiskService, RecordingDisksChosenByMaskAreCheckedOnTheCallersThread) {
  Heard heard;
  auto service = heard.Start({{'D', 50000}, {'E', 50000}});
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(heard.Wait([&] { return !heard.changed.empty(); })) << "no first check";
  EXPECT_EQ(service->CurrentDisk(), 4);
  ASSERT_TRUE(SetRecordingDisks(*service, 1 << 4));  // E: only
  std::lock_guard g(heard.m);
  EXPECT_EQ(heard.changed.back(), 5);
  EXPECT_EQ(heard.threads.back(), std::this_thread::get_id());
  EXPECT_EQ(service->CurrentDisk(), 5);
}

TEST(DiskService, NoDiskWithRoomIsHeardAsFull) {
  Heard heard;
  auto service = heard.Start({{'D', 100}, {'E', 200}});
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(heard.Wait([&] { return heard.full > 0; }));
}

// Recording on a 24 GB disk with 20 GB free: nothing is full, so nothing is
// deleted; once it is down to a tenth the engine hears "full" at every
// check, and no more once the cleaning freed more than that.
TEST(DiskService, ASmallDiskIsFullOnlyWhenItIsDownToATenth) {
  Heard heard;
  auto service = heard.Start({{'D', 20480, 24576}});
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(heard.Wait([&] { return !heard.changed.empty(); })) << "no first check";
  ASSERT_TRUE(SetRecordingDisks(*service, 1 << 3));
  ASSERT_EQ(service->Manager()->Interval(100), S_OK);
  EXPECT_FALSE(heard.Wait([&] { return heard.full > 0; })) << "a disk with 20 GB free was heard full";

  heard.fake->SetFree('D', 2000);
  ASSERT_TRUE(heard.Wait([&] { return heard.full >= 2; })) << "heard full at every check";
  heard.fake->SetFree('D', 3000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a check that began before
  const int full = heard.Full();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some five checks
  EXPECT_EQ(heard.Full(), full) << "still full once more than a tenth was free";
  StopDiskManager(service);
}

// The only disk gone: the manager drops it, and the handlers hear that
// recordings go to no disk; it is chosen again once it is back.
TEST(DiskService, ACurrentDiskThatGoesIsFollowedToNoneAndBack) {
  Heard heard;
  auto service = heard.Start({{'D', 50000}});
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(heard.Wait([&] { return !heard.changed.empty() && heard.changed.back() == 4; }));
  ASSERT_EQ(service->Manager()->Interval(100), S_OK);
  heard.fake->SetGone('D', true);
  ASSERT_TRUE(heard.Wait([&] { return heard.changed.back() == 0; })) << "not followed to none";
  EXPECT_EQ(service->CurrentDisk(), 0);
  heard.fake->SetGone('D', false);
  ASSERT_TRUE(heard.Wait([&] { return heard.changed.back() == 4; })) << "not chosen again";
  StopDiskManager(service);
}

// The last disk down to the clean threshold is "full" at every check: the
// handlers hear "room" once the checks find it has room again, once, and
// again only after it was full once more.
TEST(DiskService, RoomIsHeardOnceAfterTheChecksThatFoundTheDiskFull) {
  Heard heard;
  auto service = heard.Start({{'D', 50000}});  // 100 GB: full at 10 GB free
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(heard.Wait([&] { return !heard.changed.empty(); }));
  ASSERT_EQ(service->Manager()->Interval(100), S_OK);
  auto someChecks = [&] {
    const int asked = heard.fake->FreeAsked();
    ASSERT_TRUE(WaitFor([&] { return heard.fake->FreeAsked() >= asked + 10; }));
  };
  someChecks();
  EXPECT_EQ(heard.Full(), 0);
  heard.fake->SetFree('D', 8000);
  ASSERT_TRUE(heard.Wait([&] { return heard.full >= 3; }));
  {
    std::lock_guard g(heard.m);
    EXPECT_EQ(heard.room, 0);
  }
  heard.fake->SetFree('D', 50000);
  ASSERT_TRUE(heard.Wait([&] { return heard.room == 1; })) << "room not heard";
  someChecks();
  {
    std::lock_guard g(heard.m);
    EXPECT_EQ(heard.room, 1) << "heard once";
  }
  heard.fake->SetFree('D', 8000);
  const int full = heard.Full();
  ASSERT_TRUE(heard.Wait([&] { return heard.full > full; }));
  heard.fake->SetFree('D', 50000);
  EXPECT_TRUE(heard.Wait([&] { return heard.room == 2; })) << "a second time after it was full again";
  StopDiskManager(service);
}

// The operator hears of a missing or read-only drive folder only for the
// drives recording may use (ticked in the mask).
TEST(DiskService, ADriveProblemIsNamedOnlyForTheDrivesRecordingMayUse) {
  ScratchFolder home;
  std::filesystem::create_directories(home.Path + "disks/E");
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nD=gone/D\nE=disks/E\n"));
  compat::ReloadDriveMap();
  Heard heard;
  auto service = heard.Start({{'D', 50000}, {'E', 50000}});
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(SetRecordingDisks(*service, 1 << 4));  // E: only
  EXPECT_EQ(service->RecordingDrives(), std::vector<char>{'E'});
  EXPECT_EQ(RecordDriveProblem(service.get()), "");
  EXPECT_EQ(RecordDiskProblem(service.get()), "No recording disk is set or has room!");
  ASSERT_TRUE(SetRecordingDisks(*service, (1 << 3) | (1 << 4)));
  EXPECT_EQ(RecordDiskProblem(service.get()), "The recording folder " + home.Path + "gone/D does not exist!");
  StopDiskManager(service);
  compat::DeleteFile(home.Path + "drives.ini");
  compat::ReloadDriveMap();
}

TEST(DiskService, StoppingDisconnectsTheHandlersAndFreesTheManager) {
  const int before = diskward::TCoDiskManager::LiveObjects();
  Heard heard;
  auto service = heard.Start({{'D', 50000}});
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(diskward::TCoDiskManager::LiveObjects(), before + 1);
  StopDiskManager(service);
  EXPECT_EQ(service, nullptr);
  EXPECT_EQ(diskward::TCoDiskManager::LiveObjects(), before);
}

TEST(DiskService, CreatedOnlyWhenTheLibraryLoads) {
  {
    BareProgramFolder scratch;
    EXPECT_EQ(StartDiskManager(nullptr, nullptr), nullptr) << "no Diskward.dll in the program folder";
  }
  ScratchFolder scratch;
  ASSERT_EQ(compat::FindLibraryFile("Diskward.dll"), DISKWARD_FILE);
  auto service = StartDiskManager(nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->CurrentDisk(), 4) << "a fresh installation records on D:";
}

// The disk manager is registered and made only from the library beside the
// program: one planted in the data home is never loaded, even when the
// program's own is missing.
TEST(DiskService, NeverLoadsALibraryFromTheDataHome) {
  TempFolder program;
  TempFolder home;
  const std::string planted = home.Dir + "/libDiskward.so";
  std::filesystem::copy_file(DISKWARD_FILE, planted);
  compat::SetProgramFolder(program.Dir);
  ASSERT_EQ(setenv("VISTAMON_HOME", home.Dir.c_str(), 1), 0);
  EXPECT_EQ(StartDiskManager(nullptr, nullptr), nullptr);
  EXPECT_EQ(dlopen(planted.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the home's library was loaded";
  unsetenv("VISTAMON_HOME");
  compat::SetProgramFolder("");
}

}  // namespace
