#include "core/RecordCore_c.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/drives.h"
#include "compat/inifile.h"
#include "compat/messages.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "compat/xml.h"
#include "core/DataFile.h"
#include "core/NetDVRCore.h"
#include "core/FileIndexCore.h"
#include "core/Language.h"
#include "core/ParamStore.h"
#include "core/SQLiteHelper.h"
#include "core/StreamCore.h"
#include "core/TextLogFile.h"
#include "core/Utilities.h"
#include "core/unDVRDataCore.h"

namespace {

constexpr const char* kPlanComment = "注意，不能自行修改内容！";
constexpr int kDefaultPort = 8000;
// FloatToStr's general format.
constexpr int kSectionDigits = 15;

// The time of day to the millisecond, so that a section starting at 08:00:00
// contains the moment 08:00:00 whatever the date's bits did to the fraction.
TDateTime TimeOfDay(TDateTime t) {
  return std::round((t - std::floor(t)) * compat::kMsPerDay) / compat::kMsPerDay;
}

double ReadTime(const pugi::xml_node& node, const char* name) {
  double value = 0;
  return TextToFloat(compat::AttrStr(node, name), value) ? value : 0;
}

}  // namespace

std::string RecordTypeName(BYTE kind) {
  switch (kind & 0x7F) {
    case RecordKindPlan: return Translate("Plan");
    case RecordKindHandle: return Translate("Handle");
    case RecordKindMotion: return Translate("Motion");
    case RecordKindAlarm: return Translate("Alarm");
    case RecordKindBackup: return Translate("Backup");
    default: return Translate("unKnow");
  }
}

std::string RecordTaskFilePath() {
  const std::string folder = compat::FindFileNoCase(compat::AppPath(), "data");
  return compat::FindFileNoCase(folder, "RecordTask.xml");
}

// ------------------------------------------------------------------ TWorkTime

void TWorkTime::GetCells(int& startCell, int& endCell) const {
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(StartTime, h, m, s, ms);
  startCell = h * 2 + (m > 29 ? 1 : 0);
  DecodeTime(EndTime, h, m, s, ms);
  endCell = h * 2 + (m > 30 ? 1 : 0);
}

void TWorkTime::SetCells(int startCell, int endCell) {
  StartTime = EncodeTime(startCell / 2, startCell % 2 ? 30 : 0, 0, 0);
  EndTime = EncodeTime(endCell / 2, endCell % 2 ? 59 : 29, 59, 0);
}

bool TWorkTime::IsNow() const { return Contains(TimeOfDay(Now())); }

// ------------------------------------------------------------------ TWeekTask

TWorkTime* TWeekTask::AddWorkTime() {
  Sections_.push_back(std::make_unique<TWorkTime>());
  return Sections_.back().get();
}

TWorkTime* TWeekTask::GetWorkTime(int index) const {
  return index >= 0 && index < GetCount() ? Sections_[index].get() : nullptr;
}

TWorkTime* TWeekTask::FindActive() const { return FindAt(TimeOfDay(Now())); }

TWorkTime* TWeekTask::FindAt(TDateTime timeOfDay) const {
  for (const auto& section : Sections_)
    if (section->Contains(timeOfDay)) return section.get();
  return nullptr;
}

bool TWeekTask::CopyFrom(const TWeekTask* other) {
  if (other == nullptr) return false;
  Clear();
  for (int i = 0; i < other->GetCount(); ++i) *AddWorkTime() = *other->GetWorkTime(i);
  return GetCount() == other->GetCount();
}

bool TWeekTask::LoadFromNode(const pugi::xml_node& node) {
  Clear();
  for (auto child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    TWorkTime* section = AddWorkTime();
    section->StartTime = ReadTime(child, "ST");
    section->EndTime = ReadTime(child, "ET");
  }
  Sort();
  return true;
}

void TWeekTask::Sort() {
  std::stable_sort(Sections_.begin(), Sections_.end(),
                   [](const auto& a, const auto& b) { return a->StartTime < b->StartTime; });
}

TWeekTaskMgr::TWeekTaskMgr() {
  for (int i = 0; i < 7; ++i) Days_[i] = std::make_unique<TWeekTask>(static_cast<BYTE>(i));
}

// ------------------------------------------------------------- TRecordTaskMgr

TRecordTask* TRecordTaskMgr::AddTask() {
  Tasks_.push_back(std::make_unique<TRecordTask>());
  return Tasks_.back().get();
}

TRecordTask* TRecordTaskMgr::GetTask(int index) const {
  return index >= 0 && index < GetCount() ? Tasks_[index].get() : nullptr;
}

TRecordTask* TRecordTaskMgr::FindTask(const std::string& host, WORD port, WORD channel, BYTE kind) const {
  for (const auto& task : Tasks_)
    if (task->Host == host && task->Port == port && task->Channel == channel && task->Kind == kind)
      return task.get();
  return nullptr;
}

bool TRecordTaskMgr::CopyWeek(TRecordTask* to, TRecordTask* from) {
  bool all = true;
  for (int day = 0; day < 7; ++day) all = to->Week.GetDay(day)->CopyFrom(from->Week.GetDay(day)) && all;
  return all;
}

bool TRecordTaskMgr::LoadFromFile() {
  Clear();
  Damaged = false;
  pugi::xml_document doc;
  Damaged = compat::LoadXmlDataFile(doc, RecordTaskFilePath()).damaged();
  const std::string key = DesKey();
  for (auto element : doc.document_element().children()) {
    if (element.type() != pugi::node_element) continue;
    TRecordTask* task = AddTask();
    task->Host = compat::AttrStr(element, "HOST");
    task->Port = static_cast<WORD>(compat::AttrInt(element, "PORT", kDefaultPort));
    task->Channel = static_cast<WORD>(compat::AttrInt(element, "CHANNEL", 0));
    task->User = compat::AttrStr(element, "USER", kDefaultDeviceUser);
    task->Password = ReadStoredPassword(compat::AttrStr(element, "PWD"), key);
    task->SubStream = static_cast<BYTE>(compat::AttrInt(element, "SUB", 0));
    task->Vendor = static_cast<BYTE>(compat::AttrInt(element, "VENDOR", 0));
    int day = 0;
    for (auto dayNode : element.children()) {
      if (dayNode.type() != pugi::node_element) continue;
      if (day >= 7) break;
      task->Week.GetDay(day++)->LoadFromNode(dayNode);
    }
  }
  return true;
}

