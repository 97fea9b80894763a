#pragma once
// Record plans and the recording engine.
//
// Record plans: for each camera, the time sections of every weekday in which
// the recording engine records it (record kind 1). The plans of all cameras
// live in data\RecordTask.xml; the plan form edits them in half-hour cells,
// the recording engine reads today's sections of each.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "compat/datetime.h"
#include "compat/thread.h"
#include "compat/wintypes.h"
#include "core/IndexMgr.h"
#include "core/MainServices.h"

// Record kinds; RecordKindMotion (3) and RecordKindAlarm (4) come with the
// main window's services.
constexpr BYTE RecordKindPlan = 1;
constexpr BYTE RecordKindHandle = 2;
constexpr BYTE RecordKindBackup = 6;

// The device user a plan without one names.
constexpr char kDefaultDeviceUser[] = "admin";
// Half-hour cells of a day.
constexpr int kDayCells = 48;

// The translated display name of a record kind (its top bit ignored).
std::string RecordTypeName(BYTE kind);

// The plan file, data\RecordTask.xml beside the program.
std::string RecordTaskFilePath();

// One section of a day, both ends included, as day fractions.
class TWorkTime {
 public:
  TDateTime EndTime = 0;
  TDateTime StartTime = 0;

  void GetCells(int& startCell, int& endCell) const;
  void SetCells(int startCell, int endCell);
  bool Contains(TDateTime timeOfDay) const { return StartTime <= timeOfDay && timeOfDay <= EndTime; }
  bool IsNow() const;
};

class TWeekTask {
 public:
  explicit TWeekTask(BYTE weekday = 0) : Weekday(weekday) {}

  TWorkTime* AddWorkTime();
  void Clear() { Sections_.clear(); }
  int GetCount() const { return static_cast<int>(Sections_.size()); }
  TWorkTime* GetWorkTime(int index) const;
  // The first section in list order that contains now; nullptr when none.
  TWorkTime* FindActive() const;
  TWorkTime* FindAt(TDateTime timeOfDay) const;
  // Replaces the sections by copies of other's; false for nullptr.
  bool CopyFrom(const TWeekTask* other);
  // Reads the sections of a day element (ST, ET per child), sorted.
  bool LoadFromNode(const pugi::xml_node& node);
  void Sort();

  BYTE Weekday;

 private:
  std::vector<std::unique_ptr<TWorkTime>> Sections_;
};

class TWeekTaskMgr {
 public:
  TWeekTaskMgr();
  // index must be 0..6; 0 is Sunday for the recording engine.
  TWeekTask* GetDay(int index) { return Days_[index].get(); }
  int GetDayCount() const { return 7; }

 private:
  std::unique_ptr<TWeekTask> Days_[7];
};

class TRecordBase {
 public:
  virtual ~TRecordBase() = default;
  std::string Host;
  WORD Port = 0;
  std::string User;
  std::string Password;
  BYTE SubStream = 0;
  BYTE Kind = 0;
  WORD Channel = 0;
  BYTE Vendor = 0;
};

class TRecordTask : public TRecordBase {
 public:
  TRecordTask() { Kind = RecordKindPlan; }
  TWeekTaskMgr Week;
};

class TRecordTaskMgr {
 public:
  TRecordTask* AddTask();
  void Clear() { Tasks_.clear(); }
  int GetCount() const { return static_cast<int>(Tasks_.size()); }
  TRecordTask* GetTask(int index) const;
  TRecordTask* FindTask(const std::string& host, WORD port, WORD channel, BYTE kind) const;
  bool CopyWeek(TRecordTask* to, TRecordTask* from);
  // A file that does not parse is kept aside at the next save and whatever
  // parsed is used.
  bool LoadFromFile();
  // Replaces the file atomically; false when it could not be written.
  bool SaveToFile();

  bool Damaged = false;

 private:
  std::vector<std::unique_ptr<TRecordTask>> Tasks_;
};

// One camera's plan for today, in the recording engine.
class TRecWorkWeek : public TRecordBase {
 public:
  TWorkTime* CurrentSection = nullptr;  // not owned
  bool StartRequest = false;
  TWeekTask Today;
};

