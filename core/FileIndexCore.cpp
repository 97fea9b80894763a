/*
 * Keeps SQLite indexes of recorded files, whose names carry type, channel, start time and a
 * four-digit sequence, in step with the disks. Opening an index creates it where missing and sets
 * a damaged one aside. A new recording is listed in Data and Writing together; ending it removes
 * the Writing line, and ReconcileRecent settles what a crash left in between. Cleaning takes two
 * steps: DeleteOldestDay deletes files and notes their rows in a temporary index, then
 * CommitTempIndex removes those rows from the main one. Files that would not delete wait in an
 * error index for RetryFailedDeletes.
 */
#include "core/FileIndexCore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

#include "compat/damagedfile.h"
#include "compat/debuglog.h"
#include "compat/drives.h"
#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "core/SQLiteHelper.h"
#include "core/TextLogFile.h"
#include "core/Utilities.h"

namespace {

// Characters first..first+count-1 (1-based), cut at the end of text.
std::string Copy(const std::string& text, int first, int count) {
  // A start below 1 moves to 1 without shortening count, so Copy("abc", 0, 2) gives "ab". A start
  // beyond the end gives an empty string, where substr could throw.
  if (first < 1) first = 1;
  if (count <= 0 || first > static_cast<int>(text.size())) return {};
  return text.substr(first - 1, count);
}

int NumberOr(const std::string& text, int fallback) {
  return compat::StrToIntDef(compat::Trim(text), fallback);
}

}  // namespace

// Turns a host into a single folder name: "a/b" gives "a_b" and ".." gives "__". This cannot be
// undone, so a host read back from a path is the folder name and not always the host as it was.
std::string HostFolderName(const std::string& host) {
  std::string out;
  out.reserve(host.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c == '\\' || c == '/' || c < 0x20) {
      out += '_';
    } else if (c == '.' && i + 1 < host.size() && host[i + 1] == '.') {
      // ".." would climb out of the disk's folder; a valid host never has it
      out += "__";
      // The second dot is used up here, so three dots give "__.".
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  // An empty name would drop a level from the path and "." would mean the folder above, so both
  // become "_".
  if (out.empty() || out == ".") return "_";
  return out;
}

// The name is type (1 digit), channel counted from 1 (2), start time (12) and sequence (4). Type
// 1, channel 0, 5 March 2024 14:07:09 and sequence 12 give 1012403051407090012. The parsers below
// cut by these positions, so the widths must stay.
std::string MakeRecordFileName(const std::string& folder, const TFileNameData& data) {
  std::string path;
  path += data.Disk;
  path += ":\\" + folder + "\\" + HostFolderName(data.Host) + "\\";
  path += std::to_string(data.Type);
  path += compat::Format("%.2d", data.Channel + 1);
  path += FormatDateTime("yymmddhhnnss", data.StartTime);
  path += compat::Format("%.4d", data.Seq);
  path += "." + data.Ext;
  return path;
}

// The position counts from 1, or is -1 when ch is absent. It therefore also serves as the 0-based
// index of the character after ch.
int LastCharPos(const std::string& text, char ch) {
  const auto pos = text.rfind(ch);
  return pos == std::string::npos ? -1 : static_cast<int>(pos) + 1;
}

// Reads yymmddhhnnss with the century fixed at 20, so "240305140709" is 5 March 2024, 14:07:09.
// Date parts that are no number are taken from today, time parts become 0, and what still makes no
// valid date or time gives 1 January 2010, 12:00.
TDateTime DecodeFileTime(const std::string& text) {
  const std::string t = "20" + text;
  int year, month, day;
  DecodeDate(Now(), year, month, day);
  year = NumberOr(Copy(t, 1, 4), year);
  month = NumberOr(Copy(t, 5, 2), month) % 13;
  day = NumberOr(Copy(t, 7, 2), day) % 32;
  const int hour = NumberOr(Copy(t, 9, 2), 0) % 25;
  const int minute = NumberOr(Copy(t, 11, 2), 0) % 61;
  const int second = NumberOr(Copy(t, 13, 2), 0) % 61;
  TDateTime date, time;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time))
    return EncodeDateTime(2010, 1, 1, 12, 0, 0);
  return date + time;
}

// Cuts a name apart by position and returns true for any text, so a caller that needs a real
// record name must ask IsRecordFileName or RecordFileKey first. Pieces that do not read get
// defaults: type 1, channel 0, sequence 0. With nameOnly, Disk and Host in data stay untouched.
bool ParseRecordFileName(const std::string& path, TFileNameData& data, bool nameOnly) {
  std::string name;
  if (nameOnly) {
    const auto slash = path.find_last_of("\\/");
    name = slash == std::string::npos ? path : path.substr(slash + 1);
  } else {
    data.Disk = path.empty() ? 0 : path[0];
    const int p = LastCharPos(path, '\\');
    // The host begins at position 8, behind "D:\FDB\", and ends before the last backslash. For
    // "D:\FDB\cam1\" and a name, p is 12, so four characters are taken.
    data.Host = Copy(path, 8, p - 8);
    name = p < 0 ? path : path.substr(p);
  }
  const char first = name.empty() ? 0 : name[0];
  data.Type = (first >= '0' && first <= '9') ? static_cast<BYTE>(first - '0') : 1;
  // Names count channels from 1, data counts them from 0.
  data.Channel = static_cast<BYTE>(NumberOr(Copy(name, 2, 2), 1) - 1);
  data.StartTime = DecodeFileTime(Copy(name, 4, 12));
  data.Seq = NumberOr(Copy(name, 16, 4), 0);
  data.Ext = name.size() > 20 ? name.substr(20) : std::string();
  return true;
}

// Asks for 19 digits, a dot and at least one character of extension after the last separator,
// which may be either slash.
bool IsRecordFileName(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  constexpr std::size_t kDigits = 19;
  if (name.size() <= kDigits + 1 || name[kDigits] != '.') return false;
  return std::all_of(name.begin(), name.begin() + kDigits, [](char c) { return c >= '0' && c <= '9'; });
}

