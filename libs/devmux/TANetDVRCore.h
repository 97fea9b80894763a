#pragma once
// The TA adapter of the probe library (vendor id 28), over TANet.dll bound
// by name: one login for both streams, handles of 0 valid, a talk
// connection without a codec, and a transparent byte channel through the
// device.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "libs/devmux/NetDVRCore.h"

namespace devmux {

class TTANetDVR : public TNetDVRBase {
 public:
  TTANetDVR();
  ~TTANetDVR() override;

  // Binds and starts TANet.dll; false when it is missing or lacks a
  // required entry.
  static bool Init();
  static void Cleanup();

  std::uint32_t GetLastError() override;
  bool IsTalking() override { return talkHandle_ > 0; }
  std::int32_t GetCapability() override { return 1; }
  std::uint32_t GetSDKVersion() override;
  void SetActive(bool active) override;
  void SetConnectTime(std::uint32_t) override {}
  bool IsTimeout() override;
  bool IsTransparentOpen() override { return transparent_ > -1; }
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
  bool CaptureJPEG(std::uint8_t, std::uint16_t, const std::string&) override { return false; }
  bool StartTalk() override;
  void StopTalk() override;
  std::int32_t SendTalkData(const void* pcm, int length) override;
  std::int32_t RestoreConfig() override { return 0; }
  std::int32_t SaveConfig() override { return 0; }
  bool Reboot(std::uint8_t kind) override;
  bool StartDVRRecord(std::uint8_t channel, std::int32_t kind) override;
  bool StopDVRRecord(std::uint8_t channel) override;
  std::int32_t SetShowString(std::uint8_t, const std::vector<TShowText>&, int) override { return 1; }
  bool StartAlarm() override;
  bool StopAlarm() override;
  std::int32_t SetTime(const SYSTEMTIME& time) override;
  bool GetChannelNames() override;
  std::int32_t SetConfig(std::int32_t channel, std::uint32_t command, const void* buffer, int size) override;
  std::int32_t GetConfig(std::int32_t channel, std::uint32_t command, void* buffer, int size) override;
  std::int32_t TransparentOpen() override;
  std::int32_t TransparentClose(std::int32_t handle) override;
  std::int32_t TransparentWrite(std::int32_t handle, const void* buffer, int length) override;
  bool GetWorkState(std::uint32_t& mask) override {
    mask = 0;
    return false;
  }
  std::int32_t SearchDevices(std::int32_t timeout, void* buffer, std::int32_t* count) override;
  std::int32_t SearchClose() override;
  std::int32_t SearchSetDevice(std::int32_t index, const std::string& user, const std::string& password,
                               const void* record) override;
  // Picture settings other than colour are answered without the device.
  bool GetShowStrings(std::uint8_t, std::vector<TShowText>&, int& count) override {
    count = 0;
    return true;
  }
  std::int32_t SetOsdConfig(std::uint8_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                            std::int32_t) override {
    return 1;
  }
  bool GetOsdConfig(std::uint8_t, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&,
                    std::int32_t&) override {
    return true;
  }
  std::int32_t SetNetConfig(std::uint8_t, const std::string&, std::int32_t, const std::string&, const std::string&,
                            const std::string&) override {
    return 1;
  }
  bool GetNetConfig(std::uint8_t, std::string&, std::int32_t&, std::string&, std::string&, std::string&) override {
    return true;
  }
  std::int32_t SetCompressConfig(std::uint8_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                 std::int32_t) override {
    return 1;
  }
  bool GetCompressConfig(std::uint8_t, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&,
                         std::int32_t&) override {
    return true;
  }
  // Percent values to the device's 0..255 (50 is the device's own -1) and back.
  std::int32_t SetVideoColor(std::uint8_t channel, int brightness, int contrast, int saturation, int hue) override;
  bool GetVideoColor(std::uint8_t channel, int& brightness, int& contrast, int& saturation, int& hue) override;

  // What the voice and transparent callbacks do with one block.
  void VoiceReceived(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t kind);
  void TransparentReceived(const std::uint8_t* buffer, std::uint32_t length);

  bool LoggedIn = false;
  std::int32_t LoginHandle() const { return login_; }

 private:
  // Writes one channel's character of the recording state text.
  bool SetRecordState(std::uint8_t channel, char state);
  void CloseOpenStreams();

  std::int32_t login_ = -1;
  std::int32_t transparent_ = -1;
  std::int32_t talkHandle_ = 0;
  void* drawProc_ = nullptr;
  void* drawUser_ = nullptr;
  double lastSent_ = 0;
  double lastReceived_ = 0;
  int subStreams_ = 0;
  std::recursive_mutex lock_;
};

}  // namespace devmux
