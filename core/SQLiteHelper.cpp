/*
 * Runs SQL text against one SQLite file and hands results back as rows held in memory. Writes from
 * ExecSQL and ExecSQLEx pass through Write to Run, which uses a cached statement or walks the text
 * one statement at a time; reads pass through Open, which copies the result before its statement
 * is finalized. Between BeginWork and the outermost EndWork, writes share one transaction and are
 * logged for a replay should it be lost. Run, Write and Open count on their caller holding the
 * recursive lock, and SetConnected or SetDBName must have opened the file first.
 */
#include "core/SQLiteHelper.h"

#include <sqlite3.h>

#include <cstdlib>
#include <tuple>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/paths.h"
#include "compat/strutil.h"

namespace {

// Two helpers (or two processes) on one file wait for each other this long
// before a statement gives up as busy.
constexpr int kBusyTimeoutMs = 5000;
// Statements kept prepared per connection; texts built with varying lists
// would grow the cache without end, so a full cache starts over.
constexpr std::size_t kCachedStatements = 64;

// Nothing but blanks and ";" from p to end.
bool OnlyBlanks(const char* p, const char* end) {
  // An empty range passes. An SQL comment does not, so a text that ends in one is left to the loop
  // in Run.
  for (; p < end; ++p)
    if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

// Each text becomes the string alternative: "5" is bound as a text, not a number, and "" as an
// empty text, not NULL.
TSQLParams AsParams(const TStringParams& texts) {
  TSQLParams out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.emplace_back(t);
  return out;
}

// Binds params in order of appearance; placeholders beyond them stay NULL and
// params beyond the placeholders are not used.
bool Bind(sqlite3_stmt* st, const TSQLParams& params) {
  const int count = sqlite3_bind_parameter_count(st);
  // With three placeholders and two params, positions 1 and 2 are bound and 3 is left alone. It
  // reads as NULL only because the statement is new or had its bindings cleared.
  for (int i = 0; i < count && i < static_cast<int>(params.size()); ++i) {
    const TSQLParam& p = params[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    if (const auto* v = std::get_if<std::int64_t>(&p)) {
      rc = sqlite3_bind_int64(st, i + 1, *v);
    } else if (const auto* d = std::get_if<double>(&p)) {
      rc = sqlite3_bind_double(st, i + 1, *d);
    } else if (const auto* s = std::get_if<std::string>(&p)) {
      // Bytes as they are: the engine stores a text without checking its encoding.
      rc = sqlite3_bind_text64(st, i + 1, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* b = std::get_if<TSQLBlob>(&p)) {
      // SQLITE_TRANSIENT makes the engine copy the bytes, so params need not outlive the call. An
      // empty blob stays a blob of length 0.
      rc = sqlite3_bind_blob64(st, i + 1, b->Bytes.data(), b->Bytes.size(), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(st, i + 1);
    }
    if (rc != SQLITE_OK) return false;
  }
  return true;
}

// Copies one column of the current row; the engine's pointers die at the next step. The type is
// read first, since it is undefined after a conversion.
TDBQuery::Field ReadField(sqlite3_stmt* st, int col) {
  TDBQuery::Field f;
  f.Type = sqlite3_column_type(st, col);
  switch (f.Type) {
    case SQLITE_INTEGER:
      f.Int = sqlite3_column_int64(st, col);
      break;
    case SQLITE_FLOAT:
      f.Real = sqlite3_column_double(st, col);
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const void* p = f.Type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, col))
                                           : sqlite3_column_blob(st, col);
      // The length is asked for after the pointer, as the engine may convert the value while
      // fetching it. Copying by length keeps zero bytes inside the value.
      int n = sqlite3_column_bytes(st, col);
      if (p != nullptr && n > 0) f.Bytes.assign(static_cast<const char*>(p), static_cast<std::size_t>(n));
      break;
    }
    default:
      break;
  }
  return f;
}

// Finalizes on each way out of a scope, early returns included; finalizing nullptr does nothing.
struct Statement {
  sqlite3_stmt* st = nullptr;
  ~Statement() { sqlite3_finalize(st); }
};

}  // namespace

// ---- TDBQuery ---------------------------------------------------------------

TDBQuery::TDBQuery(std::vector<std::string> names, std::vector<Row> rows)
    : Names_(std::move(names)), Rows_(std::move(rows)) {}

// The one bounds check behind IsNull and the As methods: nullptr past the last row, for a negative
// index or for one beyond the row. The pointer holds until the rows are cleared.
const TDBQuery::Field* TDBQuery::At(int index) const {
  if (Eof() || index < 0) return nullptr;
  const Row& row = Rows_[Pos_];
  return static_cast<std::size_t>(index) < row.size() ? &row[static_cast<std::size_t>(index)] : nullptr;
}

// Needs no current row, so names can be read from an empty result too.
std::string TDBQuery::FieldName(int index) const {
  return index >= 0 && index < FieldCount() ? Names_[static_cast<std::size_t>(index)] : std::string();
}

bool TDBQuery::IsNull(int index) const {
  const Field* f = At(index);
  return f == nullptr || f->Type == SQLITE_NULL;
}

std::string TDBQuery::AsString(int index) const {
  const Field* f = At(index);
  if (f == nullptr) return {};
  switch (f->Type) {
    case SQLITE_INTEGER: return std::to_string(f->Int);
    case SQLITE_FLOAT: return FloatToText(f->Real);
    case SQLITE_TEXT:
    case SQLITE_BLOB: return f->Bytes;
    default: return {};
  }
}

// A real loses its fraction (2.9 gives 2, -2.9 gives -2). A text is read up to its first
// non-digit: "12abc" gives 12, "abc" gives 0. A blob gives 0.
std::int64_t TDBQuery::AsInteger(int index) const {
  const Field* f = At(index);
  if (f == nullptr) return 0;
  switch (f->Type) {
    case SQLITE_INTEGER: return f->Int;
    case SQLITE_FLOAT: return static_cast<std::int64_t>(f->Real);
    case SQLITE_TEXT: return std::strtoll(f->Bytes.c_str(), nullptr, 10);
    default: return 0;
  }
}

double TDBQuery::AsFloat(int index) const {
  const Field* f = At(index);
  if (f == nullptr) return 0;
  switch (f->Type) {
    case SQLITE_INTEGER: return static_cast<double>(f->Int);
    case SQLITE_FLOAT: return f->Real;
    case SQLITE_TEXT: {
      // A text that TextToFloat refuses gives 0, whatever it left in v.
      double v = 0;
      return TextToFloat(f->Bytes, v) ? v : 0;
    }
    default: return 0;
  }
}

// ---- TSQLiteHelper -----------------------------------------------------------

std::string SQLQuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char ch : name) {
    // The name my"t becomes "my""t", so a quote inside the name cannot end the identifier.
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

TSQLiteHelper::TSQLiteHelper(const std::string& dbFile) { DBName_ = dbFile; }

TSQLiteHelper::~TSQLiteHelper() { Disconnect(); }

bool TSQLiteHelper::Connected() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  return Connected_;
}