// Identifies a recording by its upper-cased folder and the first 15 digits. 1012403051407090000
// and 1012403051407090300 in one folder share a key, so a file is still recognized after
// SetRecordSequence gave it another name. What is no record name gives an empty key.
std::string RecordFileKey(const std::string& path) {
  if (!IsRecordFileName(path)) return {};
  const auto slash = path.find_last_of("\\/");
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  constexpr std::size_t kKeyChars = 15;  // type, channel, start time
  return compat::UpperCase(compat::ReplaceAll(path.substr(0, name), "/", "\\")) + path.substr(name, kKeyChars);
}

// Replaces the four characters before the last dot, which leaves the key of a record name as it
// was. A name without a dot comes back unchanged.
std::string SetRecordSequence(const std::string& fileName, std::int32_t seq) {
  const int dot = LastCharPos(fileName, '.');
  if (dot < 0) return fileName;
  const std::string digits = compat::Format("%.4u", static_cast<unsigned>(seq)).substr(0, 4);
  // dot counts from 1, so five covers the dot and the four digits: with the dot at 20, the first
  // 15 characters stay.
  const int keep = dot - 5;  // characters before the four being replaced
  return (keep > 0 ? fileName.substr(0, keep) : std::string()) + digits + fileName.substr(dot - 1);
}

// ---------------------------------------------------------------------------
// Index databases

namespace {

// The column order matters: RowParams and kInsertRow fill by position, and ColumnsFault compares
// with kDataColumns, so a change here must be made in all of them. DT holds days, with the time of
// day as the fraction.
constexpr char kCreateDataTable[] =
    "CREATE TABLE [Data] ("
    "[GUID] varchar(32) PRIMARY KEY NOT NULL, "
    "[GNO] INT NOT NULL, "
    "[PHYHOST] INT NULL, "
    "[LOGHOST] varchar(32) NOT NULL, "
    "[PORT] INT NULL, "
    "[SNO] BYTE NOT NULL, "
    "[TYPE] BYTE NOT NULL, "
    "[FILE] varchar(100) NOT NULL, "
    "[DT] Double NOT NULL, "
    "[DISK] varchar(2) NULL, "
    "[R1] varchar(10) NULL)";

// Cleaning and searches over every camera walk rows by time; without this
// they read the whole table. The day search of one camera goes straight to
// its rows by host and channel, in time order. Existing files get both when
// opened; older readers of the file simply ignore them.
constexpr char kCreateTimeIndex[] = "CREATE INDEX IF NOT EXISTS [IX_Data_DT] ON [Data] ([DT])";
constexpr char kCreateCameraIndex[] =
    "CREATE INDEX IF NOT EXISTS [IX_Data_Camera] ON [Data] ([LOGHOST], [SNO], [DT])";

// Ten parameters in the order RowParams gives them; R1 stays an empty text.
constexpr char kInsertRow[] = "INSERT INTO Data VALUES(?,?,?,?,?,?,?,?,?,?,'')";

const std::vector<std::string> kDataColumns = {"GUID", "GNO", "PHYHOST", "LOGHOST", "PORT", "SNO",
                                               "TYPE", "FILE", "DT", "DISK", "R1"};
// The files being recorded (see TFileIndex); the table is made where missing.
const std::vector<std::string> kWritingColumns = {"GUID", "FILE"};

// Bounds one pass of DeleteOldestDay; once its rows are committed, the next pass finds what
// remains of the day.
constexpr int kMaxDeletePerPass = 3000;
// Damaged index files set aside that are kept, the newest.
constexpr std::size_t kKeptSetAside = 3;
constexpr int kTries = 3;

// ASCII has the same bytes in both encodings, so ToDb and FromDb can skip the conversion for it.
bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Index texts are GB18030 bytes on disk, which is GBK for every character the
// files written before could hold.
std::string ToDb(const std::string& utf8) { return IsAscii(utf8) ? utf8 : compat::Utf8ToGb18030(utf8); }
std::string FromDb(const std::string& stored) { return IsAscii(stored) ? stored : compat::Gb18030ToUtf8(stored); }

// A negative disk stands for none and is stored as an empty text.
std::string DiskText(int disk) { return disk < 0 ? std::string() : std::to_string(disk); }

// Shared by AddFile and AddFiles so that both fill a row alike. Host and file go through ToDb, so
// a query must encode its values the same way to match them.
TSQLParams RowParams(const std::string& guid, int gno, DWORD phyhost, const std::string& loghost,
                     int port, int sno, int type, const std::string& file, TDateTime dt,
                     const std::string& disk) {
  return {guid, std::int64_t{gno}, std::int64_t{phyhost}, ToDb(loghost), std::int64_t{port},
          std::int64_t{sno}, std::int64_t{type}, ToDb(file), dt, disk};
}

// A column name cannot be bound as a parameter. CountWhere has to put it into the SQL text itself,
// and this check limits it to the known names.
bool IsDataColumn(const std::string& field) {
  for (const std::string& c : kDataColumns)
    if (compat::SameText(field, c)) return true;
  return false;
}

// The whole day of t.
TDateTime DayOf(TDateTime t) { return std::floor(t); }

}  // namespace

