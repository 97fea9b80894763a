// Log records: a queued record is stored in a log file and read back with
// every field as it went in. Input: the record's 168 bytes (shorter inputs
// are padded with zeros); its texts are put in as the program puts them.
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/LogCore.h"

namespace {

namespace fs = std::filesystem;

std::string g_dir;

void Check(bool ok) {
  if (!ok) std::abort();
}

// A field as the file keeps it: the bytes up to the first zero.
std::string Stored(const char* field, std::size_t n) { return std::string(field, strnlen(field, n)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "vistamon-fuzz-log-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  g_dir = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TLogRecord rec{};
  std::memcpy(&rec, data, std::min(size, sizeof rec));
  if (!std::isfinite(rec.DT) || rec.DT < 0 || rec.DT > 1e6) rec.DT = 45000.5;

  // The program fills the texts through SetLogText: a text it put in a field
  // is put in again unchanged, and the record holds only such texts.
  for (auto [field, size] : {std::pair{rec.HOST, sizeof rec.HOST}, std::pair{rec.USER, sizeof rec.USER},
                             std::pair{rec.DESC, sizeof rec.DESC}}) {
    std::vector<char> once(size), twice(size);
    SetLogText(once.data(), size, GetLogText(field, size));
    SetLogText(twice.data(), size, GetLogText(once.data(), size));
    Check(once == twice);
    std::memcpy(field, once.data(), size);
  }

  const std::string file = g_dir + "/Log.db";
  std::error_code ec;
  fs::remove(file, ec);
  TLogFile log(file);
  Check(log.Insert(rec));
  std::vector<TLogRecord> rows;
  TLogQuery all;
  all.EndTime = 1e6;
  Check(log.Select(all, rows) == 1);
  const TLogRecord& back = rows[0];
  Check(back.MT == rec.MT && back.ST == rec.ST && back.LEVEL == rec.LEVEL && back.DT == rec.DT);
  Check(Stored(back.HOST, sizeof back.HOST) == Stored(rec.HOST, sizeof rec.HOST));
  Check(Stored(back.USER, sizeof back.USER) == Stored(rec.USER, sizeof rec.USER));
  Check(Stored(back.DESC, sizeof back.DESC) == Stored(rec.DESC, sizeof rec.DESC));
  return 0;
}
