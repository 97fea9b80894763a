// A TANet.dll with every entry of its binding that answers what the test
// asks: a search of any size, records whose names fill their whole field,
// and a count of the calls and of the largest buffer handed in.
#include <atomic>
#include <cstring>
#include <type_traits>

#include "platform/VendorNet.h"

// Answers the vendor library's C entry points with results a test picks, and keeps three shared
// counters. A test sets the hit count, lets the code under test log in, search and fetch records
// into its own buffer, then reads how many calls arrived and how big the largest buffer was. The
// counters are atomic, so hooks and entries may run on different threads. Nothing here sets the
// call count or the largest size back, so a later check has to allow for what earlier calls added.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<long> g_count{0};
std::atomic<long> g_calls{0};
std::atomic<long> g_largestBuffer{0};
}  // namespace

FAKE_EXPORT void FakeTA_SetFindCount(long n) { g_count = n; }
FAKE_EXPORT long FakeTA_Calls() { return g_calls; }
FAKE_EXPORT long FakeTA_LargestBuffer() { return g_largestBuffer; }

FAKE_EXPORT LONG TANet_Login(const char*, const char*, const char*, WORD, BYTE*) {
  ++g_calls;
  return 7;
}
FAKE_EXPORT LONG TANet_FindFile(LONG, LONG, LONG, LONG, const SYSTEMTIME*, const SYSTEMTIME*) {
  ++g_calls;
  // The count itself is the search result, so zero or a negative number can be played as easily as
  // a huge one.
  return static_cast<LONG>(g_count.load());
}
FAKE_EXPORT LONG TANet_FindGetData(LONG, LONG, void* buffer, LONG size) {
  ++g_calls;
  if (size > g_largestBuffer) g_largestBuffer = size;
  // Every name fills its 256 bytes with no end, and the times run on into it.
  auto* out = static_cast<std::uint8_t*>(buffer);
  // The division drops a partial record at the end, so only whole records are written. The answer
  // follows from the buffer alone, whatever count FindFile gave; a size below one record writes
  // nothing and returns 0.
  const LONG n = size / VENDORNET_FILE_RECORD_SIZE;
  for (LONG i = 0; i < n; ++i) {
    std::uint8_t* rec = out + i * VENDORNET_FILE_RECORD_SIZE;
    std::memset(rec, 'A', VENDORNET_FILE_RECORD_SIZE);
    rec[0] = '3';
    // Zeroed first, so the seconds and the day of the week are 0 in both times.
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 14;
    std::memcpy(rec + 256, &t, sizeof t);
    // Only the minute changes between the copies: the time at 256 reads 14:00 and the one at 272
    // reads 14:10.
    t.wMinute = 10;
    std::memcpy(rec + 272, &t, sizeof t);
  }
  return n;
}

// The rest answer failure.
#define FAKE_ENTRY(name, result, params)                                   \
  FAKE_EXPORT result TANet_##name params {                                 \
    ++g_calls;                                                             \
    return result{};                                                       \
  }
// These still count as calls before they answer zero, so FakeTA_Calls also shows a failed attempt.
FAKE_ENTRY(Startup, BOOL, (LONG, LONG))
FAKE_ENTRY(Cleanup, BOOL, ())
FAKE_ENTRY(GetLastError, DWORD, ())
FAKE_ENTRY(GetSDKVersion, DWORD, ())
FAKE_ENTRY(FindClose, BOOL, (LONG))
FAKE_ENTRY(FilePlayStop, BOOL, (LONG))
FAKE_ENTRY(FilePlay, LONG, (LONG, const char*, HWND, LONG, void*))
FAKE_ENTRY(FilePlaySeek, BOOL, (LONG, LONG))
FAKE_ENTRY(FilePlayGetTotalFrame, LONG, (LONG))
FAKE_ENTRY(FilePlayGetTotalTime, LONG, (LONG))
FAKE_ENTRY(PTZControl, BOOL, (LONG, LONG, LONG, LONG))
FAKE_ENTRY(PTZStopControl, BOOL, (LONG, LONG, LONG, LONG))
FAKE_ENTRY(Logout, BOOL, (LONG))
FAKE_ENTRY(OpenChannel, LONG, (LONG, LONG, LONG, LONG, HWND, LONG))
FAKE_ENTRY(CloseChannel, BOOL, (LONG))
FAKE_ENTRY(SetDataCallback, BOOL, (LONG, VENDORNET_DATA_CB, void*))
FAKE_ENTRY(SetVolume, BOOL, (LONG, LONG))
FAKE_ENTRY(MakeIFrame, BOOL, (LONG, LONG, LONG))
FAKE_ENTRY(GetChannelCount, LONG, (LONG))
FAKE_ENTRY(CaptureImage, BOOL, (LONG, const char*))
FAKE_ENTRY(OpenSound, BOOL, (LONG))
FAKE_ENTRY(CloseSound, BOOL, (LONG))
FAKE_ENTRY(SetupRecord, BOOL, (LONG, const char*, LONG))
FAKE_ENTRY(QueryRecord, BOOL, (LONG, char*, LONG*))
FAKE_ENTRY(VoiceComStart, LONG, (LONG, VENDORNET_TALK_CB, void*))
FAKE_ENTRY(VoiceComStop, BOOL, (LONG))
FAKE_ENTRY(SetVoiceComVolume, BOOL, (LONG, LONG))
FAKE_ENTRY(SetVoiceComData, BOOL, (LONG, const BYTE*, LONG))
FAKE_ENTRY(SetDVRConfig, BOOL, (LONG, LONG, LONG, const void*, LONG))
FAKE_ENTRY(GetDVRConfig, BOOL, (LONG, LONG, LONG, void*, LONG*))
FAKE_ENTRY(StartAlarm, LONG, (LONG, LONG, void*))
FAKE_ENTRY(SetAlarmCallback, BOOL, (VENDORNET_ALARM_CB, void*))
FAKE_ENTRY(StopAlarm, BOOL, (LONG))
FAKE_ENTRY(SetExceptMessage, BOOL, (HWND, UINT))
FAKE_ENTRY(DeviceControl, BOOL, (LONG, LONG, LONG))
FAKE_ENTRY(SetTimer, BOOL, (LONG, const SYSTEMTIME*, LONG))
FAKE_ENTRY(FilePlayControl, BOOL, (LONG, LONG, const void*, LONG, void*, LONG*))
FAKE_ENTRY(FilePlayCapturePicture, BOOL, (LONG, const char*, LONG))
FAKE_ENTRY(FilePlayByTime, LONG, (LONG, LONG, LONG, const SYSTEMTIME*, LONG, HWND, LONG, LONG))
