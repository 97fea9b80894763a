#pragma once
// Database access for the log databases and the file indexes: TDBHelper
// declares the operations, TSQLiteHelper implements them over SQLite.
//
// Values reach statements only as bound parameters ("?" in order of
// appearance); identifiers come from the program's constants. Texts are bound
// and read back byte for byte, without any conversion: existing index files
// hold GBK bytes and must keep reading back unchanged. Every operation holds
// the connection's lock, so one helper may serve several threads. Database
// errors never raise: they end in false, nullptr or the given default.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A parameter bound as a blob (bytes the engine must not read as text).
struct TSQLBlob {
  std::string Bytes;
};
// A typed parameter: NULL, integer, real, text (bytes as given) or blob.
using TSQLParam = std::variant<std::monostate, std::int64_t, double, std::string, TSQLBlob>;
using TSQLParams = std::vector<TSQLParam>;
// Parameters that are all texts.
using TStringParams = std::vector<std::string>;

// An open query: the rows of a result, walked forward. It holds the whole
// result, so it stays valid whatever the connection does afterwards; the
// caller owns it.
class TDBQuery {
 public:
  struct Field {
    int Type = 5;  // SQLITE_INTEGER 1, SQLITE_FLOAT 2, SQLITE_TEXT 3, SQLITE_BLOB 4, SQLITE_NULL 5
    std::int64_t Int = 0;
    double Real = 0;
    std::string Bytes;
  };
  using Row = std::vector<Field>;

  TDBQuery(std::vector<std::string> names, std::vector<Row> rows);

  bool Eof() const { return Pos_ >= Rows_.size(); }
  void Next() { if (!Eof()) ++Pos_; }
  void First() { Pos_ = 0; }
  int RecordCount() const { return static_cast<int>(Rows_.size()); }
  int FieldCount() const { return static_cast<int>(Names_.size()); }
  std::string FieldName(int index) const;
  // Fields of the current row by position; a missing field or row reads as
  // NULL: "", 0, 0.0.
  bool IsNull(int index) const;
  std::string AsString(int index) const;
  std::int64_t AsInteger(int index) const;
  double AsFloat(int index) const;
  void Close() { Rows_.clear(); Pos_ = 0; }

 private:
  const Field* At(int index) const;
  std::vector<std::string> Names_;
  std::vector<Row> Rows_;
  std::size_t Pos_ = 0;
};

using TDBQueryPtr = std::unique_ptr<TDBQuery>;

class TDBHelper {
 public:
  virtual ~TDBHelper() = default;

  const std::string& DBName() const { return DBName_; }
  virtual void SetDBName(const std::string& name) { DBName_ = name; }

  // Runs the statements in one transaction; a statement that fails is simply
  // not applied. False only when the commit fails (then all is rolled back).
  virtual bool ExecBatch(const std::vector<std::string>& statements) = 0;
  // One statement in its own transaction. ExecSQL reports a failure on the
  // debug output, ExecSQLEx quietly.
  virtual bool ExecSQL(const std::string& sql, const TStringParams& params = {}) = 0;
  virtual bool ExecSQLEx(const std::string& sql, const TSQLParams& params = {}) = 0;
  // Opens a query; nullptr on an error (OpenSQL reports it on the debug output).
  virtual TDBQueryPtr OpenSQLList(const std::vector<std::string>& lines, const TStringParams& params = {}) = 0;
  virtual TDBQueryPtr OpenSQL(const std::string& sql, const TStringParams& params = {}) = 0;
  virtual TDBQueryPtr OpenSQLEx(const std::string& sql, const TSQLParams& params = {}) = 0;
  // The first field of the first row, or def when there is none or on error.
  virtual std::string QueryString(const std::string& sql, const std::string& def,
                                  const TSQLParams& params = {}) = 0;
  virtual std::int64_t QueryInteger(const std::string& sql, std::int64_t def,
                                    const TSQLParams& params = {}) = 0;
  // True when the first field of the first row is above 0.
  virtual bool RecordExists(const std::string& sql, const TSQLParams& params = {}) = 0;
  virtual bool TableExists(const std::string& name) = 0;
  // Clears list and fills it with the table names; true when there is one.
  virtual bool GetTableNames(std::vector<std::string>& list) = 0;
  // "VACUUM" of the named schema ("" for the main one).
  virtual bool Vacuum(const std::string& name) = 0;

 protected:
  std::string DBName_;
};

// An identifier as SQL text: in double quotes, inner quotes doubled.
std::string SQLQuoteIdentifier(const std::string& name);

class TSQLiteHelper : public TDBHelper {
 public:
  // Not connected yet: SetConnected(true) opens the file.
  explicit TSQLiteHelper(const std::string& dbFile);
  ~TSQLiteHelper() override;
  TSQLiteHelper(const TSQLiteHelper&) = delete;
  TSQLiteHelper& operator=(const TSQLiteHelper&) = delete;

