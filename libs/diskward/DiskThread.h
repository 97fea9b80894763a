#pragma once
// The disk manager's worker: checks the recording disks every Interval
// milliseconds, keeps the current disk while it has room, moves to the next
// enabled disk with room when it has not, reports full disks, and once a
// minute reports enabled disks that are not ready.
#include <atomic>

#include "compat/thread.h"
#include "compat/wintypes.h"
#include "libs/diskward/DiskManagerCore.h"

namespace diskward {

class TDiskThread : public compat::TThread {
 public:
  static constexpr DWORD kDefaultInterval = 5000;
  // A shorter period would only spin over the disks: 0 used to do exactly that.
  static constexpr DWORD kMinInterval = 100;

  // Starts the thread; its first check runs at once.
  explicit TDiskThread(TCoDiskManager& manager);
  ~TDiskThread() override;

  void SetInterval(DWORD ms);
  DWORD Interval() const { return interval_.load(); }

  // One check, on the calling thread: it decides under the manager's
  // decision lock and raises its events from this thread once it has left
  // that lock.
  void CheckDisks();

 protected:
  void Execute() override;

 private:
  enum class TSelection { Kept, Chosen };
  // Under the decision lock; what the client must hear goes into news.
  TSelection SelectDisk(TCoDiskManager::TNews& news);
  void NotReadyCheck();
  unsigned CountReadyDisks();
  // Until `ms` have passed on the tick counter, or a stop is asked for.
  void WaitInterval(DWORD ms);

  TCoDiskManager& manager_;
  std::atomic<DWORD> interval_{kDefaultInterval};
};

}  // namespace diskward
