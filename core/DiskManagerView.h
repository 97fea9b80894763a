#pragma once
// The core's view of the disk manager (the Diskward automation object the
// main window creates at start-up): the current recording disk, and the two
// events by which the manager tells the program that the disk is full or
// that recordings now go to another disk. The main window wraps the real
// manager in this interface; tests put a double in its place.
#include <functional>
#include <memory>

#include "compat/wintypes.h"

class TDiskManagerView {
 public:
  virtual ~TDiskManagerView() = default;

  // Drive number of the current recording disk (A: = 1), 0 when there is none.
  virtual BYTE CurrentDisk() = 0;

  // Set by the main window; the manager calls them on its own thread, so
  // they only hand the news on (the recording engine's flags).
  std::function<void()> OnDiskFull;
  std::function<void(BYTE drive)> OnDiskChanged;
};

namespace diskward {
class ICoDiskManager;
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
  // The object itself, for the main window's set-up calls (Startup,
  // SetUserDisk, SetSize, Clean).
  diskward::ICoDiskManager* Manager() const { return Manager_; }

 private:
  class TEvents;

  diskward::ICoDiskManager* Manager_;
  std::unique_ptr<TEvents> Events_;
};
