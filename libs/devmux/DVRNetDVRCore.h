#pragma once
// The DVR-kind adapters of the probe library: recorders whose vendor
// libraries offer the full configuration set of the prefix calling contract
// (DHNET, HBNet, lanchNet, HHNet, WWANet, XMNET, GSNet, HWNet, HYNet, CSNet,
// and JBNet on top). One implementation serves them all; what sets a member
// apart is a row of data (TDVRKindTraits): its library, how its streams mark
// headers, one login or a second one for sub streams, its PTZ codes, where
// channel names and the time go, and which slots need the device active.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "compat/wintypes.h"
#include "libs/devmux/G711aVoice.h"
#include "libs/devmux/NetDVRCore.h"
#include "libs/devmux/VendorRules.h"

namespace devmux {

class TVendorLibrary;

// What a slot requires before it calls the library.
enum class TSlotCheck : std::uint8_t {
  None,      // nothing: the library answers
  LoggedIn,  // the adapter's logged-in flag
  Active,    // Active (set by Login and SetActive)
};

// How the data callback reads a block's kind.
enum class TStreamKinds : std::uint8_t {
  Kind0Data,      // fixed header stored at open; kind 0 is data, others ignored
  AllData,        // fixed header stored at open; every kind is data
  Header0,        // kind 0 is the library's header, every other kind data
  Header0Or64,    // kinds 0 and 64 are headers, every other kind data
  Header0Data12,  // kind 0 header, kinds 1 (video) and 2 (audio) data, others ignored
};

enum class TPTZCodes : std::uint8_t {
  Unchanged,  // command and speed go to the library as they come
  Table,      // the family's code table, speed x 8 / 100
  XMTable,    // the XM library's codes, speed x 8 / 100
};

enum class TNameSource : std::uint8_t {
  Command3,        // the channel record of configuration command 3 (name at 4)
  GetChannelName,  // the library's GetChannelName
};

enum class TTimeRoute : std::uint8_t {
  Command8Fields,  // command 8: six 32-bit values, 24 bytes
  Command8Record,  // command 8: the 16-byte date-time record as it is
  SetTimer,        // the library's SetTimer with the 16-byte record
};

// One member of the family, as data.
struct TDVRKindTraits {
  const char* ClassName;     // the library table's row ("TDHNetDVR")
  std::uint8_t VendorId;
  const char* FixedHeader;   // "DHAV", "XMAV", "HYAV", or nullptr: the library's own
  TStreamKinds Kinds;
  bool SecondLogin;          // sub streams open on a second login
  TPTZCodes PTZ;
  bool PTZEx;                // PTZControlEx over the optional entry
  bool VideoParam;           // SetVideoParam over the optional entry
  TNameSource Names;
  std::int32_t NameLength;   // GetChannelName's length in (261, or 340)
  TTimeRoute Time;
  std::int32_t WorkStateBits;  // 0: GetWorkState answers 0; else bits read from QueryRecord(256)
  bool RecordWritesOne;      // StartDVRRecord writes '1' instead of the kind's first digit
  std::int32_t InitialLogin;  // login handle at creation (0 or -1)
  bool ZeroLoginIsNone;      // a login answer of 0 is stored as -1
  bool ActiveAfterLogout;    // SetActive(false) clears Active after Logout, not before
  bool SilentWhileDestroying;  // no OnActiveChange once Destroying is set
  TSlotCheck OpenCheck, CloseCheck, KeyFrameCheck, AlarmCheck, RecordCheck, RebootCheck;
  bool StartAlarmLoginTest;  // StartAlarm answers 0 for a login handle below 1
  bool CloseDropsOnly;       // CloseChannel clears the callback first and only drops the record
  bool LogoutStopsAlarm;
  bool LogoutClearsHeaders;  // Logout clears the open streams' headers instead of closing them
  bool LogoutClearsArmed;
  bool LogoutEitherLogin;    // Logout runs while either login exists
  bool LockSetActive, LockLogout, LockAlarm, LockOpen;  // the adapter lock around these
  bool ReentryGuard;         // SetActive inside SetActive does nothing
  bool Search;               // the library has the search entries (else the slots answer 0)
  const char* DestroyTrace;  // "lc": the destructor traces "destroy lc dvr ..."; nullptr: none
};

class TDVRKindNetDVR : public TVendorNetDVR {
 public:
  explicit TDVRKindNetDVR(const TDVRKindTraits& traits);
  ~TDVRKindNetDVR() override;

  // Class start-up and clean-up over a member's library row: bind and start
  // the library (false when it is missing or lacks a required entry), with
  // the class's notify window; stop it and free the window.
  static bool InitClass(const TDVRKindTraits& traits) { return StartVendorClass(traits.ClassName); }
  static void CleanupClass(const TDVRKindTraits& traits) { StopVendorClass(traits.ClassName); }