bool TRecordTaskMgr::SaveToFile() {
  pugi::xml_document doc;
  auto root = NewDataDocument(doc, kPlanComment);
  AppendAttr(root, "Ver", 1);
  const std::string key = DesKey();
  try {
    for (int i = 0; i < GetCount(); ++i) {
      TRecordTask& task = *Tasks_[i];
      auto element = root.append_child(("R" + std::to_string(i + 1)).c_str());
      AppendAttr(element, "HOST", task.Host);
      AppendAttr(element, "PORT", task.Port);
      AppendAttr(element, "CHANNEL", task.Channel);
      AppendAttr(element, "USER", task.User);
      AppendAttr(element, "PWD", StorePassword(task.Password, key));
      AppendAttr(element, "SUB", task.SubStream);
      AppendAttr(element, "VENDOR", task.Vendor);
      for (int d = 0; d < 7; ++d) {
        TWeekTask* day = task.Week.GetDay(d);
        auto dayNode = element.append_child(("W" + std::to_string(d + 1)).c_str());
        AppendAttr(dayNode, "WEEK", d);
        for (int s = 0; s < day->GetCount(); ++s) {
          auto sectionNode = dayNode.append_child(("T" + std::to_string(s + 1)).c_str());
          AppendAttr(sectionNode, "ST", FloatToTextDigits(day->GetWorkTime(s)->StartTime, kSectionDigits));
          AppendAttr(sectionNode, "ET", FloatToTextDigits(day->GetWorkTime(s)->EndTime, kSectionDigits));
        }
      }
    }
  } catch (const std::exception&) {
    return false;  // a password the cipher refuses: keep the file as it was
  }
  const std::string path = RecordTaskFilePath();
  compat::ForceDirectories(compat::ExtractFilePath(path));
  return ReplaceXmlFile(doc, path, Damaged);
}

// ---------------------------------------------------------------- TRecWorkMgr

TRecWorkWeek* TRecWorkMgr::Add() {
  Entries_.push_back(std::make_unique<TRecWorkWeek>());
  return Entries_.back().get();
}

bool TRecWorkMgr::LoadToday(int dayIndex) {
  Clear();
  pugi::xml_document doc;
  compat::LoadXmlDataFile(doc, RecordTaskFilePath());  // what parsed of a damaged file is used
  const std::string dayName = "W" + std::to_string(dayIndex + 1);
  for (auto element : doc.document_element().children()) {
    if (element.type() != pugi::node_element) continue;
    TRecWorkWeek* entry = Add();
    entry->Kind = RecordKindPlan;
    entry->Host = compat::AttrStr(element, "HOST");
    entry->Port = static_cast<WORD>(compat::AttrInt(element, "PORT", kDefaultPort));
    entry->Channel = static_cast<WORD>(compat::AttrInt(element, "CHANNEL", 0));
    entry->Today.Weekday = static_cast<BYTE>(dayIndex);
    if (auto day = compat::FindChild(element, dayName)) entry->Today.LoadFromNode(day);
  }
  return true;
}

// ------------------------------------------------------------------ TRecordCore

TRecordCore::TRecordCore(TStreamMgr* streamMgr, TFindDVR findDVR)
    : StreamMgr(streamMgr), FindDVR(std::move(findDVR)) {}

TRecordCore::~TRecordCore() { SetActive(false); }

void TRecordCore::SetActive(bool value) {
  compat::CsGuard g(Lock_);
  if (Active_ == value) return;
  Active_ = value;
  if (value) {
    Thread_ = std::make_unique<TRecordThread>(this);
    Thread_->Start();
  } else {
    Thread_.reset();
  }
}

void TRecordCore::SetDiskFull(bool value) {
  DiskFull = value;
  if (value && Thread_) Thread_->Wake();
}

void TRecordCore::SetCurrentDisk(BYTE drive) {
  if (CurrentDisk.exchange(drive) == drive) return;
  compat::CsGuard g(Lock_);
  if (Thread_) {
    Thread_->ChangeDisk = true;
    Thread_->Wake();
  }
}

void TRecordCore::ReloadPlan() {
  compat::CsGuard g(Lock_);
  if (Thread_) Thread_->ReloadPlan();
}

void TRecordCore::Lock(bool enter) {
  if (enter)
    Lock_.Enter();
  else
    Lock_.Leave();
}

int TRecordCore::RebuildIndex(BYTE kind, const TRebuildProgress& progress) {
  static const char* const kIndexes[] = {"fiData.idx", "piData.idx", "aiData.idx"};
  static const char* const kFolders[] = {"FDB", "PDB", "ADB"};
  if (kind > 2) return 0;
  TIndexScan scan;
  scan.IndexFile = compat::AppPath() + kIndexes[kind];
  scan.Folder = kFolders[kind];
  scan.Exts = kind == 1 ? std::vector<std::string>{"JPG"} : std::vector<std::string>{"MPG", "AVI"};
  scan.EngineRules = true;
  return RunIndexRebuild(scan, progress);
}

int TRecordCore::RebuildOpenVideoIndex(const TRebuildProgress& progress) {
  if (!Active()) return RebuildIndex(0, progress);
  // Files open when the scan lists the disks started at most a file length
  // ago; what started since then is taken from the open index.
  const TDateTime since = Now() - (FileMinutes.load() + 5) / (24.0 * 60.0);
  TIndexScan scan;
  scan.IndexFile = compat::AppPath() + "fiData.idx.new";
  scan.Folder = "FDB";
  scan.Exts = {"MPG", "AVI"};
  scan.EngineRules = true;
  // The wait handles the window's events: the engine may stop meanwhile.
  RunIndexRebuild(scan, progress);
  const std::string built = compat::LocalPath(scan.IndexFile);
  int rows = -1;
  {
    compat::CsGuard g(Lock_);
    if (compat::FileExists(built)) {
      if (Thread_) {
        rows = Thread_->SwapVideoIndex(scan.IndexFile, since);
      } else {
        // The engine stopped meanwhile: nobody holds the index.
        TSQLiteHelper db(scan.IndexFile);
        db.SetConnected(true);
        const std::int64_t count = db.QueryInteger("SELECT COUNT(*) FROM [Data]", -1);
        db.SetConnected(false);
        if (count >= 0 && std::rename(built.c_str(), compat::LocalPath(compat::AppPath() + "fiData.idx").c_str()) == 0)
          rows = static_cast<int>(count);
      }
    }
  }
  if (rows < 0) compat::DeleteFile(built);
  return rows;
}