// Expects the lock held and no handle open, as DB_ is overwritten.
bool TSQLiteHelper::Connect() {
  std::string path = compat::LocalPath(DBName_);
  // SQLite would take an empty name as a request for a temporary database and report success.
  if (path.empty()) return false;
  if (sqlite3_open_v2(path.c_str(), &DB_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle, which has to be closed.
    sqlite3_close(DB_);
    DB_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(DB_, kBusyTimeoutMs);
  return true;
}

void TSQLiteHelper::Disconnect() {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  // Commits before the cache is dropped, because COMMIT itself runs as a cached statement.
  // WorkDepth_ stays as it is, so a work still open goes on gathering after a reconnect.
  if (DB_ != nullptr && WorkOpen_) CommitWork();
  DropCached();
  if (DB_ != nullptr) sqlite3_close_v2(DB_);
  DB_ = nullptr;
  Connected_ = false;
}

void TSQLiteHelper::SetConnected(bool value) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  // Compared with the actual state: after a failed connect, another SetConnected(true) tries
  // again.
  if (value == Connected_) return;
  if (!value) {
    Disconnect();
    return;
  }
  Connected_ = Connect();
}

void TSQLiteHelper::SetEngineDLL(const std::string&) {}

// Each Lock(true) needs a Lock(false) from the same thread. The mutex is recursive, so the other
// methods can be called in between.
void TSQLiteHelper::Lock(bool enter) {
  if (enter)
    Mutex_.lock();
  else
    Mutex_.unlock();
}

void TSQLiteHelper::SetDBName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  if (name == DBName_) return;
  DBName_ = name;
  // DB_ still points to the old file here, so gathered writes are committed there. The new file is
  // then opened even if the helper was not connected before.
  Disconnect();
  Connected_ = Connect();
}