TFileIndexCore::TFileIndexCore(const std::string& indexFile, const std::string& engineDLL)
    : IndexFile(indexFile) {
  CreateIndexFile(indexFile, engineDLL);
  Connect();
  Renewed = false;
  Active = true;
  if (!CheckFile()) {
    const std::string disk = compat::LocalPath(indexFile);
    // Asked while the connection is still open, since the integrity check runs through it.
    const std::string fault = DamageOf(disk);
    DB->SetConnected(false);
    compat::OutputDebugString("file check error.");
    const std::string aside = disk + "." + std::to_string(GetTickCount());
    const bool moved = ::rename(disk.c_str(), aside.c_str()) == 0;
    // Kept at once, as the calls that follow may change errno.
    const int error = errno;
    if (moved) {
      PruneSetAside(disk);
      CreateIndexFile(indexFile, engineDLL);
      Connect();
    }
    // Told as every damaged file is; it is rebuilt from the disks.
    compat::NoteDamagedFile(disk, moved ? fault : fault + "; it could not be set aside: " + std::strerror(error),
                            moved ? aside : std::string(), moved && CheckFile());
    // Set even when the damaged file could not be moved; the connection then stays closed.
    Renewed = true;
  }
  if (DB->Connected()) DB->ExecBatch({kCreateTimeIndex, kCreateCameraIndex});
}

TFileIndexCore::~TFileIndexCore() = default;

// Also serves to start over on a new file: the assignment destroys the helper held before.
void TFileIndexCore::Connect() {
  DB = std::make_unique<TSQLiteHelper>(IndexFile);
  DB->SetConnected(true);
}

// Returns true only when this call made the file. An existing one is left alone and gives false,
// so the constructor can call this without asking first.
bool TFileIndexCore::CreateIndexFile(const std::string& fileName, const std::string& engineDLL) {
  const std::string disk = compat::LocalPath(fileName);
  if (disk.empty() || compat::FileExists(disk)) return false;
  // Made whole beside its place and then moved there: a crash never leaves
  // an index without its table, which the next start would set aside.
  const std::string making = fileName + ".new";
  const std::string makingDisk = compat::LocalPath(making);
  // Remains of a broken-off attempt go first: an old .new file may already hold the table, and
  // SQLite could take an old journal for one to roll back into the new file.
  compat::DeleteFile(makingDisk);
  compat::DeleteFile(makingDisk + "-journal");
  bool made = false;
  {
    // The inner block closes the database before the file is moved.
    TSQLiteHelper db(making);
    db.SetEngineDLL(engineDLL);
    db.SetConnected(true);
    made = db.ExecSQLEx(kCreateDataTable);
  }
  if (!made) {
    compat::OutputDebugString("CreateDB: cannot create " + fileName);
  } else if (!RenameStoreFile(makingDisk, disk)) {
    made = false;  // another one made it meanwhile: that one stays
  }
  // After a successful move nothing is left under this name; otherwise the unused file goes.
  compat::DeleteFile(makingDisk);
  return made;
}

// Called right after a damaged file was renamed, so that one counts as the newest and is kept.
// Files that cannot be examined are passed over.
void TFileIndexCore::PruneSetAside(const std::string& disk) {
  // "<index>.<tick>": the damaged files set aside, newest (by when they were
  // set aside, which a rename marks) first
  const std::string folder = compat::ExtractFilePath(disk);
  const std::string prefix = compat::ExtractFileName(disk) + ".";
  std::vector<std::pair<std::int64_t, std::string>> asides;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string tick = name.substr(prefix.size());
    // Only digits after the prefix mark a file set aside; the .new file of CreateIndexFile fails
    // this test and stays.
    if (!std::all_of(tick.begin(), tick.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    struct stat st;
    if (::stat(it->path().c_str(), &st) != 0) continue;
    // Nanoseconds since the epoch come first in the pair, so sorting orders by time and looks at
    // the path only for equal times.
    asides.emplace_back(std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec, it->path().string());
  }
  std::sort(asides.begin(), asides.end(), std::greater<>());
  for (std::size_t i = kKeptSetAside; i < asides.size(); ++i) compat::DeleteFile(asides[i].second);
}

// Names the first fault found, going from the file itself to the SQLite structure and then the
// tables. An empty text means that none of these checks failed.
std::string TFileIndexCore::DamageOf(const std::string& disk) {
  if (std::string unreadable = compat::UnreadableReason(disk); !unreadable.empty()) return unreadable;
  std::string error;
  if (DB && !DB->CheckIntegrity(error)) return error;
  if (DB && DB->QueryInteger("SELECT COUNT(*) FROM Data", -1) >= 0) return ColumnsFault();
  return "the table Data does not read";
}

std::string TFileIndexCore::ColumnsFault() {
  // Rows are written by position: a table of other columns takes none.
  if (!DB->TableColumnsAre("Data", kDataColumns)) return "the table Data has other columns than an index";
  // Writing may be absent: only TFileIndex makes it, so the temporary and error indexes have none.
  if (DB->TableExists("Writing") && !DB->TableColumnsAre("Writing", kWritingColumns))
    return "the table Writing has other columns than an index";
  return {};
}

// A count is never negative, so the fallback -1 tells a table that does not read from an empty
// one.
bool TFileIndexCore::CheckFile() {
  return DB && DB->QueryInteger("SELECT COUNT(*) FROM Data", -1) >= 0 && ColumnsFault().empty();
}

void TFileIndexCore::SetActive(bool value) {
  Active = value;
  if (DB) DB->SetConnected(value);
}

// A missing GUID is made here and written back into row, so the caller can refer to the new entry.
// A GUID already in the table makes the insert fail, as it is the primary key.
bool TFileIndexCore::AddFile(TFileIndexData& row) {
  if (row.GUID.empty()) row.GUID = NewGuidString();
  return DB->ExecSQLEx(kInsertRow, RowParams(row.GUID, row.GNO, row.PHYHOST, row.LOGHOST, row.PORT,
                                             row.SNO, row.TYPE, row.FILE, row.DT,
                                             std::to_string(row.DISK)));
}

// The rows all get the same disk, and a negative one stores none. A GUID made here goes into the
// database only; the caller's rows stay as they are.
bool TFileIndexCore::AddFiles(const TFileInfo* rows, int count, int disk) {
  const std::string diskText = DiskText(disk);
  std::vector<TSQLParams> params;
  params.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const TFileInfo& r = rows[i];
    params.push_back(RowParams(r.GUID.empty() ? NewGuidString() : r.GUID, r.GNO, r.PHYHOST, r.LOGHOST, r.PORT,
                               r.SNO, r.TYPE, r.FILE, r.DT, diskText));
  }
  // as in a batch, a row that cannot be inserted is left out
  return DB->ExecPreparedBatch(kInsertRow, params);
}

