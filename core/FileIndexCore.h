#pragma once
// The file indexes of recordings and snapshots on the recording disks, and the
// naming rule of the files they list.
//
// A record file is named
//   <Disk>:\<Folder>\<Host>\<Type><Channel+1 %.2d><YYMMDDHHMMSS><Seq %.4d>.<Ext>
// and keeps that drive-letter form wherever it is stored, so that indexes move
// between installations unchanged; compat::LocalPath finds the file on disk.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compat/datetime.h"
#include "compat/wintypes.h"

class TSQLiteHelper;
class TTextLogFile;
class TFileData;

// Parts of a record file name.
struct TFileNameData {
  char Disk = 0;        // drive letter
  std::string Host;     // device host text
  BYTE Channel = 0;     // 0-based
  BYTE Type = 0;        // record kind
  TDateTime StartTime = 0;
  std::int32_t Seq = 0; // 0 for a new file; the length in seconds once it ends
  std::string Ext;      // without the dot
};

// The host text as it may stand as one folder of a path: separators, ".." and
// control bytes become "_". Addresses, host names and P2P UIDs pass unchanged.
std::string HostFolderName(const std::string& host);

// Builds the path of a record file under Folder ("FDB" or "PDB").
std::string MakeRecordFileName(const std::string& folder, const TFileNameData& data);

// Splits a record file path. With NameOnly only the file name part is read
// and Disk and Host stay as they were. Always answers true: parts that are
// not numbers take their fallback values.
bool ParseRecordFileName(const std::string& path, TFileNameData& data, bool nameOnly);

// Whether the file name part of path follows the naming rule: the type
// digit, two channel digits, twelve time digits, four sequence digits, ".",
// an extension. ParseRecordFileName reads any name; this tells a record file
// from a stranger.
bool IsRecordFileName(const std::string& path);

// The part of a record file path that tells it apart from every other: the
// folder and the name up to the sequence, in upper case. Empty for a path
// that is no record file name.
std::string RecordFileKey(const std::string& path);

// The twelve digits "YYMMDDHHMMSS" as a date; 2010-01-01 12:00:00 when they
// form no valid date and time.
TDateTime DecodeFileTime(const std::string& text);

// 1-based position of the last ch in text, -1 when there is none.
int LastCharPos(const std::string& text, char ch);

// The four characters before the last "." replaced by seq ("%.4u", cut to
// four digits); a name without "." comes back unchanged.
std::string SetRecordSequence(const std::string& fileName, std::int32_t seq);

// One row of an index, as AddFile takes it and ListAll gives it.
struct TFileIndexData {
  std::string GUID;
  TDateTime DT = 0;
  WORD GNO = 0;
  DWORD PHYHOST = 0;
  std::string LOGHOST;
  WORD PORT = 0;
  BYTE SNO = 0;
  BYTE TYPE = 0;
  std::string FILE;
  BYTE DISK = 0;
};

// One row as Search keeps it and AddFiles takes it.
struct TFileInfo {
  std::string GUID;
  std::string FILE;
  DWORD PHYHOST = 0;
  BYTE GNO = 0;
  std::string LOGHOST;
  WORD PORT = 0;
  BYTE SNO = 0;
  TDateTime DT = 0;
  std::int32_t TYPE = 0;
};
// Callers size fetch buffers in records of this many bytes, as they always did.
constexpr int kFileInfoSize = 40;

// A search condition. GNO ends at 0xFFFF (first 0xFFFF: no GNO condition),
// SNO at 0xFF (first 0xFF: all channels of the host); an empty LogHost means
// any host; Type 0 any type.
struct TFileQuery {
  TFileQuery() {
    GNO[0] = 0xFFFF;
    SNO[0] = 0xFF;
  }
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  WORD GNO[20] = {};
  std::string LogHost;  // at most 32 characters count
  BYTE SNO[64] = {};
  BYTE Type = 0;
};

