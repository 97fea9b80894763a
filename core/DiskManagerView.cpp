#include "core/DiskManagerView.h"

#include "core/ComObjectAPI.h"
#include "libs/diskward/DiskManager.h"

using namespace diskward;

// The manager raises its events on the thread of its disk check; they only
// reach the handlers, which set the recording engine's flags.
class TDiskwardView::TEvents final : public ICoDiskManagerEvents {
 public:
  explicit TEvents(TDiskwardView& view) : View(view) {}
  HRESULT OnNewDisk(LONG) override { return S_OK; }
  HRESULT OnDiskChanged(LONG, LONG newDisk) override {
    if (View.OnDiskChanged) View.OnDiskChanged(static_cast<BYTE>(newDisk));
    return S_OK;
  }
  HRESULT OnDiskFull(LONG) override {
    if (View.OnDiskFull) View.OnDiskFull();
    return S_OK;
  }
  HRESULT OnException(DWORD, const char*) override { return S_OK; }

  TDiskwardView& View;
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