class TRecWorkMgr {
 public:
  TRecWorkWeek* Add();
  void Clear() { Entries_.clear(); }
  int GetCount() const { return static_cast<int>(Entries_.size()); }
  TRecWorkWeek* GetEntry(int index) const { return Entries_[index].get(); }
  // dayIndex 0 is Sunday (the element W1).
  bool LoadToday(int dayIndex);

 private:
  std::vector<std::unique_ptr<TRecWorkWeek>> Entries_;
};

// ---------------------------------------------------------------------------
// The recording engine: the running recordings, their files and index rows.

class TStreamMgr;
class TNetDVRBase;
class TNetDVRDirect;
class TFileIndex;
class TTextLogFile;
class TRecordThread;
class TRecordCore;

// The engine's message to the recording-status form (wParam below; lParam
// the recording's id from TRecordThread::GetRecordId unless said otherwise).
constexpr UINT WM_RECORDSTATE = 3044;
constexpr WPARAM RecordStateFileStarted = 2;
constexpr WPARAM RecordStateFileEnded = 3;
constexpr WPARAM RecordStateAdded = 4;
constexpr WPARAM RecordStateRemoved = 5;
constexpr WPARAM RecordStatePlansStopped = 6;  // lParam 0
constexpr WPARAM RecordStateRefresh = 7;

// Codes of the engine's events (TMainServices::OnRecordCoreEvent).
constexpr int RecordEventIndexDamaged = 10000;
constexpr int RecordEventPlanStarted = 10003;
// A recording's state: 1 while its file is written and its device logged
// in, 0 otherwise (and when it ended).
constexpr int RecordEventState = 10004;
// No reader: recordings wanted a file and no disk was there to take it,
// none set or the current one without room (value 0), or, after that,
// files go to a disk again (value its drive number). Each is told once
// until the other comes.
constexpr int RecordEventDiskState = 10005;

// A file that ends smaller holds no picture worth keeping.
constexpr std::int64_t kMinRecordFileSize = 10240;
// A recording without data this long ends its file and re-opens its stream.
constexpr DWORD kRecordSilenceMs = 10000;
// A recording whose file could not be made tries again after this long.
constexpr DWORD kRecordRetryMs = 10000;

// The device of (host, port) in the device list, or nullptr.
using TFindDVR = std::function<TNetDVRBase*(const std::string& host, WORD port)>;

class TRecordCore {
 public:
  TRecordCore(TStreamMgr* streamMgr, TFindDVR findDVR);
  ~TRecordCore();
  TRecordCore(const TRecordCore&) = delete;
  TRecordCore& operator=(const TRecordCore&) = delete;

  // true starts the engine's thread; false ends every recording and the thread.
  void SetActive(bool value);
  bool Active() const { return Active_.load(); }
  void SetDiskFull(bool value);
  // drive: 1 = A:; 0 and the placeholder 200 mean no disk.
  void SetCurrentDisk(BYTE drive);
  void ReloadPlan();
  void Lock(bool enter);
  // Rebuilds fiData.idx (kind 0), piData.idx (1) or aiData.idx (2) from the
  // disks while the caller waits; answers the rows added.
  int RebuildIndex(BYTE kind, const TRebuildProgress& progress = nullptr);
  // Rebuilds fiData.idx while the engine may be recording into it: the new
  // index is made beside it, then, under the engine's list lock, takes the
  // rows of the files recorded meanwhile (and of the open ones, with their
  // ids and Writing lines) from the open index, which is let go, replaced
  // and opened again. Nothing the engine wrote is lost. Without a running
  // engine it is RebuildIndex(0). Answers the rows of the new index, -1 when
  // the old one stays.
  int RebuildOpenVideoIndex(const TRebuildProgress& progress = nullptr);
  // The running engine, nullptr while inactive. The window thread's calls
  // (AddRecord, RemoveRecord, ...) go to it.
  TRecordThread* Thread() const { return Thread_.get(); }

