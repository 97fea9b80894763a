/*
 * Drives playback of recordings on a device through the library's function table. DevLogin yields
 * UserID, DevFindFiles fills FileList, OpenFile or DevPlayByTime yields PlayHandle, and the
 * playback commands go through Control with that handle. The search has to come before OpenFile,
 * because titles are made up here and only FileList leads from a title back to the device's own
 * file name. Played time is counted from StartTime, which comes from the listing or, when playing
 * from a moment on, from the first picture time the library reports.
 */
#include "core/TADPCore.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "compat/datetime.h"
#include "compat/strutil.h"
#include "platform/NetLibraryBinding.h"
#include "platform/TADVRsdk.h"

namespace {

constexpr int kPlay = 4096;
constexpr int kPauseResume = 4097;
constexpr int kFaster = 4098;
constexpr int kSlower = 4099;
constexpr int kOneFrame = 4100;
constexpr int kStop = 4102;
constexpr int kGetPlayTime = 4103;
constexpr int kSetPlayTime = 4104;
constexpr int kSetVolume = 4105;
constexpr int kGetVolume = 4112;
constexpr int kSoundOn = 4113;
constexpr int kSoundOff = 4114;
// Upper bound of the polling loop in DevPlayByTime, which blocks its caller.
constexpr int kStartTimeWaitMs = 1000;

// A library entry answers only when the library is bound and has it;
// otherwise the failure answer stands and nothing is called.
template <typename Fn, typename R, typename... Args>
R Ask(Fn TTANetApi::*entry, R failure, Args... args) {
  // The entry is looked up in the table on each call, so nothing here holds a stale function
  // pointer. The type of failure also sets the type of the answer.
  const Fn fn = TANet().*entry;
  return fn ? static_cast<R>(fn(args...)) : failure;
}

// A device time the calendar rejects becomes the current time.
TDateTime FromSystemTime(const SYSTEMTIME& t) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(t.wYear, t.wMonth, t.wDay, date) ||
      !TryEncodeTime(t.wHour, t.wMinute, t.wSecond, 0, time))
    return Now();
  return date + time;
}

int WholeSeconds(TDateTime span) {
  // A span is a fraction of a day in floating point, so 10 seconds may come out a hair below 10.
  // Rounding to milliseconds first keeps the truncation from making that 9; a real 1999 ms still
  // gives 1.
  return static_cast<int>(std::trunc(std::round(span * compat::kMsPerDay) / 1000.0));
}

}  // namespace

TTADPC::TTADPC() {
  Port = 0;
  // -1 means no playback and 0 is a valid handle, hence the comparisons with zero instead of truth
  // tests.
  PlayHandle = -1;
  UserID = -1;
  BufferSize = 1000000;
  State = kStateStopped;
  PlayerType = 28;
  DevicePlay = true;
  LoadSDK();
}

TTADPC::~TTADPC() {
  // Has to come before CloseFile, which gives up the handle that Stop needs.
  Stop();
  CloseFile(true);
}

bool TTADPC::LoadSDK() {
  // A missing required entry is the binding's assertion report; the port
  // then works as one without its library.
  return BindAtClassStart([] { return BindTANet(); });
}

// Index 0 becomes code 1 and index 4 becomes 5; an index out of range, such as -1 or 7, is
// searched as 1, the code for all types.
int TTADPC::TypeCodeOf(int recType) { return recType >= 0 && recType <= 4 ? recType + 1 : 1; }

