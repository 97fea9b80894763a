#pragma once
// Rebuilding a file index from the recordings or pictures on the recording
// disks: every file whose name follows the naming rule gets its row again.
// The scan runs on its own thread while the caller waits, keeping its
// window painted and hearing how far the scan got.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "compat/thread.h"

class TFileIndexCore;

// Files scanned so far and files to scan in all, reported on the caller's
// thread while it waits and once more when the scan is done.
using TRebuildProgress = std::function<void(int done, int total)>;

// What one rebuild reads and how.
struct TIndexScan {
  std::string IndexFile;            // path of the index to fill
  std::string Folder;               // "FDB", "PDB" or "ADB" on each drive
  std::vector<std::string> Exts;    // extensions, in scan order
  int TypeFilter = 0;               // 0: every record type
  // The recording engine's rebuild: a host folder of ten digits is an IPv4
  // address in network byte order, and a host folder left with nothing but
  // its folder mark is removed.
  bool EngineRules = false;
};

// A host folder of a drive and its files to index, in scan order.
struct THostFolder {
  std::string Folder;
  std::vector<std::string> Files;
};

class TBuildIndexThread : public compat::TThread {
 public:
  explicit TBuildIndexThread(TIndexScan scan) : Scan(std::move(scan)) {}
  ~TBuildIndexThread() override { TerminateAndWait(); }

  const TIndexScan Scan;
  std::atomic<int> Total{0};      // rows added
  std::atomic<int> FilesDone{0};
  std::atomic<int> FilesTotal{0};
  std::atomic<bool> Done{false};
  compat::TEvent Finished;

 protected:
  void Execute() override;

 private:
  std::vector<THostFolder> ListDrive(const std::string& root);
  int IndexDrive(const std::vector<THostFolder>& hosts, TFileIndexCore& index);
};

// Runs the scan on its thread and waits for it, processing the window
// thread's events every 100 ms when called there. Answers the rows added.
int RunIndexRebuild(const TIndexScan& scan, const TRebuildProgress& progress);

// The settings form's rebuild of one index.
class TIndexMgr {
 public:
  TIndexMgr();
  // Answers the rows added. The new index takes the place of the old one
  // once it is complete.
  int RebuildIndex(const TRebuildProgress& progress = nullptr);

  std::string IndexFile;
  bool Pictures = false;
  int TypeFilter = 0;
};
