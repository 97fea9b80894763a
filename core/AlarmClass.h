#pragma once
// Alarm rules and the alarm engine. A task is one alarm channel of one
// device with a rule per alarm kind; the rules live in data\AlarmDef.xml.
// The engine's thread matches queued alarms against them, plays the rule's
// sound, fires the rule's linkage actions to the main window and keeps the
// alarm channel of every device with rules armed.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "compat/datetime.h"
#include "compat/thread.h"
#include "compat/wintypes.h"
#include "core/NetDVRCore.h"
#include "core/asAlarmDevice.h"

class TDVRMgr;
class TAlarmThread;

// Alarm kinds 0..3 and linkage actions 0..6 (texts to translate when shown).
extern const char* const AlarmKindNames[4];
extern const char* const AlarmKindHints[4];
extern const char* const AlarmActionNames[7];

// A rule's input.
class TAlarmIn {
 public:
  void Assign(const TAlarmIn& source);
  // False while fewer than Interval seconds passed since the last trigger.
  bool CanTrigger() const;

  bool IsAnd = false;  // stored only
  BYTE Interval = 5;   // least seconds between two triggers
  BYTE Type = 0;       // alarm kind
  bool Active = false; // triggered, not yet dispatched
  TDateTime LastTime = 0;
  BYTE Sub = 0;        // detail of the last trigger
};

// A rule's linkage actions.
class TAlarmOut {
 public:
  TAlarmOut();
  void Reset();
  // Every stored field; not the sound player.
  void Assign(const TAlarmOut& source);
  // AlarmOut, Alert and Type alone are no action.
  bool HasAction() const;
  bool IsEmpty() const { return !HasAction(); }

  int RecordCam = 0;  // camera to record, 1-based; 0 none
  BYTE EMap = 0;
  BYTE ShowVideo = 0;
  BYTE Speek = 0;
  BYTE PlayWav = 0;   // sound number; 0 none
  BYTE ShowWord = 0;
  BYTE PrePoint = 0;
  DWORD AlarmOut = 0;
  std::string Alert;
  BYTE Type = 0;
  std::unique_ptr<TPlayWav> Player;
  BYTE PlayWavLen = 3;  // seconds the sound outlasts the last trigger
  BYTE UpToFTP = 0;
  BYTE SendMail = 0;
};

// One rule.
class TAlarmDef {
 public:
  TAlarmIn In;
  TAlarmOut Out;
};

// One alarm channel of one device and its rules.
class TAlarmTask {
 public:
  TAlarmTask();
  void AppendDef(std::unique_ptr<TAlarmDef> def);
  TAlarmDef* AddDef();
  // The first rule of that alarm kind, nil when none.
  TAlarmDef* FindDef(int kind);
  // 0 while Empty is set.
  int GetRuleCount();
  // nil outside 0..count-1.
  TAlarmDef* GetDef(int index);
  void ClearDefs();
  // A rule active for more than 10 s is reset.
  void ExpireActive();

  std::string Host;
  WORD Port = 0;
  BYTE AlarmChannel = 0;
  std::string TaskID;  // 32 hexadecimal digits
  bool Empty = false;  // saved without rules: reports none until reloaded

 private:
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TAlarmDef>> rules_;
};

class TAlarmTaskMgr {
 public:
  explicit TAlarmTaskMgr(TDVRMgr* dvrMgr);
  ~TAlarmTaskMgr();
  TAlarmTaskMgr(const TAlarmTaskMgr&) = delete;
  TAlarmTaskMgr& operator=(const TAlarmTaskMgr&) = delete;

  TAlarmTask* AddTask();
  void Clear();
  int GetCount() const { return static_cast<int>(tasks_.size()); }
  TAlarmTask* GetTask(int index) const;
  TAlarmTask* FindTask(const std::string& host, WORD port, int channel) const;
  // The rule of that kind of the first task of (host, port, channel) only.
  TAlarmDef* FindRule(const std::string& host, WORD port, int channel, int kind) const;
  // Replaces To's rules with copies of From's; false when either is nil.
  static bool CopyTask(TAlarmTask* from, TAlarmTask* to);
  // Every task's host once, with the first task of that host; answers the count.
  int ListHosts(std::vector<std::pair<std::string, TAlarmTask*>>& list) const;
  // The rules of every task of host together: its device is armed while
  // there is any, whichever of its tasks holds them.
  int HostRuleCount(const std::string& host) const;
  // Reads the rule file (a missing or damaged one gives no tasks); 1.
  int LoadFromFile();
  // Replaces the rule file; 1, or 0 when it could not be written (the old
  // file then stays). A damaged file read before is kept aside first.
  int SaveToFile();
  void SetActive(bool value);
  bool Active() const { return thread_ != nullptr; }
  void StopThread();
  void ExpireActive();
  // The engine while active, else nil. Its events are set right after.
  TAlarmThread* Thread() const { return thread_.get(); }

  std::string FileName = "data\\AlarmDef.xml";

 private:
  std::vector<std::unique_ptr<TAlarmTask>> tasks_;
  std::unique_ptr<TAlarmThread> thread_;
  TDVRMgr* dvrMgr_;
  bool damaged_ = false;
};

// A queued alarm event.
struct TAlarmItem {
  BYTE Kind = 0;
  BYTE Sub = 0;
  std::string Host;
  WORD Port = 0;
  int Channel = 0;
};

class TAlarmThread : public compat::TThread {
 public:
  TAlarmThread(TAlarmTaskMgr* taskMgr, TDVRMgr* dvrMgr);
  ~TAlarmThread() override;

  // Any thread.
  void PostAlarm(int kind, const std::string& host, WORD port, int channel, int sub);
  // The items one device alarm gives, as the main window queues them.
  void PostDeviceAlarm(TNetDVRBase* device, int alarmType, int length, const BYTE* flags);
  // The path of alarmwave/<number>.wav: the home's own when it holds one,
  // else the one that comes with the program.
  static std::string SoundFile(int number);

  // (kind, host, port, channel, sub): a trigger fired an action or a sound.
  TDVREvent<int, const std::string&, WORD, int, int> OnAlarmEvent;
  // (adapter) armed.
  TDVREvent<TNetDVRBase*> OnArmed;
  // (action, host, port, channel, kind); channel is the task's alarm
  // channel, for the record action the camera to record.
  TDVREvent<int, const std::string&, WORD, int, int> OnAction;

  // A device that refuses arming is asked again after this long at the earliest.
  static constexpr DWORD ArmRetryMs = 1000;

 protected:
  void Execute() override;

 private:
  void ProcessQueue();
  void DispatchAll();
  void Dispatch(const std::string& host, WORD port, int channel, TAlarmDef& rule);
  void ArmDevices();
  void DisarmAll();
  // The adapter that carries a device's alarms: the device itself, or for
  // an HX device a second, alarm-only adapter.
  TNetDVRBase* GetAlarmAdapter(TNetDVRBase* device);
  bool MayTryArming(TNetDVRBase* adapter);

  TAlarmTaskMgr* taskMgr_;
  TDVRMgr* dvrMgr_;
  std::mutex queueLock_;
  std::vector<TAlarmItem> queue_;
  std::map<TNetDVRBase*, DWORD> lastArmTry_;  // engine thread only
};
