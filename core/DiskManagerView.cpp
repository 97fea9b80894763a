#include "core/DiskManagerView.h"

#include <algorithm>

#include "compat/drives.h"
#include "core/ComObjectAPI.h"
#include "libs/diskward/DiskManager.h"

using namespace diskward;

std::vector<char> TDiskManagerView::RecordingDrives() { return compat::MappedDrives(); }

// The manager raises its events on the thread of its disk check; they only
// reach the handlers, which set the recording engine's flags. The checks
// run one after the other (the manager orders them), so the events of one
// check all come before the next check's.
//
// The manager says "full" at every check while the disks are full, and
// nothing while they have room; a check that keeps its current disk and
// says nothing else is the one that found room (a check that chooses a
// disk never weighs the threshold at which the last disk counts as full).
class TDiskwardView::TEvents final : public ICoDiskManagerEvents {
 public:
  explicit TEvents(TDiskwardView& view) : View(view) {}
  // Every check that has a current disk begins with it.
  HRESULT OnNewDisk(LONG) override {
    if (Full && Quiet) {
      Full = false;
      if (View.OnDiskRoom) View.OnDiskRoom();
    }
    Quiet = true;
    return S_OK;
  }
  HRESULT OnDiskChanged(LONG, LONG newDisk) override {
    Quiet = false;
    if (View.OnDiskChanged) View.OnDiskChanged(static_cast<BYTE>(newDisk));
    return S_OK;
  }
  HRESULT OnDiskFull(LONG) override {
    Quiet = false;
    FollowLostDisk();
    Full = true;
    if (View.OnDiskFull) View.OnDiskFull();
    return S_OK;
  }
  HRESULT OnException(DWORD, const char*) override {
    Quiet = false;
    FollowLostDisk();
    return S_OK;
  }

  TDiskwardView& View;

 private:
  // A current disk that went away or turned read-only is dropped by the
  // manager without a change of disk: recordings follow it to none.
  void FollowLostDisk() {
    if (View.OnDiskChanged && View.CurrentDisk() == 0) View.OnDiskChanged(0);
  }

  bool Full = false;   // the last word was "full"
  bool Quiet = false;  // the last check began, and said nothing yet
};

std::unique_ptr<TDiskwardView> TDiskwardView::Create() {
  void* object = nullptr;
  if (CreateComObject("Diskward.dll", CLSID_CoDiskManager, IID_ICoDiskManager, &object) != S_OK || !object)
    return nullptr;
  return std::unique_ptr<TDiskwardView>(new TDiskwardView(static_cast<ICoDiskManager*>(object)));
}

TDiskwardView::TDiskwardView(ICoDiskManager* manager)
    : Manager_(manager), Events_(std::make_unique<TEvents>(*this)) {
  Manager_->Events().Advise(Events_.get());
}

TDiskwardView::~TDiskwardView() {
  Manager_->Events().Unadvise();
  Manager_->Release();
}

BYTE TDiskwardView::CurrentDisk() {
  WORD disk = 0;
  return Manager_->CurrentDisk(&disk) == S_OK ? static_cast<BYTE>(disk) : 0;
}

std::vector<TDiskRecord> TDiskwardView::DiskTable() {
  VARIANT table;
  VariantInit(&table);
  DWORD size = 0;
  std::vector<TDiskRecord> records;
  if (Manager_->GetDiskTable(&table, &size) == S_OK && size != 0) {
    records.resize(std::min<std::size_t>(size / sizeof(TDiskRecord), kMaxDiskRecords));
    if (records.empty() ||
        !COMObjectGetData(records.data(), static_cast<LONG>(records.size() * sizeof(TDiskRecord)), table))
      records.clear();
  }
  FreeByteArrayVariant(table);
  return records;
}

std::vector<char> TDiskwardView::RecordingDrives() {
  std::vector<char> letters;
  for (const TDiskRecord& disk : DiskTable())
    if (disk.Enabled && compat::IsDriveNumber(disk.Drive)) letters.push_back(compat::DriveLetter(disk.Drive));
  return letters;
}
