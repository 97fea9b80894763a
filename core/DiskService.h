#pragma once
// Starting and stopping the program's disk manager, as the main window does
// at start-up and shutdown.
//
// The handlers run on the manager's own worker thread, or on the thread that
// calls SetRecordingDisks; they hand the news on (post it). The manager's
// questions (CurrentDisk, DisksInUse) are answered while a handler runs, but
// SetRecordingDisks and StopDiskManager wait for a running check: a handler
// never waits for a thread that may call them.
//
// No thresholds are set: the manager's defaults hold, shrunk on disks too
// small for them, so that a small disk is cleaned only once it is really
// getting full.
#include <functional>
#include <memory>
#include <string>

#include "core/DiskManagerView.h"

// Makes and starts the manager: up to two tries, registering the server
// "Diskward.dll" of the program folder after a failed first one. Null when
// the library cannot be loaded or the manager does not start: the program
// then runs without a disk manager.
std::unique_ptr<TDiskwardView> StartDiskManager(std::function<void()> onDiskFull,
                                                std::function<void(BYTE drive)> onDiskChanged,
                                                std::function<void()> onDiskRoom = {});
// Sets the handlers on `view` and starts its manager; null when Startup fails.
std::unique_ptr<TDiskwardView> StartDiskManager(std::unique_ptr<TDiskwardView> view,
                                                std::function<void()> onDiskFull,
                                                std::function<void(BYTE drive)> onDiskChanged,
                                                std::function<void()> onDiskRoom = {});
// The drives recording may use: bit n set = drive number n + 1 ("RecDisk").
// The manager checks the disks at once, on the calling thread, so the
// changed handler may run before this returns.
bool SetRecordingDisks(TDiskwardView& view, LONG mask);
// Recording disks in use (disk-full news means something only when there is
// at least one).
DWORD DisksInUse(TDiskwardView& view);
// Disconnects the handlers, stops the manager (Clean) and frees it.
void StopDiskManager(std::unique_ptr<TDiskwardView>& view);

// What the operator is told of a drive letter's folder that is missing
// (error ENOENT) or takes no file (the system's error number).
std::string DriveProblemText(char letter, int error);
// The first drive recording may use (of `disks`; every mapped drive without
// one) whose folder is missing or cannot be written, named with the
// system's reason for the operator; "" when each is there and takes files.
std::string RecordDriveProblem(TDiskManagerView* disks);
// The operator's text for a recording or a picture that found no disk while
// the disk service runs: RecordDriveProblem, else that no disk is set or has
// room.
std::string RecordDiskProblem(TDiskManagerView* disks);
