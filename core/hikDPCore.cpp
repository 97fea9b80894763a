/*
 * Plays recordings kept on a Hik device through its network SDK. DevLogin supplies UserID and the
 * channel offset; DevFindFiles runs a THikFindFilesThread and keeps its results in FileList;
 * OpenFile looks a title up there and opens the device's file, while DevPlayByTime starts from a
 * moment without needing the list. Both set PlayHandle, which the playback commands use until
 * CloseFile releases it. StartTime is the base for both the played time and seeking. The search
 * runs on a detached thread that shares a reference-counted state with its owner.
 */
#include "core/hikDPCore.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "compat/datetime.h"
#include "compat/strutil.h"
#include "platform/HCNetSDK.h"

namespace {

// Milliseconds are dropped, as the device's time has no field for them.
NET_DVR_TIME ToSdkTime(TDateTime t) {
  int y, mo, d, h, mi, s, ms;
  DecodeDate(t, y, mo, d);
  DecodeTime(t, h, mi, s, ms);
  return NET_DVR_TIME{static_cast<DWORD>(y), static_cast<DWORD>(mo), static_cast<DWORD>(d),
                      static_cast<DWORD>(h), static_cast<DWORD>(mi), static_cast<DWORD>(s)};
}

// A device time the calendar rejects becomes the current time.
TDateTime FromSdkTime(const NET_DVR_TIME& t) {
  TDateTime date = 0, time = 0;
  // One failed check is enough: month 13 gives Now() even if the time of day is valid. The year is
  // bounded while still unsigned, before its cast to int.
  if (t.dwYear > 9999 || !TryEncodeDate(static_cast<int>(t.dwYear), static_cast<int>(t.dwMonth),
                                                 static_cast<int>(t.dwDay), date) ||
      !TryEncodeTime(static_cast<int>(t.dwHour), static_cast<int>(t.dwMinute),
                             static_cast<int>(t.dwSecond), 0, time))
    return Now();
  return date + time;
}

// Whole seconds of a span of days; device times are whole seconds, which a
// difference of two TDateTime values misses by a hair.
int WholeSeconds(TDateTime span) {
  // A 90-second span may come out as 89999.9999 ms. Rounding to 90000 before the division gives
  // 90, where truncating at once would give 89.
  return static_cast<int>(std::trunc(std::round(span * compat::kMsPerDay) / 1000.0));
}

constexpr int kFindPollMs = 100;
constexpr int kStartTimeWaitMs = 3000;

}  // namespace

// --- THikFindFilesThread -----------------------------------------------------

struct THikFindFilesThread::State {
  // Filled in before the thread starts and only read afterwards, so it needs no lock.
  Search search;
  std::mutex m;
  std::condition_variable cv;
  // The results and the two flags below are guarded by m while the worker runs. terminated is
  // atomic instead, because the search loop reads it without the lock.
  std::vector<TRecFileInfo> found;
  bool done = false;
  bool allFound = false;
  std::atomic<bool> terminated{false};

  void Run();
};

// Collects files until the device reports the end of the list, the search fails or terminated is
// set. Only the end of the list sets all, so a stopped or failed search is Done but not AllFound.
// A search that cannot start ends the same way, with no files.
void THikFindFilesThread::State::Run() {
  NET_DVR_FILECOND cond{};
  cond.lChannel = search.Channel;
  cond.dwFileType = static_cast<DWORD>(search.FileType);
  cond.struStartTime = ToSdkTime(search.StartTime);
  cond.struStopTime = ToSdkTime(search.EndTime);
  const LONG find = NET_DVR_FindFile_V30(search.UserID, &cond);
  bool all = false;
  if (find != -1) {
    while (!terminated) {
      NET_DVR_FINDDATA_V30 data{};
      const LONG answer = NET_DVR_FindNextFile_V30(find, &data);
      if (answer == NET_DVR_FILE_SUCCESS) {
        TRecFileInfo info;
        // The name may fill the whole array without a terminating zero, so its length is bounded
        // by the array's size.
        info.FileName.assign(data.sFileName, strnlen(data.sFileName, sizeof data.sFileName));
        info.Kind = THikDPC::KindOfFileType(data.byFileType);
        info.StartTime = FromSdkTime(data.struStartTime);
        info.EndTime = FromSdkTime(data.struStopTime);
        info.FileSize = static_cast<std::int32_t>(data.dwFileSize);
        info.Title = THikDPC::TitleOf(info.Kind, info.FileName, info.StartTime, info.EndTime);
        // Locked only for the append, so a waiting caller is not held up by the device calls.
        std::lock_guard lk(m);
        found.push_back(std::move(info));
      } else if (answer == NET_DVR_ISFINDING) {
        // The device is still searching; the short pause keeps this loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else if (answer == NET_DVR_FILE_NOFIND || answer == NET_DVR_NOMOREFILE) {
        all = true;
        break;
      } else if (answer == NET_DVR_FILE_EXCEPTION || answer == -1) {
        break;
      }
    }
    NET_DVR_FindClose_V30(find);
  }
  std::lock_guard lk(m);
  allFound = all;
  // Set under the same lock as allFound, so whoever sees done also sees the final answer and the
  // complete list.
  done = true;
  cv.notify_all();
}