  std::atomic<WORD> FileMinutes{30};
  std::atomic<WORD> HoldSeconds{15};
  std::atomic<BYTE> CurrentDisk{0};
  std::atomic<HWND> OwnerWnd{nullptr};
  // The status form shows or hides itself; hidden, it hears nothing.
  std::atomic<bool> OwnerVisible{true};
  std::atomic<bool> DiskFull{false};
  // Hears the engine's events (OnRecordCoreEvent) on the engine's thread,
  // or on the thread that removed a recording; the reader may be freed
  // right after. nullptr: nobody listens.
  TMainServices* Services = nullptr;
  TStreamMgr* const StreamMgr;
  const TFindDVR FindDVR;
  // The engine's pass comes every LoopWaitMs (plus a short sleep).
  unsigned LoopWaitMs = 2000;
  // Whether a drive (its letter) has room for one more file; unset, its
  // free space as the platform layer gives it (tests give their own).
  std::function<bool(char letter)> DriveHasRoom;

 private:
  std::unique_ptr<TRecordThread> Thread_;
  std::atomic<bool> Active_{false};
  compat::TCriticalSection Lock_;
};

class TRecordThread : public compat::TThread {
 public:
  explicit TRecordThread(TRecordCore* core);
  // Ends the thread, then every recording (StopAll).
  ~TRecordThread() override;

  // Takes a recording the caller opened at the hub. False when it was not
  // added (a second alarm recording of a stream renews the first's hold
  // time; a second manual one of a stream is refused): the reader then stays
  // with the caller.
  bool AddRecord(TNetDVRDirect* reader);
  // Ends the recording's file and drops it; the caller detaches and frees it
  // when it owns it.
  void RemoveRecord(TNetDVRDirect* reader);
  // Ends and frees every recording of a device (manual ones stay with their
  // windows).
  void StopDVR(const std::string& host, WORD port);
  TNetDVRDirect* FindRecord(const std::string& host, WORD port, int channel, BYTE kind);
  // Renews the hold time of a running motion or alarm recording; false when
  // none runs. Under the list lock, so the recording cannot end meanwhile.
  bool RenewRecord(const std::string& host, WORD port, int channel, BYTE kind);
  // The same without waiting for the list: -1 (nothing done) while another
  // thread holds it, the engine writing its files; else RenewRecord's answer.
  int TryRenewRecord(const std::string& host, WORD port, int channel, BYTE kind);
  int GetCount();
  TNetDVRDirect* GetRecord(int index);
  DWORD GetRecordId(int index);
  TNetDVRDirect* FindRecordById(DWORD id);
  // Runs f under the list lock with the recording of that id, or nullptr
  // when it is no longer in the list: the reader cannot end or be freed
  // while f runs. f must not wait for the engine's thread.
  void WithRecord(DWORD id, const std::function<void(TNetDVRDirect*)>& f);
  // The same for every recording and its id, in list order.
  void ForEachRecord(const std::function<void(TNetDVRDirect*, DWORD)>& f);
  // The video index takes the place of the complete index built (its rows
  // of files started since since, and of files being written, carried over
  // from the open one). Answers its rows, or -1 when that failed (the open
  // index then stays).
  int SwapVideoIndex(const std::string& built, TDateTime since);
  void ReloadPlan();
  // Wakes the loop for its next pass now.
  void Wake() { Wake_.SetEvent(); }

  // Completed passes of the loop (notified at each).
  std::atomic<unsigned> Passes{0};
  std::atomic<bool> ChangeDisk{false};
  std::atomic<bool> PlanReload{false};
  // The start-up check of the index against the disks is done.
  std::atomic<bool> Reconciled{false};
  std::unique_ptr<TTextLogFile> TextLog;
  std::unique_ptr<TFileIndex> VideoIndex;
  std::unique_ptr<TFileIndex> BackupIndex;

 protected:
  void Execute() override;

 private:
  struct TRecording {
    TNetDVRDirect* Reader;
    DWORD Id;
  };

