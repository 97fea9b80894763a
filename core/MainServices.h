#pragma once
// What the monitoring core's engines need of the main window: the handlers
// the main window puts on their events and the few calls that come back to
// it. The core never includes the main window: the main window implements
// TMainServices, tests implement it with a host that records the calls.
//
// The engines fire their events on their own threads (reconnect thread,
// device library threads, alarm and recording engines). Whatever changes
// what the operator sees must run on the GUI thread: hook the events to a
// TPostedServices, which posts each such handler there.
#include <QObject>
#include <functional>
#include <string>

#include "compat/wintypes.h"

class TNetDVRBase;
class TNetDVRDirect;
class TRecordCore;

// Linkage actions of an alarm rule (the index of the action's name).
enum TAlarmAction : int {
  AlarmActionShowWord = 0,
  AlarmActionShowVideo = 1,
  AlarmActionShowEMap = 2,
  AlarmActionPlayAudio = 3,
  AlarmActionMakeRecord = 4,
  AlarmActionUpToFTP = 5,
  AlarmActionSendMail = 6,
};

// Alarm kinds of the alarm engine's items.
enum TAlarmKind : int {
  AlarmKindExternal = 0,
  AlarmKindMotion = 1,
  AlarmKindVideoLost = 2,
  AlarmKindException = 3,
};

// Record kinds the main window starts on an alarm's record action.
constexpr int RecordKindMotion = 3;
constexpr int RecordKindAlarm = 4;

// The stream of the reader a recording event names, taken while the reader
// still lived: a recording's reader may be freed right after its event.
struct TRecordEventStream {
  std::string Host;
  WORD Port = 0;
  int Channel = 0;
  BYTE RecordKind = 0;
};

class TMainServices {
 public:
  virtual ~TMainServices() = default;

  // The connection manager's OnDeviceStatus: a device went on or off line
  // (and, on the first pass, the state of each saved desktop's device).
  // Shows the device's node on or off line.
  virtual void OnDeviceOnline(const std::string& host, WORD port, int reserved, bool online) = 0;

  // Every adapter's OnAlarm: runs on the device library's thread and only
  // queues alarm items to the alarm engine (PostDeviceAlarm), so it is
  // called there directly. flags holds length bytes.
  virtual void OnDeviceAlarm(TNetDVRBase* device, int alarmType, int length,
                             const BYTE* flags) = 0;

  // The alarm engine's OnAlarmEvent: once per trigger that fired an action
  // or a sound. Marks the alarmed window, writes the alarm log.
  virtual void OnAlarmArrived(int kind, const std::string& host, WORD port, int channel,
                              int sub) = 0;

  // The alarm engine's OnAction (a TAlarmAction). channel is the task's
  // alarm channel, for AlarmActionMakeRecord the camera to record.
  virtual void OnAlarmLinkage(int action, const std::string& host, WORD port, int channel,
                              int kind) = 0;

  // What the main window does on a record action of kind 0 or 1: renews a
  // running motion or alarm recording of that camera or starts one
  // (kind RecordKindMotion or RecordKindAlarm).
  virtual void StartAlarmRecord(const std::string& host, WORD port, int channel, int kind) = 0;

  // The recording engine's OnRecordEvent (codes 10000, 10003, 10004), on
  // the engine's thread, while the reader lives.
  virtual void OnRecordCoreEvent(TRecordCore* sender, int code, TNetDVRDirect* reader,
                                 int value) = 0;

  // The same event as TPostedServices hands it on: the reader's stream by
  // value (none without a reader). Unless overridden, OnRecordCoreEvent
  // hears it without its reader.
  virtual void OnRecordStreamEvent(TRecordCore* sender, int code, const TRecordEventStream* stream,
                                   int value) {
    (void)stream;
    OnRecordCoreEvent(sender, code, nullptr, value);
  }

  // A recording's file could not be made or written: the folder on disk it
  // was to go to and the system's error number. Told once, on the engine's
  // thread, until a file of that recording is written again.
  virtual void OnRecordFileError(TRecordCore* sender, const TRecordEventStream& stream, const std::string& folder,
                                 int error) {
    (void)sender, (void)stream, (void)folder, (void)error;
  }
};

// Calls each kind,channel,sub the main window queues to the alarm engine for
// one device alarm: at most the first 16 flag bytes (never beyond length);
// flag i set to 1 gives channel i of kind 0 (alarm input, i below the
// device's inputs), 2 (video loss) or 1 (motion), i below its channels.
// Disk and other alarm types give nothing. An HX or P2P device's alarm is
// the 32-bit mask its library reports, bit i for number i.
void ForEachAlarmItem(const TNetDVRBase& device, int alarmType, int length, const BYTE* flags,
                      const std::function<void(int kind, int channel, int sub)>& post);

// Forwards every handler to the main window's services; those that change
// what the operator sees are queued to the GUI thread (in the order they
// were called), OnDeviceAlarm runs on the caller's thread. Create and
// destroy it on the GUI thread; calls still queued when it is destroyed are
// dropped.
class TPostedServices final : public TMainServices {
 public:
  explicit TPostedServices(TMainServices& target);
  ~TPostedServices() override;
  TPostedServices(const TPostedServices&) = delete;
  TPostedServices& operator=(const TPostedServices&) = delete;

  void OnDeviceOnline(const std::string& host, WORD port, int reserved, bool online) override;
  void OnDeviceAlarm(TNetDVRBase* device, int alarmType, int length, const BYTE* flags) override;
  void OnAlarmArrived(int kind, const std::string& host, WORD port, int channel,
                      int sub) override;
  void OnAlarmLinkage(int action, const std::string& host, WORD port, int channel,
                      int kind) override;
  void StartAlarmRecord(const std::string& host, WORD port, int channel, int kind) override;
  void OnRecordCoreEvent(TRecordCore* sender, int code, TNetDVRDirect* reader,
                         int value) override;
  void OnRecordFileError(TRecordCore* sender, const TRecordEventStream& stream, const std::string& folder,
                         int error) override;

 private:
  void Post(std::function<void()> call);
  TMainServices& target_;
  QObject* context_;  // lives on the GUI thread; its queued calls die with it
};
