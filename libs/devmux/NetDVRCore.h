#pragma once
// The probe library's device adapter base: the interface every family's
// adapter offers, the device data it fills at login, its channels with their
// stream records and stored headers, and the open-stream bookkeeping.
// Everything here lives in namespace devmux so that it never meets the
// monitoring core's adapters of the same names.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/wintypes.h"

namespace devmux {

class TNetDVRBase;
class TDVRChannel;

// One text overlay line.
struct TShowText {
  std::uint8_t Show = 0;  // non-zero: shown; the low 7 bits go to the device
  std::string Text;
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

// The 200-byte LAN search record crosses as plain bytes.
constexpr int kLanDeviceRecordSize = 200;

class TSubChannel {
 public:
  explicit TSubChannel(TDVRChannel* channel, std::uint8_t stream) : Stream(stream), Channel(channel) {}
  // Keeps the first min(length, 1024) bytes, replacing an earlier header.
  void SetHeader(const void* buffer, int length);
  void ClearHeader();

  bool HasHeader = false;
  std::int32_t HeaderLength = 0;
  std::vector<std::uint8_t> Header;
  std::uint8_t Stream;
  double LastDataTime = 0;
  TDVRChannel* Channel;
};

using DataEvent = std::function<void(TNetDVRBase*, TDVRChannel*, int stream, const void* buffer, int length)>;
using SenderEvent = std::function<void(TNetDVRBase*)>;

class TDVRChannel {
 public:
  TDVRChannel(int index, TNetDVRBase* owner);
  ~TDVRChannel();
  TDVRChannel(const TDVRChannel&) = delete;
  TDVRChannel& operator=(const TDVRChannel&) = delete;

  // Stream 0 is the main record; every number from 1 up the sub record.
  TSubChannel* GetStream(int stream);
  void SetHeader(const void* buffer, int length, int stream);
  // Clears the stored header of the record the stream number maps to.
  void CloseStream(int stream);
  void CloseAllStreams();

  std::recursive_mutex Lock;
  std::int32_t Index;
  std::string Name;
  TNetDVRBase* Owner;
  std::unique_ptr<TSubChannel> Streams[4];
  DataEvent OnData;
};

// One stream opened by OpenChannel.
struct TStreamEntry {
  std::int32_t Channel = 0;
  std::int32_t Stream = 0;
  std::int32_t Handle = -1;
  std::int32_t Unused = 0;
};
static_assert(sizeof(TStreamEntry) == 16);

// Wave format fields GetTalkAudioFormat fills.
struct TWaveFormat {
  std::uint16_t Channels = 0;
  std::uint32_t SamplesPerSec = 0;
  std::uint16_t BitsPerSample = 0;
};

class TNetDVRBase {
 public:
  TNetDVRBase();
  // Families close their streams, stop the alarm and log out in their own
  // destructors; the base only frees what it owns.
  virtual ~TNetDVRBase();
  TNetDVRBase(const TNetDVRBase&) = delete;
  TNetDVRBase& operator=(const TNetDVRBase&) = delete;

