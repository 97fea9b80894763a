#pragma once
// The device connection manager: owns the adapter of every device, creates
// adapters by type code, looks devices up for the rest of the program, turns
// the device libraries' alarm callbacks into the adapters' OnAlarm events,
// keeps devices connected (reconnect thread) and logs them out in the
// background (disconnect thread).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/thread.h"
#include "compat/wintypes.h"
#include "core/NetDVRCore.h"

class TDVRMgr;
struct NET_DVR_ALARMER;

// Logs devices in and reports every change of their online state.
class TReConnThread : public compat::TThread {
 public:
  explicit TReConnThread(TDVRMgr* mgr);
  ~TReConnThread() override;
  // Terminates and joins, ending a wait at once and a P2P log-in in flight.
  void Stop();
  // Ends the current wait early so the thread looks at the clock again.
  void Wake() { wake_.SetEvent(); }

  const WORD Interval = 10000;  // ms between the starts of two passes
  std::atomic<int> SyncTimeInterval{0};  // stored, not used

 protected:
  void Execute() override;

 private:
  // Waits up to ms; false when the thread was terminated.
  bool Wait(unsigned ms);
  void FirstPass();
  void Pass();
  // Whether a logged-in device is there: its port takes a connection.
  static bool Answers(const TNetDVRBase& d);
  static constexpr int kPortProbeMs = 1000;
  TDVRMgr* mgr_;
  compat::TEvent wake_{false, false};
  compat::TEvent finished_{true, false};
};

// Logs queued devices out, one after another; and in, for the logins no
// other thread may wait for (an alarm-only adapter's).
class TDisConnThread : public compat::TThread {
 public:
  TDisConnThread();
  ~TDisConnThread() override;
  void PostDisconnect(TNetDVRBase* device, int value);
  // Queues a log-in, unless one of this device waits already.
  void PostConnect(TNetDVRBase* device);
  void Stop();
  // Drops the queued entries and waits for a log-out in flight: the devices
  // are about to be freed.
  void Forget();

 protected:
  void Execute() override;

 private:
  struct Entry {
    TNetDVRBase* Device = nullptr;
    int Value = 0;
    bool LogIn = false;
  };
  void ProcessQueue();
  compat::TEvent wake_{true, false};
  std::atomic<bool> stopping_{false};
  std::mutex queueLock_;
  std::vector<Entry> queue_;
  std::mutex processLock_;  // held while one device logs out
};

class TDVRMgr {
 public:
  TDVRMgr();
  ~TDVRMgr();
  TDVRMgr(const TDVRMgr&) = delete;
  TDVRMgr& operator=(const TDVRMgr&) = delete;

  // The adapter for a type code (10 HX, 32 P2P when IotcNet is bound, any
  // other the Hik adapter), appended to the list. reserved has no effect.
  TNetDVRBase* AddDVR(int typeCode, int reserved);
  // The same, with the adapter's fields filled by setup before it joins the
  // list: no other thread then sees it half set (adding while active).
  TNetDVRBase* AddDVR(int typeCode, int reserved,
                      const std::function<void(TNetDVRBase&)>& setup);
  // Logs every device out and frees it. Call while inactive.
  void Clear();
  int GetCount() const;
  TNetDVRBase* GetDVR(int index) const;
  // The first device not removed with exactly that host and, unless port
  // is 0, that port.
  TNetDVRBase* FindDVR(const std::string& host, WORD port) const;
  TNetDVRBase* FindByID(const std::string& id) const;
  // The first removed device with exactly that host and port.
  TNetDVRBase* FindRemoved(const std::string& host, WORD port) const;
  // The first device not removed at that IPv4 number (as the library gives
  // it) and, unless port is 0, that port.
  TNetDVRBase* FindByIP(std::uint32_t ip, WORD port) const;
  // The alarm-only HX adapter of the same device, nil when none.
  TNetDVRBase* FindAlarmAdapter(const TNetDVRBase* device) const;

  void SetActive(bool value);
  bool Active() const { return active_.load(); }
  void SetSyncTimeInterval(int value);
  // Ends the reconnect thread's current wait (tests move the clock, then wake it).
  void WakeReconnect();

  // Hosts to log in first (the saved desktop's); fill before activating.
  std::vector<std::string> HostList;
  // (host, port, reserved, online) on the reconnect thread.
  TDVREvent<const std::string&, WORD, int, bool> OnDeviceStatus;
  // After every pass of the reconnect thread.
  TDVREvent<TDVRMgr*> OnPassDone;

  // The library callbacks and notify handlers. Alarms fire the device's
  // OnAlarm with the device list locked, so no Clear frees it meanwhile.
  static BOOL HikAlarmCallback(LONG command, NET_DVR_ALARMER* alarmer, char* alarmInfo,
                               DWORD infoLength, void* data);
  static LONG DeviceAlarmCallback(LONG type, const BYTE* buffer, LONG length, const char* host,
                                  LONG port, void* data);
  static void IotcAlarmCallback(int type, const void* buffer, int length, const char* host,
                                int port, void* data);
  void OnHikNotify(DWORD code, LONG handle);
  void OnP2PNotify(DWORD code, LONG handle);

  TDisConnThread& DisConnThread() { return *disconnect_; }
  // Logs a device in on the disconnect thread (the alarm engine's
  // alarm-only adapters: neither its thread nor the window's waits for it).
  void PostConnect(TNetDVRBase* device) { disconnect_->PostConnect(device); }

 private:
  friend class TReConnThread;
  // Ends every P2P log-in in progress: each fails at once.
  void StopLogins() const;
  // A copy of the list: devices are never freed while the manager is active,
  // so the reconnect pass walks a copy without holding the lock through logins.
  std::vector<TNetDVRBase*> Snapshot() const;
  template <typename Pred>
  TNetDVRBase* FindFirst(Pred pred) const;

  mutable std::recursive_mutex listLock_;
  std::vector<std::unique_ptr<TNetDVRBase>> devices_;
  std::atomic<bool> active_{false};
  std::mutex activeLock_;  // serialises SetActive
  std::unique_ptr<TReConnThread> reconnect_;
  std::unique_ptr<TDisConnThread> disconnect_;
  bool iotcInit_ = false;
};

// Whether host answers a ping: up to tries pings of timeoutMs, stopping at
// the first answer (false when tries <= 0).
bool PingHost(const std::string& host, int tries, int timeoutMs);
