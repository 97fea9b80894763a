// A vendor library of the prefix calling contract for the binder's tests:
// every entry of the contract answers 1, but those the build leaves out
// (FV_NO_SEARCH: the six search entries; FV_NO_LOGIN: Login). It counts its
// start-ups, clean-ups and exception-window registrations, and tells which
// copy it is (FV_COPY), so that a test sees which file was loaded.
// FV_TA builds a TANet: logins (handle 0 first) with two channels and a
// transparent channel that logs its calls and can be made to receive.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#define FV_CAT2(a, b) a##b
#define FV_CAT(a, b) FV_CAT2(a, b)
#ifndef FV_PREFIX
#define FV_PREFIX FVNet_
#endif
#define FV_EXPORT(name) extern "C" __attribute__((visibility("default"))) int FV_CAT(FV_PREFIX, name)
#define FV_PLAIN(name) \
  FV_EXPORT(name)() { return 1; }

namespace {
int startups = 0, cleanups = 0, excepts = 0;
}

FV_EXPORT(Startup)(int, int) { return ++startups, 1; }
FV_EXPORT(Cleanup)() { return ++cleanups, 1; }
FV_EXPORT(SetExceptMessage)(void*, unsigned) { return ++excepts, 1; }
FV_EXPORT(TestCounts)(int* s, int* c, int* e) {
  *s = startups;
  *c = cleanups;
  *e = excepts;
  return FV_COPY;
}

FV_PLAIN(GetLastError)
FV_PLAIN(GetSDKVersion)
FV_PLAIN(FindClose)
FV_PLAIN(FindGetData)
FV_PLAIN(FilePlayStop)
FV_PLAIN(FindFile)
FV_PLAIN(FilePlay)
FV_PLAIN(FilePlaySeek)
FV_PLAIN(FilePlayGetTotalFrame)
FV_PLAIN(FilePlayGetTotalTime)
FV_PLAIN(FilePlayControl)
FV_PLAIN(FilePlayCapturePicture)
FV_PLAIN(FilePlayByTime)
FV_PLAIN(GetFileByTime)
FV_PLAIN(GetFileDownloadPos)
FV_PLAIN(StopDownload)
FV_PLAIN(PTZControl)
FV_PLAIN(PTZControlEx)
FV_PLAIN(PTZStopControl)
FV_PLAIN(PTZStopControlEx)
#if defined(FV_TA)
namespace {
std::string calls;
int nextLogin = 0, nextChannel = 5;
void (*received)(int, const std::uint8_t*, std::uint32_t, void*) = nullptr;
void* receivedUser = nullptr;
}
FV_EXPORT(Login)(const char*, const char*, const char*, std::uint16_t, std::uint8_t* record) {
  if (record) {
    std::memset(record, 0, 53);
    record[52] = 2;
  }
  return nextLogin++;
}
FV_EXPORT(GetChannelName)(int, int channel, char* buffer, int* length) {
  std::snprintf(buffer, 260, "Lane %d", channel + 1);
  *length = static_cast<int>(std::strlen(buffer));
  return 1;
}
FV_EXPORT(TransparentChannelOpen)(int login, int a, int b, void (*cb)(int, const std::uint8_t*, std::uint32_t, void*),
                                  void* user) {
  received = cb;
  receivedUser = user;
  calls += "open(" + std::to_string(login) + "," + std::to_string(a) + "," + std::to_string(b) + ")=" +
           std::to_string(nextChannel) + " ";
  return nextChannel++;
}
FV_EXPORT(TransparentChannelWrite)(int channel, const std::uint8_t*, int length) {
  calls += "write(" + std::to_string(channel) + "," + std::to_string(length) + ") ";
  return length;
}
FV_EXPORT(TransparentChannelClose)(int channel) {
  calls += "close(" + std::to_string(channel) + ") ";
  return 1;
}
FV_EXPORT(Logout)(int login) {
  calls += "logout(" + std::to_string(login) + ") ";
  return 1;
}
// Test hooks: the calls so far (then forgotten), and bytes arriving.
extern "C" __attribute__((visibility("default"))) const char* FakeTA_Calls() {
  static std::string last;
  last = calls;
  calls.clear();
  return last.c_str();
}
extern "C" __attribute__((visibility("default"))) void FakeTA_Receive(int channel, const std::uint8_t* data,
                                                                       std::uint32_t length) {
  if (received) received(channel, data, length, receivedUser);
}
#elif !defined(FV_NO_LOGIN)
FV_PLAIN(Login)
#endif
#if !defined(FV_TA)
FV_PLAIN(Logout)
#endif
FV_PLAIN(OpenChannel)
FV_PLAIN(CloseChannel)
FV_PLAIN(SetDataCallback)
FV_PLAIN(SetVolume)
FV_PLAIN(MakeIFrame)
FV_PLAIN(GetChannelCount)
FV_PLAIN(CaptureImage)
FV_PLAIN(OpenSound)
FV_PLAIN(CloseSound)
FV_PLAIN(SetupRecord)
FV_PLAIN(QueryRecord)
FV_PLAIN(VoiceComStart)
FV_PLAIN(VoiceComStop)
FV_PLAIN(SetVoiceComVolume)
FV_PLAIN(SetVoiceComData)
FV_PLAIN(SetDVRConfig)
FV_PLAIN(GetDVRConfig)
#if !defined(FV_TA)
FV_PLAIN(GetChannelName)
#endif
FV_PLAIN(StartAlarm)
FV_PLAIN(SetAlarmCallback)
FV_PLAIN(StopAlarm)
FV_PLAIN(DeviceControl)
FV_PLAIN(SetTimer)
#ifndef FV_NO_SEARCH
FV_PLAIN(SearchSetIPData)
FV_PLAIN(SearchInit)
FV_PLAIN(SearchDeInit)
FV_PLAIN(SearchOpen)
FV_PLAIN(SearchClose)
FV_PLAIN(SearchGetIPData)
#endif