// Begins no transaction yet; Write does so at the first write, so a work that only reads costs
// none. The lock stays held until the matching EndWork.
void TSQLiteHelper::BeginWork() {
  Mutex_.lock();
  ++WorkDepth_;
}

bool TSQLiteHelper::EndWork() {
  // An inner call (depth 2 to 1) answers true without committing, which says nothing yet about the
  // writes. Only the step from 1 to 0 commits.
  const bool ok = --WorkDepth_ > 0 || CommitWork();
  Mutex_.unlock();
  return ok;
}

bool TSQLiteHelper::Write(const std::string& sql, const TSQLParams& params, std::string& error) {
  if (WorkDepth_ == 0 || DB_ == nullptr) return Run(sql, params, error);
  if (!WorkOpen_) {
    std::string ignored;
    // If BEGIN fails, this write runs on its own and the next one tries BEGIN again.
    WorkOpen_ = Run("BEGIN", {}, ignored);
    if (!WorkOpen_) return Run(sql, params, error);
  }
  const bool ok = Run(sql, params, error);
  if (sqlite3_get_autocommit(DB_) != 0) {
    // The transaction is over: ended by the statement itself, or given up
    // by the engine on its error (a full disk, an I/O error), and then what
    // it held goes again, each write on its own.
    WorkOpen_ = false;
    // On success the statement ended the transaction itself, as a "COMMIT" passed in would, and
    // nothing is left to repeat. On failure the log holds the earlier writes but not this one.
    if (ok)
      WorkLog_.clear();
    else
      ReplayWork();
  } else if (ok) {
    // Only writes that succeeded are logged, so a replay does not retry those already refused.
    WorkLog_.emplace_back(sql, params);
  }
  return ok;
}

bool TSQLiteHelper::CommitWork() {
  if (!WorkOpen_) {
    WorkLog_.clear();
    return true;
  }
  WorkOpen_ = false;
  std::string error;
  if (Run("COMMIT", {}, error)) {
    WorkLog_.clear();
    return true;
  }
  compat::OutputDebugString("Commit: " + error);
  std::string ignored;
  // A COMMIT refused as busy leaves the transaction open. Without this rollback the replayed
  // writes would join it instead of standing alone.
  if (sqlite3_get_autocommit(DB_) == 0) Run("ROLLBACK", {}, ignored);
  return ReplayWork();
}

bool TSQLiteHelper::ReplayWork() {
  // Taken out of the member first, then repeated in their old order through Run, not Write, so
  // they are neither gathered nor logged again. One that fails does not stop those after it.
  const auto writes = std::move(WorkLog_);
  WorkLog_.clear();
  bool ok = true;
  for (const auto& [sql, params] : writes) {
    std::string error;
    if (Run(sql, params, error)) continue;
    compat::OutputDebugString("Write lost: " + sql + ": " + error);
    ok = false;
  }
  return ok;
}

