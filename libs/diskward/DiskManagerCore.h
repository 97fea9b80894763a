#pragma once
// The disk manager object: the list of recording disks, the current one, and
// the size bookkeeping. The periodic check runs on its worker (DiskThread.h).
//
// The decision lock guards the list, the current disk, the thresholds and
// the sink; every member takes it, and a check holds it only while it looks
// at the disks and decides, never while it raises an event. A second lock
// orders the checks: the worker's and SetUserDisk's run one after the other,
// so that their events reach the sink in the order of their decisions; it is
// taken before the decision lock, by the checks and by Advise and Unadvise
// (a sink is not dropped while one of its events runs). The four size
// fields are atomic: the client reads them without a lock.
//
// Thresholds: a disk has room while more than LeaveSize is free on it, and
// the last disk with room is reported full once its free space is down to
// ClearSize. The defaults (10 GB and 60 GB) suit disks of 600 GB and more;
// until the client sets its own with SetSize they shrink with a smaller
// disk, to a twentieth and a tenth of it, so that a small disk is neither
// "full" nor cleaned while most of it is free.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compat/thread.h"
#include "libs/diskward/DiskManager.h"
#include "libs/diskward/DriveProvider.h"

namespace diskward {

class TDiskThread;

class TCoDiskManager final : public ICoDiskManager, public IEventSource<ICoDiskManagerEvents> {
 public:
  static constexpr DWORD kDefaultLeaveSize = 10240;
  static constexpr DWORD kDefaultClearSize = 61440;
  // The parts of a disk the default thresholds take at most.
  static constexpr DWORD kLeaveShare = 20;
  static constexpr DWORD kClearShare = 10;

  explicit TCoDiskManager(std::shared_ptr<TDriveProvider> drives);
  ~TCoDiskManager();
  TCoDiskManager(const TCoDiskManager&) = delete;
  TCoDiskManager& operator=(const TCoDiskManager&) = delete;

  // Objects alive in this process (the library may unload at 0).
  static int LiveObjects();

  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT DriveCount(WORD* Value) override;
  HRESULT DiskCount(WORD* Value) override;
  HRESULT CurrentDisk(WORD* Value) override;
  HRESULT AllTotalSize(DWORD* Value) override;
  HRESULT CurrentTotalSize(DWORD* Value) override;
  HRESULT AllUseSize(DWORD* Value) override;
  HRESULT CurrentUseSize(DWORD* Value) override;
  HRESULT GetDiskInfo(LONG nDisk, VARIANT* pDiskInfo, LONG* size) override;
  HRESULT Startup(const VARIANT& pInit) override;
  HRESULT Clean() override;
  HRESULT DiskFreeSize(DWORD Value) override;
  HRESULT GetDiskTable(VARIANT* pDisk, DWORD* size) override;
  HRESULT SetUserDisk(const VARIANT& pDisk, DWORD size) override;
  HRESULT Interval(DWORD Value) override;
  HRESULT GetUsedCount(DWORD* Value) override;
  HRESULT SetSize(LONG leavsize, LONG clearsize) override;
  IEventSource<ICoDiskManagerEvents>& Events() override { return *this; }

  HRESULT Advise(ICoDiskManagerEvents* sink) override;
  HRESULT Unadvise() override;

 private:
  friend class TDiskThread;
  // Events decided under the decision lock, raised after it is left.
  using TNews = std::vector<std::function<HRESULT(ICoDiskManagerEvents&)>>;

  void Stop();
  std::vector<TDiskRecord> BuildList();
  std::vector<TDiskRecord>& List();  // raises when there is none
  // The first enabled disk that is ready and takes a file; -1 when none.
  int FirstEnabled();
  void UpdateAllSizes();
  void UpdateCurrentSizes();
  DWORD FreeMB(const TDiskRecord& disk);
  bool HasRoom(const TDiskRecord& disk);
  bool IsReady(const TDiskRecord& disk);
  // Ready, and a new file can be made on it: the only disks made current.
  bool TakesFiles(const TDiskRecord& disk);
  // The thresholds that hold for disk (see the top of this file).
  DWORD LeaveFor(const TDiskRecord& disk) const;
  DWORD ClearFor(const TDiskRecord& disk) const;
  // Calls the sink when one is connected; false when the call failed. Only
  // under the check lock, without the decision lock.
  template <class Call>
  bool Raise(Call call);
  // Raises the news in order, up to the first that fails; false then.
  bool RaiseAll(const TNews& news);

  std::shared_ptr<TDriveProvider> drives_;
  std::atomic<ULONG> refs_{1};
  compat::TCriticalSection checks_;    // taken before decision_
  compat::TCriticalSection decision_;
  ICoDiskManagerEvents* sink_ = nullptr;
  std::optional<std::vector<TDiskRecord>> disks_;  // none before Startup and after Clean
  int current_ = -1;                               // index into the list
  std::atomic<DWORD> allTotalSize_{0};
  std::atomic<DWORD> allUseSize_{0};
  std::atomic<DWORD> currentTotalSize_{0};
  std::atomic<DWORD> currentUseSize_{0};
  BYTE lastAnnounced_ = 0;  // the old disk of the next OnDiskChanged
  DWORD leaveSize_ = kDefaultLeaveSize;
  DWORD clearSize_ = kDefaultClearSize;
  bool sizesSet_ = false;  // SetSize ran: the thresholds hold as given
  bool settled_ = false;  // clear: the next check searches even if the disk has room
  std::unique_ptr<TDiskThread> worker_;
};

template <class Call>
bool TCoDiskManager::Raise(Call call) {
  if (!sink_) return true;
  try {
    return SUCCEEDED(call(*sink_));
  } catch (...) {
    return false;
  }
}

}  // namespace diskward