THikFindFilesThread::THikFindFilesThread(Search search) : state_(std::make_shared<State>()) {
  state_->search = search;
  // The worker holds its own share of the state: a caller that gave up
  // waiting may be gone before the device answers.
  std::thread([s = state_] { s->Run(); }).detach();
}

// Asks the worker to stop but does not wait for it. The state lives on until the worker drops its
// share.
THikFindFilesThread::~THikFindFilesThread() { state_->terminated = true; }

std::vector<TRecFileInfo> THikFindFilesThread::Wait(int timeoutMs) {
  std::unique_lock lk(state_->m);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // done is checked again after each wake-up, whether by the worker's notice or the 100 ms limit.
  // The last wait is not shortened to the time left, so the call may overrun timeoutMs by about
  // one such interval.
  while (!state_->done && std::chrono::steady_clock::now() < until)
    state_->cv.wait_for(lk, std::chrono::milliseconds(kFindPollMs));
  if (!state_->done) state_->terminated = true;
  // Returns a copy made under the lock, since after a timeout the worker may still append a file.
  return state_->found;
}

bool THikFindFilesThread::Done() const {
  std::lock_guard lk(state_->m);
  return state_->done;
}

bool THikFindFilesThread::AllFound() const {
  std::lock_guard lk(state_->m);
  return state_->allFound;
}

// --- THikDPC -------------------------------------------------------------------

THikDPC::THikDPC() {
  Port = -1;
  PlayHandle = -1;
  UserID = -1;
  BufferSize = 2000000;
  State = kStateStopped;
  PlayerType = 0;
  DevicePlay = true;
}

THikDPC::~THikDPC() {
  // Playback is stopped and its handle released before the logout, because the handle belongs to
  // the login session.
  Stop();
  CloseFile(true);
  DevLogout();
}

int THikDPC::KindOfFileType(BYTE fileType) {
  switch (fileType) {
    case 0: return 1;
    case 1: return 3;
    case 6: return 2;
    default: return 4;
  }
}

// Turns the caller's record type into the device's search type. Types 1 to 3 undo KindOfFileType:
// 2 searches for 6, and a found 6 is shown as kind 2. Kind 4 is broader, as it collects every
// other device type while the search for it asks only for 2.
int THikDPC::FileTypeOfRecType(int recType) {
  switch (recType) {
    case 1: return 0;
    case 2: return 6;
    case 3: return 1;
    case 4: return 2;
    default: return 255;
  }
}

std::string THikDPC::TitleOf(int kind, const std::string& deviceFileName, TDateTime start,
                             TDateTime end) {
  // The channel is read from the third and fourth characters of the device's name; a shorter name
  // or non-numeric text counts as channel 1. Kind 2, a name starting "ch03" and a length of 90
  // seconds give a title that begins "203" and ends "0090.MPG".
  const std::string channelText = deviceFileName.size() > 2 ? deviceFileName.substr(2, 2) : "";
  char tail[32];
  std::snprintf(tail, sizeof tail, "%.2d", compat::StrToIntDef(channelText, 1));
  char length[32];
  std::snprintf(length, sizeof length, "%.4d",
                WholeSeconds(end - start));
  return std::to_string(kind) + tail + FormatDateTime("YYMMDDHHNNSS", start) + length +
         ".MPG";
}

int THikDPC::FileSecondsOf(TDateTime start, TDateTime end) {
  // The limit is applied before the cast to int, so a huge span cannot overflow it. Exactly 18000
  // seconds is kept; 18001 becomes 3600.
  const long long seconds = std::llround((end - start) * compat::kSecondsPerDay);
  return seconds > 18000 ? 3600 : static_cast<int>(seconds);
}

