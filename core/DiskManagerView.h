#pragma once
// The core's view of the disk manager (the Diskward automation object the
// main window creates at start-up): the current recording disk, and the two
// events by which the manager tells the program that the disk is full or
// that recordings now go to another disk. The main window wraps the real
// manager in this interface; tests put a double in its place.
#include <functional>
#include <memory>
#include <vector>

#include "compat/wintypes.h"

class TDiskManagerView {
 public:
  virtual ~TDiskManagerView() = default;

  // Drive number of the current recording disk (A: = 1), 0 when there is none.
  virtual BYTE CurrentDisk() = 0;
  // The drive letters recording may use, in the manager's order; a manager
  // that cannot tell answers every mapped drive.
  virtual std::vector<char> RecordingDrives();

  // Set by the main window; the manager calls them on its own thread, so
  // they only hand the news on (the recording engine's flags).
  std::function<void()> OnDiskFull;
  // Also with 0 when the manager's current disk went (gone, read-only) and
  // no other took its place.
  std::function<void(BYTE drive)> OnDiskChanged;
  // A check of the manager finds room again after checks that found the
  // disks full.
  std::function<void()> OnDiskRoom;
};

namespace diskward {
class ICoDiskManager;
struct TDiskRecord;
}

// The disk manager the program runs with: Diskward's automation object,
// made from the library in the program folder, its events handed on to
// OnDiskFull and OnDiskChanged.
class TDiskwardView final : public TDiskManagerView {
 public:
  // nullptr when the object cannot be made (no library, no class).
  static std::unique_ptr<TDiskwardView> Create();
  // Over an object made elsewhere (fake drives in tests); takes over the
  // caller's reference.
  explicit TDiskwardView(diskward::ICoDiskManager* manager);
  ~TDiskwardView() override;
  TDiskwardView(const TDiskwardView&) = delete;
  TDiskwardView& operator=(const TDiskwardView&) = delete;

  BYTE CurrentDisk() override;
  // The enabled disks of the table.
  std::vector<char> RecordingDrives() override;
  // The manager's disk records (GetDiskTable), at most kMaxDiskRecords (C:
  // to Z:); none when it has no list.
  static constexpr std::size_t kMaxDiskRecords = 24;
  std::vector<diskward::TDiskRecord> DiskTable();
  // The object itself, for the main window's set-up calls (Startup,
  // SetUserDisk, SetSize, Clean).
  diskward::ICoDiskManager* Manager() const { return Manager_; }

 private:
  class TEvents;

  diskward::ICoDiskManager* Manager_;
  std::unique_ptr<TEvents> Events_;
};