bool TFileIndexCore::DeleteByGUID(const std::string& guid) {
  return DB->ExecSQLEx("DELETE FROM Data WHERE GUID=?", {guid});
}

bool TFileIndexCore::ClearAll() { return DB->ExecSQLEx("DELETE FROM Data"); }

// Tried up to kTries times, since a row left with the old name would no longer lead to its renamed
// file.
bool TFileIndexCore::SetFileName(const std::string& guid, const std::string& fileName) {
  for (int i = 0; i < kTries; ++i)
    if (DB->ExecSQLEx("UPDATE Data SET FILE=? WHERE GUID=?", {ToDb(fileName), guid})) return true;
  return false;
}

// Tells whether at least one row holds value in field; an unknown column answers false.
bool TFileIndexCore::CountWhere(const std::string& field, const std::string& value) {
  if (!IsDataColumn(field)) return false;
  return DB->QueryInteger("SELECT COUNT(*) FROM Data WHERE [" + field + "]=?", 0, {ToDb(value)}) > 0;
}

// Leaves the matches, oldest first, in SearchResults for FetchResults and returns their number, or
// -11 when the index is closed or the query fails. Both ends of the time span are included. GNO
// values, when given, take the place of LogHost and SNO, and SNO counts only together with a host.
// Type 0, kAllDisks and a limit of 0 or less leave their conditions out.
int TFileIndexCore::Search(const TFileQuery& query, int limit, BYTE disk) {
  if (!DB || !DB->Connected()) return -11;
  std::string sql =
      "SELECT FILE,PHYHOST,LOGHost,GNO,SNO,DT,TYPE,GUID,PORT FROM Data "
      " WHERE (DT BETWEEN ? AND ?) ";
  TSQLParams params{query.StartTime, query.EndTime};
  // Writes one placeholder per value up to the end marker or max: GNO 3, 7, 0xFFFF gives "GNO IN
  // (?,?)" with 3 and 7 bound. The callers look at the first value beforehand, so the list is
  // never empty.
  auto appendList = [&](const char* column, auto values, std::size_t max, unsigned end) {
    sql += std::string(" AND (") + column + " IN (";
    for (std::size_t i = 0; i < max && values[i] != end; ++i) {
      sql += i ? ",?" : "?";
      params.emplace_back(std::int64_t{values[i]});
    }
    sql += "))";
  };
  // Cut to the length the LOGHOST column is declared with.
  const std::string host = query.LogHost.substr(0, 32);
  if (query.GNO[0] != 0xFFFF) {
    appendList("GNO", query.GNO, std::size(query.GNO), 0xFFFF);
  } else if (!host.empty()) {
    sql += " AND LOGHOST=?";
    params.emplace_back(ToDb(host));
    if (query.SNO[0] != 0xFF) appendList("SNO", query.SNO, std::size(query.SNO), 0xFF);
  }
  if (query.Type != 0) {
    sql += " AND (TYPE=?)";
    params.emplace_back(std::int64_t{query.Type});
  }
  if (disk != kAllDisks) {
    sql += " AND (DISK=?)";
    params.emplace_back(std::to_string(disk));
  }
  sql += " ORDER BY DT ";
  if (limit > 0) {
    sql += " limit ?";
    params.emplace_back(std::int64_t{limit});
  }
  // Results not fetched yet are dropped here, so fetch them before searching again.
  SearchResults.clear();
  auto q = DB->OpenSQLEx(sql, params);
  if (!q) return -11;
  for (; !q->Eof(); q->Next()) {
    TFileInfo r;
    r.FILE = FromDb(q->AsString(0));
    r.PHYHOST = static_cast<DWORD>(q->AsInteger(1));
    r.LOGHOST = FromDb(q->AsString(2));
    r.GNO = static_cast<BYTE>(q->AsInteger(3));
    r.SNO = static_cast<BYTE>(q->AsInteger(4));
    r.DT = q->AsFloat(5);
    r.TYPE = static_cast<std::int32_t>(q->AsInteger(6));
    r.GUID = q->AsString(7);
    r.PORT = static_cast<WORD>(q->AsInteger(8));
    SearchResults.push_back(std::move(r));
  }
  return static_cast<int>(SearchResults.size());
}

// size is in bytes and must fit exactly: after a Search that returned n it is n * kFileInfoSize.
// Otherwise the results stay for another try. A successful fetch moves them out, so they can be
// had once.
bool TFileIndexCore::FetchResults(TFileInfo* buffer, int size) {
  if (static_cast<long long>(size) != static_cast<long long>(kFileInfoSize * SearchResults.size()))
    return false;
  for (std::size_t i = 0; i < SearchResults.size(); ++i) buffer[i] = std::move(SearchResults[i]);
  SearchResults.clear();
  return true;
}

int TFileIndexCore::Count() {
  if (!DB) return 0;
  return static_cast<int>(DB->QueryInteger("SELECT COUNT(*) FROM Data", 0));
}

// 0 stands for no row or a failed query; DeleteOldestDay stops on it.
TDateTime TFileIndexCore::OldestTime(BYTE disk) {
  auto q = disk == kAllDisks
               ? DB->OpenSQLEx("SELECT DT FROM Data ORDER BY DT LIMIT 1")
               : DB->OpenSQLEx("SELECT DT FROM Data WHERE DISK=? ORDER BY DT LIMIT 1",
                               {std::to_string(disk)});
  return q && !q->Eof() ? q->AsFloat(0) : 0;
}

// DT read as text begins with its day number, so five characters name the day: 45356.59 gives
// "45356". This holds while day numbers have five digits.
void TFileIndexCore::ListDays(std::vector<std::string>& list) {
  list.clear();
  auto q = DB->OpenSQLEx("SELECT DISTINCT substr(DT, 1, 5) FROM Data");
  for (; q && !q->Eof(); q->Next()) list.push_back(q->AsString(0));
}