bool THikDPC::Control(DWORD code, void* in, DWORD inLength, void* out, DWORD* outLength) {
  // Acts on PlayHandle without checking it, so callers first make sure that it is not -1.
  return NET_DVR_PlayBackControl_V40(PlayHandle, code, in, inLength, out, outLength) != FALSE;
}

// The PlayM4 operations: nothing to ask while no port number is held.
int THikDPC::GetCurrentFrameRate() { return NoPort() ? 0 : THikRPC::GetCurrentFrameRate(); }
int THikDPC::GetDisplayBuf() { return NoPort() ? 0 : THikRPC::GetDisplayBuf(); }
int THikDPC::GetFileHeadLength() { return NoPort() ? 0 : THikRPC::GetFileHeadLength(); }
int THikDPC::GetLastError() { return NoPort() ? 0 : THikRPC::GetLastError(); }
int THikDPC::GetCurrentFrameNum() { return NoPort() ? 0 : THikRPC::GetCurrentFrameNum(); }
int THikDPC::GetSdkVersion() { return NoPort() ? 0 : THikRPC::GetSdkVersion(); }
WORD THikDPC::GetVolume() { return NoPort() ? 0 : THikRPC::GetVolume(); }
bool THikDPC::SetCurrentFrameNum(int frameNum) {
  return !NoPort() && THikRPC::SetCurrentFrameNum(frameNum);
}
bool THikDPC::GetDisplayType() { return !NoPort() && THikRPC::GetDisplayType(); }
bool THikDPC::SetDisplayType(bool quarter) { return !NoPort() && THikRPC::SetDisplayType(quarter); }
int THikDPC::GetFileTimeByName(const std::string& fileName) {
  return NoPort() ? 0 : THikRPC::GetFileTimeByName(fileName);
}
int THikDPC::GetFileFramesByName(const std::string& fileName) {
  return NoPort() ? 0 : THikRPC::GetFileFramesByName(fileName);
}
// With no port held, width and height are left as the caller set them.
bool THikDPC::GetPictureSize(int& width, int& height) {
  return !NoPort() && THikRPC::GetPictureSize(width, height);
}
bool THikDPC::ThrowBFrameNum(int count) { return !NoPort() && THikRPC::ThrowBFrameNum(count); }
bool THikDPC::RefreshPlay() { return !NoPort() && THikRPC::RefreshPlay(); }
bool THikDPC::ResetSourceBufFlag() { return !NoPort() && THikRPC::ResetSourceBufFlag(); }
int THikDPC::GetSourceBufferRemain() { return NoPort() ? 0 : THikRPC::GetSourceBufferRemain(); }
bool THikDPC::RegisterDrawFun(void* drawFun, int user) {
  return !NoPort() && THikRPC::RegisterDrawFun(drawFun, user);
}
bool THikDPC::SetDisplayCallBack(void* callBack) {
  return !NoPort() && THikRPC::SetDisplayCallBack(callBack);
}
bool THikDPC::SetOverlayMode(bool overlay, DWORD colorKey) {
  return !NoPort() && THikRPC::SetOverlayMode(overlay, colorKey);
}
bool THikDPC::CutFile(const std::string& outFile, int startSecond, int endSecond) {
  return !NoPort() && THikRPC::CutFile(outFile, startSecond, endSecond);
}
bool THikDPC::ResetSourceBuffer() { return !NoPort() && THikRPC::ResetSourceBuffer(); }
bool THikDPC::GetColor(int& brightness, int& contrast, int& saturation, int& hue) {
  return !NoPort() && THikRPC::GetColor(brightness, contrast, saturation, hue);
}
bool THikDPC::SetColor(int brightness, int contrast, int saturation, int hue) {
  return !NoPort() && THikRPC::SetColor(brightness, contrast, saturation, hue);
}
int THikDPC::GetFileTimeEx(const std::string& fileName) {
  return NoPort() ? 0 : THikRPC::GetFileTimeEx(fileName);
}
int THikDPC::GetFileFramesEx(const std::string& fileName) {
  return NoPort() ? 0 : THikRPC::GetFileFramesEx(fileName);
}
bool THikDPC::SetDisplayRegion(const RECT* rect, bool zoom) {
  return !NoPort() && THikRPC::SetDisplayRegion(rect, zoom);
}