// ---------------------------------------------------------------- TRecordThread

namespace {

constexpr unsigned kLoopSleepMs = 10;
constexpr const char* kRecordFolder = "FDB";

bool IsHoldKind(BYTE kind) { return kind == RecordKindMotion || kind == RecordKindAlarm; }

BYTE FileType(BYTE kind) { return kind >= RecordKindPlan && kind <= RecordKindAlarm ? kind : 0; }

// Tries an operation a second time when the first fails.
template <typename F>
bool Twice(F f) {
  return f() || f();
}

// An index write that fails is tried again a little later, twice.
constexpr int kIndexTries = 3;
constexpr unsigned kIndexRetryMs = 100;
template <typename F>
bool Retried(F f) {
  for (int attempt = 1; attempt <= kIndexTries; ++attempt) {
    if (f()) return true;
    if (attempt < kIndexTries) compat::Sleep(kIndexRetryMs);
  }
  return false;
}

constexpr BYTE kAviTypeCode = 21;

// Whether the drive of a stored path is not there: its folder is missing
// (the disk unmounted, its folder taken) or the letter is not mapped.
bool DriveGone(const std::string& stored) { return stored.empty() || compat::DriveWriteError(stored[0]) == ENOENT; }

// Makes a recording's folder (stored: E:\FDB\<host>\) as need be, under
// its drive's folder and never that folder itself: a drive whose folder is
// not there is not mounted, and a folder made in its place would record
// onto whatever file system lies beneath. The system's error number when
// the folder cannot be made or takes no new file, else 0; driveGone says
// that the drive itself is not there.
int FolderError(const std::string& stored, bool& driveGone) {
  driveGone = DriveGone(stored);
  const std::string disk = driveGone ? std::string() : compat::LocalPath(stored);
  if (disk.empty()) return ENOENT;
  if (!compat::DirectoryExists(disk)) {
    std::error_code ec;
    std::filesystem::create_directories(disk, ec);
    if (!compat::DirectoryExists(disk)) return ec ? ec.value() : ENOENT;
  }
  return compat::FolderWriteError(disk);
}

void WriteFolderMark(const std::string& folder, const std::string& iconFile, const std::string& tip,
                     const std::string& resource) {
  const std::string mark = compat::IncludeTrailingSlash(folder) + "Desktop.ini";
  if (compat::FileExists(mark)) return;
  compat::TIniFile ini(mark);
  ini.SetGb18030(true);
  ini.WriteInteger(".ShellClassInfo", "IconIndex", 0);
  ini.WriteString(".ShellClassInfo", "IconFile", iconFile);
  ini.WriteString(".ShellClassInfo", "InfoTip", tip);
  ini.WriteString(".ShellClassInfo", "IconResource", resource);
  ini.UpdateFile();  // a folder without its mark records as well
}

}  // namespace

TRecordThread::TRecordThread(TRecordCore* core)
    : TextLog(std::make_unique<TTextLogFile>(compat::AppPath() + "rslog")),
      VideoIndex(std::make_unique<TFileIndex>(compat::AppPath() + "fiData.idx")),
      BackupIndex(std::make_unique<TFileIndex>(compat::AppPath() + "aiData.idx")),
      Core(core) {
  // Read by the thread that starts the engine, so that a damaged plan file
  // is known when the start tells the operator what it could not read.
  LoadTodayPlan();
}

TRecordThread::~TRecordThread() {
  Terminate();
  Wake();  // the loop's wait listens to its event, not to Terminate
  WaitFor();
  StopAll();
}

void TRecordThread::EnterList() {
  ListLock_.Enter();
  if (LockDepth_++ == 0) VideoIndex->DB->BeginWork();
}

void TRecordThread::LeaveList() {
  std::vector<TNotice> pending;
  std::vector<TNetDVRDirect*> freed;
  std::vector<TKeyFrameAsk> keyFrames;
  if (--LockDepth_ == 0) {
    // what no step on the disk waited for (the Writing lines of files that
    // ended, rows of files that could not be made) goes in one commit
    if (!VideoIndex->DB->EndWork()) IndexError("Commit");
    // copied out, so that the list keeps its room for the next holder
    pending.assign(Pending_.begin(), Pending_.end());
    Pending_.clear();
    freed.swap(Freed_);
    keyFrames.swap(KeyFrames_);
  }
  ListLock_.Leave();
  // By device, not by reader: a window may free its reader meanwhile.
  for (const TKeyFrameAsk& ask : keyFrames)
    if (ask.Device != nullptr) ask.Device->MakeKeyFrame(ask.Channel, ask.SubStream);
  for (const TNotice& notice : pending) Deliver(notice);
  for (TNetDVRDirect* reader : freed) delete reader;
}

void TRecordThread::Notify(WPARAM state, LPARAM value) {
  Pending_.push_back({false, static_cast<int>(state), nullptr, value});
}

void TRecordThread::Fire(int code, TNetDVRDirect* reader, int value) {
  Pending_.push_back({true, code, reader, value});
}

void TRecordThread::TellFileError(TNetDVRDirect* reader, const std::string& path, int error) {
  if (reader->FileErrorTold || error == 0) return;
  reader->FileErrorTold = true;
  std::string folder = compat::LocalPath(compat::ExtractFilePath(path));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  TextLog->Write(compat::Format("录像文件失败：%s ERR: %d %s", path.c_str(), error, std::strerror(error)), true);
  compat::OutputDebugString("[VRS]Record file failed: " + path + " ERR: " + std::to_string(error));
  TNotice notice{false, 0, nullptr, error};
  notice.Stream = TRecordEventStream{reader->Host, reader->Port, reader->Channel, reader->RecordKind};
  notice.Folder = folder.empty() ? path : folder;
  Pending_.push_back(std::move(notice));
}

