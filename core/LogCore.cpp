#include "core/LogCore.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "compat/damagedfile.h"
#include "compat/debuglog.h"
#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "core/Language.h"
#include "core/SQLiteHelper.h"

namespace {

constexpr const char* kCreateLogTable =
    "CREATE TABLE IF NOT EXISTS [LOG] ("
    "[MT] BYTE NOT NULL, [ST] BYTE NOT NULL, [LEVEL] BYTE NOT NULL, [DT] Double NOT NULL, "
    "[HOST] varchar(32) NOT NULL, [USER] varchar(15) NULL, [DESC] varchar(100) NOT NULL, "
    "[R1] varchar(10) NULL)";

const std::vector<std::string> kLogColumns = {"MT", "ST", "LEVEL", "DT", "HOST", "USER", "DESC", "R1"};

constexpr char kInsertRecord[] = "INSERT INTO [LOG] VALUES(?,?,?,?,?,?,?,'')";

// The bytes of a field up to its first zero.
std::string FieldBytes(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

TSQLParams RecordParams(const TLogRecord& rec) {
  // double{}: a copy, as the packed time field is not aligned for the
  // reference the list's element would otherwise bind to it.
  return {static_cast<std::int64_t>(rec.MT),        static_cast<std::int64_t>(rec.ST),
          static_cast<std::int64_t>(rec.LEVEL),     double{rec.DT},
          FieldBytes(rec.HOST, sizeof rec.HOST),    FieldBytes(rec.USER, sizeof rec.USER),
          FieldBytes(rec.DESC, sizeof rec.DESC)};
}

// Bytes from the database into a field, cut on a character boundary.
void PutFieldBytes(char* field, std::size_t size, const std::string& stored) {
  SetLogText(field, size, compat::Gb18030ToUtf8(stored));
}

// A condition value as the stored field holds it: GB18030, cut to the width.
std::string AsStored(const std::string& utf8, std::size_t width) { return compat::Gb18030Cut(utf8, width); }

// The shared part of both queries: time range, main and sub type.
std::string RangeCondition(const TLogQuery& cond, TSQLParams& params) {
  std::string where = " WHERE [DT] BETWEEN ? AND ?";
  params = {cond.StartTime, cond.EndTime};
  if (cond.MT != 0) {
    where += " AND ([MT]=?)";
    params.emplace_back(static_cast<std::int64_t>(cond.MT));
  }
  if (cond.ST != 0) {
    where += " AND ([ST]=?)";
    params.emplace_back(static_cast<std::int64_t>(cond.ST));
  }
  return where;
}

}  // namespace

void SetLogText(char* field, std::size_t size, const std::string& utf8) {
  const std::string gb = compat::Gb18030Cut(utf8, size);
  std::memset(field, 0, size);
  std::memcpy(field, gb.data(), gb.size());
}

std::string GetLogText(const char* field, std::size_t size) {
  return compat::GetGb18030Field(field, size);
}

// ---------------------------------------------------------------- TLogFile

TLogFile::TLogFile(const std::string& dbFile) : DB(std::make_unique<TSQLiteHelper>(dbFile)) {
  compat::ForceDirectories(compat::ExtractFilePath(dbFile));
  DB->SetConnected(true);
  const std::string fault = Fault();
  if (fault.empty()) CreateDatabase();
  else Renew(fault);
}

std::string TLogFile::Fault() {
  if (std::string unreadable = compat::UnreadableReason(compat::LocalPath(DB->DBName())); !unreadable.empty())
    return unreadable;
  if (!DB->Connected()) return {};
  std::string error;
  // A file the disk refuses now (read-only, full, failing) holds what it held.
  if (!DB->CheckIntegrity(error)) return DB->LastFailureOutOfReach() ? std::string() : error;
  // (without the table, it is made beside what the file holds)
  if (!DB->TableExists("LOG")) return {};
  return DB->TableColumnsAre("LOG", kLogColumns) ? std::string() : "the table LOG has other columns than a log";
}

bool TLogFile::Renew(const std::string& fault) {
  const std::string path = compat::LocalPath(DB->DBName());
  DB->SetConnected(false);
  std::string keptAs;
  const bool aside = compat::KeepDamagedFile(path, &keptAs, true);
  if (aside) {
    // A journal left beside it belongs to it, and would be played into the new file.
    if (compat::EntryExists(path + "-journal")) std::rename((path + "-journal").c_str(), (keptAs + "-journal").c_str());
    KeptAs = keptAs;
  }
  // A file that could not be set aside is tried again at later writes,
  // told only once.
  const bool retried = GaveUp;
  GaveUp = !aside;
  DB->SetConnected(true);
  const bool made = aside && CreateDatabase();
  if (!retried || aside)
    compat::NoteDamagedFile(path,
                            !aside ? fault + "; it could not be kept aside, and its entries are kept in memory only"
                            : made ? fault
                                   : fault + "; no new one could be made, and its entries are kept in memory only",
                            keptAs, made);
  return made;
}

TLogFile::~TLogFile() = default;

bool TLogFile::CreateDatabase() {
  if (DB->TableExists("LOG")) return false;
  return DB->ExecSQLEx(kCreateLogTable);
}

bool TLogFile::Insert(const TLogRecord& rec) { return DB->ExecSQLEx(kInsertRecord, RecordParams(rec)); }

bool TLogFile::InsertAll(const std::vector<TLogRecord>& recs) {
  std::vector<TSQLParams> rows;
  rows.reserve(recs.size());
  for (const TLogRecord& rec : recs) rows.push_back(RecordParams(rec));
  return DB->ExecPreparedBatch(kInsertRecord, rows, nullptr, true);
}

int TLogFile::Select(const TLogQuery& cond, std::vector<TLogRecord>& list) {
  TSQLParams params;
  std::string sql = "SELECT [MT],[ST],[LEVEL],[DT],[HOST],[USER],[DESC] FROM [LOG]" + RangeCondition(cond, params);
  if (!cond.Host.empty()) {
    sql += " AND ([HOST]=?)";
    params.emplace_back(AsStored(cond.Host, sizeof TLogRecord::HOST));
  }
  if (!cond.User.empty()) {
    sql += " AND ([USER]=?)";
    params.emplace_back(AsStored(cond.User, sizeof TLogRecord::USER));
  }
  sql += " ORDER BY [DT] DESC";
  TDBQueryPtr query = DB->OpenSQLEx(sql, params);
  if (!query) return 0;
  int rows = 0;
  for (; !query->Eof(); query->Next(), ++rows) {
    TLogRecord rec{};
    rec.MT = static_cast<std::uint8_t>(query->AsInteger(0));
    rec.ST = static_cast<std::uint8_t>(query->AsInteger(1));
    rec.LEVEL = static_cast<std::uint8_t>(query->AsInteger(2));
    rec.DT = query->AsFloat(3);
    PutFieldBytes(rec.HOST, sizeof rec.HOST, query->AsString(4));
    PutFieldBytes(rec.USER, sizeof rec.USER, query->AsString(5));
    PutFieldBytes(rec.DESC, sizeof rec.DESC, query->AsString(6));
    list.push_back(rec);
  }
  return rows;
}

bool TLogFile::CountRecords(const TLogQuery& cond, int& count, TDateTime& newest) {
  count = 0;
  newest = 0;
  TSQLParams params;
  std::string where = RangeCondition(cond, params);
  if (!cond.User.empty()) {
    where += " AND (LOWER([USER])=?)";
    params.emplace_back(compat::LowerCase(AsStored(cond.User, sizeof TLogRecord::USER)));
  }
  // MAX of no rows is NULL, which reads as 0.
  TDBQueryPtr found = DB->OpenSQLEx("SELECT COUNT(*), MAX([DT]) FROM [LOG]" + where, params);
  if (!found) return false;
  if (!found->Eof()) {
    count = static_cast<int>(found->AsInteger(0));
    newest = found->AsFloat(1);
  }
  return true;
}

int TLogFile::DeleteOlderThan(int days) {
  return DB->ExecSQLEx("DELETE FROM [LOG] WHERE [DT] BETWEEN 0 AND ?", {Now() - days}) ? 0 : -1;
}

// ---------------------------------------------------------------- TLogCore

TLogCore::TLogCore(const std::string& dbFile, std::uint8_t kind)
    : File(std::make_unique<TLogFile>(dbFile)), DBFile(dbFile), Kind(kind) {
  if (!File->KeptAs.empty()) NoteRenewed();
  FlushTimer.Start(kFlushMs, [this] { Tick(); });
}

void TLogCore::NoteRenewed() {
  TLogRecord rec{};
  rec.MT = Kind;
  rec.ST = 2;
  rec.LEVEL = 2;
  rec.DT = Now();
  SetLogText(rec.USER, "system");
  SetLogText(rec.DESC, Translate("The log was damaged and is kept as") + " " + compat::ExtractFileName(File->KeptAs));
  AddRecord(rec);
}

void TLogCore::Tick() {
  {
    std::lock_guard guard(QueueLock);
    if (Queue.empty()) return;
  }
  Flush();
}

TLogCore::~TLogCore() {
  FlushTimer.Stop();
  Flush();
  std::lock_guard guard(QueueLock);
  if (!Queue.empty())
    compat::OutputDebugString("[QZM]" + compat::LocalPath(DBFile) + ": " + std::to_string(Queue.size()) +
                              " entries could not be written and are lost");
}

void TLogCore::SetOnRenewed(std::function<void(const compat::TDamagedFile&)> tell) {
  std::lock_guard guard(TellLock);
  OnRenewed = std::move(tell);
}

void TLogCore::SetOnWriteState(std::function<void(const TLogWriteState&)> tell) {
  std::lock_guard guard(TellLock);
  OnWriteState = std::move(tell);
}

bool TLogCore::AddRecord(const TLogRecord& rec) {
  std::lock_guard guard(QueueLock);
  if (Queue.size() + Writing >= kMaxHeld) {
    ++Lost;
    return false;
  }
  Queue.push_back(rec);
  return true;
}

bool TLogCore::AddOperationRecord(TLogRecord rec) {
  rec.MT = LOG_MT_OPERATION;
  return AddRecord(rec);
}

bool TLogCore::AddAlarmRecord(TLogRecord rec) {
  rec.MT = LOG_MT_ALARM;
  return AddRecord(rec);
}

void TLogCore::Flush() {
  std::lock_guard writing(FlushLock);
  std::vector<TLogRecord> pending;
  {
    // Adding threads wait only for the swap, never for the database.
    std::lock_guard guard(QueueLock);
    pending.swap(Queue);
    Writing = pending.size();
  }
  if (pending.empty()) return;
  std::string reason;
  const bool written = Write(pending, reason);
  TLogWriteState state{compat::LocalPath(DBFile), written, reason, pending.size(), 0};
  {
    std::lock_guard guard(QueueLock);
    Writing = 0;
    if (!written) {
      // Kept for the next look, before what came meanwhile.
      pending.insert(pending.end(), Queue.begin(), Queue.end());
      Queue.swap(pending);
      state.Held = Queue.size();
    } else {
      state.Lost = std::exchange(Lost, 0);
    }
  }
  // Told when the writes stop, and when they come back.
  if (written == !Failing) return;
  Failing = !written;
  compat::OutputDebugString("[QZM]" + state.Path + (written ? ": written again" : ": cannot be written: " + reason));
  std::lock_guard guard(TellLock);
  if (OnWriteState) OnWriteState(state);
}

bool TLogCore::Write(std::vector<TLogRecord>& pending, std::string& reason) {
  if (File->InsertAll(pending)) return true;
  reason = File->DB->Connected() ? File->DB->LastError() : std::string("it cannot be opened");
  const std::string fault = File->Fault();
  if (fault.empty()) {
    // The disk refuses the file for now (read-only, full): it is tried
    // again at the next look. A table dropped meanwhile is made again.
    return File->CreateDatabase() && File->InsertAll(pending);
  }
  // A file damaged while the program ran goes aside, and the entries into
  // the new one, after the entry that tells where it went. One that cannot
  // be set aside is told once; its entries wait as for a disk that refuses,
  // and it is tried again at the next look.
  reason = fault;
  if (!File->Renew(fault)) return false;
  NoteRenewed();
  {
    std::lock_guard guard(TellLock);
    if (OnRenewed) OnRenewed({compat::LocalPath(DBFile), fault, File->KeptAs});
  }
  {
    std::lock_guard guard(QueueLock);
    pending.insert(pending.begin(), Queue.begin(), Queue.end());
    Queue.clear();
  }
  return File->InsertAll(pending);
}

void TLogCore::Purge(int days) { File->DeleteOlderThan(days); }

void TLogCore::SetAutoPurge(bool value) {
  const bool switchedOn = value && !AutoPurge;
  AutoPurge = value;
  if (switchedOn) Purge(KeepDays);
}

std::unique_ptr<TLogResult> TLogCore::Query(const TLogQuery& cond, int& count) {
  auto result = std::make_unique<TLogResult>();
  count = File->Select(cond, result->Rows);
  return result;
}

bool TLogCore::Next(TLogResult* result, TLogRecord& rec) {
  if (!result || result->Position >= result->Rows.size()) return false;
  rec = result->Rows[result->Position++];
  return true;
}

bool TLogCore::FreeResult(std::unique_ptr<TLogResult>& result) {
  result.reset();
  return true;
}

// --------------------------------------------------------------- TLogClass

namespace {

TLogRecord NewRecord(std::uint8_t mt, std::uint8_t subType, std::uint8_t level, TDateTime time) {
  TLogRecord rec{};
  rec.MT = mt;
  rec.ST = subType;
  rec.LEVEL = level;
  rec.DT = time;
  return rec;
}

}  // namespace

bool TLogClass::AddOperationLog(std::uint8_t subType, const std::string& text, const std::string& user,
                                std::uint8_t level, std::uint8_t) {
  TLogRecord rec = NewRecord(LOG_MT_OPERATION, subType, level, Now());
  SetLogText(rec.USER, user);
  SetLogText(rec.DESC, text);
  return AddRecord(rec);
}

bool TLogClass::AddAlarmLog(std::uint8_t subType, const std::string& text, const std::string& host,
                            TDateTime time, const std::string& user, std::uint8_t level, std::uint8_t) {
  TLogRecord rec = NewRecord(LOG_MT_ALARM, subType, level, time == 0 ? Now() : time);
  SetLogText(rec.HOST, host);
  SetLogText(rec.USER, user);
  SetLogText(rec.DESC, text);
  return AddRecord(rec);
}