TRecFileInfo TTADPC::FileOfRecord(const std::uint8_t* record) {
  TRecFileInfo f;
  // The name is the device's text: never more than its field.
  const char* name = reinterpret_cast<const char*>(record);
  f.FileName.assign(name, strnlen(name, kNameBytes));
  SYSTEMTIME start{}, end{};
  // Copied bytewise, since the record need not be aligned for these types. The layout is the name
  // at 0, two 16-byte times at 256 and 272 and the size at 288, 292 bytes in all.
  std::memcpy(&start, record + 256, sizeof start);
  std::memcpy(&end, record + 272, sizeof end);
  f.StartTime = FromSystemTime(start);
  f.EndTime = FromSystemTime(end);
  std::int32_t last = 0;
  std::memcpy(&last, record + 288, sizeof last);
  f.FileSize = last;
  const std::string first = f.FileName.substr(0, 1);
  const std::string channel = f.FileName.size() > 1 ? f.FileName.substr(1, 2) : "";
  f.Kind = compat::StrToIntDef(first, 1);
  char text[32];
  // The first character of the name is the kind, the next two a channel counted from zero: a name
  // beginning 203 gives 204. Text that is not a number falls back to kind 1 and channel 01.
  std::snprintf(text, sizeof text, "%d%.2d", compat::StrToIntDef(first, 1),
                compat::StrToIntDef(channel, 0) + 1);
  char length[32];
  // Four digits are a minimum: 90 seconds gives 0090, 12000 gives 12000.
  std::snprintf(length, sizeof length, "%.4d", WholeSeconds(f.EndTime - f.StartTime));
  // DevGetFile compares this text whole, so a title kept from elsewhere matches only while this
  // format stays the same.
  f.Title = text + FormatDateTime("YYMMDDHHNNSS", f.StartTime) + length + ".MPG";
  return f;
}

bool TTADPC::Control(int code, const void* in, int inLength, void* out, LONG* outLength) {
  if (PlayHandle < 0) return false;
  return Ask(&TTANetApi::FilePlayControl, FALSE, static_cast<LONG>(PlayHandle),
             static_cast<LONG>(code), in, static_cast<LONG>(inLength), out, outLength) != FALSE;
}

int TTADPC::GetLastError() { return static_cast<int>(Ask(&TTANetApi::GetLastError, DWORD{0})); }

int TTADPC::GetPlayedTime() {
  if (PlayHandle < 0 || !Opened) return 0;
  std::uint32_t seconds = 0;
  // Goes in as the size of the seconds buffer and comes back as the date, packed as year * 10000 +
  // month * 100 + day.
  LONG date = 4;
  if (!Control(kGetPlayTime, nullptr, 0, &seconds, &date)) return 0;
  // Leaves before StartTime can be set, so a zero answer never becomes the origin of the count.
  if (seconds == 0) return 1;
  TDateTime day = 0;
  if (!TryEncodeDate(date / 10000, date / 100 % 100, date % 100, day)) return 0;
  const TDateTime shown =
      day + EncodeTime(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                       static_cast<int>(seconds % 60), 0);
  // Zero means the origin is still open, as after DevPlayByTime; the first picture time seen then
  // becomes second 0.
  if (StartTime == 0) StartTime = shown;
  // Counts on past midnight: the date is part of the answer.
  return WholeSeconds(shown - StartTime);
}

int TTADPC::GetFileTime() { return PlayHandle < 0 ? 1 : FileSeconds; }

WORD TTADPC::GetVolume() {
  std::uint16_t volume = 0;
  LONG length = sizeof volume;
  if (!Control(kGetVolume, nullptr, 0, &volume, &length)) return 1;
  return volume;
}

bool TTADPC::SetPlayedTimeEx(int seconds) {
  if (PlayHandle < 0) return false;
  // The reverse of GetPlayedTime: the offset is added to StartTime, because the library seeks to a
  // moment and not to a position in the file.
  const SYSTEMTIME at = DateTimeToSystemTime(StartTime + seconds / compat::kSecondsPerDay);
  return Control(kSetPlayTime, &at, sizeof at);
}

void TTADPC::SetVolume(WORD volume) {
  if (PlayHandle < 0) return;
  const std::uint16_t v = volume;
  Control(kSetVolume, &v, sizeof v);
}

