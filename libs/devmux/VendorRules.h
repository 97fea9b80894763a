#pragma once
// What the DVR-kind and IPC-kind adapters do alike over a vendor library of
// the prefix calling contract. Where the two kinds differ (block sizes, how
// a BOOL answer is read: lowByte, only its low byte counts) the caller says.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "libs/devmux/G711aVoice.h"
#include "libs/devmux/NetDVRCore.h"
#include "platform/VendorNet.h"

namespace devmux {

class TVendorLibrary;

// The library's GetLastError and GetSDKVersion; 0 when it lacks them.
std::uint32_t VendorLastError(TVendorLibrary& library);
std::uint32_t VendorSDKVersion(TVendorLibrary& library);

// Binds and starts a class's library with the class's notify window; false
// when the library is missing or lacks a required entry. The clean-up stops
// the library and frees the window.
bool StartVendorClass(const char* className);
void StopVendorClass(const char* className);

// A talk connection over the library's voice entries: its handle (0: none)
// and the times of the last block each way.
class TTalkLine {
 public:
  // VoiceComStart on the login, then full volume and the last-sent time
  // reset. Not logged in drops the handle; an open connection stays.
  bool Start(TVendorLibrary& library, bool loggedIn, std::int32_t login, VENDORNET_TALK_CB callback, void* user);
  void Stop(TVendorLibrary& library);
  bool Talking() const { return handle_ > 0; }
  // Nothing sent or nothing heard for 15 seconds.
  bool TimedOut() const;
  void Heard() { lastReceived_ = NowDateTime(); }

  // Sends bytes as they are; 0 when the library lacks the entry.
  std::int32_t Send(TVendorLibrary& library, const std::uint8_t* bytes, int length);
  // Sends a talk block without payload: the header with length 0.
  std::int32_t SendEmptyBlock(TVendorLibrary& library);
  // Codes 16-bit PCM to A-law and sends it in talk blocks of at most cap
  // (<= 4000) payload bytes, each with its own header. Stops at the first
  // block refused and answers the last answer; 0 when not talking or
  // nothing could be coded.
  std::int32_t SendG711(TVendorLibrary& library, const TG711aVoice& voice, const void* pcm, int length, int cap,
                        bool lowByte);

 private:
  std::int32_t handle_ = 0;
  std::atomic<double> lastSent_{0};  // stamped and read on different threads
  std::atomic<double> lastReceived_{0};
};

// An adapter over a vendor library of the prefix calling contract: what the
// DVR-kind and IPC-kind adapters answer alike, and the talk connection and
// draw callback each keeps.
class TVendorNetDVR : public TNetDVRBase {
 public:
  explicit TVendorNetDVR(const char* className);

  std::uint32_t GetLastError() override { return VendorLastError(Library()); }
  std::uint32_t GetSDKVersion() override { return VendorSDKVersion(Library()); }
  std::int32_t GetCapability() override { return 1; }
  void SetConnectTime(std::uint32_t) override {}
  bool IsTalking() override { return talk_.Talking(); }
  bool IsTimeout() override { return talk_.TimedOut(); }
  void StopTalk() override { talk_.Stop(Library()); }
  bool SetDrawCallback(void* procedure, void* user) override {
    drawProc_ = procedure;
    drawUser_ = user;
    return true;
  }
  bool CaptureJPEG(std::uint8_t, std::uint16_t, const std::string&) override { return false; }
  std::int32_t RestoreConfig() override { return 0; }
  std::int32_t SaveConfig() override { return 0; }

 protected:
  // The class's bound library (its entries are null until bound).
  TVendorLibrary& Library() const { return *library_; }

  void* drawProc_ = nullptr;
  void* drawUser_ = nullptr;
  TTalkLine talk_;

 private:
  TVendorLibrary* library_;
};

// Decodes received A-law room / 2 bytes at a time into room (<= 1601) bytes
// of PCM, handing each decoded chunk to deliver: nothing is written past the buffer.
void DecodeTalk(const TG711aVoice& voice, const std::uint8_t* alaw, std::uint32_t length, int room,
                TNetDVRBase* self, const std::function<void(TNetDVRBase*, const void*, int)>& deliver);

// Takes the counts of the device record a login filled. The first login
// (no channels yet) builds the channel list, addChannel making each one;
// later ones keep it, whatever count they read. True at the first.
bool TakeDeviceRecord(TNetDVRBase& adapter, const BYTE* device, const std::function<void(int)>& addChannel);
// StopAlarm, then StartAlarm with user; armed takes the answer. False, and
// armed as it was, when the library lacks StartAlarm.
bool RearmAlarm(TVendorLibrary& library, std::int32_t login, void* user, bool& armed);

// The sub-stream login, made on first use and kept in secondLogin; 0 when
// it cannot be made (the next sub stream tries again).
std::int32_t SecondLogin(TVendorLibrary& library, const TNetDVRBase& adapter, std::int32_t& secondLogin);
// One sub stream fewer (never below none): the last one's close logs the
// second login out.
void DropSubStream(TVendorLibrary& library, std::atomic<int>& subStreams, std::int32_t& secondLogin);
// Whether a CloseChannel answer closed the stream; one the device has
// closed already counts as closed.
bool StreamClosed(TVendorLibrary& library, std::int32_t answer, bool lowByte);

// LAN search over the library's search entries (-1 when it lacks them or
// the search cannot start), its close, and a found device's new settings.
std::int32_t SearchVendorDevices(TVendorLibrary& library, std::int32_t timeout, void* buffer, std::int32_t* count);
std::int32_t CloseVendorSearch(TVendorLibrary& library);
std::int32_t SetVendorSearchDevice(TVendorLibrary& library, std::int32_t index, const std::string& user,
                                   const std::string& password, const void* record);

// Sets one channel's character of the recording-state text (QueryRecord,
// SetupRecord with the length it answered). A channel at or beyond 65 or
// that length answers false and sends nothing.
bool SetRecordStateText(TVendorLibrary& library, std::int32_t login, std::uint8_t channel, char state, bool lowByte);
// The first decimal digit of the kind's absolute value.
char RecordKindDigit(std::int32_t kind);

}  // namespace devmux
