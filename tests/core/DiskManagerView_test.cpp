// The disk manager as the core sees it: Diskward's object over the drive
// letters of drives.ini, its events reaching the handlers.
#include "core/DiskManagerView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "compat/drives.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "libs/diskward/DiskManager.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;

TEST(DiskwardView, TellsOfItsDiskAndOfAFullDisk) {
  ScratchFolder home;
  std::filesystem::create_directories(home.Path + "disks/E");
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nE=disks/E\n"));
  compat::ReloadDriveMap();
  auto view = TDiskwardView::Create();
  ASSERT_NE(view, nullptr);
  std::atomic<int> changedTo{0}, full{0};
  view->OnDiskChanged = [&](BYTE drive) { changedTo = drive; };
  view->OnDiskFull = [&] { ++full; };
  EXPECT_EQ(view->CurrentDisk(), 0);

  VARIANT empty;
  VariantInit(&empty);
  ASSERT_EQ(view->Manager()->Startup(empty), S_OK);
  EXPECT_TRUE(testsupport::WaitFor([&] { return changedTo == 5; }));
  EXPECT_EQ(view->CurrentDisk(), 5);

  // keeping more free than the disk holds leaves no room
  ASSERT_EQ(view->Manager()->SetSize(0x7FFFFFFF, 0x7FFFFFFF), S_OK);
  ASSERT_EQ(view->Manager()->SetUserDisk(VariantFromULong(1u << 4), 0), S_OK);
  EXPECT_TRUE(testsupport::WaitFor([&] { return full > 0; }));
  view->Manager()->Clean();
}

}  // namespace