  virtual std::uint32_t GetLastError() = 0;
  virtual bool IsTalking() = 0;
  virtual std::int32_t GetCapability() = 0;
  virtual std::uint32_t GetSDKVersion() = 0;
  virtual void SetActive(bool active) = 0;
  virtual void SetConnectTime(std::uint32_t ms) = 0;
  virtual bool IsTimeout() = 0;
  virtual bool IsTransparentOpen() { return false; }
  virtual std::int32_t SetAlarmCallback(void* callback, void* user) = 0;
  virtual bool Login(const std::string& host, const std::string& user, const std::string& password,
                     std::uint16_t port) = 0;
  virtual std::int32_t Logout() = 0;
  virtual std::int32_t OpenChannel(std::uint8_t channel, std::uint8_t linkMode, std::uint8_t stream, HWND window) = 0;
  virtual bool SetDrawCallback(void* procedure, void* user) = 0;
  virtual bool CloseChannel(std::int32_t handle) = 0;
  virtual void MakeKeyFrame(std::uint8_t channel, bool sub) = 0;
  virtual std::int32_t PTZControl(std::uint8_t channel, std::uint16_t command, std::uint16_t value) = 0;
  virtual bool PTZControlEx(std::uint8_t, std::uint16_t, const std::vector<std::int32_t>&) { return true; }
  virtual std::int32_t PTZStop(std::uint8_t channel, std::uint16_t command, std::uint16_t speed) = 0;
  virtual bool CaptureJPEG(std::uint8_t channel, std::uint16_t size, const std::string& file) = 0;
  virtual bool StartTalk() = 0;
  virtual void StopTalk() = 0;
  virtual std::int32_t SendTalkData(const void* pcm, int length) = 0;
  virtual std::int32_t RestoreConfig() = 0;
  virtual std::int32_t SaveConfig() = 0;
  virtual bool Reboot(std::uint8_t kind) = 0;
  virtual bool StartDVRRecord(std::uint8_t channel, std::int32_t kind) = 0;
  virtual bool StopDVRRecord(std::uint8_t channel) = 0;
  virtual std::int32_t SetShowString(std::uint8_t channel, const std::vector<TShowText>& lines, int count) = 0;
  virtual bool StartAlarm() = 0;
  virtual bool StopAlarm() = 0;
  virtual std::int32_t SetTime(const SYSTEMTIME& time) = 0;
  virtual bool GetChannelNames() = 0;
  virtual std::int32_t SetConfig(std::int32_t channel, std::uint32_t command, const void* buffer, int size) = 0;
  virtual std::int32_t GetConfig(std::int32_t channel, std::uint32_t command, void* buffer, int size) = 0;
  virtual std::int32_t TransparentOpen() { return -1; }
  virtual std::int32_t TransparentClose(std::int32_t) { return 0; }
  virtual std::int32_t TransparentWrite(std::int32_t, const void*, int) { return 0; }
  virtual bool GetWorkState(std::uint32_t& mask) = 0;
  virtual bool GetTalkAudioFormat(TWaveFormat& format);
  virtual std::int32_t SearchDevices(std::int32_t, void*, std::int32_t*) { return 0; }
  virtual std::int32_t SearchClose() { return 0; }
  virtual std::int32_t SearchSetDevice(std::int32_t, const std::string&, const std::string&, const void*) { return 0; }
  virtual bool GetShowStrings(std::uint8_t channel, std::vector<TShowText>& lines, int& count) = 0;
  virtual std::int32_t SetOsdConfig(std::uint8_t channel, std::int32_t show, std::int32_t x, std::int32_t y,
                                    std::int32_t type, std::int32_t attribute, std::int32_t week) = 0;
  virtual bool GetOsdConfig(std::uint8_t channel, std::int32_t& show, std::int32_t& x, std::int32_t& y,
                            std::int32_t& type, std::int32_t& attribute, std::int32_t& week) = 0;
  virtual std::int32_t SetNetConfig(std::uint8_t channel, const std::string& ip, std::int32_t port,
                                    const std::string& mask, const std::string& dns, const std::string& gateway) = 0;
  virtual bool GetNetConfig(std::uint8_t channel, std::string& ip, std::int32_t& port, std::string& mask,
                            std::string& dns, std::string& gateway) = 0;
  virtual std::int32_t SetVideoColor(std::uint8_t channel, int brightness, int contrast, int saturation, int hue) = 0;
  virtual bool GetVideoColor(std::uint8_t channel, int& brightness, int& contrast, int& saturation, int& hue) = 0;
  virtual std::int32_t SetCompressConfig(std::uint8_t channel, std::int32_t quality, std::int32_t streamType,
                                         std::int32_t resolution, std::int32_t frameRate, std::int32_t bitRateType,
                                         std::int32_t bitRate) = 0;
  virtual bool GetCompressConfig(std::uint8_t channel, std::int32_t& quality, std::int32_t& streamType,
                                 std::int32_t& resolution, std::int32_t& frameRate, std::int32_t& bitRateType,
                                 std::int32_t& bitRate) = 0;
  virtual std::int32_t SetVideoParam(std::int32_t, std::int32_t, std::int32_t) { return 0; }

  // The channel at index under the list's lock; nullptr outside the list.
  TDVRChannel* GetChannel(int index);
  void ClearChannels();
  void ClearStreams();
  // Removes the first entry with that handle; its stream number, or -1.
  int RemoveStream(std::int32_t handle);
  void AddStream(int channel, int stream, std::int32_t handle);
  std::vector<TStreamEntry> StreamsCopy();
  int StreamCount();

  // The data callback pattern: a header is stored and announced, data goes
  // to the adapter's and the channel's data events.
  void DeliverHeader(TSubChannel* sub, const void* buffer, int length);
  void DeliverData(TSubChannel* sub, const void* buffer, int length);

  SenderEvent OnHeader;
  SenderEvent OnLogout;
  SenderEvent OnLogin;
  bool WantData = false;
  bool NeedsDNS = false;
  std::function<void(TDVRChannel*)> OnChannelFree;
  std::function<void(TNetDVRBase*, int, const std::string&)> OnChannelName;
  bool Active = false;
  std::uint16_t Port = 0;
  std::string Password, Host, User;
  double LastLoginTime = 0;
  SenderEvent OnActiveChange;
  DataEvent OnData;
  std::function<void(TNetDVRBase*, const void*, int)> OnTalkData;
  std::uint8_t ChannelCount = 0;
  std::uint8_t AlarmOutCount = 0;
  std::uint8_t VendorId = 0;
  std::int32_t DeviceType = 0;
  std::uint8_t AlarmInCount = 0;
  std::int32_t AlarmHandle = -1;
  bool AlarmArmed = false;
  std::int32_t TalkFormat = 0;
  bool Destroying = false;
  std::function<void(TNetDVRBase*, const void*, int)> OnTransparentData;

 protected:
  // Appends a new channel; the caller reads its name.
  TDVRChannel* AppendChannel(int index);
  // Holds the stream list's lock for a walk that closes streams.
  std::recursive_mutex& StreamLock() { return streamsLock_; }

 private:
  std::recursive_mutex streamsLock_;
  std::vector<TStreamEntry> streams_;
  std::recursive_mutex channelsLock_;
  std::vector<std::unique_ptr<TDVRChannel>> channels_;
};

// Days since 1899-12-30, local time, as the adapters stamp their times.
double NowDateTime();

}  // namespace devmux
