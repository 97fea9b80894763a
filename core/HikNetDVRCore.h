#pragma once
// The adapter for devices of the Hik device library: type code 0 and every
// code without an adapter of its own.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/NetDVRCore.h"
#include "platform/HCNetSDK.h"

class TfrmDVRNotifyWnd;

// The talk codecs of the device library. Encoding runs on the sound card's
// thread and decoding on the library's, each with its own codec state.
class TVoiceCore {
 public:
  TVoiceCore();
  ~TVoiceCore();
  TVoiceCore(const TVoiceCore&) = delete;
  TVoiceCore& operator=(const TVoiceCore&) = delete;

  // 1280 bytes of PCM -> 80 bytes.
  bool EncodeG722(const BYTE* pcm, BYTE* out);
  // 80 bytes -> 1280 bytes of PCM.
  bool DecodeG722(const BYTE* in, BYTE* pcm);
  // 320 bytes of PCM -> 160 bytes.
  bool EncodeG711(UINT law, const BYTE* pcm, BYTE* out);
  // 160 bytes -> 320 bytes of PCM.
  bool DecodeG711(UINT law, const BYTE* in, BYTE* pcm);

 private:
  std::mutex encodeLock_, decodeLock_;
  void* G722Encoder = nullptr;
  void* G722Decoder = nullptr;
};

class THikNetDVR : public TNetDVRBase {
 public:
  THikNetDVR();
  ~THikNetDVR() override;

  // Class operations: start and stop the library for all devices.
  static bool Init();
  static void Cleanup();
  static void SetAlarmCallback(MSGCALLBACK_V30 callback, void* data);
  // The window the library posts its exception messages to (nil before Init).
  static TfrmDVRNotifyWnd* NotifyWindow();

  int GetLastError() override;
  bool IsTalking() override { return VoiceHandle != -1; }
  int GetCapability() override { return 1; }
  int GetSDKVersion() override;
  void SetActive(bool value) override;
  void SetConnectTime(int waitMs) override;
  bool IsTimeout() override;
  bool Login(const std::string& host, const std::string& user, WORD port,
             const std::string& password) override;
  int Logout() override;
  int OpenChannel(BYTE channel, BYTE linkMode, BYTE stream, HWND window) override;
  bool CloseChannel(int handle) override;
  void MakeKeyFrame(BYTE channel, bool subStream) override;
  int PTZControl(BYTE channel, WORD command, WORD speed) override;
  bool PTZSelZoom(BYTE channel, WORD command, std::span<const int> values) override;
  int PTZStop(BYTE channel, WORD command, WORD speed) override;
  bool CaptureJPEG(BYTE channel, WORD pictureSize, const std::string& fileName) override;
  bool StartTalk() override;
  void StopTalk() override;
  int SendTalkData(const BYTE* buffer, int length) override;
  bool RestoreConfig() override;
  bool SaveConfig() override;
  bool Reboot(BYTE action) override;
  bool StartDVRRecord(BYTE channel, int recordType) override;
  bool StopDVRRecord(BYTE channel) override;
  bool SetShowString(int channel, std::span<const TShowString> lines, int count) override;
  bool StartAlarm() override;
  bool StopAlarm() override;
  bool SetTime(const SYSTEMTIME& time) override;
  bool GetChannelNames() override;
  int SetConfig(int channel, int command, int size, void* buffer) override;
  int GetConfig(int channel, int command, int size, void* buffer) override;
  int GetWorkState(int& recordingMask) override;
  bool GetTalkAudioFormat(WAVEFORMATEX& format) override;
  int SearchDevices(int timeoutMs, void* buffer, int& byteCount) override;
  int SearchClose() override;
  int SearchSetDevice(int index, const std::string& user, const std::string& password,
                      const void* record) override;
  bool GetShowStrings(int channel, std::vector<TShowString>& lines, int& count) override;
  bool SetOSDConfig(int channel, int show, int x, int y, int osdType, int attribute,
                    int week) override;
  bool GetOSDConfig(int channel, int& show, int& x, int& y, int& osdType, int& attribute,
                    int& week) override;
  bool SetNetConfig(int channel, const std::string& ip, int port, const std::string& mask,
                    const std::string& serverIP, const std::string& gateway) override;
  bool GetNetConfig(int channel, std::string& ip, WORD& port, std::string& mask,
                    std::string& serverIP, std::string& gateway) override;
  bool SetVideoColor(int channel, int brightness, int contrast, int saturation,
                     int hue) override;
  bool GetVideoColor(int channel, int& brightness, int& contrast, int& saturation,
                     int& hue) override;
  bool SetCompressConfig(int channel, int picQuality, int streamType, int resolution,
                         int frameRate, int bitrateType, int videoBitrate) override;
  bool GetCompressConfig(int channel, int& picQuality, int& streamType, int& resolution,
                         int& frameRate, int& bitrateType, int& videoBitrate) override;

  // The device's number of a 0-based channel: IP channels count from 33.
  LONG DeviceChannel(int index) const;
  // The library's PTZ command for a program code 10..32; 0 for any other.
  static DWORD MapPTZCommand(WORD command);
  // Panel speed 0..100 -> library speed 1..7.
  static DWORD MapPTZSpeed(WORD speed);

  // Freed only under the talk lock, which SendTalkData holds while it encodes.
  std::unique_ptr<TVoiceCore> VoiceCore;
  std::atomic<bool> LoggedIn{false};
  BYTE StartChannel = 0;
  BYTE IPChannelCount = 0;
  std::atomic<TDateTime> LastTalkSent{0};
  std::atomic<TDateTime> LastTalkReceived{0};
  std::atomic<LONG> LoginHandle{-1};
  std::atomic<LONG> VoiceHandle{-1};

  // The library's stream and talk callbacks (user: the stream, the adapter).
  static void StreamCallback(LONG realHandle, DWORD dataType, BYTE* buffer, DWORD size,
                             void* user);
  static void TalkCallback(LONG voiceHandle, char* buffer, DWORD size, BYTE audioFlag,
                           void* user);

 private:
  void OnTalkBlock(const BYTE* buffer, DWORD size);
  // Reads a configuration block that must come back whole.
  bool ReadBlock(int channel, DWORD command, BYTE* block, int size);
  int ReadDiskConfigFromWorkState(int size, void* buffer);
  std::string ReadChannelName(LONG deviceChannel);

  std::mutex TalkLock;
};
