#pragma once
// Record plans: for each camera, the time sections of every weekday in which
// the recording engine records it (record kind 1). The plans of all cameras
// live in data\RecordTask.xml; the plan form edits them in half-hour cells,
// the recording engine reads today's sections of each.
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "compat/datetime.h"
#include "compat/wintypes.h"

// Record kinds.
constexpr BYTE RecordKindPlan = 1;
constexpr BYTE RecordKindHandle = 2;
constexpr BYTE RecordKindMotionRec = 3;
constexpr BYTE RecordKindAlarmRec = 4;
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