constexpr BYTE kAllDisks = 255;

// An index database (table Data) of recordings or pictures. Each object is
// used by one thread at a time.
class TFileIndexCore {
 public:
  // Opens the index, creating it when missing. A file that fails its check
  // (it does not read, or its tables have other columns) is
  // set aside as <file>.<tick> (the newest three of those are kept) and
  // replaced by an empty one; Renewed tells the owner to rebuild. engineDLL is kept for callers naming an engine library.
  explicit TFileIndexCore(const std::string& indexFile, const std::string& engineDLL = "");
  virtual ~TFileIndexCore();
  TFileIndexCore(const TFileIndexCore&) = delete;
  TFileIndexCore& operator=(const TFileIndexCore&) = delete;

  // Gives the row a new GUID when it has none, then inserts it.
  bool AddFile(TFileIndexData& row);
  // Inserts count rows in one transaction; DISK is disk in decimal, or empty
  // when disk is -1.
  bool AddFiles(const TFileInfo* rows, int count, int disk);
  bool DeleteByGUID(const std::string& guid);
  bool ClearAll();
  bool SetFileName(const std::string& guid, const std::string& fileName);
  // True when some row has value in field (a column name of Data).
  bool CountWhere(const std::string& field, const std::string& value);
  // Keeps the matching rows in SearchResults, ordered by DT; -11 without a
  // database or when the query fails.
  int Search(const TFileQuery& query, int limit, BYTE disk);
  // Hands the kept rows over when size is kFileInfoSize times their number;
  // buffer must hold that many rows. Any other size: false, nothing changes.
  bool FetchResults(TFileInfo* buffer, int size);
  int Count();
  // DT of the oldest row (of one drive unless disk is kAllDisks); 0 when none.
  TDateTime OldestTime(BYTE disk);
  // The distinct first five characters of the stored DT texts: the day numbers.
  void ListDays(std::vector<std::string>& list);
  int ListAll(std::vector<TFileIndexData>& list, int limit);
  // "GUID=FILE" per row, ordered by DT.
  int ListGuidFiles(std::vector<std::string>& list);
  std::unique_ptr<TFileData> NewFileData();
  void SetActive(bool value);
  bool CheckFile();
  bool InErrorList(const std::string& fileName) const;
  // Creates the database with its table when fileName doesn't exist, in one
  // step as the disk sees it; true only when it created it.
  static bool CreateIndexFile(const std::string& fileName, const std::string& engineDLL);

  std::vector<TFileInfo> SearchResults;
  std::string IndexFile;
  std::unique_ptr<TSQLiteHelper> DB;
  bool Active = false;
  bool Renewed = false;
  std::vector<std::string> FailedFiles;

 private:
  void Connect();
  // Of the damaged files set aside beside disk, the newest few stay.
  static void PruneSetAside(const std::string& disk);
  // Why the index at disk does not read.
  std::string DamageOf(const std::string& disk);
  // Why the tables of a readable index are not those of an index; "" when
  // they are.
  std::string ColumnsFault();
};

// An index of files kept under one folder of every recording disk.
class TStoreIndex : public TFileIndexCore {
 public:
  TStoreIndex(const std::string& indexFile, const std::string& engineDLL, const std::string& folder);
  ~TStoreIndex() override;

  std::string MakeFileName(const TFileNameData& data) const;
  static std::string SetSequence(const std::string& fileName, std::int32_t seq) {
    return SetRecordSequence(fileName, seq);
  }
  // The store log: daily text files in "rslog" beside the program.
  void SetLogging(bool on);
  void Log(const std::string& text);

  std::string Folder;
  std::string TempIndexFile;   // the index file with ".tsh"
  std::string ErrorIndexFile;  // the index file with ".err"
  bool Logging = false;

 protected:
  std::unique_ptr<TTextLogFile> StoreLog;
};

