#include "core/DiskService.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "compat/drives.h"
#include "compat/paths.h"
#include "core/ComObjectAPI.h"
#include "core/Language.h"
#include "libs/diskward/DiskManager.h"

std::unique_ptr<TDiskwardView> StartDiskManager(std::function<void()> onDiskFull,
                                                std::function<void(BYTE drive)> onDiskChanged) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto view = TDiskwardView::Create())
      if (auto started = StartDiskManager(std::move(view), onDiskFull, onDiskChanged)) return started;
    if (attempt == 0 && !RegisterComServer("Diskward.dll")) break;
  }
  return nullptr;
}

std::unique_ptr<TDiskwardView> StartDiskManager(std::unique_ptr<TDiskwardView> view,
                                                std::function<void()> onDiskFull,
                                                std::function<void(BYTE drive)> onDiskChanged) {
  if (!view) return nullptr;
  // Set before Startup: the worker's first check runs at once and may
  // already move recording to another disk.
  view->OnDiskFull = std::move(onDiskFull);
  view->OnDiskChanged = std::move(onDiskChanged);
  VARIANT empty;
  VariantInit(&empty);
  if (view->Manager()->Startup(empty) != S_OK) return nullptr;
  return view;
}

bool SetRecordingDisks(TDiskwardView& view, LONG mask) {
  VARIANT disks;
  VariantInit(&disks);
  disks.vt = VT_UI4;
  disks.ulVal = static_cast<DWORD>(mask);
  return view.Manager()->SetUserDisk(disks, 0) == S_OK;
}

DWORD DisksInUse(TDiskwardView& view) {
  DWORD count = 0;
  return view.Manager()->GetUsedCount(&count) == S_OK ? count : 0;
}

void StopDiskManager(std::unique_ptr<TDiskwardView>& view) {
  if (!view) return;
  view->Manager()->Clean();
  view.reset();
}

int DriveWriteError(char letter) {
  const std::string folder = compat::DriveFolder(letter);
  if (folder.empty() || !compat::DirectoryExists(folder)) return ENOENT;
  const std::string store = folder + "/FDB";
  const std::string target = compat::DirectoryExists(store) ? store : folder;
  return ::access(target.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

std::string RecordDiskProblem() {
  for (char letter : compat::MappedDrives()) {
    const int error = DriveWriteError(letter);
    if (error == 0) continue;
    const std::string folder = compat::DriveFolder(letter);
    if (error == ENOENT) return FillIn(Translate("The recording folder %s does not exist!"), {folder});
    return FillIn(Translate("The recording folder %s cannot be written: %s"), {folder, std::strerror(error)});
  }
  return Translate("No recording disk is set or has room!");
}
