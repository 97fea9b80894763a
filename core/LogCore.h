#pragma once
// The operation and alarm logs: entries are queued by any thread without
// touching the database and written to the table LOG within a second: a
// program killed loses no entry, operation or alarm, that came more than a
// second before.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/damagedfile.h"
#include "compat/datetime.h"
#include "compat/thread.h"

class TSQLiteHelper;

constexpr std::uint8_t LOG_MT_OPERATION = 2;
constexpr std::uint8_t LOG_MT_ALARM = 3;

#pragma pack(push, 1)
// One entry as it is queued. Texts are GB18030 bytes, zero-terminated when
// shorter than their field; they may fill it.
struct TLogRecord {
  std::uint8_t MT;
  std::uint8_t ST;
  std::uint8_t LEVEL;
  double DT;
  char HOST[32];
  char USER[15];
  char DESC[100];
  char R1[10];
};
#pragma pack(pop)
static_assert(sizeof(TLogRecord) == 168);
static_assert(offsetof(TLogRecord, DT) == 3);
static_assert(offsetof(TLogRecord, HOST) == 11);
static_assert(offsetof(TLogRecord, USER) == 43);
static_assert(offsetof(TLogRecord, DESC) == 58);
static_assert(offsetof(TLogRecord, R1) == 158);

// Puts a text into a record field as GB18030, cut to the field on a character
// boundary; reads a field back as text.
void SetLogText(char* field, std::size_t size, const std::string& utf8);
std::string GetLogText(const char* field, std::size_t size);
template <std::size_t N>
void SetLogText(char (&field)[N], const std::string& utf8) {
  SetLogText(field, N, utf8);
}
template <std::size_t N>
std::string GetLogText(const char (&field)[N]) {
  return GetLogText(field, N);
}

// A query: 0 or empty means any; the time range is inclusive.
struct TLogQuery {
  std::uint8_t MT = 0;
  std::uint8_t ST = 0;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  std::string User;
  std::string Host;
};

// The SQL side of a log file.
class TLogFile {
 public:
  // Opens dbFile. A file that is there but holds no log (a folder in its
  // place, bytes that are no database, damaged pages, a table LOG of other
  // columns) is kept aside as "<file>.<yyyymmddhhnnss>.bad", taken down to be
  // told (compat/damagedfile.h), and a new one is made in its place.
  explicit TLogFile(const std::string& dbFile);
  ~TLogFile();

  // Why the file holds no log; "" when it does (or is not there yet).
  std::string Fault();
  // Keeps the damaged file aside and makes a new one; false when it could
  // not be set aside (it is told all the same).
  bool Renew(const std::string& fault);
  // Where the last damaged file went; "" when none was.
  std::string KeptAs;
  // A damaged file could not be set aside; a Renew that follows tries again
  // without telling it again.
  bool GaveUp = false;

  // Makes the table LOG when the file lacks it; true when it was made.
  bool CreateDatabase();
  bool Insert(const TLogRecord& rec);
  // Inserts the records in one transaction, all or none.
  bool InsertAll(const std::vector<TLogRecord>& recs);
  // Appends the matching rows, newest first; answers their number.
  int Select(const TLogQuery& cond, std::vector<TLogRecord>& list);
  // Rows of a user (name compared without case) and the newest time.
  bool CountRecords(const TLogQuery& cond, int& count, TDateTime& newest);
  // 0 when done, -1 on failure.
  int DeleteOlderThan(int days);

  std::unique_ptr<TSQLiteHelper> DB;
};

class TLogResult {
 public:
  std::vector<TLogRecord> Rows;
  std::size_t Position = 0;
};

// What a log tells of its writes (TLogCore::SetOnWriteState).
struct TLogWriteState {
  std::string Path;      // the log file
  bool Written = false;  // false: its entries cannot be written now; true: they are again
  std::string Reason;    // why they cannot (the engine's word)
  std::size_t Held = 0;  // the entries kept in memory meanwhile; once written again, those written
  std::size_t Lost = 0;  // once written again: the entries that came past the bound, lost
};

class TLogCore {
 public:
  // The queue is looked at this often; what waits in it is written at the next look.
  static constexpr unsigned kFlushMs = 1000;
  // Entries kept in memory while the file cannot be written (168 bytes
  // each); what comes past them is lost, and counted.
  static constexpr std::size_t kMaxHeld = 20000;

  // kind: the main type of what the log holds, under which it notes that
  // it set a damaged file aside.
  explicit TLogCore(const std::string& dbFile, std::uint8_t kind = LOG_MT_OPERATION);
  // Stops the timer and writes what is still queued.
  virtual ~TLogCore();
  TLogCore(const TLogCore&) = delete;
  TLogCore& operator=(const TLogCore&) = delete;

  // Told of a file set aside and made anew while the program runs, on the
  // thread that found it damaged.
  void SetOnRenewed(std::function<void(const compat::TDamagedFile&)> tell);
  // Told once when the entries cannot be written (a read-only file or
  // folder, a full disk: not damage), and once when they are written again,
  // on the thread that wrote. Meanwhile they are kept in memory, up to
  // kMaxHeld, and tried again at every look.
  void SetOnWriteState(std::function<void(const TLogWriteState&)> tell);

  // False when the entry is lost: kMaxHeld wait already.
  bool AddRecord(const TLogRecord& rec);
  bool AddOperationRecord(TLogRecord rec);
  bool AddAlarmRecord(TLogRecord rec);
  void Flush();
  void Purge(int days);
  void SetAutoPurge(bool value);

  std::unique_ptr<TLogResult> Query(const TLogQuery& cond, int& count);
  bool Next(TLogResult* result, TLogRecord& rec);
  bool FreeResult(std::unique_ptr<TLogResult>& result);

  std::unique_ptr<TLogFile> File;
  bool AutoPurge = false;
  int KeepDays = 30;
  std::string DBFile;

 protected:
  // One look of the timer: writes the queue when it holds anything.
  void Tick();
  // Queues the entry that says where the damaged file went.
  void NoteRenewed();
  std::uint8_t Kind;

 private:
  // Writes the entries (a damaged file renewed first); false, with why,
  // when they are not in the file.
  bool Write(std::vector<TLogRecord>& pending, std::string& reason);

  std::mutex QueueLock;
  std::vector<TLogRecord> Queue;
  std::size_t Writing = 0;  // entries out of the queue while a flush writes them
  std::size_t Lost = 0;     // entries refused since the last write
  std::mutex FlushLock;     // one writer at a time: the timer or the destructor
  bool Failing = false;     // the last write failed (under FlushLock)
  std::mutex TellLock;
  std::function<void(const compat::TDamagedFile&)> OnRenewed;
  std::function<void(const TLogWriteState&)> OnWriteState;
  compat::TMMTimer FlushTimer;
};

class TLogClass : public TLogCore {
 public:
  using TLogCore::TLogCore;

  // Kind is kept for callers; the entry is an operation entry whatever it says.
  bool AddOperationLog(std::uint8_t subType, const std::string& text, const std::string& user,
                       std::uint8_t level = 0, std::uint8_t kind = LOG_MT_OPERATION);
  // Time 0 means now.
  bool AddAlarmLog(std::uint8_t subType, const std::string& text, const std::string& host, TDateTime time,
                   const std::string& user, std::uint8_t level = 0, std::uint8_t kind = LOG_MT_ALARM);
};
