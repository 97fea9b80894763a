#pragma once
// A disk manager for tests: the test says which disk is current and when
// it is full, and the events fire on the calling thread.
#include <atomic>

#include "core/DiskManagerView.h"

class FakeDiskManager : public TDiskManagerView {
 public:
  BYTE CurrentDisk() override { return Disk; }

  void ChangeDisk(BYTE drive) {
    Disk = drive;
    if (OnDiskChanged) OnDiskChanged(drive);
  }
  void ReportFull() {
    if (OnDiskFull) OnDiskFull();
  }

  std::atomic<BYTE> Disk{0};
};