void TRecordThread::Deliver(const TNotice& notice) {
  if (notice.Stream) {
    if (Core->Services)
      Core->Services->OnRecordFileError(Core, *notice.Stream, notice.Folder, static_cast<int>(notice.Value));
    return;
  }
  if (notice.Event) {
    if (Core->Services)
      Core->Services->OnRecordCoreEvent(Core, notice.Code, notice.Reader, static_cast<int>(notice.Value));
    return;
  }
  // Posted, never sent: the engine must not wait for a form that may be
  // closing, or whose thread is waiting for the engine to end.
  const HWND wnd = Core->OwnerWnd;
  if (wnd == nullptr || !Core->OwnerVisible || !IsWindow(wnd)) return;
  PostMessage(wnd, WM_RECORDSTATE, static_cast<WPARAM>(notice.Code), notice.Value);
}

// A recording the engine owns goes once its notices are out; a manual one
// stays with its window.
void TRecordThread::Discard(TNetDVRDirect* reader) {
  if (reader->RecordKind != RecordKindHandle) Freed_.push_back(reader);
}

DWORD TRecordThread::IdOf(TNetDVRDirect* reader) const {
  for (const TRecording& r : Records_)
    if (r.Reader == reader) return r.Id;
  return 0;
}

int TRecordThread::IndexOf(TNetDVRDirect* reader) const {
  for (std::size_t i = 0; i < Records_.size(); ++i)
    if (Records_[i].Reader == reader) return static_cast<int>(i);
  return -1;
}

// ------------------------------------------------------------ window thread calls

bool TRecordThread::AddRecord(TNetDVRDirect* reader) {
  if (reader == nullptr) return false;
  EnterList();
  bool added = true;
  for (const TRecording& r : Records_) {
    if (!r.Reader->SameStream(*reader) || r.Reader->RecordKind != reader->RecordKind) continue;
    if (reader->RecordKind == RecordKindAlarm) {
      r.Reader->HoldStart = reader->HoldStart;
      added = false;
    } else if (reader->RecordKind == RecordKindHandle) {
      added = false;
    }
    if (!added) break;
  }
  if (added) {
    // a new recording: what was told of a file before is not its own
    reader->FileErrorTold = false;
    reader->FileWritten = false;
    reader->WrittenShown = false;
    reader->StartTryTick = 0;
    Records_.push_back({reader, NextId_++});
    NewRecords_.push_back(reader);
  }
  LeaveList();
  if (added) Wake();
  return added;
}

void TRecordThread::RemoveRecord(TNetDVRDirect* reader) {
  EnterList();
  StopFile(reader);
  const int index = IndexOf(reader);
  if (index >= 0) {
    Notify(RecordStateRemoved, Records_[index].Id);
    Records_.erase(Records_.begin() + index);
  }
  NewRecords_.erase(std::remove(NewRecords_.begin(), NewRecords_.end(), reader), NewRecords_.end());
  LeaveList();
}

void TRecordThread::StopDVR(const std::string& host, WORD port) {
  EnterList();
  for (int i = static_cast<int>(Records_.size()) - 1; i >= 0; --i) {
    TNetDVRDirect* reader = Records_[i].Reader;
    if (reader->Host != host || reader->Port != port) continue;
    Core->StreamMgr->RemoveReader(reader);
    StopFile(reader);
    Notify(RecordStateRemoved, Records_[i].Id);
    Records_.erase(Records_.begin() + i);
    NewRecords_.erase(std::remove(NewRecords_.begin(), NewRecords_.end(), reader), NewRecords_.end());
    Discard(reader);
  }
  LeaveList();
}

TNetDVRDirect* TRecordThread::FindRecord(const std::string& host, WORD port, int channel, BYTE kind) {
  EnterList();
  TNetDVRDirect* found = nullptr;
  for (const TRecording& r : Records_)
    if (r.Reader->Host == host && r.Reader->Port == port && r.Reader->Channel == channel &&
        r.Reader->RecordKind == kind) {
      found = r.Reader;
      break;
    }
  LeaveList();
  return found;
}

bool TRecordThread::RenewRecord(const std::string& host, WORD port, int channel, BYTE kind) {
  EnterList();
  TNetDVRDirect* found = FindRecord(host, port, channel, kind);
  if (found) found->HoldStart = Now();
  LeaveList();
  return found != nullptr;
}

int TRecordThread::TryRenewRecord(const std::string& host, WORD port, int channel, BYTE kind) {
  if (!ListLock_.TryEnter()) return -1;
  EnterList();  // the lock is ours already: at once
  ListLock_.Leave();
  const bool renewed = RenewRecord(host, port, channel, kind);
  LeaveList();
  return renewed ? 1 : 0;
}

int TRecordThread::GetCount() {
  EnterList();
  const int n = static_cast<int>(Records_.size());
  LeaveList();
  return n;
}

TNetDVRDirect* TRecordThread::GetRecord(int index) {
  EnterList();
  TNetDVRDirect* reader = index >= 0 && index < static_cast<int>(Records_.size()) ? Records_[index].Reader : nullptr;
  LeaveList();
  return reader;
}

DWORD TRecordThread::GetRecordId(int index) {
  EnterList();
  const DWORD id = index >= 0 && index < static_cast<int>(Records_.size()) ? Records_[index].Id : 0;
  LeaveList();
  return id;
}

void TRecordThread::WithRecord(DWORD id, const std::function<void(TNetDVRDirect*)>& f) {
  EnterList();
  TNetDVRDirect* found = nullptr;
  for (const TRecording& r : Records_)
    if (r.Id == id) found = r.Reader;
  f(found);
  LeaveList();
}

