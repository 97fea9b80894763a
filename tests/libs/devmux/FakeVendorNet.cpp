// A vendor library of the prefix calling contract for the binder's tests:
// every entry of the contract answers 1, but those the build leaves out
// (FV_NO_SEARCH: the six search entries; FV_NO_LOGIN: Login). It counts its
// start-ups, clean-ups and exception-window registrations, and tells which
// copy it is (FV_COPY), so that a test sees which file was loaded.
#include <cstdint>

#define FV_CAT2(a, b) a##b
#define FV_CAT(a, b) FV_CAT2(a, b)
#define FV_EXPORT(name) extern "C" __attribute__((visibility("default"))) int FV_CAT(FVNet_, name)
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
#ifndef FV_NO_LOGIN
FV_PLAIN(Login)
#endif
FV_PLAIN(Logout)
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
FV_PLAIN(GetChannelName)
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