// The pointer is good until DropCached, which a later call may trigger: the 65th distinct text
// empties the cache. Use it before asking for another.
sqlite3_stmt* TSQLiteHelper::Cached(const std::string& sql) {
  if (const auto it = Cache_.find(sql); it != Cache_.end()) return it->second;
  if (Cache_.size() >= kCachedStatements) DropCached();
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(DB_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail) !=
      SQLITE_OK) {
    // not kept: the text may prepare once its table exists
    sqlite3_finalize(st);
    return nullptr;
  }
  // "DELETE FROM a;" is kept. "DELETE FROM a; DELETE FROM b" leaves a tail that is not blank, so
  // Run has to walk it.
  if (st != nullptr && !OnlyBlanks(tail, sql.c_str() + sql.size())) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  // A nullptr is stored as well, so a text of several statements, or of none, is not prepared here
  // again just to find that out.
  Cache_.emplace(sql, st);
  return st;
}

// Has to come before the close: sqlite3_close_v2 keeps the connection alive while statements
// remain.
void TSQLiteHelper::DropCached() {
  for (const auto& [sql, st] : Cache_) sqlite3_finalize(st);
  Cache_.clear();
}

bool TSQLiteHelper::Run(const std::string& sql, const TSQLParams& params, std::string& error) {
  if (DB_ == nullptr) {
    error = "not connected";
    return false;
  }
  if (sqlite3_stmt* st = Cached(sql)) {
    // SQLITE_ROW serves as the start signal: a failed bind skips the stepping and ends as an
    // error. Rows the statement returns are passed over.
    int rc = Bind(st, params) ? SQLITE_ROW : SQLITE_ERROR;
    while (rc == SQLITE_ROW) rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) error = Failure();
    // Reset makes the statement ready for its next use. Without clearing, a later call with fewer
    // params would reuse old values where Bind promises NULL.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc == SQLITE_DONE;
  }
  const char* tail = sql.c_str();
  const char* end = sql.c_str() + sql.size();
  bool first = true;
  // Each statement is prepared only after the one before has run, so it may use a table just
  // created. A failure stops the walk, and outside a transaction the earlier statements stay
  // applied.
  while (tail < end) {
    Statement s;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(DB_, tail, static_cast<int>(end - tail), &s.st, &next) != SQLITE_OK) {
      error = Failure();
      return false;
    }
    tail = next;
    if (s.st == nullptr) continue;  // blanks or a comment
    // The parameters belong to the first statement of the text.
    if (first && !Bind(s.st, params)) {
      error = Failure();
      return false;
    }
    first = false;
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      error = Failure();
      return false;
    }
  }
  return true;
}

// Prepares afresh on each call and runs only the first statement of the text; what follows it is
// ignored.
TDBQueryPtr TSQLiteHelper::Open(const std::string& sql, const TSQLParams& params, std::string& error) {
  if (DB_ == nullptr) {
    error = "not connected";
    return nullptr;
  }
  Statement s;
  if (sqlite3_prepare_v2(DB_, sql.c_str(), static_cast<int>(sql.size()), &s.st, nullptr) != SQLITE_OK ||
      s.st == nullptr || !Bind(s.st, params)) {
    // Blank text prepares without an error but yields no statement, so the engine has no message
    // to give.
    error = s.st == nullptr && sqlite3_errcode(DB_) == SQLITE_OK ? "no statement" : Failure();
    return nullptr;
  }
  const int cols = sqlite3_column_count(s.st);
  std::vector<std::string> names;
  for (int c = 0; c < cols; ++c) {
    const char* n = sqlite3_column_name(s.st, c);
    names.emplace_back(n != nullptr ? n : "");
  }
  std::vector<TDBQuery::Row> rows;
  int rc;
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    TDBQuery::Row row;
    row.reserve(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) row.push_back(ReadField(s.st, c));
    rows.push_back(std::move(row));
  }
  // An error midway discards the rows already read: the caller gets a whole result or nullptr.
  if (rc != SQLITE_DONE) {
    error = Failure();
    return nullptr;
  }
  return std::make_unique<TDBQuery>(std::move(names), std::move(rows));
}