int TRecordThread::SwapVideoIndex(const std::string& built, TDateTime since) {
  EnterList();
  std::int64_t rows = -1;
  // The open index's writes are in its file before the built one reads it.
  bool ok = Durable();
  const std::string current = compat::LocalPath(VideoIndex->IndexFile);
  if (ok) {
    TSQLiteHelper db(built);
    db.SetConnected(true);
    const std::string recent = "SELECT * FROM old.[Data] WHERE DT>=? OR GUID IN (SELECT GUID FROM old.[Writing])";
    // A file is known by its name up to the sequence, which its end changes.
    const std::string key = "UPPER(SUBSTR(FILE,1,LENGTH(FILE)-8))";
    ok = db.ExecSQLEx("ATTACH DATABASE ? AS old", {current}) &&
         db.ExecSQLEx("CREATE TABLE IF NOT EXISTS main.[Writing] ([GUID] varchar(32) PRIMARY KEY NOT NULL, "
                      "[FILE] varchar(100) NOT NULL)") &&
         db.ExecSQLEx("DELETE FROM main.[Data] WHERE " + key + " IN (SELECT " + key + " FROM (" + recent + "))",
                      {since}) &&
         db.ExecSQLEx("INSERT OR REPLACE INTO main.[Data] " + recent, {since}) &&
         db.ExecSQLEx("INSERT OR REPLACE INTO main.[Writing] SELECT * FROM old.[Writing]");
    db.ExecSQLEx("DETACH DATABASE old");
    if (ok) rows = db.QueryInteger("SELECT COUNT(*) FROM [Data]", -1);
    ok = ok && rows >= 0;
    db.SetConnected(false);
  }
  if (ok) {
    VideoIndex->SetActive(false);
    ok = std::rename(compat::LocalPath(built).c_str(), current.c_str()) == 0;
    VideoIndex->SetActive(true);
    if (!VideoIndex->DB->Connected()) IndexError("Reopen");
  }
  LeaveList();
  return ok ? static_cast<int>(rows) : -1;
}

void TRecordThread::ForEachRecord(const std::function<void(TNetDVRDirect*, DWORD)>& f) {
  EnterList();
  for (const TRecording& r : Records_) f(r.Reader, r.Id);
  LeaveList();
}

TNetDVRDirect* TRecordThread::FindRecordById(DWORD id) {
  EnterList();
  TNetDVRDirect* found = nullptr;
  for (const TRecording& r : Records_)
    if (r.Id == id) found = r.Reader;
  LeaveList();
  return found;
}

void TRecordThread::ReloadPlan() {
  // One flag, taken by the loop as it reloads: a request that comes while
  // a reload runs is served by the next pass, never left standing (which
  // would keep every check of the recordings stopping early).
  PlanReload = true;
  Wake();
}

// ------------------------------------------------------------------ files

bool TRecordThread::DiskSet() {
  if (compat::IsDriveNumber(Core->CurrentDisk)) {
    NoDiskTold_ = false;
    return true;
  }
  if (!NoDiskTold_) {
    NoDiskTold_ = true;
    compat::OutputDebugString("[VRS]No disk set!");
    TextLog->Write("No disk set!", true);
  }
  TellDiskWanted();
  return false;
}

bool TRecordThread::RoomOn(const std::string& path) {
  const char letter = path.empty() ? 0 : path[0];
  if (Core->DriveHasRoom) return Core->DriveHasRoom(letter);
  std::uint64_t total = 0, free = 0;
  return compat::DriveSpace(letter, total, free) && free >= static_cast<std::uint64_t>(kMinRecordFileSize);
}

void TRecordThread::TellDiskWanted() {
  if (DiskWantTold_) return;
  DiskWantTold_ = true;
  Fire(RecordEventDiskState, nullptr, 0);
}

bool TRecordThread::StartFile(TNetDVRDirect* reader, int index) {
  TFileStart start;
  if (!BeginStart(reader, index, start)) return false;
  if (!Durable()) {
    VideoIndex->DropRecordFile(start.Guid);
    return false;
  }
  return FinishStart(start);
}

bool TRecordThread::BeginStart(TNetDVRDirect* reader, int index, TFileStart& start) {
  if (!DiskSet()) return false;
  TFileNameData name;
  name.Disk = compat::DriveLetter(Core->CurrentDisk);
  name.Host = reader->Host;
  name.Channel = static_cast<BYTE>(reader->Channel);
  name.Type = FileType(reader->RecordKind);
  name.StartTime = Now();
  name.Seq = Core->FileMinutes * 60;
  // the player library of type code 21 records into an .AVI file
  name.Ext = reader->TypeCode == kAviTypeCode ? "AVI" : "MPG";
  start.Reader = reader;
  start.Index = index;
  start.Path = VideoIndex->MakeFreeFileName(name);
  reader->StartTryTick = GetTickCount();
  // A folder that cannot be made or written takes no file: told with the
  // system's reason, before any row is written for it. A drive that is not
  // there, as one without room, wants a disk: told once for all recordings.
  bool driveGone = false;
  if (const int error = FolderError(compat::ExtractFilePath(start.Path), driveGone); error != 0) {
    reader->RecordError = error;
    if (!driveGone && RoomOn(start.Path))
      TellFileError(reader, start.Path, error);
    else
      TellDiskWanted();
    return false;
  }

  // The row comes first: no file is ever on disk without it (Durable).
  TFileIndexData row;
  row.DT = Now();
  row.GNO = 0;
  row.LOGHOST = reader->Host;
  row.SNO = static_cast<BYTE>(reader->Channel);
  row.TYPE = name.Type;
  row.FILE = start.Path;
  reader->StreamError = false;
  if (!Retried([&] { return VideoIndex->BeginRecordFile(row); })) {
    IndexError("AddFile: " + start.Path);
    return false;
  }
  start.Guid = row.GUID;
  return true;
}

bool TRecordThread::FinishStart(TFileStart& start) {
  TNetDVRDirect* reader = start.Reader;
  reader->IndexRowID = start.Guid;
  // The device is asked for the file's key frame once the list is let go:
  // the window thread takes the list too and never waits for a device.
  if (!reader->StartRecord(start.Path, start.Index, reader->RecordKind == RecordKindAlarm, false)) {
    VideoIndex->DropRecordFile(start.Guid);
    // A disk that filled up (nothing of ours left to delete) or went away
    // stops recording as much as no disk at all; a file refused on a disk
    // with room is told with its reason.
    if (!RoomOn(start.Path))
      TellDiskWanted();
    else
      TellFileError(reader, start.Path, reader->RecordError);
    return false;
  }
  KeyFrames_.push_back({reader->DVR, static_cast<BYTE>(reader->Channel), reader->SubStream != 0});
  reader->WrittenShown = false;
  Notify(RecordStateFileStarted, IdOf(reader));
  if (DiskWantTold_) {
    DiskWantTold_ = false;
    Fire(RecordEventDiskState, nullptr, compat::DriveNumber(start.Path[0]));
  }
  MarkFolders(start.Path);
  return true;
}

