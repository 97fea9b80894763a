#pragma once
// The Hik adapter of the probe library: devices of vendor ids 0 and 5,
// through the linked Hik device library. Its class start-up also binds the
// LAN search library, which serves the probe's search exports.
#include <cstdint>
#include <string>
#include <vector>

#include "libs/devmux/NetDVRCore.h"

namespace devmux {

// The talk codec over the device library's G.722 and G.711 entries.
class TVoiceCore {
 public:
  TVoiceCore();
  ~TVoiceCore();
  TVoiceCore(const TVoiceCore&) = delete;
  TVoiceCore& operator=(const TVoiceCore&) = delete;
  bool EncodeG722(const std::uint8_t* pcm1280, std::uint8_t* out80);
  bool DecodeG722(const std::uint8_t* in80, std::uint8_t* out1280);
  bool EncodeG711(unsigned law, const std::uint8_t* pcm320, std::uint8_t* out160);
  bool DecodeG711(unsigned law, const std::uint8_t* in160, std::uint8_t* out320);

 private:
  void* encoder_ = nullptr;
  void* decoder_ = nullptr;
};

class THikNetDVR : public TNetDVRBase {
 public:
  THikNetDVR();
  ~THikNetDVR() override;

  // Class start-up: starts the device library and binds the LAN search
  // library once; always true.
  static bool Init();
  static void Cleanup();

  std::uint32_t GetLastError() override;
  bool IsTalking() override { return talkHandle_ != -1; }
  std::int32_t GetCapability() override { return 1; }
  std::uint32_t GetSDKVersion() override;
  void SetActive(bool active) override;
  void SetConnectTime(std::uint32_t ms) override;
  bool IsTimeout() override;
  std::int32_t SetAlarmCallback(void* callback, void* user) override;
  bool Login(const std::string& host, const std::string& user, const std::string& password,
             std::uint16_t port) override;
  std::int32_t Logout() override;
  std::int32_t OpenChannel(std::uint8_t channel, std::uint8_t linkMode, std::uint8_t stream, HWND window) override;
  bool SetDrawCallback(void* procedure, void* user) override;
  bool CloseChannel(std::int32_t handle) override;
  void MakeKeyFrame(std::uint8_t channel, bool sub) override;
  std::int32_t PTZControl(std::uint8_t channel, std::uint16_t command, std::uint16_t value) override;
  std::int32_t PTZStop(std::uint8_t channel, std::uint16_t command, std::uint16_t speed) override;
  bool CaptureJPEG(std::uint8_t channel, std::uint16_t size, const std::string& file) override;
  bool StartTalk() override;
  void StopTalk() override;
  std::int32_t SendTalkData(const void* pcm, int length) override;
  std::int32_t RestoreConfig() override;
  std::int32_t SaveConfig() override;
  bool Reboot(std::uint8_t kind) override;
  bool StartDVRRecord(std::uint8_t channel, std::int32_t kind) override;
  bool StopDVRRecord(std::uint8_t channel) override;
  std::int32_t SetShowString(std::uint8_t channel, const std::vector<TShowText>& lines, int count) override;
  bool StartAlarm() override;
  bool StopAlarm() override;
  std::int32_t SetTime(const SYSTEMTIME& time) override;
  bool GetChannelNames() override;
  std::int32_t SetConfig(std::int32_t channel, std::uint32_t command, const void* buffer, int size) override;
  std::int32_t GetConfig(std::int32_t channel, std::uint32_t command, void* buffer, int size) override;
  bool GetWorkState(std::uint32_t& mask) override;
  bool GetTalkAudioFormat(TWaveFormat& format) override;
  std::int32_t SearchDevices(std::int32_t timeout, void* buffer, std::int32_t* count) override;
  std::int32_t SearchClose() override;
  std::int32_t SearchSetDevice(std::int32_t index, const std::string& user, const std::string& password,
                               const void* record) override;
  bool GetShowStrings(std::uint8_t channel, std::vector<TShowText>& lines, int& count) override;
  std::int32_t SetOsdConfig(std::uint8_t channel, std::int32_t show, std::int32_t x, std::int32_t y,
                            std::int32_t type, std::int32_t attribute, std::int32_t week) override;
  bool GetOsdConfig(std::uint8_t channel, std::int32_t& show, std::int32_t& x, std::int32_t& y, std::int32_t& type,
                    std::int32_t& attribute, std::int32_t& week) override;
  std::int32_t SetNetConfig(std::uint8_t channel, const std::string& ip, std::int32_t port, const std::string& mask,
                            const std::string& dns, const std::string& gateway) override;
  bool GetNetConfig(std::uint8_t channel, std::string& ip, std::int32_t& port, std::string& mask, std::string& dns,
                    std::string& gateway) override;
  std::int32_t SetVideoColor(std::uint8_t channel, int brightness, int contrast, int saturation, int hue) override;
  bool GetVideoColor(std::uint8_t channel, int& brightness, int& contrast, int& saturation, int& hue) override;
  std::int32_t SetCompressConfig(std::uint8_t channel, std::int32_t quality, std::int32_t streamType,
                                 std::int32_t resolution, std::int32_t frameRate, std::int32_t bitRateType,
                                 std::int32_t bitRate) override;
  bool GetCompressConfig(std::uint8_t channel, std::int32_t& quality, std::int32_t& streamType,
                         std::int32_t& resolution, std::int32_t& frameRate, std::int32_t& bitRateType,
                         std::int32_t& bitRate) override;

  // The device channel a channel index addresses for live view, PTZ and
  // recording.
  int DeviceChannel(int index) const;
  // Maps the program's PTZ command code to the device library's; 0 when none.
  static std::uint32_t HikPTZCode(std::uint16_t command);
  // value x 7 / 100, rounded, at least 1.
  static std::uint32_t HikPTZSpeed(std::uint16_t value);

  // What the talk callback does with one block from the device.
  void TalkReceived(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t kind);

  bool LoggedIn = false;
  std::int32_t LoginHandle() const { return login_; }
  std::int32_t TalkHandle() const { return talkHandle_; }

 private:
  static void DataCallback(std::int32_t handle, std::uint32_t type, std::uint8_t* buffer, std::uint32_t length,
                           void* user);
  static void TalkCallback(std::int32_t handle, char* buffer, std::uint32_t length, std::uint8_t kind, void* user);
  void CloseOpenStreams();
  // Reads a whole configuration record; false unless all of it came back.
  bool ReadRecord(std::uint8_t channel, std::uint32_t command, std::vector<std::uint8_t>& record);
  // Writes it back with the size its first 32-bit word holds.
  std::int32_t WriteRecord(std::uint8_t channel, std::uint32_t command, const std::vector<std::uint8_t>& record);

  TVoiceCore voice_;
  void* drawProc_ = nullptr;
  void* drawUser_ = nullptr;
  std::uint8_t firstChannel_ = 1;
  std::uint8_t firstIPChannel_ = 0;
  std::uint8_t ipChannelCount_ = 0;
  double lastSent_ = 0;
  double lastReceived_ = 0;
  std::int32_t login_ = -1;
  std::int32_t talkHandle_ = -1;
};

// The host as the device library takes it: a name resolves to its first IPv4
// address, an unresolvable one to "1.0.0.1".
std::string ResolveHost(const std::string& host);

}  // namespace devmux
