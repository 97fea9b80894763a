/*
 * Keeps the list of recording disks behind the client's interface and works out which of them can
 * be used and how much space they have. Startup builds the list from the drive provider, picks a
 * first disk, fills in the size totals and only then starts the worker; Clean and the destructor
 * undo this through Stop. The worker's checks then move current_ and refresh the totals with the
 * helpers here, and those that touch the list expect their caller to hold decision_. Members that
 * fetch the list through List answer E_FAIL before Startup, because Guarded turns its exception
 * into a code.
 */
#include "libs/diskward/DiskManagerCore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "compat/drives.h"
#include "libs/diskward/DiskThread.h"

namespace diskward {

namespace {

std::atomic<int> liveObjects{0};

constexpr std::int64_t kBytesPerMB = 1024 * 1024;

// Not ready (-1) counts as 0 MB.
DWORD ToMB(std::int64_t bytes) { return bytes < 0 ? 0 : static_cast<DWORD>(bytes / kBytesPerMB); }

// Stops at 0 because the subtraction is unsigned and would wrap: 100000 MB with 5000 kept free
// gives 95000, 8000 MB with 10240 gives 0.
DWORD Usable(DWORD totalMB, DWORD leaveMB) { return totalMB < leaveMB ? 0 : totalMB - leaveMB; }

char Letter(const TDiskRecord& disk) { return compat::DriveLetter(disk.Drive); }

// Runs a member's body: what fails inside becomes a failure code with its
// text as the error information, instead of escaping to the client.
template <class Body>
HRESULT Guarded(Body body) {
  try {
    body();
    return S_OK;
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to come first, or a lack of memory
    // would be answered with E_FAIL.
    compat::SetErrorInfoText("Out of memory");
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    compat::SetErrorInfoText(e.what());
    return E_FAIL;
  } catch (...) {
    compat::SetErrorInfoText("Unexpected failure");
    return E_UNEXPECTED;
  }
}

class ENotStarted : public std::runtime_error {
 public:
  ENotStarted() : std::runtime_error("The disk manager has no disk list: Startup has not run") {}
};

}  // namespace

TCoDiskManager::TCoDiskManager(std::shared_ptr<TDriveProvider> drives) : drives_(std::move(drives)) {
  ++liveObjects;
}

TCoDiskManager::~TCoDiskManager() {
  // The worker holds a reference to this object, so it must have ended before the members go.
  Stop();
  --liveObjects;
}

int TCoDiskManager::LiveObjects() { return liveObjects.load(); }

ULONG TCoDiskManager::AddRef() { return ++refs_; }

ULONG TCoDiskManager::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

std::vector<TDiskRecord>& TCoDiskManager::List() {
  if (!disks_) throw ENotStarted();
  return *disks_;
}

// The machine's drives in its order, floppy drives A: and B: left out.
std::vector<TDiskRecord> TCoDiskManager::BuildList() {
  std::vector<TDiskRecord> disks;
  for (char letter : drives_->Drives()) {
    const int drive = compat::DriveNumber(letter);
    if (drive <= 2) continue;
    letter = compat::DriveLetter(drive);
    TDiskRecord disk;
    std::memset(&disk, 0, sizeof disk);
    disk.Drive = static_cast<BYTE>(drive);
    disk.DriveType = static_cast<BYTE>(drives_->DriveType(letter));
    disk.TotalMB = ToMB(drives_->DiskSize(letter));
    disk.FreeMB = ToMB(drives_->DiskFree(letter));
    // LeaveFor reads TotalMB, so the size has to be filled in first.
    disk.LeaveMB = LeaveFor(disk);
    disks.push_back(disk);
  }
  // The system disk records only when it is the machine's only disk.
  for (TDiskRecord& disk : disks) disk.Enabled = disk.Drive > 3 || disks.size() == 1;
  return disks;
}

// Looks at readiness and writability but not at room: a full disk can be picked here, and the next
// check leaves it if another has room. The list must exist, as disks_ is read without List's test.
int TCoDiskManager::FirstEnabled() {
  const auto& disks = *disks_;
  auto it = std::find_if(disks.begin(), disks.end(), [&](const TDiskRecord& d) { return d.Enabled && TakesFiles(d); });
  return it == disks.end() ? -1 : static_cast<int>(it - disks.begin());
}

DWORD TCoDiskManager::FreeMB(const TDiskRecord& disk) { return ToMB(drives_->DiskFree(Letter(disk))); }

// Asks the drive anew instead of using the recorded FreeMB. With 5000 MB to keep free, 5000 free
// is no room and 5001 is; a drive that is not ready counts as 0 and fails too.
bool TCoDiskManager::HasRoom(const TDiskRecord& disk) { return FreeMB(disk) > LeaveFor(disk); }

DWORD TCoDiskManager::LeaveFor(const TDiskRecord& disk) const {
  // By default a disk of 100000 MB keeps a twentieth, 5000, free; from 204800 MB up the full 10240
  // holds.
  return sizesSet_ ? leaveSize_ : std::min(leaveSize_, disk.TotalMB / kLeaveShare);
}

DWORD TCoDiskManager::ClearFor(const TDiskRecord& disk) const {
  return sizesSet_ ? clearSize_ : std::min(clearSize_, disk.TotalMB / kClearShare);
}

bool TCoDiskManager::RaiseAll(const TNews& news) {
  for (const auto& call : news)
    if (!Raise(call)) return false;
  return true;
}

bool TCoDiskManager::IsReady(const TDiskRecord& disk) { return drives_->DiskSize(Letter(disk)) != -1; }

bool TCoDiskManager::TakesFiles(const TDiskRecord& disk) { return IsReady(disk) && drives_->TakesFiles(Letter(disk)); }

void TCoDiskManager::UpdateAllSizes() {
  // Two enabled disks of 100000 MB, each keeping 5000 free, with 30000 and 50000 free give 190000
  // usable and 80000 free, so 110000 in use. Free space includes the part to be kept free and can
  // exceed the usable sum; the use is then 0, not a wrapped number.
  std::uint64_t usable = 0, free = 0;
  for (TDiskRecord& disk : *disks_) {
    if (!disk.Enabled) continue;
    usable += Usable(disk.TotalMB, LeaveFor(disk));
    disk.FreeMB = FreeMB(disk);
    free += disk.FreeMB;
  }
  allTotalSize_ = static_cast<DWORD>(usable);
  allUseSize_ = free > usable ? 0 : static_cast<DWORD>(usable - free);
}

void TCoDiskManager::UpdateCurrentSizes() {
  const std::int64_t size = current_ >= 0 ? drives_->DiskSize(Letter((*disks_)[current_])) : -1;
  if (size == -1) {
    currentTotalSize_ = 0;
    currentUseSize_ = 0;
    return;
  }
  TDiskRecord& disk = (*disks_)[current_];
  disk.TotalMB = ToMB(size);
  const DWORD total = Usable(disk.TotalMB, LeaveFor(disk));
  const DWORD free = FreeMB(disk);
  currentTotalSize_ = total;
  currentUseSize_ = free > total ? 0 : total - free;
}

void TCoDiskManager::Stop() {
  // Neither lock may be held here: the worker takes both during a check, and the wait for it would
  // never end. The list goes only after the worker that reads it.
  worker_.reset();  // waits for the running check to end
  compat::CsGuard g(decision_);
  disks_.reset();
  current_ = -1;
}

HRESULT TCoDiskManager::DriveCount(WORD* Value) {
  if (!Value) return E_POINTER;
  return Guarded([&] {
    compat::CsGuard g(decision_);
    *Value = static_cast<WORD>(List().size());
  });
}

HRESULT TCoDiskManager::DiskCount(WORD* Value) { return DriveCount(Value); }

HRESULT TCoDiskManager::CurrentDisk(WORD* Value) {
  if (!Value) return E_POINTER;
  compat::CsGuard g(decision_);
  *Value = disks_ && current_ >= 0 ? (*disks_)[current_].Drive : 0;
  return S_OK;
}

HRESULT TCoDiskManager::AllTotalSize(DWORD* Value) {
  if (!Value) return E_POINTER;
  *Value = allTotalSize_;
  return S_OK;
}

HRESULT TCoDiskManager::CurrentTotalSize(DWORD* Value) {
  if (!Value) return E_POINTER;
  *Value = currentTotalSize_;
  return S_OK;
}

HRESULT TCoDiskManager::AllUseSize(DWORD* Value) {
  if (!Value) return E_POINTER;
  *Value = allUseSize_;
  return S_OK;
}

HRESULT TCoDiskManager::CurrentUseSize(DWORD* Value) {
  if (!Value) return E_POINTER;
  *Value = currentUseSize_;
  return S_OK;
}

HRESULT TCoDiskManager::GetDiskInfo(LONG nDisk, VARIANT* pDiskInfo, LONG* size) {
  if (!size) return E_POINTER;
  compat::CsGuard g(decision_);
  const bool exists = disks_ && nDisk >= 0 && static_cast<std::size_t>(nDisk) < disks_->size();
  if (!exists || *size < LONG(sizeof(TDiskRecord))) {
    *size = 0;
    return S_OK;
  }
  const bool copied = compat::BytesToVariant(&(*disks_)[nDisk], sizeof(TDiskRecord), pDiskInfo);
  *size = copied ? LONG(sizeof(TDiskRecord)) : 0;
  return S_OK;
}

HRESULT TCoDiskManager::Startup(const VARIANT&) {
  return Guarded([&] {
    // Starting again replaces the running worker and list.
    Stop();
    {
      compat::CsGuard g(decision_);
      disks_ = BuildList();
      current_ = FirstEnabled();
      if (current_ >= 0) lastAnnounced_ = (*disks_)[current_].Drive;
      // Makes the worker's first check search and announce its choice. lastAnnounced_ already
      // names the disk picked here, so OnDiskChanged carries that number twice unless the check
      // settles on another.
      settled_ = false;
      UpdateAllSizes();
      UpdateCurrentSizes();
    }
    worker_ = std::make_unique<TDiskThread>(*this);
  });
}

HRESULT TCoDiskManager::Clean() {
  return Guarded([&] { Stop(); });
}

HRESULT TCoDiskManager::DiskFreeSize(DWORD) { return S_OK; }

HRESULT TCoDiskManager::GetDiskTable(VARIANT* pDisk, DWORD* size) {
  if (!pDisk || !size) return E_POINTER;
  return Guarded([&] {
    compat::CsGuard g(decision_);
    const std::vector<TDiskRecord>& disks = List();
    const auto bytes = static_cast<LONG>(disks.size() * sizeof(TDiskRecord));
    if (!compat::BytesToVariant(disks.data(), bytes, pDisk)) throw std::bad_alloc();
    *size = static_cast<DWORD>(bytes);
  });
}

HRESULT TCoDiskManager::SetUserDisk(const VARIANT& pDisk, DWORD) {
  if (pDisk.vt != VT_UI4) return S_OK;
  return Guarded([&] {
    // No check of the worker comes between the new mask and the check that
    // announces its choice.
    compat::CsGuard order(checks_);
    {
      compat::CsGuard g(decision_);
      // Bit Drive - 1 stands for a disk: mask 24 has bits 3 and 4 set and enables D: (4) and E:
      // (5). C: needs only its bit 2 here, whatever other disks there are.
      const DWORD mask = pDisk.ulVal;
      for (TDiskRecord& disk : List())
        disk.Enabled = disk.Drive > 2 && ((mask >> (disk.Drive - 1)) & 1u);
      current_ = FirstEnabled();
      if (current_ >= 0) lastAnnounced_ = (*disks_)[current_].Drive;
      UpdateAllSizes();
      UpdateCurrentSizes();
      // Makes the check below search and announce. That check enters checks_ a second time on this
      // thread, so the lock must be re-entrant.
      settled_ = false;
    }
    // The client hears of the choice before this call returns.
    if (worker_) worker_->CheckDisks();
  });
}

HRESULT TCoDiskManager::Interval(DWORD Value) {
  // The interval lives in the worker: with none running the value is dropped, and the worker of a
  // later Startup begins at its default again.
  if (worker_) worker_->SetInterval(Value);
  return S_OK;
}

HRESULT TCoDiskManager::GetUsedCount(DWORD* Value) {
  if (!Value) return E_POINTER;
  return Guarded([&] {
    compat::CsGuard g(decision_);
    const auto& disks = List();
    *Value = static_cast<DWORD>(std::count_if(disks.begin(), disks.end(), [](const TDiskRecord& d) { return d.Enabled; }));
  });
}

HRESULT TCoDiskManager::SetSize(LONG leavsize, LONG clearsize) {
  compat::CsGuard g(decision_);
  // LeaveFor and ClearFor read these at each use, so the next check goes by them; LeaveMB in
  // records already built stays as it was.
  leaveSize_ = static_cast<DWORD>(leavsize);
  clearSize_ = static_cast<DWORD>(clearsize);
  sizesSet_ = true;
  return S_OK;
}

HRESULT TCoDiskManager::Advise(ICoDiskManagerEvents* sink) {
  if (!sink) return E_POINTER;
  compat::CsGuard order(checks_);
  compat::CsGuard g(decision_);
  if (sink_) return CONNECT_E_ADVISELIMIT;
  sink_ = sink;
  return S_OK;
}

HRESULT TCoDiskManager::Unadvise() {
  compat::CsGuard order(checks_);  // waits for an event on its way to the sink
  compat::CsGuard g(decision_);
  if (!sink_) return CONNECT_E_NOCONNECTION;
  sink_ = nullptr;
  return S_OK;
}

}  // namespace diskward
