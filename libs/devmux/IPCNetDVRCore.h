#pragma once
// The IPC-kind adapters of the probe library: cameras and small recorders
// reached through a vendor library of the prefix calling contract. Every
// member shares one implementation, TIPCKindNetDVR, and differs from the
// others only by its row of traits (login handle rule, a second login for
// the sub stream, where the data callback is set, the callback kinds, the
// PTZ value rule, the talk mode, how SetActive behaves, the colour block).
// The member classes below are thin: a constructor picking the row, and the
// class start-up and clean-up over the member's own library.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/devmux/G711aVoice.h"
#include "libs/devmux/NetDVRCore.h"
#include "libs/devmux/VendorRules.h"

namespace devmux {

class TVendorLibrary;

// How a member turns the caller's PTZ speed into the value it sends.
//   A: presets (30..32) as given; other codes speed x 63 / 100 rounded,
//      halves to even, at least 1.
//   B: every code speed x 63 / 100 rounded, halves to even.
//   C: presets as given; other codes the speed, 0 sent as 1.
//   D: presets the value + 1; other codes the speed, 0 sent as 1.
enum class TPtzRule : std::uint8_t { A, B, C, D };

// What goes out on a talk connection and what comes back.
//   G711: PCM coded to A-law into talk blocks with the 8-byte header; the
//         device's A-law decoded back to PCM.
//   Raw:  the caller's block as it is, and the device's block as it is.
//   None: only the header with payload length 0 goes out; the device's
//         audio is announced as an empty block.
//   Mute: nothing goes out; the device's block is passed on as it is.
enum class TTalkMode : std::uint8_t { G711, Raw, None, Mute };

// Where a member's library keeps the data callback of a stream.
//   Stream:      on the stream handle, after the stream is open.
//   LoginBefore: on the login that carries the stream, before it is opened.
//   LoginAfter:  on the login that carries the stream, after the open (even
//                when the open failed).
enum class TCallbackAt : std::uint8_t { Stream, LoginBefore, LoginAfter };

struct TIPCKindTraits {
  const char* ClassName;  // also the row of the library table
  std::uint8_t VendorId;
  // Login and stream handles of 0 are valid (a login answer is kept as it
  // is, success is >= 0); otherwise a login answer of 0 is kept as -1 and
  // success is > 0.
  bool ZeroHandleValid = false;
  // The sub stream runs on a second login, made on the first sub-stream
  // open and logged out when the last sub stream closes.
  bool SecondLogin = false;
  TCallbackAt CallbackAt = TCallbackAt::Stream;
  // Data callback kinds of the stream header and of stream data.
  std::uint32_t HeaderKind = 1;
  std::uint32_t DataKind = 0;
  TPtzRule Ptz = TPtzRule::A;
  TTalkMode Talk = TTalkMode::G711;
  // SetActive switches under the adapter lock.
  bool AdapterLock = true;
  // SetActive announces OnActiveChange also when nothing changed.
  bool ActiveEventWhenUnchanged = true;
  // SetActive sets Active to the request before it logs in or out.
  bool ActiveBeforeSwitch = false;
  // Destruction raises Destroying first, so that OnActiveChange stays silent.
  bool DestroySilently = true;
  // OpenChannel, CloseChannel, MakeKeyFrame and StartAlarm test no state.
  bool NoStateTests = false;
  // StopAlarm, SetTime and GetChannelNames need the logged-in state.
  bool StateForAlarmTimeNames = false;
  // Reboot needs the logged-in state.
  bool StateForReboot = false;
  // The picture colour travels in the 28-byte block of command 1008, not in
  // the 16-byte block of command 4097.
  bool Colour1008 = false;
  // Every successful login sets the keep-stream flag.
  bool KeepStreamAtLogin = false;
  // Closing every open channel also clears every channel's stored headers.
  bool ClearHeadersOnCloseAll = false;
  // Has the optional SetVideoParam entry.
  bool VideoParam = false;
};

// The member rows, one per class.
const std::vector<TIPCKindTraits>& IPCKindMembers();
const TIPCKindTraits* IPCKindTraitsOf(const std::string& className);

// The PTZ value a member sends for (code, speed).
std::int32_t IPCPtzValue(TPtzRule rule, std::uint16_t code, std::uint16_t speed);

class TIPCKindNetDVR : public TVendorNetDVR {
 public:
  // Limits of the talk blocks: the payload of one sent block, and the PCM
  // of one received chunk decoded at a time.
  static constexpr int kTalkPayloadMax = 1596;
  static constexpr int kTalkDecodedMax = 1601;
  static constexpr int kNameMax = 260;

  explicit TIPCKindNetDVR(const TIPCKindTraits& traits);
  ~TIPCKindNetDVR() override;

  // The class start-up and clean-up of a member by its class name.
  static bool InitClass(const char* className) { return StartVendorClass(className); }
  static void CleanupClass(const char* className) { StopVendorClass(className); }

