/*
 * Brings the disk manager up and down and words recording-disk trouble for the operator. Starting
 * puts the handlers on a view, then runs the manager's Startup; the mask and count calls work on
 * that view until StopDiskManager empties the caller's pointer. The problem texts build on each
 * other, from one drive's error to the whole drive list.
 */
#include "core/DiskService.h"

#include <cerrno>
#include <cstring>

#include "compat/drives.h"
#include "compat/paths.h"
#include "core/ComObjectAPI.h"
#include "core/Language.h"
#include "libs/diskward/DiskManager.h"

std::unique_ptr<TDiskwardView> StartDiskManager(std::function<void()> onDiskFull,
                                                std::function<void(BYTE drive)> onDiskChanged,
                                                std::function<void()> onDiskRoom) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The handlers go in as copies, since a second try needs them again.
    if (auto view = TDiskwardView::Create())
      if (auto started = StartDiskManager(std::move(view), onDiskFull, onDiskChanged, onDiskRoom)) return started;
    // A second try follows only a successful registration.
    if (attempt == 0 && !RegisterComServer("Diskward.dll")) break;
  }
  return nullptr;
}

std::unique_ptr<TDiskwardView> StartDiskManager(std::unique_ptr<TDiskwardView> view,
                                                std::function<void()> onDiskFull,
                                                std::function<void(BYTE drive)> onDiskChanged,
                                                std::function<void()> onDiskRoom) {
  if (!view) return nullptr;
  // Set before Startup: the worker's first check runs at once and may
  // already move recording to another disk.
  view->OnDiskFull = std::move(onDiskFull);
  view->OnDiskChanged = std::move(onDiskChanged);
  view->OnDiskRoom = std::move(onDiskRoom);
  VARIANT empty;
  VariantInit(&empty);
  // On failure the view dies here; its destructor unadvises the events and releases the manager.
  if (view->Manager()->Startup(empty) != S_OK) return nullptr;
  return view;
}

bool SetRecordingDisks(TDiskwardView& view, LONG mask) {
  VARIANT disks;
  VariantInit(&disks);
  disks.vt = VT_UI4;
  // Mask 4 has only bit 2 set, so it names drive 3, C:.
  disks.ulVal = static_cast<DWORD>(mask);
  return view.Manager()->SetUserDisk(disks, 0) == S_OK;
}

DWORD DisksInUse(TDiskwardView& view) {
  DWORD count = 0;
  return view.Manager()->GetUsedCount(&count) == S_OK ? count : 0;
}

void StopDiskManager(std::unique_ptr<TDiskwardView>& view) {
  if (!view) return;
  // Clean needs the object that the reset then releases.
  view->Manager()->Clean();
  view.reset();
}

std::string DriveProblemText(char letter, int error) {
  const std::string folder = compat::DriveFolder(letter);
  if (error == ENOENT) return FillIn(Translate("The recording folder %s does not exist!"), {folder});
  return FillIn(Translate("The recording folder %s cannot be written: %s"), {folder, std::strerror(error)});
}

std::string RecordDriveProblem(TDiskManagerView* disks) {
  // The first failing drive ends the search. An empty drive list gives an empty text, which
  // RecordDiskProblem replaces with its no-disk message.
  for (char letter : disks != nullptr ? disks->RecordingDrives() : compat::MappedDrives())
    if (const int error = compat::DriveWriteError(letter); error != 0) return DriveProblemText(letter, error);
  return {};
}

std::string RecordDiskProblem(TDiskManagerView* disks) {
  const std::string problem = RecordDriveProblem(disks);
  return problem.empty() ? Translate("No recording disk is set or has room!") : problem;
}