// Seconds from StartTime to the time the device shows in the picture. Answers 0 when nothing is
// open and 1 when the device cannot tell the time yet.
int THikDPC::GetPlayedTime() {
  if (PlayHandle == -1) return 0;
  NET_DVR_TIME osd{};
  if (!NET_DVR_GetPlayBackOsdTime(PlayHandle, &osd)) return 1;
  const TDateTime shown = FromSdkTime(osd);
  // After DevPlayByTime the start is unknown, so the first time shown becomes the base and that
  // call answers 0. After OpenFile the listed start is normally there already.
  if (StartTime == 0) StartTime = shown;
  return WholeSeconds(shown - StartTime);
}

int THikDPC::GetFileTotalFrames() {
  if (PlayHandle == -1) return 1;
  DWORD frames = 0, length = sizeof frames;
  // frames stays 0 if the request fails, so a failure answers 0, while no open playback answers 1.
  Control(HIK_PLAYGETTOTALFRAMES, nullptr, 0, &frames, &length);
  return static_cast<int>(frames);
}

int THikDPC::GetFileTime() {
  if (PlayHandle == -1) return 1;
  DWORD seconds = 0, length = sizeof seconds;
  Control(HIK_PLAYGETTOTALLEN, nullptr, 0, &seconds, &length);
  // The device's own length replaces the estimate DevGetFile took from the listed times.
  FileSeconds = static_cast<int>(seconds);
  return FileSeconds;
}

bool THikDPC::SetPlayedTimeEx(int seconds) {
  if (PlayHandle == -1) return false;
  // The device seeks to a clock time, not an offset, so StartTime must already be known: 60 means
  // one minute after it.
  NET_DVR_TIME at = ToSdkTime(StartTime + seconds / compat::kSecondsPerDay);
  return Control(HIK_PLAYSETTIME, &at, sizeof at);
}

void THikDPC::SetVolume(WORD volume) {
  if (PlayHandle == -1) return;
  // Scales percent to the 0 to 65535 range: 50 gives 32767. The cast comes first because the
  // product could overflow a signed int; even the largest WORD value fits a DWORD here.
  DWORD v = static_cast<DWORD>(volume) * 65535 / 100;
  Control(HIK_PLAYAUDIOVOLUME, &v, sizeof v);
}

bool THikDPC::Play() {
  // Refused only in the playing state, so after Pause, Fast, Slow or Stop the start command is
  // sent again.
  if (PlayHandle == -1 || State == kStatePlaying) return false;
  const bool ok = Control(HIK_PLAYSTART);
  Playing = ok;
  if (ok) SetState(kStatePlaying);
  return ok;
}

bool THikDPC::Pause(bool paused) {
  if (PlayHandle == -1) return false;
  const bool ok = Control(paused ? HIK_PLAYPAUSE : HIK_PLAYRESTART);
  // The state follows the device: a refused command leaves it as it was.
  if (ok) SetState(paused ? kStatePaused : kStatePlaying);
  return ok;
}

bool THikDPC::Stop() {
  if (PlayHandle == -1) return false;
  // Keeps PlayHandle, so the recording is still open after a stop; only CloseFile gives the handle
  // back.
  const bool ok = Control(HIK_PLAYSTOP);
  if (ok) SetState(kStateStopped);
  return ok;
}

bool THikDPC::SetSound(bool on) {
  if (PlayHandle == -1) return false;
  return Control(on ? HIK_PLAYSTARTAUDIO : HIK_PLAYSTOPAUDIO);
}

void THikDPC::Fast() {
  if (PlayHandle == -1) return;
  Control(HIK_PLAYFAST);
  SetState(kStateFast);
}

void THikDPC::Slow() {
  if (PlayHandle == -1) return;
  Control(HIK_PLAYSLOW);
  SetState(kStateSlow);
}

bool THikDPC::OneByOne() { return PlayHandle != -1 && Control(HIK_PLAYFRAME); }

bool THikDPC::SnapshotJPEG(const std::string& fileName) {
  if (PlayHandle == -1) return false;
  // The device library takes the picture from the playback itself, so no PlayM4 port is needed,
  // unlike in the base class.
  return NET_DVR_PlayBackCaptureFile(PlayHandle, PlayerLocalPath(fileName).c_str()) != FALSE;
}

bool THikDPC::DevLogin(const std::string& host, const std::string& user,
                       const std::string& password, WORD port) {
  // A port object serves one device after another: the offset of an
  // earlier device with IP channels must not outlive its login.
  ChannelOffset = 0;
  NET_DVR_DEVICEINFO_V30 info{};
  UserID = NET_DVR_Login_V30(host.c_str(), port, user.c_str(), password.c_str(), &info);
  const bool ok = UserID >= 0;
  if (ok && info.byIPChanNum > 0) ChannelOffset = 32;
  LoggedIn = ok;
  return ok;
}