// CommitTempIndex relies on the order by time when it takes the first and last row as the ends of
// its span. A limit of 0 or less lists every row.
int TFileIndexCore::ListAll(std::vector<TFileIndexData>& list, int limit) {
  list.clear();
  std::string sql = "SELECT GUID,DT,GNO,PHYHOST,LOGHOST,PORT,SNO,TYPE,FILE,DISK FROM Data ORDER BY DT";
  TSQLParams params;
  if (limit > 0) {
    sql += " LIMIT ?";
    params.emplace_back(std::int64_t{limit});
  }
  auto q = DB->OpenSQLEx(sql, params);
  for (; q && !q->Eof(); q->Next()) {
    TFileIndexData r;
    r.GUID = q->AsString(0);
    r.DT = q->AsFloat(1);
    r.GNO = static_cast<WORD>(q->AsInteger(2));
    r.PHYHOST = static_cast<DWORD>(q->AsInteger(3));
    r.LOGHOST = FromDb(q->AsString(4));
    r.PORT = static_cast<WORD>(q->AsInteger(5));
    r.SNO = static_cast<BYTE>(q->AsInteger(6));
    r.TYPE = static_cast<BYTE>(q->AsInteger(7));
    r.FILE = FromDb(q->AsString(8));
    r.DISK = static_cast<BYTE>(q->AsInteger(9));
    list.push_back(std::move(r));
  }
  return static_cast<int>(list.size());
}

// RetryFailedDeletes splits each line at the first '=', so a file name may hold one but a GUID
// must not.
int TFileIndexCore::ListGuidFiles(std::vector<std::string>& list) {
  list.clear();
  auto q = DB->OpenSQLEx("SELECT GUID,FILE FROM Data ORDER BY DT");
  for (; q && !q->Eof(); q->Next()) list.push_back(q->AsString(0) + "=" + FromDb(q->AsString(1)));
  return static_cast<int>(list.size());
}

// The object keeps a plain pointer to this index, which must outlive it.
std::unique_ptr<TFileData> TFileIndexCore::NewFileData() { return std::make_unique<TFileData>(this); }

bool TFileIndexCore::InErrorList(const std::string& fileName) const {
  for (const auto& f : FailedFiles)
    if (compat::SameText(f, fileName)) return true;
  return false;
}

// ---------------------------------------------------------------------------

TStoreIndex::TStoreIndex(const std::string& indexFile, const std::string& engineDLL,
                         const std::string& folder)
    : TFileIndexCore(indexFile, engineDLL),
      Folder(folder),
      TempIndexFile(compat::ChangeFileExt(indexFile, ".tsh")),
      ErrorIndexFile(compat::ChangeFileExt(indexFile, ".err")) {}

TStoreIndex::~TStoreIndex() = default;

std::string TStoreIndex::MakeFileName(const TFileNameData& data) const {
  return MakeRecordFileName(Folder, data);
}

// Turning it on again keeps the log already open. Turning it off closes the log, after which Log
// does nothing.
void TStoreIndex::SetLogging(bool on) {
  Logging = on;
  if (on && !StoreLog)
    StoreLog = std::make_unique<TTextLogFile>(compat::AppPath() + "rslog");
  else if (!on)
    StoreLog.reset();
}

void TStoreIndex::Log(const std::string& text) {
  if (StoreLog) StoreLog->Write(text, true);
}

// Lists files under PDB and gets no Writing table. The folder has three characters because
// ParseRecordFileName and IsStoreFilePath cut paths at fixed positions.
TImageIndex::TImageIndex(const std::string& indexFile, const std::string& engineDLL)
    : TStoreIndex(indexFile, engineDLL, "PDB") {}