  void SetActive(bool active) override;
  std::int32_t SetAlarmCallback(void* callback, void* user) override;
  bool Login(const std::string& host, const std::string& user, const std::string& password,
             std::uint16_t port) override;
  std::int32_t Logout() override;
  std::int32_t OpenChannel(std::uint8_t channel, std::uint8_t linkMode, std::uint8_t stream, HWND window) override;
  bool CloseChannel(std::int32_t handle) override;
  void MakeKeyFrame(std::uint8_t channel, bool sub) override;
  std::int32_t PTZControl(std::uint8_t channel, std::uint16_t command, std::uint16_t value) override;
  std::int32_t PTZStop(std::uint8_t channel, std::uint16_t command, std::uint16_t speed) override;
  bool StartTalk() override;
  std::int32_t SendTalkData(const void* pcm, int length) override;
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
  bool GetWorkState(std::uint32_t& mask) override {
    mask = 0;
    return false;
  }
  std::int32_t SearchDevices(std::int32_t timeout, void* buffer, std::int32_t* count) override;
  std::int32_t SearchClose() override { return CloseVendorSearch(Library()); }
  std::int32_t SearchSetDevice(std::int32_t index, const std::string& user, const std::string& password,
                               const void* record) override;
  // Picture settings other than colour are answered without the device.
  bool GetShowStrings(std::uint8_t, std::vector<TShowText>&, int&) override { return true; }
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
  // Percent values to the device's 0..255 and back (4097: 50 is the
  // device's own -1, which reads back as 50; 1008: bytes of a 28-byte block).
  std::int32_t SetVideoColor(std::uint8_t channel, int brightness, int contrast, int saturation, int hue) override;
  bool GetVideoColor(std::uint8_t channel, int& brightness, int& contrast, int& saturation, int& hue) override;
  std::int32_t SetVideoParam(std::int32_t a, std::int32_t b, std::int32_t c) override;

  // What the library's callbacks do with one block.
  void TalkReceived(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t kind);
  void StreamReceived(std::int32_t handle, std::uint32_t kind, const std::uint8_t* buffer, std::uint32_t length,
                      TSubChannel* user);

  const TIPCKindTraits& Traits() const { return traits_; }
  std::int32_t LoginHandle() const { return login_; }
  std::int32_t SecondLoginHandle() const { return secondLogin_; }
  int SubStreamCount() const { return subStreams_; }

  std::atomic<bool> LoggedIn{false};  // read by the library's callback threads
  // Set by the members that keep their streams through a lost connection.
  bool KeepStream = false;

 protected:
  // Closes every open stream, from the last opened to the first.
  void CloseOpenStreams();
  // Run by Logout after the streams are closed, before they are forgotten.
  virtual void LogoutClosing() {}

 private:
  bool LoginSucceeded(std::int32_t handle) const;
  bool StreamHandleValid(std::int32_t handle) const { return traits_.ZeroHandleValid ? handle >= 0 : handle > 0; }
  void ReadName(TDVRChannel* channel, bool keepOnFailure, bool* read);
  bool SetRecordState(std::uint8_t channel, char state);
  TSubChannel* Route(std::int32_t handle, TSubChannel* user);

  const TIPCKindTraits& traits_;
  std::unique_ptr<TG711aVoice> voice_;
  std::atomic<int> subStreams_{0};
  std::recursive_mutex lock_;
  std::int32_t login_ = -1;
  std::int32_t secondLogin_ = 0;
  // Streams whose data callback is kept on their login: the library hands
  // every stream of a login the user value of the last one set, so the
  // stream handle tells them apart.
  std::mutex routeLock_;
  std::map<std::int32_t, TSubChannel*> routes_;
};

// The members, by class name and vendor id.
#define DEVMUX_IPC_MEMBER(Name)              \
  class Name : public TIPCKindNetDVR {       \
   public:                                   \
    Name();                                  \
    static bool Init();                      \
    static void Cleanup();                   \
  };
DEVMUX_IPC_MEMBER(TDLKNetIPC)   // 20
DEVMUX_IPC_MEMBER(TIPNCNet)     // 19
DEVMUX_IPC_MEMBER(TTMCNetDVR)   // 21
DEVMUX_IPC_MEMBER(TQVNetIPC)    // 22
DEVMUX_IPC_MEMBER(TTDNetIPC)    // 7
DEVMUX_IPC_MEMBER(TAntsNetDVR)  // 25
DEVMUX_IPC_MEMBER(TGRTNetDVR)   // 14
DEVMUX_IPC_MEMBER(TTPSNetDVR)   // 16
DEVMUX_IPC_MEMBER(TABNetDVR)    // 26
DEVMUX_IPC_MEMBER(TBSTNetDVR)   // 30
DEVMUX_IPC_MEMBER(TAPLNetDVR)   // 31
DEVMUX_IPC_MEMBER(THXNetDVR)    // 10, 15
#undef DEVMUX_IPC_MEMBER

}  // namespace devmux
