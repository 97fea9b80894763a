// The recording index's cost, as ratios against baselines measured in the
// same run (median of alternating rounds, since one run here varies by up to
// 1.3x):
//  1. adding rows: prepared batches (AddFiles) against the old code, one
//     statement prepared, run and finalised per row, both committing every
//     10,000 rows;
//  2. the day search of one camera in a 1,000,000-row index, by the camera's
//     index (host, channel, time) against the time index alone and against a
//     full scan of the same table.
//   file_index_bench [rounds [thousands of rows searched [insert|search]]]
//   (default 5 rounds, 1,000,000 rows; the rows added are a fifth of them)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compat/datetime.h"
#include "compat/paths.h"
#include "core/FileIndexCore.h"
#include "core/SQLiteHelper.h"
#include "core/Utilities.h"

#include <sqlite3.h>
#include "bench/Rounds.h"

namespace {

constexpr int kCameras = 64;
constexpr int kCamerasPerHost = 16;
constexpr int kBatch = 10'000;
int kInsertRows = 200'000;
int kIndexRows = 1'000'000;
int kRounds = 5;
bool failed = false;  // a way added or found other rows than it should

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using benchbase::Median;
using benchbase::MedianRange;

const TDateTime kFirstDay = EncodeDate(2020, 1, 1);

std::string Host(int camera) { return "192.168.1." + std::to_string(10 + camera / kCamerasPerHost); }

// Row n: every camera a file each half hour, cameras spread over 4 hosts.
TFileInfo Row(int n) {
  const int camera = n % kCameras;
  TFileInfo r;
  r.LOGHOST = Host(camera);
  r.SNO = static_cast<BYTE>(camera % kCamerasPerHost);
  r.GNO = static_cast<BYTE>(camera);
  r.TYPE = 1;
  r.DT = kFirstDay + (n / kCameras) / 48.0;
  r.FILE = "D:\\FDB\\" + r.LOGHOST + "\\1" + std::to_string(n) + ".MPG";
  return r;
}

// Adds rows 0..count-1 through add, kBatch at a time.
void AddRows(int count, const std::function<void(const std::vector<TFileInfo>&)>& add) {
  std::vector<TFileInfo> batch;
  batch.reserve(kBatch);
  for (int done = 0; done < count; done += kBatch) {
    batch.clear();
    for (int n = done; n < std::min(count, done + kBatch); ++n) batch.push_back(Row(n));
    add(batch);
  }
}

// The way rows were added before the statement cache and the batches: each
// row's statement prepared, run and finalised alone inside the batch's
// transaction, as the index's write did then. It runs on a connection of its
// own to the same file (the index's own keeps its statements now).
void AddOneByOne(const std::string& file, const std::vector<TFileInfo>& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const TFileInfo& r : rows) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO Data VALUES(?,?,?,?,?,?,?,?,?,?,'')", -1, &st, nullptr) != SQLITE_OK)
      break;
    const std::string guid = NewGuidString();
    sqlite3_bind_text(st, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, r.GNO);
    sqlite3_bind_int64(st, 3, r.PHYHOST);
    sqlite3_bind_text(st, 4, r.LOGHOST.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 5, r.PORT);
    sqlite3_bind_int64(st, 6, r.SNO);
    sqlite3_bind_int64(st, 7, r.TYPE);
    sqlite3_bind_text(st, 8, r.FILE.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 9, r.DT);
    sqlite3_bind_text(st, 10, "4", -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

enum class Adding { OneByOne, PreparedBatches, OnePreparedBatch };

// A fresh index file; without the camera's index when timeOnly, as files were.
double TimeInsert(const std::string& file, Adding how, bool timeOnly) {
  std::filesystem::remove(file);
  TFileIndex index(file);
  if (timeOnly) index.DB->ExecSQLEx("DROP INDEX IX_Data_Camera");
  std::vector<TFileInfo> all;
  if (how == Adding::OnePreparedBatch) AddRows(kInsertRows, [&](const auto& rows) { all.insert(all.end(), rows.begin(), rows.end()); });
  const double start = WallSeconds();
  if (how == Adding::OnePreparedBatch)
    index.AddFiles(all.data(), static_cast<int>(all.size()), 4);
  else
    AddRows(kInsertRows, [&](const std::vector<TFileInfo>& rows) {
      if (how == Adding::OneByOne)
        AddOneByOne(file, rows);
      else
        index.AddFiles(rows.data(), static_cast<int>(rows.size()), 4);
    });
  const double seconds = WallSeconds() - start;
  if (index.Count() != kInsertRows) {
    std::fprintf(stderr, "only %d rows added\n", index.Count());
    failed = true;
  }
  return seconds;
}

void InsertBench(const std::string& folder) {
  const std::string file = folder + "/insert.idx";
  struct Way {
    const char* name;
    Adding how;
    bool timeOnly;
    std::vector<double> s;
  } ways[] = {
      {"one statement per row, batches, time index (before)", Adding::OneByOne, true, {}},
      {"prepared batches, time index", Adding::PreparedBatches, true, {}},
      {"one prepared batch, time index", Adding::OnePreparedBatch, true, {}},
      {"prepared batches, time and camera index (now)", Adding::PreparedBatches, false, {}},
  };
  const int rounds = std::min(kRounds, 3);
  for (int round = 0; round < rounds; ++round)
    for (Way& w : ways) w.s.push_back(TimeInsert(file, w.how, w.timeOnly));
  std::printf("adding %d rows, batches of %d (medians and ranges of %d alternating rounds; %s):\n", kInsertRows,
              kBatch, rounds, benchbase::LoadAverage().c_str());
  for (const Way& w : ways) {
    std::vector<double> speedup;
    for (std::size_t r = 0; r < w.s.size(); ++r) speedup.push_back(ways[0].s[r] / w.s[r]);
    std::printf("  %-52s %s s  (before is %sx this)\n", w.name, MedianRange(w.s).c_str(),
                MedianRange(speedup).c_str());
  }
}

void SearchBench(const std::string& folder) {
  TFileIndex index(folder + "/search.idx");
  const double start = WallSeconds();
  AddRows(kIndexRows,
          [&](const std::vector<TFileInfo>& rows) { index.AddFiles(rows.data(), static_cast<int>(rows.size()), 4); });
  std::printf("index: %d rows added in %.1f s\n", index.Count(), WallSeconds() - start);

  TFileQuery q;
  q.StartTime = kFirstDay + std::min(200, kIndexRows / (kCameras * 48) - 1);  // a full day
  q.EndTime = q.StartTime + 1;
  q.LogHost = Host(17);
  q.SNO[0] = 17 % kCamerasPerHost;
  q.SNO[1] = 0xFF;
  const TSQLParams params{q.StartTime, q.EndTime, q.LogHost, std::int64_t{q.SNO[0]}};
  // The search's own statement, with the index it may use named.
  auto statement = [](const std::string& using_) {
    return "SELECT FILE,PHYHOST,LOGHost,GNO,SNO,DT,TYPE,GUID,PORT FROM Data " + using_ +
           " WHERE (DT BETWEEN ? AND ?)  AND LOGHOST=? AND (SNO IN (?)) ORDER BY DT ";
  };
  struct Way {
    const char* name;
    std::function<int()> run;
    std::vector<double> ms;
  } ways[] = {
      {"Search (camera index)", [&] { return index.Search(q, 0, kAllDisks); }, {}},
      {"camera index", [&] { return index.DB->OpenSQLEx(statement("INDEXED BY IX_Data_Camera"), params)->RecordCount(); }, {}},
      {"time index alone", [&] { return index.DB->OpenSQLEx(statement("INDEXED BY IX_Data_DT"), params)->RecordCount(); }, {}},
      {"full scan", [&] { return index.DB->OpenSQLEx(statement("NOT INDEXED"), params)->RecordCount(); }, {}},
  };
  constexpr int kRepeats = 20;
  int found = -1;
  for (int round = 0; round < kRounds; ++round)
    for (Way& w : ways) {
      const double t = WallSeconds();
      for (int i = 0; i < kRepeats; ++i) {
        const int n = w.run();
        if (found < 0) found = n;
        if (n != found || n == 0) {
          std::fprintf(stderr, "%s found %d rows, not %d\n", w.name, n, found);
          failed = true;
        }
      }
      w.ms.push_back((WallSeconds() - t) / kRepeats * 1e3);
    }
  std::printf("day search of one camera, %d rows found (medians and ranges of %d alternating rounds; %s):\n", found,
              kRounds, benchbase::LoadAverage().c_str());
  const double camera = Median(ways[1].ms);
  for (const Way& w : ways)
    std::printf("  %-22s %s ms  (%.1fx the camera index)\n", w.name, MedianRange(w.ms, "%.3f").c_str(),
                Median(w.ms) / camera);
}

}  // namespace

int main(int argc, char** argv) {
  kRounds = benchbase::Arg(argc, argv, 1, kRounds);
  kIndexRows = benchbase::Arg(argc, argv, 2, kIndexRows / 1000) * 1000;
  kInsertRows = kIndexRows / 5;
  const std::string only = argc > 3 ? argv[3] : "";  // "insert" or "search" runs that part alone
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("vistamon-index-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  compat::SetAppPath(folder.string());
  if (only != "search") InsertBench(folder.string());
  if (only != "insert") SearchBench(folder.string());
  std::error_code ec;
  fs::remove_all(folder, ec);
  return failed ? 1 : 0;
}