  // The list lock. Notices and events raised under it, and the freeing of
  // the readers they name, wait until the outermost holder lets go: the
  // window thread takes the lock too and must never be waited for by a
  // sender holding it. The video index's writes under it are gathered and
  // committed before each change of the disk (Durable) and when the
  // outermost holder lets go: a crash never finds a file the index does not
  // know of (the index's connection is taken after the list lock, never
  // before it).
  void EnterList();
  void LeaveList();
  // A message to the status form or an event to the services, raised under
  // the list lock and delivered after it.
  struct TNotice {
    bool Event;
    int Code;               // the event's code, or the message's wParam
    TNetDVRDirect* Reader;  // the event's reader
    LPARAM Value;           // the event's value, or the message's lParam
    // A file's failure (Code 0, Value the error number): its recording and
    // folder.
    std::optional<TRecordEventStream> Stream = std::nullopt;
    std::string Folder = {};
  };
  void Notify(WPARAM state, LPARAM value);
  void Fire(int code, TNetDVRDirect* reader, int value);
  // Tells once that a recording's file (a stored path) could not be made or
  // written, until a file of it is written again.
  void TellFileError(TNetDVRDirect* reader, const std::string& path, int error);
  void Deliver(const TNotice& notice);
  void Discard(TNetDVRDirect* reader);
  DWORD IdOf(TNetDVRDirect* reader) const;
  int IndexOf(TNetDVRDirect* reader) const;

  bool DiskSet();
  // Whether the drive of a stored path has room for one more file.
  bool RoomOn(const std::string& path);
  // Tells the owner once that recordings found no disk to take their files.
  void TellDiskWanted();
  // A file starts in two steps around a commit of the index (Durable): its
  // row, then the file; it ends in two: its row's new name, then the
  // rename. Files rolled together share one commit.
  struct TFileStart {
    TNetDVRDirect* Reader = nullptr;
    int Index = 0;
    std::string Path;
    std::string Guid;
  };
  struct TFileEnd {
    TNetDVRDirect* Reader = nullptr;
    std::string Path;
    std::string NewName;
    std::string Guid;
    bool Small = false;   // goes with its row
    bool Rename = false;  // takes NewName
    bool Failed = false;  // its row could not take NewName
  };
  bool StartFile(TNetDVRDirect* reader, int index);
  bool BeginStart(TNetDVRDirect* reader, int index, TFileStart& start);
  bool FinishStart(TFileStart& start);
  void BeginEnd(TNetDVRDirect* reader, TFileEnd& end);
  // durable: the index's writes since BeginEnd are committed.
  bool FinishEnd(TFileEnd& end, bool durable);
  // Ends and starts again the files of the recordings (reader, list index)
  // with one commit between the index and the disk.
  void RollFiles(const std::vector<std::pair<TNetDVRDirect*, int>>& rolls);
  // Commits the index's writes gathered under the list lock; false (told)
  // when the commit failed.
  bool Durable();
  // An index write that failed again and again: logged, and told the owner.
  void IndexError(const std::string& what);
  bool StopFile(TNetDVRDirect* reader);
  void MarkFolders(const std::string& path);
  void StartQueued();
  void Watchdog();
  void CheckRecords();
  void RestartAll();
  void StopPlanRecords();
  void StopRecordOf(const std::string& host, WORD port, int channel, BYTE kind);
  void CheckPlan();
  void StartRequested();
  void CleanDisk();
  void StopAll();
  void LoadTodayPlan();
  bool Stopping() const { return Terminated() || PlanReload; }

  TRecordCore* const Core;
  compat::TCriticalSection ListLock_;
  int LockDepth_ = 0;                           // under ListLock_
  std::vector<TNotice> Pending_;                // under ListLock_
  std::vector<TNetDVRDirect*> Freed_;           // under ListLock_
  // Key frames for the files started under the list lock, asked for once
  // it is let go.
  struct TKeyFrameAsk {
    TNetDVRBase* Device;
    BYTE Channel;
    bool SubStream;
  };
  std::vector<TKeyFrameAsk> KeyFrames_;         // under ListLock_
  std::vector<TRecording> Records_;             // under ListLock_
  std::vector<TNetDVRDirect*> NewRecords_;      // under ListLock_
  DWORD NextId_ = 1;                            // under ListLock_
  std::atomic<BYTE> Weekday{255};
  std::unique_ptr<TRecWorkMgr> Plan_;
  bool NoDiskTold_ = false;
  // The want of a disk was told (RecordEventDiskState 0); the next file
  // started tells that recording resumed. Under the list lock.
  bool DiskWantTold_ = false;
  bool IndexErrorTold_ = false;
  // The last clean of a full disk found nothing to delete: the cleans after
  // it log only what they delete, not the same failure every few seconds.
  bool CleanFailed_ = false;
  std::set<std::string> MarkedFolders_;  // stored folders, engine thread
  compat::TEvent Wake_{false, false};
};
