/*
 * Rebuilds a file index from the files found on the drives, one row for each file whose name
 * parses and passes the type filter. RebuildIndex turns the settings into a TIndexScan, and
 * RunIndexRebuild hands it to a worker thread and polls until the thread's event is set. The
 * worker lists all drives first, then fills a temporary index drive by drive and renames it into
 * place. The two threads share only atomic counters and the event, so progress can be read without
 * a lock.
 */
#include "core/IndexMgr.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "compat/paths.h"
#include "compat/qt/qtsink.h"
#include "compat/strutil.h"
#include "core/FileIndexCore.h"
#include "core/Utilities.h"

namespace {

constexpr int kAddTries = 3;
constexpr unsigned kWaitStepMs = 100;
constexpr std::size_t kHostAddressDigits = 10;

// Under engine rules a ten-character host that parses to a non-zero integer becomes an IP text; a
// shorter number or a name stays as parsed.
std::string IndexHost(const std::string& parsedHost, bool engineRules) {
  int value = 0;
  if (engineRules && parsedHost.size() == kHostAddressDigits && compat::TryStrToInt(parsedHost, value) && value != 0)
    return IntToIP(static_cast<std::uint32_t>(value), false);
  return parsedHost;
}

// A host folder the engine may remove: nothing in it but the folder mark.
bool HoldsOnlyFolderMark(const std::string& folder) {
  std::error_code ec;
  const std::string disk = compat::LocalPath(folder);
  if (disk.empty() || !std::filesystem::is_directory(disk, ec)) return false;
  for (std::filesystem::directory_iterator it(disk, ec), end; !ec && it != end; it.increment(ec))
    if (!compat::SameText(it->path().filename().string(), "Desktop.ini")) return false;
  // An empty folder passes too. A read error answers false, so a folder that could not be listed
  // to its end is kept.
  return !ec;
}

}  // namespace

void TBuildIndexThread::Execute() {
  Total = 0;
  // The index is built beside its place and moved there whole: a crash
  // midway leaves the index as it was (or missing, and rebuilt at the next
  // start), never a part of it taken for all of it.
  const std::string building = Scan.IndexFile + ".build";
  const std::string buildingDisk = compat::LocalPath(building);
  // Leftovers of an interrupted run go first, or new rows would join old ones. The journal belongs
  // to that old file and goes with it.
  compat::DeleteFile(buildingDisk);
  compat::DeleteFile(buildingDisk + "-journal");
  std::vector<std::string> drives;
  ListDrives(drives);
  // every file is listed first, so that the progress knows its total
  std::vector<std::vector<THostFolder>> listed;
  for (const std::string& drive : drives) listed.push_back(ListDrive(drive));
  for (const auto& hosts : listed) {
    if (Terminated()) break;
    if (hosts.empty()) continue;
    // The index object lives for one drive only, so the file is closed again before the rename
    // below.
    TFileIndexCore index(building);
    Total += IndexDrive(hosts, index);
  }
  if (!Terminated()) {
    { TFileIndexCore made(building); }  // an index without rows is an index too
    // A failed rename reports 0 rows, because the index in place is still the old one.
    if (std::rename(buildingDisk.c_str(), compat::LocalPath(Scan.IndexFile).c_str()) != 0) Total = 0;
  }
  compat::DeleteFile(buildingDisk);
  Done = true;
  Finished.SetEvent();
}

std::vector<THostFolder> TBuildIndexThread::ListDrive(const std::string& root) {
  std::vector<std::string> folders;
  std::vector<THostFolder> hosts;
  if (!ListFolders(root + "\\" + Scan.Folder, folders)) return hosts;
  // Sorting makes the row order independent of the order in which the disk lists its entries.
  std::sort(folders.begin(), folders.end());
  for (const std::string& folder : folders) {
    THostFolder host{folder, {}};
    for (const std::string& ext : Scan.Exts) {
      std::vector<std::string> files;
      ListFiles(folder, ext, files);
      std::sort(files.begin(), files.end());
      host.Files.insert(host.Files.end(), files.begin(), files.end());
    }
    // Grows while the drives are listed, so the total is complete before FilesDone starts to
    // count.
    FilesTotal += static_cast<int>(host.Files.size());
    hosts.push_back(std::move(host));
  }
  return hosts;
}

int TBuildIndexThread::IndexDrive(const std::vector<THostFolder>& hosts, TFileIndexCore& index) {
  int sum = 0;
  std::vector<TFileInfo> rows;
  for (const THostFolder& host : hosts) {
    if (Terminated()) break;
    rows.clear();
    for (const std::string& file : host.Files) {
      // Counted before the name and type checks, so skipped files still bring the progress up to
      // the total.
      ++FilesDone;
      if (!IsRecordFileName(file)) continue;
      TFileNameData name;
      ParseRecordFileName(file, name, false);
      if (Scan.TypeFilter != 0 && name.Type != Scan.TypeFilter) continue;
      TFileInfo row;
      row.LOGHOST = IndexHost(name.Host, Scan.EngineRules);
      row.GNO = name.Channel;
      row.SNO = name.Channel;
      row.TYPE = name.Type;
      row.FILE = file;
      row.DT = name.StartTime;
      rows.push_back(std::move(row));
    }
    if (rows.empty()) {
      // No rows can also mean files of another type or with unknown names, so the folder's real
      // content is checked before it is deleted.
      if (Scan.EngineRules && HoldsOnlyFolderMark(host.Folder)) DeleteFolder(host.Folder, true);
      continue;
    }
    // A host's rows go in as one batch. After three failed tries they stay out of the sum and the
    // scan moves on to the next host.
    for (int attempt = 0; attempt < kAddTries; ++attempt) {
      if (index.AddFiles(rows.data(), static_cast<int>(rows.size()), -1)) {
        sum += static_cast<int>(rows.size());
        break;
      }
    }
  }
  return sum;
}

int RunIndexRebuild(const TIndexScan& scan, const TRebuildProgress& progress) {
  TBuildIndexThread thread(scan);
  thread.Start();
  const bool windowThread = compat::IsGuiThread();
  for (;;) {
    // The event is read before the report, so the last pass reports the final counts and then
    // leaves the loop.
    const bool done = thread.Finished.WaitFor(kWaitStepMs);
    if (windowThread) compat::PumpEvents();
    if (progress) progress(thread.FilesDone.load(), thread.FilesTotal.load());
    if (done) break;
  }
  // The event is set just before Execute returns; this waits for the thread itself to end.
  thread.WaitFor();
  return thread.Total.load();
}

TIndexMgr::TIndexMgr() : IndexFile(compat::AppPath() + "fiData.idx") {}

int TIndexMgr::RebuildIndex(const TRebuildProgress& progress) {
  // EngineRules stays false here, so hosts are stored as parsed and no folder is removed.
  TIndexScan scan;
  scan.IndexFile = IndexFile;
  scan.Folder = Pictures ? "PDB" : "FDB";
  scan.Exts = Pictures ? std::vector<std::string>{"JPG"} : std::vector<std::string>{"MPG", "AVI"};
  scan.TypeFilter = TypeFilter;
  return RunIndexRebuild(scan, progress);
}