bool TTADPC::Play() {
  if (PlayHandle < 0) return false;
  Playing = Control(kPlay);
  SetState(kStatePlaying);
  return Playing;
}

bool TTADPC::Pause(bool paused) {
  if (PlayHandle < 0) return false;
  const std::uint8_t flag = paused ? 1 : 0;
  const bool ok = Control(kPauseResume, &flag, 1);
  // The state follows only when the library accepted the command, so a refused pause still shows
  // as before.
  if (ok) SetState(paused ? kStatePaused : kStatePlaying);
  return ok;
}

bool TTADPC::Stop() {
  if (PlayHandle < 0) return false;
  const bool ok = Control(kStop);
  if (ok) SetState(kStateStopped);
  return ok;
}

bool TTADPC::SetSound(bool on) { return PlayHandle >= 0 && Control(on ? kSoundOn : kSoundOff); }

void TTADPC::Fast() {
  if (PlayHandle < 0) return;
  State = kStateFast;
  Control(kFaster);
  FireStateChange(State);
}

void TTADPC::Slow() {
  if (PlayHandle < 0) return;
  State = kStateSlow;
  Control(kSlower);
  FireStateChange(State);
}

bool TTADPC::OneByOne() { return PlayHandle >= 0 && Control(kOneFrame); }

bool TTADPC::SnapshotJPEG(const std::string& fileName) {
  if (PlayHandle < 0) return false;
  // The temporary path lives until the end of the whole expression, so its c_str() stays valid
  // during the call.
  return Ask(&TTANetApi::FilePlayCapturePicture, FALSE, static_cast<LONG>(PlayHandle),
             PlayerLocalPath(fileName).c_str(), LONG{0}) != FALSE;
}

bool TTADPC::DevLogin(const std::string& host, const std::string& user,
                      const std::string& password, WORD port) {
  // The port has room for one session, so the old one is ended before its id is overwritten.
  if (UserID != -1) DevLogout();
  BYTE info[VENDORNET_DEVICEINFO_SIZE] = {};
  UserID = Ask(&TTANetApi::Login, LONG{-1}, host.c_str(), user.c_str(), password.c_str(), port,
               info);
  LoggedIn = UserID >= 0;
  return LoggedIn;
}

bool TTADPC::DevLogout() {
  if (UserID == -1) return false;
  const bool r = Ask(&TTANetApi::Logout, FALSE, static_cast<LONG>(UserID)) != FALSE;
  // The id is dropped even when the library refuses the logout, so the port can log in afresh.
  UserID = -1;
  LoggedIn = false;
  return r;
}

int TTADPC::DevFindFiles(BYTE channel, int recType, TDateTime startTime, TDateTime endTime) {
  const SYSTEMTIME from = DateTimeToSystemTime(startTime), to = DateTimeToSystemTime(endTime);
  // Cleared before asking, so a failed search leaves an empty list and not the previous results.
  ClearFileList();
  const LONG n = Ask(&TTANetApi::FindFile, LONG{0}, static_cast<LONG>(UserID),
                     static_cast<LONG>(channel), static_cast<LONG>(TypeCodeOf(recType)), LONG{0},
                     &from, &to);
  if (n <= 0) return n;
  // The count is the device's word: bounded before anything is allocated.
  const int count = std::min<LONG>(n, kMaxFiles);
  // Zero-filled, and at most 4000 * 292 = 1168000 bytes however many files the device claims.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) * kRecordSize, 0);
  const LONG filled = Ask(&TTANetApi::FindGetData, LONG{0}, static_cast<LONG>(UserID),
                          static_cast<LONG>(channel), static_cast<void*>(buffer.data()),
                          static_cast<LONG>(buffer.size()));
  // A failure of -1 becomes 0 and an answer above count is cut to it, so the loop stays inside the
  // buffer.
  const int records = std::clamp<LONG>(filled, 0, count);
  for (int i = 0; i < records; ++i) FileList.push_back(FileOfRecord(&buffer[i * kRecordSize]));
  return n;
}