namespace {

// The files being recorded, until each has its final name (see TFileIndex).
constexpr char kCreateWritingTable[] =
    "CREATE TABLE IF NOT EXISTS [Writing] ([GUID] varchar(32) PRIMARY KEY NOT NULL, [FILE] varchar(100) NOT NULL)";
// A start time is moved on at most this many seconds to find a free name.
constexpr int kMaxNameShift = 3600;
// Rows a little older than the hour of files looked at are looked at too, so
// that a row whose file starts on the hour's edge is never missed.
constexpr TDateTime kRowMargin = 1.0 / (24 * 60);

// The time of the last write into a file; 0 when it cannot be read.
TDateTime LastWriteTime(const std::string& disk) {
  struct stat st;
  if (::stat(disk.c_str(), &st) != 0) return 0;
  return UnixToDateTime(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9 / compat::kSecondsPerDay;
}

}  // namespace

TFileIndex::TFileIndex(const std::string& indexFile, const std::string& engineDLL)
    : TStoreIndex(indexFile, engineDLL, "FDB") {
  // The base constructor has by now checked a Writing table that was already there, so the step
  // below only has to make a missing one.
  if (!DB->Connected()) return;
  DB->ExecSQLEx(kCreateWritingTable);
  // Every file started or ended commits at once (see the class): the
  // rollback journal is kept between commits rather than made and deleted
  // for each, which costs the disk more than the commit itself.
  DB->ExecSQLEx("PRAGMA journal_mode=PERSIST");
}

// Moves data.StartTime on until the key is free and leaves the moved time in data, so a row must
// take its time from data afterwards. With 14:07:09 taken, the name gets 14:07:10. Keys are
// compared because a finished file keeps its start time but may have another sequence.
std::string TFileIndex::MakeFreeFileName(TFileNameData& data) {
  std::string path = MakeFileName(data);
  // A folder is read once; the names given out since join what it held (a
  // rename keeps a key, and a key that went only moves a start on a second).
  const std::string folder = compat::UpperCase(compat::ExtractFilePath(path));
  auto known = KeysInUse_.find(folder);
  if (known == KeysInUse_.end()) {
    known = KeysInUse_.emplace(folder, std::set<std::string>()).first;
    std::vector<std::string> files;
    ListFiles(compat::ExtractFilePath(path), "*", files);
    for (const std::string& f : files) known->second.insert(RecordFileKey(f));
  }
  for (int shift = 0; shift < kMaxNameShift && known->second.count(RecordFileKey(path)) != 0; ++shift) {
    data.StartTime += 1.0 / compat::kSecondsPerDay;
    path = MakeFileName(data);
  }
  // Reserved at once, so the next call gets another name even before this file exists.
  known->second.insert(RecordFileKey(path));
  return path;
}

// Both inserts share one transaction, so a crash cannot leave a row without its Writing line. Each
// call stands before "&& ok" so that it runs whatever came before, above all EndWork, which has to
// close the work begun.
bool TFileIndex::BeginRecordFile(TFileIndexData& row) {
  if (row.GUID.empty()) row.GUID = NewGuidString();
  DB->BeginWork();
  bool ok = AddFile(row);
  ok = DB->ExecSQLEx("INSERT INTO [Writing] VALUES(?,?)", {row.GUID, ToDb(row.FILE)}) && ok;
  ok = DB->EndWork() && ok;
  if (!ok) DropRecordFile(row.GUID);  // nothing half listed stays
  return ok;
}

// The row in Data stays. Without its Writing line, ReconcileRecent takes the file as finished.
bool TFileIndex::EndRecordFile(const std::string& guid) {
  return DB->ExecSQLEx("DELETE FROM [Writing] WHERE GUID=?", {guid});
}

// Takes the row and its Writing line out together; the file on disk is left to the caller.
bool TFileIndex::DropRecordFile(const std::string& guid) {
  DB->BeginWork();
  bool ok = DeleteByGUID(guid);
  ok = EndRecordFile(guid) && ok;
  return DB->EndWork() && ok;
}

// Works in three passes: it collects recent files by key, settles recent rows and Writing lines
// against them, then adds the files that no row claimed. No recording may run meanwhile, since its
// open file would be taken for one a crash left and be renamed or deleted. After a stop, result
// holds what was done until then.
TReconcileResult TFileIndex::ReconcileRecent(std::int64_t minSize, const std::function<bool()>& stopRequested) {
  TReconcileResult result;
  if (!DB || !DB->Connected()) return result;
  // Every step leaves disk and index as the next check finds them: the rows
  // and Writing lines not looked at yet stay as they were.
  auto stop = [&] { return result.Stopped = result.Stopped || (stopRequested && stopRequested()); };
  // Lines are taken out as their rows turn up, so what remains after the row loop has no row.
  std::map<std::string, std::string> writing;  // GUID -> the name it began with
  if (auto q = DB->OpenSQLEx("SELECT GUID, FILE FROM [Writing]"))
    for (; !q->Eof(); q->Next()) writing[q->AsString(0)] = FromDb(q->AsString(1));

  TDateTime newest = 0;
  if (auto q = DB->OpenSQLEx("SELECT MAX(DT) FROM Data"); q && !q->Eof()) newest = q->AsFloat(0);
  const TDateTime now = Now();
  // The hour counts back from the newest row, since the program may have been off for long;
  // without rows, or with the newest in the future, it counts from now. A newest row at 14:30
  // gives 13:30, and 13:29 with the margin.
  const TDateTime since = (newest > 0 && newest < now ? newest : now) - 1.0 / 24;

  // Every record file of every disk by its key; the hour's files are the
  // ones a row must be found for.
  struct TDiskFile {
    std::string Path;
    bool InHour = false;
    bool Claimed = false;
  };
  std::map<std::string, TDiskFile> files;
  std::vector<std::string> drives, hosts, names;
  ListDrives(drives);
  for (const std::string& drive : drives) {
    ListFolders(drive + "\\" + Folder, hosts);
    for (const std::string& host : hosts) {
      if (stop()) return result;
      ListFiles(host, "*", names);
      for (const std::string& name : names) {
        const std::string key = RecordFileKey(name);
        if (key.empty()) continue;
        TFileNameData parsed;
        ParseRecordFileName(name, parsed, true);
        // older files are not looked at: what was open or ending when the
        // program died began within the hour
        if (parsed.StartTime < since - kRowMargin) continue;
        // A file from the margin can satisfy a row, but it is not added below when it has none.
        files[key] = {name, parsed.StartTime >= since, false};
      }
    }
  }

  struct TRow {
    std::string GUID, FILE;
  };
  // Read whole before the loop, which changes the tables this query reads. Rows with a Writing
  // line come in whatever their time.
  std::vector<TRow> rows;
  if (auto q = DB->OpenSQLEx("SELECT GUID, FILE FROM Data WHERE DT>=? OR GUID IN (SELECT GUID FROM [Writing])",
                             {since - kRowMargin}))
    for (; !q->Eof(); q->Next()) rows.push_back({q->AsString(0), FromDb(q->AsString(1))});

  for (const TRow& row : rows) {
    if (stop()) return result;
    const auto line = writing.find(row.GUID);
    const bool listed = line != writing.end();
    // still under the name it began with: the file a crash left open; under
    // another, its end was done but for the Writing line
    const std::string begun = listed ? line->second : std::string();
    // Taken out before the disk is looked at, so the line of an absent disk is not swept away with
    // those that have no row. begun is copied first because erasing ends the iterator.
    if (listed) writing.erase(line);
    // a disk that is not there now says nothing about its files
    if (!IsStoreFilePath(row.FILE) ||
        !compat::DirectoryExists(compat::LocalPath(row.FILE.substr(0, 3) + Folder)))
      continue;
    // The key leaves out the sequence, so a file is found under its final name even when the row
    // still has the first one.
    const auto found = files.find(RecordFileKey(row.FILE));
    if (found == files.end()) {
      if (compat::FileExists(compat::LocalPath(row.FILE))) continue;  // not a record name: as it is
      DropRecordFile(row.GUID);
      Log("文件不存在: " + row.FILE);
      ++result.Removed;
      continue;
    }
    found->second.Claimed = true;
    std::string present = found->second.Path;
    const bool open = listed && compat::SameText(present, begun);
    if (listed && !open) EndRecordFile(row.GUID);
    if (open) {
      // the file a crash left open: its last write is its end
      const std::string disk = compat::LocalPath(present);
      if (compat::FileSize(disk) < minSize) {
        compat::DeleteFile(disk);
        DropRecordFile(row.GUID);
        Log("文件小而删除：" + present);
        ++result.Removed;
        continue;
      }
      TFileNameData parsed;
      ParseRecordFileName(present, parsed, true);
      // The sequence becomes the length in seconds: a start at 14:07:09 and a last write at
      // 14:12:09 give 300, stored as 0300. A write time that cannot be read, or lies before the
      // start, counts as 0.
      const double seconds = (LastWriteTime(disk) - parsed.StartTime) * compat::kSecondsPerDay;
      const std::string ended = SetRecordSequence(present, static_cast<std::int32_t>(std::lround(std::max(0.0, seconds))));
      // When the move fails, the file keeps its present name and so does the row; the recording
      // still counts as ended.
      if (ended != present && RenameStoreFile(disk, compat::LocalNewPath(ended))) present = ended;
      if (present != row.FILE) SetFileName(row.GUID, present);
      // The Writing line goes last: should the program die before this, the next check still finds
      // the file listed.
      EndRecordFile(row.GUID);
      Log("结束文件: " + present);
      ++result.Ended;
    } else if (present != row.FILE) {
      SetFileName(row.GUID, present);
      ++result.Renamed;
    }
  }
  // Writing lines without a row: the row never came, nor did the file.
  for (const auto& [guid, file] : writing) EndRecordFile(guid);

  for (const auto& [key, file] : files) {
    if (stop()) return result;
    // CountWhere catches a file whose row has a time outside the span read above, which would
    // otherwise get a second row.
    if (!file.InHour || file.Claimed || CountWhere("FILE", file.Path)) continue;
    TFileNameData parsed;
    // The whole path is parsed here, as the row also needs the host, which comes from the folder.
    ParseRecordFileName(file.Path, parsed, false);
    TFileIndexData row;
    row.DT = parsed.StartTime;
    row.LOGHOST = parsed.Host;
    row.SNO = parsed.Channel;
    row.TYPE = parsed.Type;
    row.FILE = file.Path;
    if (AddFile(row)) {
      Log("文件无索引，已加入: " + file.Path);
      ++result.Added;
    }
  }
  return result;
}

// Linux refuses the move in one step when the target exists. Asking first and renaming afterwards
// would leave time for another file to appear there and be overwritten.
bool RenameStoreFile(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Decides what DeleteStoreFile may touch. D:\FDB\cam1\a.mp4 passes; D:\FDB\..\a.mp4 does not, nor
// does a path with a doubled or closing separator, which makes an empty part. Eight characters are
// the seven of "D:\FDB\" and at least one more.
bool IsStoreFilePath(const std::string& stored) {
  // "X:\FDB\..." or "X:\PDB\..." and nothing that climbs back out
  if (stored.size() < 8 || compat::DriveNumber(stored[0]) == 0 || stored[1] != ':' ||
      stored[2] != '\\' || stored[6] != '\\')
    return false;
  const std::string folder = compat::UpperCase(stored.substr(3, 3));
  if (folder != "FDB" && folder != "PDB") return false;
  std::string part;
  for (std::size_t i = 7; i <= stored.size(); ++i) {
    // A separator assumed past the end closes the last part, so it is checked like the others.
    const char c = i < stored.size() ? stored[i] : '\\';
    if (c == '\\' || c == '/') {
      if (part.empty() || part == "." || part == "..") return false;
      part.clear();
    } else {
      part += c;
    }
  }
  return !compat::LocalPath(stored).empty();
}

namespace {

// Only Failed is worth another try and goes into the error index: a Gone file needs no deleting,
// and a Refused path would be refused again.
enum class TDeleteResult { Deleted, Failed, Gone, Refused };

// Deletes a stored file; error gets the system error of a failure.
TDeleteResult DeleteStoreFile(const std::string& stored, int& error) {
  if (!IsStoreFilePath(stored)) return TDeleteResult::Refused;
  const std::string disk = compat::LocalPath(stored);
  if (compat::DeleteFile(disk)) return TDeleteResult::Deleted;
  // Read before FileExists, which may change errno.
  error = errno;
  return compat::FileExists(disk) ? TDeleteResult::Failed : TDeleteResult::Gone;
}

void ReportRefused(const std::string& file) {
  compat::OutputDebugString("[VRS]Not deleted, outside the recording folders: " + file);
}

}  // namespace

// The main index keeps its rows until CommitTempIndex; true means that they were copied to the
// temporary one. found is the number of rows, or the negative code of Search. deleted counts the
// rows handed on, including those whose file failed or was gone. When there is no oldest row, both
// stay untouched.
bool TFileIndex::DeleteOldestDay(TDateTime& oldest, int& found, BYTE disk, int& deleted) {
  oldest = OldestTime(disk);
  if (oldest == 0) return false;
  RetryFailedDeletes(false);

  TFileQuery query;
  query.StartTime = DayOf(oldest);
  query.EndTime = query.StartTime + 1;
  // Today's files from the last hour are left alone, as they may still be recording. At 00:30 the
  // end falls on 23:30 yesterday, before the start, so nothing matches.
  if (query.StartTime == Date()) query.EndTime = Now() - 1.0 / 24;
  const int n = Search(query, kMaxDeletePerPass, disk);
  if (n <= 0) {
    found = n;
    deleted = 0;
    return false;
  }
  std::vector<TFileInfo> rows(static_cast<std::size_t>(n));
  if (!FetchResults(rows.data(), n * kFileInfoSize)) {
    Log("删除数据时，取文件表失败！");
    return false;
  }

  TFileIndexCore temp(TempIndexFile);
  TFileIndexCore errors(ErrorIndexFile);
  Log("将删除的文件数：" + std::to_string(n));
  for (const TFileInfo& row : rows) {
    int error = 0;
    switch (DeleteStoreFile(row.FILE, error)) {
      case TDeleteResult::Deleted:
        Log("已删除文件: " + row.FILE);
        break;
      case TDeleteResult::Failed:
        // One entry for a file is enough; it stays listed until RetryFailedDeletes is done with
        // it.
        if (!errors.CountWhere("FILE", row.FILE)) {
          if (!InErrorList(row.FILE)) FailedFiles.push_back(row.FILE);
          TFileData failed(&errors);
          failed.DT = row.DT;
          failed.TYPE = static_cast<BYTE>(row.TYPE);
          failed.FILE = row.FILE;
          if (!failed.Save()) Log("记录删除出错的文件失败！");
        }
        Log(compat::Format("删除文件失败：原因%d", error));
        Log("已转移文件: " + row.FILE);
        break;
      case TDeleteResult::Gone:
        Log("文件不存在: " + row.FILE);
        break;
      case TDeleteResult::Refused:
        ReportRefused(row.FILE);
        break;
    }
  }

  bool written = false;
  for (int attempt = 1; attempt <= kTries && !written; ++attempt) {
    // Rows whose file failed go in too, since the error index looks after those files from here
    // on. The -1 stores no disk with them.
    written = temp.AddFiles(rows.data(), n, -1);
    Log("写入临时索引: " + std::to_string(attempt));
  }
  found = n;
  deleted = written ? n : 0;
  return written;
}

// Deletes by time and disk, not by GUID, from the start of the first row's day to the last row's
// time: rows from 45356.10 to 45356.80 remove 45356.0 to 45356.80. The temporary rows name no
// disk, so disk must be the one given to DeleteOldestDay. False also means that there was nothing
// to commit.
bool TFileIndex::CommitTempIndex(BYTE disk) {
  if (!compat::FileExists(compat::LocalPath(TempIndexFile))) return false;
  const DWORD started = GetTickCount();
  Log("开始同步索引文件！");
  TFileIndexCore temp(TempIndexFile);
  std::vector<TFileIndexData> rows;
  const int n = temp.ListAll(rows, 0);
  Log(compat::Format("将删除的索引有%d个。", n));
  bool ok = false;
  if (n > 0) {
    std::string sql = "DELETE FROM Data WHERE (DT BETWEEN ? AND ?) ";
    TSQLParams params{DayOf(rows.front().DT), rows.back().DT};
    if (disk != kAllDisks) {
      sql += " AND DISK=?";
      params.emplace_back(std::to_string(disk));
    }
    for (int attempt = 1; attempt <= kTries && !ok; ++attempt) {
      ok = DB->ExecSQLEx(sql, params);
      Log(compat::Format("执行删除索引%d次。", attempt));
    }
  }
  // Cleared even after a failed delete: the next DeleteOldestDay meets the rows that stayed, finds
  // their deleted files gone and lists them again.
  temp.ClearAll();
  const int removed = ok ? n : 0;
  // The unsigned difference stays right when the tick count wraps around.
  Log(compat::Format("已删除索引%d个,失败%d个,用时%u。", removed, n - removed,
                     (GetTickCount() - started) / 1000));
  return ok;
}

// Tries each listed file again and keeps it listed only if it fails once more or its entry cannot
// be removed. DeleteOldestDay calls this before it opens the error index itself.
void TFileIndex::RetryFailedDeletes(bool atStartup) {
  if (!compat::FileExists(compat::LocalPath(ErrorIndexFile))) return;
  if (atStartup) Log("启动时删除失败的文件。");
  Log("将删除错误的文件！");
  TFileIndexCore errors(ErrorIndexFile);
  std::vector<std::string> lines;
  const int n = errors.ListGuidFiles(lines);
  Log(compat::Format("将删除的错误有%d个。", n));
  int done = 0;
  for (const std::string& line : lines) {
    const auto eq = line.find('=');
    const std::string guid = line.substr(0, eq);
    const std::string file = line.substr(eq + 1);
    int error = 0;
    const TDeleteResult result = DeleteStoreFile(file, error);
    if (result == TDeleteResult::Failed) {
      Log("文件删除失败:" + file + "," + std::to_string(error));
      continue;
    }
    if (result == TDeleteResult::Refused) ReportRefused(file);
    if (errors.DeleteByGUID(guid)) ++done;
    if (result == TDeleteResult::Deleted) Log("已删除文件: " + file);
    if (result == TDeleteResult::Gone) Log("文件不存在: " + file);
    std::erase_if(FailedFiles, [&](const std::string& f) { return compat::SameText(f, file); });
  }
  // With every entry settled, this also empties FailedFiles of names that were held in memory only
  // because their entry could not be saved.
  if (done == n) {
    errors.ClearAll();
    FailedFiles.clear();
  }
  Log("删除错误的文件完成！");
}

// ---------------------------------------------------------------------------

TFileData::TFileData(TFileIndexCore* index) : Index(index), GUID(NewGuidString()) {}

// The GUID was made in the constructor, so a second Save of the same object inserts the same key
// and fails.
bool TFileData::Save() {
  TFileIndexData row;
  row.GUID = GUID;
  row.DT = DT;
  row.GNO = GNO;
  row.PHYHOST = PHYHOST;
  row.LOGHOST = LOGHOST;
  row.PORT = 0;
  row.SNO = SNO;
  row.TYPE = TYPE;
  row.FILE = FILE;
  row.DISK = DISK;
  const bool ok = Index->AddFile(row);
  if (!ok) compat::OutputDebugString("AddFile Error.");
  return ok;
}