// What the start-up check of the recordings did.
struct TReconcileResult {
  int Ended = 0;    // files left open by a crash, given their length and name
  int Renamed = 0;  // rows pointed at their file's present name
  int Added = 0;    // files on disk that had no row
  int Removed = 0;  // rows whose file is gone
  bool Stopped = false;  // a stop was asked for before the check was through
};

// The index of recordings (folder FDB), with the cleaning of full disks.
//
// A file being recorded is listed twice in the index: its row, and a line of
// the table Writing (kept beside Data, which other readers of the file never
// look at) until its final name is in place. Every step changes the index
// before the disk, so that whatever moment a crash hits, the start-up check
// (ReconcileRecent) finds either the file the row names, or the file under
// another sequence of the same name: a record file is known by its key, the
// name up to the sequence, which the engine keeps unique in its folder.
class TFileIndex : public TStoreIndex {
 public:
  explicit TFileIndex(const std::string& indexFile, const std::string& engineDLL = "");

  // MakeFileName of data, its start time moved on a second at a time while
  // another file of the folder has the same key: an existing recording is
  // never overwritten, whatever the clock did.
  std::string MakeFreeFileName(TFileNameData& data);
  // The row of a file about to be created and its Writing line, in one commit.
  bool BeginRecordFile(TFileIndexData& row);
  // The file is in place under its final name: its Writing line goes.
  bool EndRecordFile(const std::string& guid);
  // The row and the Writing line go (a file that was never made, or deleted).
  bool DropRecordFile(const std::string& guid);
  // Puts disk and index in agreement after a crash: every file still listed
  // in Writing gets its real length (from its last write) in its name, or
  // goes when it is too small to keep; the rows of the last hour of
  // recordings (before the newest row and now) follow their files' present
  // names, or go when the file is gone from a disk that is there; a file of
  // that hour without row gets one. stopRequested is asked before each file
  // folder and each row: once it answers true the check ends there, and
  // what it had not done yet is done by the check of the next start.
  TReconcileResult ReconcileRecent(std::int64_t minSize, const std::function<bool()>& stopRequested = nullptr);

  // Deletes the files of the oldest recorded day (of today only those started
  // more than an hour ago), at most 3000, and lists them in the temporary
  // index for CommitTempIndex. A file that cannot be deleted goes to the error
  // index and FailedFiles for RetryFailedDeletes.
  bool DeleteOldestDay(TDateTime& oldest, int& found, BYTE disk, int& deleted);
  // Removes the main index rows of the time range the temporary index lists.
  bool CommitTempIndex(BYTE disk);
  // Tries the files of the error index again.
  void RetryFailedDeletes(bool atStartup);

 private:
  // The keys of the files of each folder a name was made in (its stored
  // path in upper case): read from the disk once, then kept.
  std::map<std::string, std::set<std::string>> KeysInUse_;
};

// The index of snapshots (folder PDB).
class TImageIndex : public TStoreIndex {
 public:
  explicit TImageIndex(const std::string& indexFile, const std::string& engineDLL = "");
};

// A row being built for an index; its PORT is always 0.
class TFileData {
 public:
  explicit TFileData(TFileIndexCore* index);
  bool Save();

  TFileIndexCore* Index;
  BYTE SNO = 0;
  BYTE TYPE = 0;
  std::string LOGHOST;
  DWORD PHYHOST = 0;
  std::string FILE;
  TDateTime DT = 0;
  WORD GNO = 0;
  std::string GUID;
  BYTE DISK = 0;
};

// Whether a stored path names a file below the FDB or PDB folder of a
// recording disk ("E:\FDB\..."), with no ".." on the way: the only files the
// indexes ever delete, whatever a row says.
bool IsStoreFilePath(const std::string& stored);

// Renames a file on disk (paths on disk, not stored ones), never replacing a
// file that has the new name; errno tells why it failed.
bool RenameStoreFile(const std::string& from, const std::string& to);
