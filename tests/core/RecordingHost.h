#pragma once
// A main window for tests: records every call the engines make to its
// services, with the thread it ran on. Calls may come from any thread.
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/MainServices.h"
#include "core/NetDVRCore.h"

namespace testsupport {

struct HostCall {
  std::string name;  // the handler: "OnDeviceOnline", "OnAlarmLinkage", ...
  std::string host;
  WORD port = 0;
  // The handler's numbers in their order after host and port (for
  // OnDeviceAlarm: alarm type, length, then the flag bytes; for
  // OnAlarmLinkage: action first, as in its signature).
  std::vector<int> values;
  std::thread::id thread{};
  void* object = nullptr;  // the device, or the recording's reader
  std::string text;        // OnRecordFileError: the folder
};

class RecordingHost : public TMainServices {
 public:
  void OnDeviceOnline(const std::string& host, WORD port, int reserved, bool online) override {
    Add(Call("OnDeviceOnline", host, port, {reserved, online ? 1 : 0}));
  }
  void OnDeviceAlarm(TNetDVRBase* device, int alarmType, int length,
                     const BYTE* flags) override {
    HostCall c = Call("OnDeviceAlarm", device->Host, device->Port, {alarmType, length});
    for (int i = 0; flags && i < length; ++i) c.values.push_back(flags[i]);
    c.object = device;
    Add(std::move(c));
    if (onDeviceAlarm) onDeviceAlarm(device, alarmType, length, flags);
  }
  void OnAlarmArrived(int kind, const std::string& host, WORD port, int channel,
                      int sub) override {
    Add(Call("OnAlarmArrived", host, port, {kind, channel, sub}));
  }
  void OnAlarmLinkage(int action, const std::string& host, WORD port, int channel,
                      int kind) override {
    Add(Call("OnAlarmLinkage", host, port, {action, channel, kind}));
  }
  void StartAlarmRecord(const std::string& host, WORD port, int channel, int kind) override {
    Add(Call("StartAlarmRecord", host, port, {channel, kind}));
  }
  void OnRecordCoreEvent(TRecordCore*, int code, TNetDVRDirect* reader, int value) override {
    HostCall c = Call("OnRecordCoreEvent", {}, 0, {code, value});
    c.object = reader;
    Add(std::move(c));
  }
  void OnRecordFileError(TRecordCore*, const TRecordEventStream& stream, const std::string& folder,
                         int error) override {
    HostCall c = Call("OnRecordFileError", stream.Host, stream.Port, {stream.Channel, stream.RecordKind, error});
    c.text = folder;
    Add(std::move(c));
  }

  std::vector<HostCall> Calls() const {
    std::lock_guard g(lock_);
    return calls_;
  }
  // The calls of one handler, in order.
  std::vector<HostCall> Calls(const std::string& name) const {
    std::vector<HostCall> out;
    for (auto& c : Calls())
      if (c.name == name) out.push_back(c);
    return out;
  }
  void Clear() {
    std::lock_guard g(lock_);
    calls_.clear();
  }

  // Runs after an alarm was recorded, on the library's thread (a test hooks
  // the alarm engine's queue here, as the main window does).
  std::function<void(TNetDVRBase*, int, int, const BYTE*)> onDeviceAlarm;

 private:
  static HostCall Call(std::string name, std::string host, WORD port, std::vector<int> values) {
    HostCall c;
    c.name = std::move(name);
    c.host = std::move(host);
    c.port = port;
    c.values = std::move(values);
    return c;
  }
  void Add(HostCall c) {
    c.thread = std::this_thread::get_id();
    std::lock_guard g(lock_);
    calls_.push_back(std::move(c));
  }
  mutable std::mutex lock_;
  std::vector<HostCall> calls_;
};

}  // namespace testsupport