bool THikDPC::DevLogout() {
  bool r = false;
  if (UserID != -1) r = NET_DVR_Logout_V30(UserID) != FALSE;
  // The local login state is cleared even if the device refuses the logout. A second call finds -1
  // and answers false.
  UserID = -1;
  LoggedIn = false;
  return r;
}

int THikDPC::DevFindFiles(BYTE channel, int recType, TDateTime startTime, TDateTime endTime) {
  THikFindFilesThread::Search search;
  search.UserID = UserID;
  // The caller counts channels from 0, the device from 1: channel 0 becomes 1, or 33 on a device
  // with IP channels.
  search.Channel = channel + ChannelOffset + 1;
  search.FileType = FileTypeOfRecType(recType);
  search.StartTime = startTime;
  search.EndTime = endTime;
  ClearFileList();
  THikFindFilesThread worker(search);
  // Blocks the caller until the search ends or FindTimeoutMs is over. After a timeout the list
  // holds what was found so far, so the count may be partial.
  FileList = worker.Wait(FindTimeoutMs);
  return static_cast<int>(FileList.size());
}

void THikDPC::DevGetFile(const std::string& title, int& fileSize, TDateTime& startTime,
                         std::string& fileName) {
  // An empty name tells the caller that no title matched; fileSize and startTime then keep their
  // old values, so they should be set beforehand.
  fileName.clear();
  for (const auto& f : FileList) {
    // The loop does not stop at a match, so of several files with the same title the last one is
    // used.
    if (f.Title != title) continue;
    fileName = f.FileName;
    fileSize = f.FileSize;
    startTime = f.StartTime;
    FileSeconds = FileSecondsOf(f.StartTime, f.EndTime);
  }
}

bool THikDPC::OpenFile(const std::string& title) {
  // The old handle must be released before a new one overwrites it.
  if (PlayHandle != -1) CloseFile(true);
  int size = 0;
  TDateTime start = 0;
  std::string deviceName;
  // Titles are known only from FileList, so DevFindFiles must have listed the recording first.
  DevGetFile(title, size, start, deviceName);
  StartTime = start;
  State = kStateOpening;
  PlayHandle = NET_DVR_PlayBackByName(UserID, deviceName.c_str(), Window);
  Opened = PlayHandle != -1;
  if (Opened) {
    Control(HIK_PLAYSTART);
    Playing = true;
    SetState(kStatePlaying);
  }
  return Opened;
}

bool THikDPC::CloseFile(bool) {
  if (PlayHandle == -1) return false;
  Opened = false;
  // Stops the playback while the handle is still valid; the next call releases it.
  Control(HIK_PLAYSTOP);
  NET_DVR_StopPlayBack(PlayHandle);
  // Cleared before SetState, so code that runs on the state change already finds no open playback.
  PlayHandle = -1;
  Playing = false;
  SetState(kStateStopped);
  return true;
}

bool THikDPC::DevPlayByTime(BYTE channel, int, const SYSTEMTIME* time, int, int, int) {
  if (UserID == -1 || time == nullptr) return false;
  NET_DVR_TIME start{time->wYear, time->wMonth, time->wDay, time->wHour, time->wMinute,
                     time->wSecond};
  NET_DVR_TIME end = start;
  // Plays up to the end of the same day, 23:59:59, whatever the starting time.
  end.dwHour = 23;
  end.dwMinute = 59;
  end.dwSecond = 59;
  // Zero marks the start as unknown, which lets GetPlayedTime take the first time the device
  // shows.
  StartTime = 0;
  PlayHandle = NET_DVR_PlayBackByTime(UserID, channel + ChannelOffset + 1, &start, &end, Window);
  const bool ok = PlayHandle >= 0;
  if (ok) {
    Play();
    GetPlayedTime();
    const DWORD began = GetTickCount();
    // Waits up to 3 seconds for that first time, blocking the caller. The unsigned difference
    // stays right when the tick count wraps. If no time arrives, the call still succeeds and a
    // later GetPlayedTime sets the start.
    while (StartTime == 0 && GetTickCount() - began < kStartTimeWaitMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      GetPlayedTime();
    }
  } else {
    // Any negative answer becomes -1, the one value the other methods test for.
    PlayHandle = -1;
  }
  Opened = ok;
  return ok;
}
