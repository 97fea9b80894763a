// The index rebuild's speed: the recording engine's rebuild of 100,000
// recording files (100 host folders of 1,000) into a fresh index, in rows a
// second, against a bare SQLite prepared statement inserting the same rows,
// one transaction per host folder, into the same table. Medians of
// alternating rounds, since one run here varies up to 1.3x.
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

double Rebuild(const std::string& home, int& rows) {
  fs::remove(home + "fiData.idx");
  TRecordCore core(nullptr, nullptr);
  const double start = WallSeconds();
  rows = core.RebuildIndex(0);
  return WallSeconds() - start;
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
  std::vector<double> rebuild, bare, ratio;
  int rebuilt = 0, inserted = 0;
  for (int round = 0; round < rounds; ++round) {
    bare.push_back(BareInsert(home, batches, inserted));
    rebuild.push_back(Rebuild(home, rebuilt));
    ratio.push_back(rebuild.back() / bare.back());
  }
  const double rows = static_cast<double>(kHosts) * kFilesPerHost;
  std::vector<double> rebuildRate, bareRate;
  for (double s : rebuild) rebuildRate.push_back(rows / s);
  for (double s : bare) bareRate.push_back(rows / s);
  using benchbase::MedianRange;
  std::printf("index rebuild: %d files in %d host folders, medians and ranges of %d alternating rounds (%s)\n",
              kHosts * kFilesPerHost, kHosts, rounds, load.c_str());
  std::printf("  rebuild %d rows: %s rows/s; bare prepared insert %d rows: %s rows/s\n", rebuilt,
              MedianRange(rebuildRate, "%.0f").c_str(), inserted, MedianRange(bareRate, "%.0f").c_str());
  std::printf("  ratio rebuild time / bare insert time: %sx (goal at most 1.5x)\n", MedianRange(ratio).c_str());
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