bool TRecordThread::Durable() {
  // the index's writes gathered so far are committed before the disk changes
  const bool ok = VideoIndex->DB->EndWork();
  VideoIndex->DB->BeginWork();
  if (!ok) IndexError("Commit");
  return ok;
}

void TRecordThread::IndexError(const std::string& what) {
  VideoIndex->Log("索引写入失败：" + what);
  compat::OutputDebugString("[VRS]Index write failed: " + what);
  // The owner hears of it once a run: it logs it and takes the index
  // error's way (the restart that checks the index again).
  if (!IndexErrorTold_) {
    IndexErrorTold_ = true;
    Fire(RecordEventIndexDamaged, nullptr, 1);
  }
}

void TRecordThread::MarkFolders(const std::string& path) {
  // The marks only dress the folders for a desktop: a folder is looked at
  // once while its disk is current, not at every file started in it.
  const std::string folder = compat::ExtractFilePath(path);
  if (MarkedFolders_.count(folder) != 0) return;
  const std::string drive = path.substr(0, 3);  // "E:\"
  const std::string store = compat::LocalPath(drive + kRecordFolder);
  if (store.empty() || !compat::DirectoryExists(store)) return;
  MarkedFolders_.insert(folder);
  const std::string program = compat::AppPath() + compat::AppExeName();
  WriteFolderMark(store, program, "视频录像文件", program + ",0");
  const std::string hostFolder = compat::LocalPath(folder);
  const std::string resources = compat::AppPath() + "ZavRes.dll";
  TFileNameData parsed;
  ParseRecordFileName(path, parsed, false);
  WriteFolderMark(hostFolder, resources, "主机:" + parsed.Host, resources + ",112");
}

// Ends the open file: the sequence becomes its length in seconds, and a file
// too small to hold a picture goes with its row. The row takes the new name
// before the disk does (Durable between BeginEnd and FinishEnd), and the
// file's Writing line goes last: a crash between the steps leaves what the
// start-up check (ReconcileRecent) puts right.
void TRecordThread::BeginEnd(TNetDVRDirect* reader, TFileEnd& end) {
  end.Reader = reader;
  end.Path = reader->RecordFile;
  end.Guid = reader->IndexRowID;
  end.NewName = TStoreIndex::SetSequence(end.Path, reader->GetRecordSeconds());
  end.Small = reader->GetRecordFileSize() < kMinRecordFileSize;
  end.Rename = !end.Small && !VideoIndex->InErrorList(end.Path) && end.NewName != end.Path;
  if (end.Rename && !Retried([&] { return VideoIndex->SetFileName(end.Guid, end.NewName); })) {
    VideoIndex->Log(compat::Format("改名失败：%s to %s ERR: %d", end.Path.c_str(), end.NewName.c_str(), 2011));
    IndexError("SetFileName: " + end.NewName);
    end.Rename = false;
    end.Failed = true;
  }
}

bool TRecordThread::FinishEnd(TFileEnd& end, bool durable) {
  TNetDVRDirect* reader = end.Reader;
  reader->StopRecord(true);
  // a rename whose row may not have reached the disk is not made: the file
  // keeps its start name, as the row may still say
  if (end.Rename && !durable) return false;
  const std::string disk = compat::LocalPath(end.Path);
  if (end.Small) {
    Twice([&] { return compat::DeleteFile(disk); });
    const bool deleted = VideoIndex->DropRecordFile(end.Guid);
    VideoIndex->Log((deleted ? "文件小而删除：" : "小文件删除ERR：") + end.Path);
    if (!deleted) IndexError("DeleteFile: " + end.Path);
    return deleted;
  }
  // a row whose new name could not be written keeps its Writing line: the
  // next start ends the file
  if (end.Failed) return false;
  bool renamed = true;
  if (end.Rename) {
    // the new name lives beside the old one
    const std::string newDisk = compat::ExtractFilePath(disk) + compat::ExtractFileName(end.NewName);
    int error = 0;
    renamed = Twice([&] {
      if (RenameStoreFile(disk, newDisk)) return true;
      error = errno;
      return false;
    });
    if (renamed) {
      reader->RecordFile = end.NewName;
    } else {
      VideoIndex->Log(compat::Format("改名失败：%s to %s ERR: %d", end.Path.c_str(), end.NewName.c_str(), error));
      // the file keeps its start name, and the row with it
      if (!VideoIndex->SetFileName(end.Guid, end.Path)) IndexError("SetFileName: " + end.Path);
    }
  }
  if (!VideoIndex->EndRecordFile(end.Guid)) IndexError("EndFile: " + end.NewName);
  return renamed;
}

bool TRecordThread::StopFile(TNetDVRDirect* reader) {
  bool result = false;
  // a file closed after a write error still has its name and row
  if (reader->Recording || reader->RecordStart != 0) {
    TFileEnd end;
    BeginEnd(reader, end);
    result = FinishEnd(end, !end.Rename || Durable());
    Notify(RecordStateFileEnded, IdOf(reader));
  }
  Fire(RecordEventState, reader, 0);
  return result;
}

// ------------------------------------------------------------------ the loop