template <typename Body>
bool TSQLiteHelper::InTransaction(Body body) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  CommitWork();  // a work's writes come first, in their own transaction
  std::string error;
  if (!Run("BEGIN", {}, error)) return false;
  if (body()) {
    if (Run("COMMIT", {}, error)) return true;
    compat::OutputDebugString("Commit: " + error);
  }
  // What made it fail is the word kept, not the rollback's.
  const auto failure = std::make_pair(LastCode_, LastError_);
  std::string ignored;
  Run("ROLLBACK", {}, ignored);
  // ROLLBACK fails too when the engine has already given up the transaction, and Run would then
  // have recorded that failure instead.
  std::tie(LastCode_, LastError_) = failure;
  return false;
}

// The body answers true whatever happens: if the second of three statements fails, the first and
// third are still committed.
bool TSQLiteHelper::ExecBatch(const std::vector<std::string>& statements) {
  return InTransaction([&] {
    for (const auto& sql : statements) {
      std::string ignored;
      Run(sql, {}, ignored);
    }
    return true;
  });
}

bool TSQLiteHelper::ExecPreparedBatch(const std::string& sql, const std::vector<TSQLParams>& rows,
                                      std::size_t* failed, bool whole) {
  if (failed != nullptr) *failed = 0;
  return InTransaction([&] {
    // Lives inside the body, so it is finalized before COMMIT or ROLLBACK runs.
    Statement s;
    if (sqlite3_prepare_v2(DB_, sql.c_str(), static_cast<int>(sql.size()), &s.st, nullptr) != SQLITE_OK ||
        s.st == nullptr) {
      Failure();
      return false;
    }
    for (const TSQLParams& row : rows) {
      int rc = Bind(s.st, row) ? SQLITE_ROW : SQLITE_ERROR;
      while (rc == SQLITE_ROW) rc = sqlite3_step(s.st);
      if (rc != SQLITE_DONE) {
        Failure();
        // If row 3 of 5 fails, failed becomes 1. Without whole the other four are committed; with
        // it, rows 4 and 5 are not tried and nothing is kept.
        if (failed != nullptr) ++*failed;
        if (whole) return false;
      }
      sqlite3_reset(s.st);
      sqlite3_clear_bindings(s.st);
    }
    return true;
  });
}

// Call it right after the failing call, as the next engine call on the connection may replace both
// code and message.
std::string TSQLiteHelper::Failure() {
  LastCode_ = sqlite3_errcode(DB_);
  LastError_ = sqlite3_errmsg(DB_);
  return LastError_;
}

// A later success does not clear it, so ask only after a call that reported failure.
std::string TSQLiteHelper::LastError() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  return LastError_;
}

bool TSQLiteHelper::LastFailureOutOfReach() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  // The low byte is the primary result code. An extended code such as 266, a failed read, becomes
  // 10, SQLITE_IOERR.
  switch (LastCode_ & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return true;
    default:
      return false;
  }
}

bool TSQLiteHelper::ExecSQL(const std::string& sql, const TStringParams& params) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  std::string error;
  if (Write(sql, AsParams(params), error)) return true;
  compat::OutputDebugString("ExecSQL error = " + sql);
  return false;
}

bool TSQLiteHelper::ExecSQLEx(const std::string& sql, const TSQLParams& params) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  std::string error;
  return Write(sql, params, error);
}

TDBQueryPtr TSQLiteHelper::OpenSQLList(const std::vector<std::string>& lines, const TStringParams& params) {
  std::string sql;
  // The line break keeps words of adjoining lines apart and ends a "--" comment at its own line.
  for (const auto& line : lines) sql += line + "\n";
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  std::string error;
  return Open(sql, AsParams(params), error);
}