void TTADPC::DevGetFile(const std::string& title, int& fileSize, TDateTime& startTime,
                        std::string& fileName) {
  // An empty name is the sign that no title matched; fileSize and startTime then keep the caller's
  // values.
  fileName.clear();
  for (const auto& f : FileList) {
    // The first match wins when two records share a title.
    if (f.Title != title) continue;
    fileName = f.FileName;
    fileSize = f.FileSize;
    startTime = f.StartTime;
    const long long seconds = std::llround((f.EndTime - f.StartTime) * compat::kSecondsPerDay);
    // Sets the length GetFileTime reports. More than five hours counts as one hour: 18000 stays,
    // 18001 becomes 3600.
    FileSeconds = seconds > 18000 ? 3600 : static_cast<int>(seconds);
    return;
  }
}

bool TTADPC::OpenFile(const std::string& title) {
  if (PlayHandle >= 0) CloseFile(true);
  SetState(kStateOpening);
  Playing = false;
  int size = 0;
  TDateTime start = 0;
  std::string deviceName;
  DevGetFile(title, size, start, deviceName);
  // Taken from the listing, so GetPlayedTime counts from the start of the recording.
  StartTime = start;
  // The library receives this object's address, so the playback has to end before the object does;
  // the destructor sees to that.
  PlayHandle = Ask(&TTANetApi::FilePlay, LONG{-1}, static_cast<LONG>(UserID), deviceName.c_str(),
                   Window, LONG{0}, static_cast<void*>(this));
  Opened = PlayHandle >= 0;
  if (Opened) {
    State = kStatePlaying;
    std::uint32_t shown = 0;
    LONG length = 4;
    // The answer is the time of day of the picture shown: it stands for the
    // file's length only when the listing gave none.
    if (Control(kGetPlayTime, nullptr, 0, &shown, &length) && FileSeconds == 0)
      FileSeconds = static_cast<int>(shown);
    FileName = title;
  } else {
    PlayHandle = -1;
  }
  FireStateChange(State);
  return Opened;
}

bool TTADPC::CloseFile(bool) {
  // Makes a second close harmless, such as the destructor's after an explicit one.
  if (!Opened) return true;
  Opened = false;
  if (PlayHandle >= 0) Ask(&TTANetApi::FilePlayStop, FALSE, static_cast<LONG>(PlayHandle));
  PlayHandle = -1;
  Playing = false;
  State = kStateStopped;
  ClearWindow();
  // Fired last, so a handler that queries the port finds it already closed.
  FireStateChange(kStateStopped);
  return true;
}

bool TTADPC::DevPlayByTime(BYTE channel, int recType, const SYSTEMTIME* time, int, int, int) {
  if (UserID == -1 || time == nullptr) return false;
  // Opens the origin again, so that GetPlayedTime sets it from the first picture of this playback.
  StartTime = 0;
  PlayHandle = Ask(&TTANetApi::FilePlayByTime, LONG{-1}, static_cast<LONG>(UserID),
                   static_cast<LONG>(channel), static_cast<LONG>(TypeCodeOf(recType)), time,
                   LONG{0}, Window, LONG{0}, LONG{0});
  const bool ok = PlayHandle >= 0;
  if (ok) {
    // Needed before the polling, since GetPlayedTime answers 0 without asking the library while
    // Opened is false.
    Opened = true;
    GetPlayedTime();
    const DWORD began = GetTickCount();
    // Waits in 20 ms steps for the first picture time. If none comes within the second, playback
    // goes on and a later GetPlayedTime sets the origin.
    while (StartTime == 0 && GetTickCount() - began < kStartTimeWaitMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      GetPlayedTime();
    }
  } else {
    PlayHandle = -1;
  }
  Opened = ok;
  return ok;
}
