#pragma once
// The adapter for P2P cameras addressed by their UID (type code 32), over the
// IotcNet library. Configuration is a raw pass-through of the camera's
// control messages (SetConfig sends, GetConfig waits for the answer).
#include <atomic>
#include <memory>
#include <string>

#include "compat/thread.h"
#include "core/G711VoiceCore.h"
#include "core/NetDVRCore.h"
#include "libs/iotcnet/IotcNet.h"

class TfrmDVRNotifyWnd;

class TIotcNetDVR : public TNetDVRBase {
 public:
  TIotcNetDVR();
  ~TIotcNetDVR() override;

  // Class operations: bind and start the library for all P2P devices. Init
  // answers false when the library cannot be loaded or lacks a required
  // entry (reported on the debug output); P2P devices are then served by the
  // Hik adapter.
  static bool Init(const std::string& fileName = "IotcNet.dll");
  static void Cleanup();
  static bool IsBound();
  static void SetAlarmCallback(DvrAlarmCallback callback, void* data);
  static TfrmDVRNotifyWnd* NotifyWindow();

  int GetLastError() override;
  bool IsTalking() override { return TalkHandle > 0; }
  int GetCapability() override { return 1; }
  int GetSDKVersion() override;
  void SetActive(bool value) override;
  void SetConnectTime(int) override {}
  bool IsTimeout() override;
  bool Login(const std::string& host, const std::string& user, WORD port,
             const std::string& password) override;
  int Logout() override;
  int OpenChannel(BYTE channel, BYTE linkMode, BYTE stream, HWND window) override;
  bool CloseChannel(int handle) override;
  void MakeKeyFrame(BYTE channel, bool subStream) override;
  int PTZControl(BYTE channel, WORD command, WORD speed) override;
  int PTZStop(BYTE channel, WORD command, WORD speed) override;
  bool CaptureJPEG(BYTE, WORD, const std::string&) override { return false; }
  bool StartTalk() override;
  void StopTalk() override;
  int SendTalkData(const BYTE* buffer, int length) override;
  bool RestoreConfig() override { return false; }
  bool SaveConfig() override { return false; }
  bool Reboot(BYTE action) override;
  bool StartDVRRecord(BYTE channel, int recordType) override;
  bool StopDVRRecord(BYTE channel) override;
  bool SetShowString(int, std::span<const TShowString>, int) override { return true; }
  bool StartAlarm() override;
  bool StopAlarm() override;
  bool SetTime(const SYSTEMTIME& time) override;
  bool GetChannelNames() override;
  int SetConfig(int channel, int command, int size, void* buffer) override;
  int GetConfig(int channel, int command, int size, void* buffer) override;
  int GetWorkState(int&) override { return 0; }
  int SearchDevices(int timeoutMs, void* buffer, int& byteCount) override;
  int SearchClose() override;
  int SearchSetDevice(int index, const std::string& user, const std::string& password,
                      const void* record) override;
  bool GetShowStrings(int, std::vector<TShowString>&, int&) override { return true; }
  bool SetOSDConfig(int, int, int, int, int, int, int) override { return true; }
  bool GetOSDConfig(int, int&, int&, int&, int&, int&, int&) override { return true; }
  bool SetNetConfig(int, const std::string&, int, const std::string&, const std::string&,
                    const std::string&) override {
    return true;
  }
  bool GetNetConfig(int, std::string&, WORD&, std::string&, std::string&, std::string&) override {
    return true;
  }
  bool SetVideoColor(int channel, int brightness, int contrast, int saturation, int hue) override;
  bool GetVideoColor(int channel, int& brightness, int& contrast, int& saturation,
                     int& hue) override;
  bool SetCompressConfig(int, int, int, int, int, int, int) override { return true; }
  bool GetCompressConfig(int, int&, int&, int&, int&, int&, int&) override { return true; }
  int SetCommandTimeout(int timeoutMs) override;
  int ReservedSlot51() override { return 0; }

  bool AcceptsStreamData() const override { return LoggedIn.load(); }
  // Ends a log-in of this camera in progress on another thread (it fails at
  // once); the connection manager's switch-off does not wait for a camera
  // that does not answer.
  void StopLogin();

  // The library's stream callback (user: the stream of a channel).
  static void StreamCallback(int handle, int type, const BYTE* buffer, int length, void* user);

  TG711VoiceCore VoiceCore;
  std::atomic<bool> LoggedIn{false};
  std::atomic<TDateTime> LastTalkSent{0};
  std::atomic<TDateTime> LastTalkReceived{0};
  std::atomic<int> LoginHandle{-1};
  std::atomic<int> TalkHandle{0};

 private:
  bool LoggedInAndBound() const;
  bool SetRecordState(BYTE channel, char state);

  compat::TCriticalSection lock_;
};

// The adapter for a device type code: the P2P adapter for code 32 while
// IotcNet is bound, else the one AdapterClassFor names.
std::unique_ptr<TNetDVRBase> CreateNetDVR(int typeCode);
// Whether adapter is of the class CreateNetDVR makes for typeCode: a device
// whose type changed to another family's needs another adapter.
bool ServesTypeCode(const TNetDVRBase& adapter, int typeCode);
