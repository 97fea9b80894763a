#pragma once
// The adapter for HX IP cameras (type code 10) over HXNet.dll. Sub streams
// go over a second login of the adapter's own; the camera's talk audio comes
// inside the live stream.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "compat/thread.h"
#include "core/G711VoiceCore.h"
#include "core/NetDVRCore.h"
#include "platform/VendorNet.h"

class TfrmDVRNotifyWnd;

class THXNetDVR : public TNetDVRBase {
 public:
  THXNetDVR();
  ~THXNetDVR() override;

  // Class operations: bind and start the library for all HX devices. Init
  // answers false when the library cannot be loaded or lacks a required
  // entry (reported on the debug output); the devices' operations then
  // answer their failure values without a call.
  static bool Init();
  static void Cleanup();
  static void SetAlarmCallback(VENDORNET_ALARM_CB callback, void* data);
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

  bool AcceptsStreamData() const override { return LoggedIn.load(); }

  // Program PTZ speed 0..100 -> the library's 1..63; preset codes 30..32
  // carry a preset number and pass unchanged.
  static LONG MapPTZSpeed(WORD command, WORD speed);
  // Percent 0..100 -> the colour block's 0..255, 50 meaning "default" (-1);
  // and back.
  static std::int32_t ColorToDevice(int percent);
  static int ColorFromDevice(std::int32_t value);

  // The library's stream and talk callbacks (user: a stream, the adapter).
  static void StreamCallback(LONG streamHandle, DWORD type, BYTE* buffer, DWORD length,
                             void* user);
  static void TalkCallback(LONG talkHandle, const BYTE* buffer, DWORD length, BYTE kind,
                           void* user);

  TG711VoiceCore VoiceCore;
  std::atomic<bool> LoggedIn{false};
  std::atomic<TDateTime> LastTalkSent{0};
  std::atomic<TDateTime> LastTalkReceived{0};
  std::atomic<int> SubStreamCount{0};
  std::atomic<LONG> LoginHandle{-1};
  std::atomic<LONG> SubLoginHandle{0};
  std::atomic<LONG> TalkHandle{0};
  std::atomic<bool> TalkReceiving{false};

 private:
  bool Bound() const;
  bool LoggedInAndBound() const { return LoggedIn && Bound(); }
  // The name the camera gives a channel; nothing when it gives none.
  std::optional<std::string> ChannelNameAt(int index);
  bool SetRecordState(BYTE channel, char state);
  // The stream a callback block belongs to: its handle names it; a handle not
  // filed yet is the stream being opened, which the user value names.
  TSubChannel* StreamFor(LONG handle, TSubChannel* user);
  void OnReceivedTalk(const BYTE* buffer, DWORD length);

  compat::TCriticalSection lock_;
  std::mutex routeLock_;
  std::map<LONG, TSubChannel*> routes_;  // open stream handle -> its stream
};