  void SetActive(bool active) override;
  std::int32_t SetAlarmCallback(void* callback, void* user) override;
  bool Login(const std::string& host, const std::string& user, const std::string& password,
             std::uint16_t port) override;
  std::int32_t Logout() override;
  std::int32_t OpenChannel(std::uint8_t channel, std::uint8_t linkMode, std::uint8_t stream, HWND window) override;
  bool CloseChannel(std::int32_t handle) override;
  void MakeKeyFrame(std::uint8_t channel, bool sub) override;
  std::int32_t PTZControl(std::uint8_t channel, std::uint16_t command, std::uint16_t value) override;
  bool PTZControlEx(std::uint8_t channel, std::uint16_t command, const std::vector<std::int32_t>& values) override;
  std::int32_t PTZStop(std::uint8_t channel, std::uint16_t command, std::uint16_t speed) override;
  bool StartTalk() override;
  std::int32_t SendTalkData(const void* pcm, int length) override;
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
  std::int32_t SearchDevices(std::int32_t timeout, void* buffer, std::int32_t* count) override;
  std::int32_t SearchClose() override { return traits_.Search ? CloseVendorSearch(Library()) : 0; }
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
  std::int32_t SetVideoParam(std::int32_t a, std::int32_t b, std::int32_t c) override;

  // What the talk callback does with one block from the library.
  void TalkReceived(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t kind);

  const TDVRKindTraits& Traits() const { return traits_; }
  std::int32_t LoginHandle() const { return login_; }
  std::int32_t SecondLoginHandle() const { return secondLogin_; }
  int SubStreamCount() const { return subStreams_.load(); }
  std::atomic<bool> LoggedIn{false};  // read by the library's callback threads

  // The library code and speed PTZControl sends for a command (for the
  // member's table), as PTZControl computes them.
  static std::int32_t PTZCode(TPTZCodes table, std::uint16_t command);
  static std::int32_t PTZSpeed(TPTZCodes table, std::uint16_t command, std::uint16_t value);

 protected:
  // One block from the library's data callback for a stream whose adapter
  // is logged in. The family reads the block's kind as its traits say; a
  // member with a stream path of its own (a frame converter) overrides it.
  virtual void StreamBlock(TSubChannel* sub, std::uint32_t kind, const std::uint8_t* buffer, int length);
  // Runs at the first successful login, after the channel list was built
  // and before OnLogin: a member builds what it keeps per channel here.
  virtual void FirstLogin() {}
  // The data callback the adapter registers with SetDataCallback; its user
  // value is the stream's TSubChannel.
  using DataCallbackFn = void (*)(LONG, DWORD, BYTE*, DWORD, void*);
  static DataCallbackFn DataCallback();

  // Whether a slot may run under a check of the traits.
  bool Passes(TSlotCheck check) const;
  // Reads one channel's name from the device into the channel (empty when
  // the read fails); false when it failed.
  bool ReadChannelName(TDVRChannel* channel);
  // Closes every open stream with CloseChannel, walking the list from its
  // end under its lock.
  void CloseOpenStreams();
  // Sets one channel's character of the recording-state text.
  bool SetRecordState(std::uint8_t channel, char state);
  // Reads a configuration record of exactly its size; false otherwise.
  bool ReadRecord(std::int32_t channel, std::uint32_t command, std::vector<std::uint8_t>& record);

  const TDVRKindTraits traits_;
  TG711aVoice voice_;
  std::atomic<int> subStreams_{0};
  std::int32_t login_;
  std::int32_t secondLogin_ = 0;  // 0: none
  std::recursive_mutex lock_;
  bool inSetActive_ = false;
};

// The members of the family: thin classes over their rows.
#define DEVMUX_DVR_MEMBER(Class)                                           \
  class Class : public TDVRKindNetDVR {                                    \
   public:                                                                 \
    static const TDVRKindTraits kTraits;                                   \
    Class() : TDVRKindNetDVR(kTraits) {}                                   \
    static bool Init() { return TDVRKindNetDVR::InitClass(kTraits); }      \
    static void Cleanup() { TDVRKindNetDVR::CleanupClass(kTraits); }       \
  };
DEVMUX_DVR_MEMBER(TDHNetDVR)
DEVMUX_DVR_MEMBER(THBNetDVR)
DEVMUX_DVR_MEMBER(TLCNetDVR)
DEVMUX_DVR_MEMBER(THHNetDVR)
DEVMUX_DVR_MEMBER(TWWANetDVR)
DEVMUX_DVR_MEMBER(TXMNetDVR)
DEVMUX_DVR_MEMBER(TGSNetDVR)
DEVMUX_DVR_MEMBER(THWNetDVR)
DEVMUX_DVR_MEMBER(THYNetDVR)
DEVMUX_DVR_MEMBER(TCSNetDVR)
#undef DEVMUX_DVR_MEMBER

}  // namespace devmux