  bool Connected() const;
  // Connects or disconnects when value differs from the state asked for last;
  // a connection that fails leaves Connected false.
  void SetConnected(bool value);
  // The engine is the system's SQLite, linked in; kept so that callers naming
  // an engine library still build. The path is not used.
  void SetEngineDLL(const std::string& path);
  // Holds the connection's lock across several calls of one thread.
  void Lock(bool enter);
  // Holds the connection's lock like Lock and gathers the writes of ExecSQL
  // and ExecSQLEx that follow into one transaction, committed by the
  // outermost EndWork: each commit waits for the disk, and writes that come
  // together share one. Reads inside see the gathered writes. A write that
  // fails inside is not applied, as on its own. When the transaction itself
  // is lost (its commit fails, or an error made the engine give it up), the
  // gathered writes are run again one by one. Nests.
  void BeginWork();
  // False when a gathered write could not be applied in the end.
  bool EndWork();
  bool ClearTable(const std::string& table);
  // Whether the connected file reads as a sound database: the engine's
  // quick check of its pages and schema; the engine's word in error when not.
  bool CheckIntegrity(std::string& error);
  // Whether the table has exactly these columns, in this order (names
  // compared without case); false for a table that is not there or does
  // not read.
  bool TableColumnsAre(const std::string& table, const std::vector<std::string>& names);
  // Runs one statement once for each parameter row: prepared once, all rows in
  // one transaction, for rows that come in bulk. As in ExecBatch, a row that
  // fails is simply not applied; false when the statement does not prepare or
  // the commit fails (then all is rolled back). failed, when given, counts
  // the rows left out. With whole, a row that fails rolls them all back.
  bool ExecPreparedBatch(const std::string& sql, const std::vector<TSQLParams>& rows, std::size_t* failed = nullptr,
                         bool whole = false);
  // The engine's word on the last statement that failed on this connection.
  std::string LastError() const;
  // Whether that failure came from outside what the file holds: the disk or
  // the file system refused the access (an I/O error, a full disk, a
  // read-only file or folder, a file that cannot be opened, a lock held
  // elsewhere). The file is then not damaged, and may be written once the
  // access returns.
  bool LastFailureOutOfReach() const;

  // A new name reconnects to the new file; the current name does nothing.
  void SetDBName(const std::string& name) override;
  bool ExecBatch(const std::vector<std::string>& statements) override;
  bool ExecSQL(const std::string& sql, const TStringParams& params = {}) override;
  bool ExecSQLEx(const std::string& sql, const TSQLParams& params = {}) override;
  TDBQueryPtr OpenSQLList(const std::vector<std::string>& lines, const TStringParams& params = {}) override;
  TDBQueryPtr OpenSQL(const std::string& sql, const TStringParams& params = {}) override;
  TDBQueryPtr OpenSQLEx(const std::string& sql, const TSQLParams& params = {}) override;
  std::string QueryString(const std::string& sql, const std::string& def,
                          const TSQLParams& params = {}) override;
  std::int64_t QueryInteger(const std::string& sql, std::int64_t def, const TSQLParams& params = {}) override;
  bool RecordExists(const std::string& sql, const TSQLParams& params = {}) override;
  bool TableExists(const std::string& name) override;
  bool GetTableNames(std::vector<std::string>& list) override;
  bool Vacuum(const std::string& name) override;

 private:
  bool Connect();
  void Disconnect();
  // Keeps the engine's code and word of the failure just met; answers the word.
  std::string Failure();
  bool Run(const std::string& sql, const TSQLParams& params, std::string& error);
  // The statement of sql prepared once and kept while connected; nullptr
  // when sql holds more or less than one statement or does not prepare.
  sqlite3_stmt* Cached(const std::string& sql);
  void DropCached();
  // Run, inside a work in its transaction.
  bool Write(const std::string& sql, const TSQLParams& params, std::string& error);
  bool CommitWork();
  bool ReplayWork();
  // Runs body between BEGIN and COMMIT; a body that answers false or a commit
  // that fails rolls back.
  template <typename Body>
  bool InTransaction(Body body);
  TDBQueryPtr Open(const std::string& sql, const TSQLParams& params, std::string& error);

  mutable std::recursive_mutex Mutex_;
  sqlite3* DB_ = nullptr;
  bool Connected_ = false;
  std::unordered_map<std::string, sqlite3_stmt*> Cache_;  // nullptr: not one statement
  int WorkDepth_ = 0;
  bool WorkOpen_ = false;  // the work's transaction has begun
  std::vector<std::pair<std::string, TSQLParams>> WorkLog_;
  int LastCode_ = 0;
  std::string LastError_;
};
