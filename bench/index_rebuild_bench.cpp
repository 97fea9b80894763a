// The index rebuild's speed: the recording engine's rebuild of 100,000
// recording files (100 host folders of 1,000) into a fresh index, in rows a
// second, against a bare SQLite prepared statement inserting the same rows,
// one transaction per host folder, into the same table. Medians of
// alternating rounds, since one run here varies up to 1.3x. Each side's rate
// divides the rows it wrote into the index; a round in which either side's
// index holds other rows than the files made ends the benchmark with an error,
// since a rebuild that finds nothing would otherwise look fast.
//   index_rebuild_bench [rounds [host folders]]   (default 3 rounds, 100 folders)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Rounds.h"
#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "core/FileIndexCore.h"
#include "core/RecordCore_c.h"
#include "core/Utilities.h"

namespace fs = std::filesystem;

namespace {

int kHosts = 100;
constexpr int kFilesPerHost = 1000;

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Host(int h) { return "127.0." + std::to_string(h / 250) + "." + std::to_string(h % 250 + 2); }

// The files on drive D:, and their rows as the rebuild makes them.
std::vector<std::vector<TFileInfo>> MakeFiles(const std::string& home) {
  std::vector<std::vector<TFileInfo>> batches(kHosts);
  for (int h = 0; h < kHosts; ++h) {
    const std::string folder = home + "disks/D/FDB/" + Host(h);
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerHost; ++i) {
      const TDateTime start = EncodeDateTime(2026, 1, 1, 0, 0, 0) + i / 48.0;
      const int channel = i % 16;
      const std::string name =
          compat::Format("1%.2d%s1800.MPG", channel + 1, FormatDateTime("yymmddhhnnss", start).c_str());
      std::ofstream(folder + "/" + name);
      TFileInfo row;
      row.LOGHOST = Host(h);
      row.GNO = static_cast<BYTE>(channel);
      row.SNO = static_cast<BYTE>(channel);
      row.TYPE = 1;
      row.DT = start;
      row.FILE = "D:\\FDB\\" + Host(h) + "\\" + name;
      batches[h].push_back(row);
    }
  }
  return batches;
}

// The rows the index file holds.
int IndexRows(const std::string& home) { return TFileIndexCore(home + "fiData.idx").Count(); }

// The rebuild's time; in rows what it found, which its index must hold too
// (else -1).
double Rebuild(const std::string& home, int& rows) {
  fs::remove(home + "fiData.idx");
  TRecordCore core(nullptr, nullptr);
  const double start = WallSeconds();
  rows = core.RebuildIndex(0);
  const double seconds = WallSeconds() - start;
  const int stored = IndexRows(home);
  if (stored != rows) {
    std::fprintf(stderr, "the rebuild answered %d rows, its index holds %d\n", rows, stored);
    rows = -1;
  }
  return seconds;
}

// The same rows through one prepared statement of the bare library.
double BareInsert(const std::string& home, const std::vector<std::vector<TFileInfo>>& batches, int& rows) {
  const std::string file = home + "fiData.idx";
  fs::remove(file);
  { TFileIndexCore made(file); }  // the table and its indexes, as the rebuild finds them
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* insert = nullptr;
  const double start = WallSeconds();
  sqlite3_prepare_v2(db, "INSERT INTO Data VALUES(?,?,?,?,?,?,?,?,?,?,'')", -1, &insert, nullptr);
  rows = 0;
  for (const auto& batch : batches) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const TFileInfo& r : batch) {
      const std::string guid = NewGuidString();
      sqlite3_bind_text(insert, 1, guid.c_str(), static_cast<int>(guid.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, r.GNO);
      sqlite3_bind_int64(insert, 3, r.PHYHOST);
      sqlite3_bind_text(insert, 4, r.LOGHOST.c_str(), static_cast<int>(r.LOGHOST.size()), SQLITE_STATIC);
      sqlite3_bind_int(insert, 5, r.PORT);
      sqlite3_bind_int(insert, 6, r.SNO);
      sqlite3_bind_int(insert, 7, r.TYPE);
      sqlite3_bind_text(insert, 8, r.FILE.c_str(), static_cast<int>(r.FILE.size()), SQLITE_STATIC);
      sqlite3_bind_double(insert, 9, r.DT);
      sqlite3_bind_null(insert, 10);
      rows += sqlite3_step(insert) == SQLITE_DONE;
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  const double seconds = WallSeconds() - start;
  sqlite3_close(db);
  if (IndexRows(home) != rows) rows = -1;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = benchbase::Arg(argc, argv, 1, 3);
  kHosts = benchbase::Arg(argc, argv, 2, kHosts);
  const std::string load = benchbase::LoadAverage();
  const fs::path folder = fs::temp_directory_path() / ("vistamon-rebuild-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder / "disks" / "D");
  const std::string home = folder.string() + "/";
  compat::SetAppPath(home);
  compat::ReloadDriveMap();
  const auto batches = MakeFiles(home);
  const int files = kHosts * kFilesPerHost;
  std::vector<double> rebuildRate, bareRate, ratio;
  bool complete = true;
  for (int round = 0; round < rounds; ++round) {
    int inserted = 0, rebuilt = 0;
    const double bare = BareInsert(home, batches, inserted);
    const double rebuild = Rebuild(home, rebuilt);
    if (inserted != files || rebuilt != files) {
      std::printf("  round %d: the rebuild found %d rows and the bare insert wrote %d, of %d files\n", round + 1,
                  rebuilt, inserted, files);
      complete = false;
      continue;
    }
    rebuildRate.push_back(rebuilt / rebuild);
    bareRate.push_back(inserted / bare);
    ratio.push_back(bareRate.back() / rebuildRate.back());
  }
  using benchbase::MedianRange;
  std::printf("index rebuild: %d files in %d host folders, medians and ranges of %d alternating rounds (%s)\n",
              files, kHosts, rounds, load.c_str());
  if (!ratio.empty()) {
    std::printf("  rebuild: %s rows/s; bare prepared insert: %s rows/s (%d rows each, %zu of %d rounds)\n",
                MedianRange(rebuildRate, "%.0f").c_str(), MedianRange(bareRate, "%.0f").c_str(), files,
                ratio.size(), rounds);
    std::printf("  ratio rebuild time / bare insert time: %sx (goal at most 1.5x)\n", MedianRange(ratio).c_str());
  }
  if (!complete) std::printf("  an index did not hold a row per file: the benchmark fails\n");
  std::error_code ec;
  fs::remove_all(folder, ec);
  return complete ? 0 : 1;
}