TDBQueryPtr TSQLiteHelper::OpenSQL(const std::string& sql, const TStringParams& params) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  std::string error;
  TDBQueryPtr q = Open(sql, AsParams(params), error);
  if (q == nullptr) compat::OutputDebugString("OpenSQL: " + error);
  return q;
}

TDBQueryPtr TSQLiteHelper::OpenSQLEx(const std::string& sql, const TSQLParams& params) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  std::string error;
  return Open(sql, params, error);
}

std::string TSQLiteHelper::QueryString(const std::string& sql, const std::string& def, const TSQLParams& params) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  std::string error;
  TDBQueryPtr q = Open(sql, params, error);
  // def stands in for a missing row, not for a NULL: MAX over an empty table returns one NULL row,
  // and the answer is "".
  return q != nullptr && !q->Eof() ? q->AsString(0) : def;
}

std::int64_t TSQLiteHelper::QueryInteger(const std::string& sql, std::int64_t def, const TSQLParams& params) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  std::string error;
  TDBQueryPtr q = Open(sql, params, error);
  return q != nullptr && !q->Eof() ? q->AsInteger(0) : def;
}

// The query should select a number, such as a COUNT(*). A text that does not start with a number
// reads as 0 and counts as no record.
bool TSQLiteHelper::RecordExists(const std::string& sql, const TSQLParams& params) {
  return QueryInteger(sql, 0, params) > 0;
}

bool TSQLiteHelper::CheckIntegrity(std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  // The argument 1 ends the check at its first problem. A sound file answers with the single row
  // "ok"; otherwise the row describes the problem.
  const TDBQueryPtr answer = Open("PRAGMA quick_check(1)", {}, error);
  if (!answer) return false;
  if (!answer->Eof() && answer->AsString(0) == "ok") return true;
  error = answer->Eof() ? std::string("the check gave no answer") : answer->AsString(0);
  return false;
}

bool TSQLiteHelper::TableColumnsAre(const std::string& table, const std::vector<std::string>& names) {
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  std::string error;
  const TDBQueryPtr columns = Open("PRAGMA table_info(" + SQLQuoteIdentifier(table) + ")", {}, error);
  if (!columns || columns->Eof()) return false;
  std::size_t at = 0;
  // Field 1 of each row is the column's name. For columns a, b the names {a} fail at the second
  // row, while {a, b, c} pass the loop and fail on the count below.
  for (; !columns->Eof(); columns->Next(), ++at)
    if (at >= names.size() || !compat::SameText(columns->AsString(1), names[at])) return false;
  return at == names.size();
}

// The name is compared as a value here, so it is bound, not quoted. NOCASE follows SQLite's own
// matching of table names. An error reads as no table.
bool TSQLiteHelper::TableExists(const std::string& name) {
  return QueryInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", 0,
                      {name}) > 0;
}

bool TSQLiteHelper::GetTableNames(std::vector<std::string>& list) {
  list.clear();
  std::lock_guard<std::recursive_mutex> lock(Mutex_);
  std::string error;
  TDBQueryPtr q = Open("SELECT name FROM sqlite_master WHERE type = 'table'", {}, error);
  for (; q != nullptr && !q->Eof(); q->Next()) list.push_back(q->AsString(0));
  // False for a failed query as well as for a database without tables.
  return !list.empty();
}

// Call it outside a work: SQLite refuses VACUUM within a transaction.
bool TSQLiteHelper::Vacuum(const std::string& name) {
  return ExecSQL(name.empty() ? std::string("VACUUM") : "VACUUM " + SQLQuoteIdentifier(name));
}

// Removes the rows but keeps the table; inside a work the delete is gathered like other writes.
bool TSQLiteHelper::ClearTable(const std::string& table) {
  return ExecSQL("DELETE FROM " + SQLQuoteIdentifier(table));
}