void TRecordThread::Execute() {
  VideoIndex->SetLogging(true);
  VideoIndex->RetryFailedDeletes(true);
  if (VideoIndex->Renewed) {
    if (Core->Services) Core->Services->OnRecordCoreEvent(Core, RecordEventIndexDamaged, nullptr, 0);
    return;
  }
  // What a crash of the last run left: files still open, renames half done.
  // A stop asked for meanwhile ends it: the next start does the rest.
  const TReconcileResult repaired = VideoIndex->ReconcileRecent(kMinRecordFileSize, [this] { return Terminated(); });
  if (repaired.Ended + repaired.Renamed + repaired.Added + repaired.Removed > 0)
    TextLog->Write(compat::Format("启动检查索引：结束%d，改名%d，加入%d，删除%d", repaired.Ended, repaired.Renamed,
                                  repaired.Added, repaired.Removed),
                   true);
  Reconciled = true;
  while (!Terminated()) {
    if (Core->DiskFull) {
      CleanDisk();
      Core->DiskFull = false;
    }
    StartQueued();
    Watchdog();
    CheckRecords();
    if (ChangeDisk.exchange(false)) {
      RestartAll();
      compat::OutputDebugString(std::string("[VRS]ChangeDisk to ") + compat::DriveLetter(Core->CurrentDisk));
    }
    if (PlanReload.exchange(false) || DayOfWeek(Now()) != Weekday) {
      StopPlanRecords();
      LoadTodayPlan();
    }
    Wake_.WaitFor(Core->LoopWaitMs);
    if (Terminated()) break;
    CheckPlan();
    StartRequested();
    ++Passes;
    Passes.notify_all();
    SleepUnlessTerminated(kLoopSleepMs);
  }
  Plan_.reset();
}

void TRecordThread::LoadTodayPlan() {
  Weekday = static_cast<BYTE>(DayOfWeek(Now()));
  Plan_ = std::make_unique<TRecWorkMgr>();
  Plan_->LoadToday(Weekday - 1);
}

void TRecordThread::StartQueued() {
  EnterList();
  const int running = static_cast<int>(Records_.size());
  for (std::size_t i = 0; i < NewRecords_.size(); ++i) {
    TNetDVRDirect* reader = NewRecords_[i];
    Notify(RecordStateAdded, IdOf(reader));
    StartFile(reader, static_cast<int>(i) + running);
  }
  NewRecords_.clear();
  LeaveList();
}

void TRecordThread::Watchdog() {
  // The files of the silent recordings end under the list lock, their
  // streams open again without it: the window thread takes that lock too
  // and must never wait for a device. Meanwhile a recording may leave the
  // list and its reader be freed: the stream it had opens only a reader it
  // still lists, and the new file starts only for a recording still there.
  struct TSilent {
    TNetDVRDirect* Reader;
    DWORD Id;
    TNetSubChannel* Stream;
    bool Opened;
  };
  std::vector<TSilent> silent;
  EnterList();
  for (std::size_t i = 0; i < Records_.size() && !Stopping(); ++i) {
    TNetDVRDirect* reader = Records_[i].Reader;
    const DWORD now = GetTickCount();
    if (now - reader->LastDataTick <= kRecordSilenceMs) continue;
    reader->LastDataTick = now;
    StopFile(reader);
    silent.push_back({reader, Records_[i].Id,
                      Core->StreamMgr->FindSubChannel(reader->Host, reader->Port, reader->SubStream,
                                                      reader->Channel),
                      false});
  }
  LeaveList();
  if (silent.empty()) return;
  for (TSilent& s : silent)
    if (!Stopping()) s.Opened = s.Stream != nullptr && s.Stream->OpenReader(s.Reader);
  EnterList();
  for (const TSilent& s : silent) {
    const auto at = std::find_if(Records_.begin(), Records_.end(), [&](const TRecording& r) { return r.Id == s.Id; });
    if (at == Records_.end()) continue;
    if (s.Opened)
      StartFile(at->Reader, static_cast<int>(at - Records_.begin()));
    else
      Notify(RecordStateRefresh, s.Id);
  }
  LeaveList();
}

void TRecordThread::CheckRecords() {
  EnterList();
  const int fileSeconds = Core->FileMinutes * 60;
  std::vector<std::pair<TNetDVRDirect*, int>> rolls;  // files that end and start again
  for (int i = static_cast<int>(Records_.size()) - 1; i >= 0 && !Stopping(); --i) {
    TNetDVRDirect* reader = Records_[i].Reader;
    const int seconds = reader->GetRecordSeconds();
    const double held = (Now() - reader->HoldStart) * compat::kSecondsPerDay;
    if (IsHoldKind(reader->RecordKind) && held >= Core->HoldSeconds) {
      StopFile(reader);
      const DWORD id = Records_[i].Id;
      Records_.erase(Records_.begin() + i);
      // One added since the last pass may end before its first file.
      NewRecords_.erase(std::remove(NewRecords_.begin(), NewRecords_.end(), reader), NewRecords_.end());
      Core->StreamMgr->RemoveReader(reader);
      Fire(RecordEventState, reader, 0);
      Notify(RecordStateRemoved, id);
      Discard(reader);
      continue;
    }
    // A write that failed ends the file (what it holds stays), told once.
    const bool failed = reader->StreamError && reader->RecordError != 0;
    // A file whose drive went away ends with its row, and the next file
    // finds no drive: the want of a disk is told, not the writes the lost
    // drive refused, whether or not the file ended meanwhile (the drive is
    // looked at after the failure, which its loss came before).
    const bool driveGone = (failed || reader->Recording) && DriveGone(reader->RecordFile);
    const bool lost = reader->Recording && driveGone;
    if (failed && !driveGone) TellFileError(reader, reader->RecordFile, reader->RecordError);
    // A recording whose file could not be made tries again now and then,
    // whether or not its stream went quiet: the disk may be back.
    const bool retry = !reader->Recording && reader->RecordStart == 0 && reader->Opened &&
                       GetTickCount() - reader->StartTryTick >= kRecordRetryMs;
    if (lost || reader->StreamError || reader->StreamRestart || seconds >= fileSeconds || retry)
      rolls.emplace_back(reader, i);
    if (seconds > 0 && seconds % 10 == 0) Notify(RecordStateRefresh, Records_[i].Id);
    // The mark shows what is kept: a recording waiting for a disk or for
    // its stream, or whose file took nothing yet, writes nothing.
    const bool kept = reader->Recording && reader->FileWritten && !reader->StreamError && !lost;
    if (kept) reader->FileErrorTold = false;
    // The status pages show a recording once its file holds something.
    if (kept && !reader->WrittenShown) {
      reader->WrittenShown = true;
      Notify(RecordStateRefresh, Records_[i].Id);
    }
    Fire(RecordEventState, reader, kept && reader->IsLogin() ? 1 : 0);
  }
  RollFiles(rolls);
  LeaveList();
}

