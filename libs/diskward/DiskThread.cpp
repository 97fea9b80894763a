/*
 * Runs the periodic check that decides which disk is recorded on and tells the client. Execute
 * alternates a check with a wait, and SetUserDisk calls the same CheckDisks from its own thread. A
 * check announces the current disk, lets SelectDisk keep it or choose another under the decision
 * lock, and collects the resulting events in a list that is raised once that lock is left. The
 * thread owns no disk data: it works on the manager's list, current_ and settled_, so the manager
 * must outlive it.
 */
#include "libs/diskward/DiskThread.h"

#include <algorithm>
#include <string>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/drives.h"
#include "libs/diskward/DiskManagerCore.h"

namespace diskward {

namespace {

// How often a wait looks at the tick counter; a stop request wakes it at once.
constexpr DWORD kWaitStepMs = 20;
constexpr DWORD kNotReadyPeriodMs = 60000;

}  // namespace

TDiskThread::TDiskThread(TCoDiskManager& manager) : manager_(manager) { Start(); }

// Waits here, while interval_ and this class's Execute still exist; the base destructor would be
// too late.
TDiskThread::~TDiskThread() { TerminateAndWait(); }

void TDiskThread::SetInterval(DWORD ms) { interval_ = std::max(ms, kMinInterval); }

void TDiskThread::Execute() {
  DWORD elapsed = 0;  // wraps like the tick counter
  while (!Terminated()) {
    CheckDisks();
    // Read once, so that the sum and the wait use the same value even if the client changes it
    // meanwhile.
    const DWORD interval = Interval();
    elapsed += interval;
    // At 5000 ms the sum reaches 60000 on every twelfth round.
    if (elapsed % kNotReadyPeriodMs == 0) NotReadyCheck();
    WaitInterval(interval);
  }
}

void TDiskThread::WaitInterval(DWORD ms) {
  const DWORD start = GetTickCount();
  while (!Terminated()) {
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const DWORD passed = GetTickCount() - start;
    if (passed >= ms) return;
    SleepUnlessTerminated(std::min(ms - passed, kWaitStepMs));
  }
}

void TDiskThread::CheckDisks() {
  TCoDiskManager& m = manager_;
  compat::CsGuard order(m.checks_);
  LONG current = 0;
  {
    compat::CsGuard g(m.decision_);
    if (!m.disks_) return;
    if (m.current_ >= 0) current = (*m.disks_)[m.current_].Drive;
  }
  if (current != 0 && !m.Raise([&](ICoDiskManagerEvents& s) { return s.OnNewDisk(current); })) return;
  TCoDiskManager::TNews news;
  {
    compat::CsGuard g(m.decision_);
    if (!m.disks_) return;  // cleaned meanwhile
    m.UpdateAllSizes();
    if (SelectDisk(news) == TSelection::Chosen && m.current_ >= 0) {
      const BYTE oldDisk = m.lastAnnounced_;
      const BYTE newDisk = (*m.disks_)[m.current_].Drive;
      // Captured by value: the event runs after the lock is left, when the list may have changed.
      news.push_back([=](ICoDiskManagerEvents& s) { return s.OnDiskChanged(oldDisk, newDisk); });
      compat::OutputDebugString(std::string("Change ") + compat::DriveLetter(oldDisk) + " to " +
                                compat::DriveLetter(newDisk));
      // SelectDisk computed these for the disk that was current before its search.
      m.UpdateCurrentSizes();
      m.lastAnnounced_ = newDisk;
    }
  }
  m.RaiseAll(news);
}

TDiskThread::TSelection TDiskThread::SelectDisk(TCoDiskManager::TNews& news) {
  TCoDiskManager& m = manager_;
  std::vector<TDiskRecord>& disks = *m.disks_;
  m.UpdateCurrentSizes();
  const DWORD room = m.currentTotalSize_ - m.currentUseSize_;
  // With 100000 MB, 5000 kept free and 30000 free, room is 30000 and the disk stays; at 4000 free
  // the search below starts. A clear settled_ forces the search even with room, so that the choice
  // gets announced.
  if (m.current_ >= 0 && room > m.LeaveFor(disks[m.current_]) && m.settled_ && m.TakesFiles(disks[m.current_])) {
    const TDiskRecord& current = disks[m.current_];
    const auto withRoom = std::count_if(disks.begin(), disks.end(),
                                        [&](const TDiskRecord& d) { return d.Enabled && m.HasRoom(d); });
    // An early warning, repeated at each check while it holds: at 8000 MB free of 100000 the disk
    // is below its tenth but above its twentieth, so it is reported and still kept.
    if (withRoom == 1 && m.FreeMB(current) <= m.ClearFor(current)) {
      compat::OutputDebugString("IDisk full now.");
      const LONG disk = m.lastAnnounced_;
      news.push_back([=](ICoDiskManagerEvents& s) { return s.OnDiskFull(disk); });
    }
    return TSelection::Kept;
  }
  // The current disk is the first candidate, then the rest of the list in
  // order, wrapping to its start.
  const std::size_t start = m.current_ >= 0 ? static_cast<std::size_t>(m.current_) : 0;
  for (std::size_t n = 0; n < disks.size(); ++n) {
    const std::size_t i = (start + n) % disks.size();
    if (disks[i].Enabled && m.HasRoom(disks[i]) && m.TakesFiles(disks[i])) {
      m.current_ = static_cast<int>(i);
      m.settled_ = true;
      return TSelection::Chosen;
    }
  }
  // A current disk that went away or turned read-only is current no more
  // (a full one stays); the disk that comes back is chosen and announced.
  if (m.current_ >= 0 && !m.TakesFiles(disks[m.current_])) {
    // lastAnnounced_ keeps its value, so the next OnDiskChanged names the lost disk as the old
    // one.
    m.current_ = -1;
    m.settled_ = false;
  }
  if (CountReadyDisks() == 0) {
    news.push_back([](ICoDiskManagerEvents& s) { return s.OnException(0, "11"); });
  } else {
    const LONG disk = m.lastAnnounced_;
    news.push_back([=](ICoDiskManagerEvents& s) { return s.OnDiskFull(disk); });
  }
  return TSelection::Kept;
}

void TDiskThread::NotReadyCheck() {
  TCoDiskManager& m = manager_;
  compat::CsGuard order(m.checks_);
  TCoDiskManager::TNews news;
  {
    compat::CsGuard g(m.decision_);
    if (!m.disks_) return;
    const std::vector<TDiskRecord>& disks = *m.disks_;
    for (auto it = disks.rbegin(); it != disks.rend(); ++it) {
      // An empty CD or DVD drive is not worth a report.
      if (!it->Enabled || m.IsReady(*it) || m.drives_->DriveType(compat::DriveLetter(it->Drive)) == DRIVE_CDROM)
        continue;
      const DWORD drive = it->Drive;
      news.push_back([=](ICoDiskManagerEvents& s) { return s.OnException(drive, "10"); });
    }
  }
  m.RaiseAll(news);
}

// Counts disks that take files, not merely ready ones: if the enabled disks are all read-only,
// SelectDisk reports "11" and not a full disk.
unsigned TDiskThread::CountReadyDisks() {
  TCoDiskManager& m = manager_;
  return static_cast<unsigned>(std::count_if(m.disks_->begin(), m.disks_->end(),
                                             [&](const TDiskRecord& d) { return d.Enabled && m.TakesFiles(d); }));
}

}  // namespace diskward