void TRecordThread::RollFiles(const std::vector<std::pair<TNetDVRDirect*, int>>& rolls) {
  if (rolls.empty()) return;
  std::vector<TFileEnd> ends;
  std::vector<TFileStart> starts;
  for (const auto& [reader, index] : rolls) {
    if (reader->Recording || reader->RecordStart != 0) {
      ends.emplace_back();
      BeginEnd(reader, ends.back());
    }
    TFileStart start;
    if (BeginStart(reader, index, start)) starts.push_back(std::move(start));
  }
  const bool durable = Durable();
  for (TFileEnd& end : ends) {
    FinishEnd(end, durable);
    Notify(RecordStateFileEnded, IdOf(end.Reader));
  }
  for (const auto& [reader, index] : rolls) Fire(RecordEventState, reader, 0);
  for (TFileStart& start : starts) {
    if (durable)
      FinishStart(start);
    else
      VideoIndex->DropRecordFile(start.Guid);
  }
}

void TRecordThread::RestartAll() {
  MarkedFolders_.clear();
  EnterList();
  std::vector<std::pair<TNetDVRDirect*, int>> rolls;
  for (std::size_t i = 0; i < Records_.size() && !Stopping(); ++i)
    rolls.emplace_back(Records_[i].Reader, static_cast<int>(i));
  RollFiles(rolls);
  LeaveList();
}

void TRecordThread::StopPlanRecords() {
  EnterList();
  for (int i = static_cast<int>(Records_.size()) - 1; i >= 0; --i) {
    TNetDVRDirect* reader = Records_[i].Reader;
    if (reader->RecordKind != RecordKindPlan) continue;
    StopFile(reader);
    Core->StreamMgr->RemoveReader(reader);
    Records_.erase(Records_.begin() + i);
    Discard(reader);
  }
  Notify(RecordStatePlansStopped, 0);
  LeaveList();
}

void TRecordThread::StopRecordOf(const std::string& host, WORD port, int channel, BYTE kind) {
  EnterList();
  for (std::size_t i = 0; i < Records_.size(); ++i) {
    TNetDVRDirect* reader = Records_[i].Reader;
    if (reader->Host != host || reader->Port != port || reader->Channel != channel || reader->RecordKind != kind)
      continue;
    StopFile(reader);
    Core->StreamMgr->RemoveReader(reader);
    Notify(RecordStateRemoved, Records_[i].Id);
    Records_.erase(Records_.begin() + static_cast<std::ptrdiff_t>(i));
    Discard(reader);
    break;
  }
  LeaveList();
}

void TRecordThread::CheckPlan() {
  if (!Plan_) return;
  for (int i = 0; i < Plan_->GetCount(); ++i) {
    TRecWorkWeek* entry = Plan_->GetEntry(i);
    TWorkTime* section = entry->Today.FindActive();
    if (section == entry->CurrentSection) continue;
    if (section == nullptr) entry->StartRequest = false;
    StopRecordOf(entry->Host, entry->Port, entry->Channel, RecordKindPlan);
    entry->CurrentSection = section;
    if (section != nullptr) entry->StartRequest = true;
  }
}

void TRecordThread::StartRequested() {
  if (!Plan_) return;
  int started = 0;
  for (int i = 0; i < Plan_->GetCount() && !Stopping(); ++i) {
    TRecWorkWeek* entry = Plan_->GetEntry(i);
    if (!entry->StartRequest) continue;
    entry->StartRequest = false;
    TNetDVRBase* dvr = Core->FindDVR ? Core->FindDVR(entry->Host, entry->Port) : nullptr;
    if (dvr == nullptr) continue;
    auto* reader = new TNetDVRDirect;
    reader->SetDVR(dvr, entry->Channel, false);
    reader->Host = entry->Host;
    reader->Port = entry->Port;
    reader->Channel = entry->Channel;
    reader->SubStream = 0;
    reader->RecordKind = RecordKindPlan;
    reader->DisplayWnd = nullptr;
    Core->StreamMgr->AddReader(reader);
    const bool opened = Core->StreamMgr->OpenReader(reader);
    EnterList();
    Records_.push_back({reader, NextId_++});
    Notify(RecordStateAdded, Records_.back().Id);
    if (opened) StartFile(reader, i);
    Fire(RecordEventPlanStarted, reader, 4);
    ++started;
    LeaveList();
  }
  if (started > 0)
    TextLog->Write(compat::Format("当前加入%d个任务，任务数共: %d", started, GetCount()), true);
}

void TRecordThread::CleanDisk() {
  const DWORD began = GetTickCount();
  compat::OutputDebugString("[VRS]Begin Deleting Files...");
  std::vector<std::string> lines;
  lines.push_back("==================");
  lines.push_back("开始清除录像文件。");
  // nothing measures these figures; they stay 0 as they always printed
  lines.push_back(compat::Format("TotalMem:%d UsedMem:%d CPU:%d TotalSize:%d UsedSize:%d CurrDisk:%c CurrSize:%d", 0,
                                 0, 0, 0, 0, ' ', 0));
  VideoIndex->CommitTempIndex(kAllDisks);
  lines.push_back("录像索引同步完成。");
  TDateTime oldest = 0;
  int found = 0, deleted = 0;
  const bool ok = VideoIndex->DeleteOldestDay(oldest, found, kAllDisks, deleted);
  lines.push_back(std::string(ok ? "完成清除：" : "清除失败：") + FormatDateTime("YYYY-MM-DD", oldest) +
                  compat::Format(" COUNT: %d, DEL: %d, TIME: %d", found, deleted,
                                 static_cast<int>((GetTickCount() - began) / 1000)));
  VideoIndex->CommitTempIndex(kAllDisks);
  if (ok || !CleanFailed_)
    for (const std::string& line : lines) TextLog->Write(line, true);
  CleanFailed_ = !ok;
}

void TRecordThread::StopAll() {
  EnterList();
  for (int i = static_cast<int>(Records_.size()) - 1; i >= 0; --i) {
    TNetDVRDirect* reader = Records_[i].Reader;
    StopFile(reader);
    if (reader->RecordKind != RecordKindHandle) {
      Core->StreamMgr->RemoveReader(reader);
      Fire(RecordEventState, reader, 0);
      Discard(reader);
    }
  }
  Records_.clear();
  NewRecords_.clear();
  LeaveList();
}
