#include "core/VendorRPCore.h"

#include "compat/debuglog.h"
#include "platform/VendorPlayBinding.h"

namespace {

// An entry the library lacks fails the operation instead of being called.
template <typename Fn, typename... Args>
bool Ok(Fn fn, Args... args) {
  return fn && fn(args...) != FALSE;
}

template <typename Fn, typename... Args>
long Value(Fn fn, long fallback, Args... args) {
  return fn ? static_cast<long>(fn(args...)) : fallback;
}

constexpr LONG kProbePort = 92;
constexpr int kFeedAttempts = 11;
constexpr std::size_t kCutBlock = 2048;

void PortFileEnd(LONG, void* user) { static_cast<TRPCBase*>(user)->NotifyFileEnd(); }
void PortFileRef(LONG, void*) {}

}  // namespace

TVendorRPC::TVendorRPC(TVendorPlayLibrary& library) : library_(library) {
  BufferSize = 2000000;
  DisplayDevice = 0;
  State = kStateStopped;
  library_.Bind();
}

const TVendorPlayApi& TVendorRPC::Api() const { return library_.Api(); }

int TVendorRPC::GetCurrentFrameRate() { return Value(Api().GetCurrentFrameRate, 0, Port.load()); }
int TVendorRPC::GetDisplayBuf() { return Value(Api().GetDisplayBuf, 0, Port.load()); }
int TVendorRPC::GetFileHeadLength() { return Value(Api().GetFileHeadLength, 0); }
int TVendorRPC::GetLastError() { return Value(Api().GetLastError, 0, Port.load()); }
int TVendorRPC::GetCurrentFrameNum() { return Value(Api().GetCurrentFrameNum, 0, Port.load()); }
int TVendorRPC::GetPlayedTime() { return Value(Api().GetPlayedTime, 0, Port.load()); }
int TVendorRPC::GetFileTotalFrames() { return Value(Api().GetFileTotalFrames, 0, Port.load()); }
int TVendorRPC::GetFileTime() { return Value(Api().GetFileTime, 0, Port.load()); }
int TVendorRPC::GetSdkVersion() { return Value(Api().GetSdkVersion, 0); }

WORD TVendorRPC::GetVolume() {
  return VolumeToPercent(static_cast<DWORD>(Value(Api().GetVolume, 0, Port.load())));
}

bool TVendorRPC::SetCurrentFrameNum(int frameNum) {
  return Ok(Api().SetCurrentFrameNum, Port.load(), static_cast<DWORD>(frameNum));
}

bool TVendorRPC::SetPlayedTimeEx(int seconds) {
  return Ok(Api().SetPlayedTimeEx, Port.load(), static_cast<DWORD>(seconds) * 1000);
}

void TVendorRPC::SetVolume(WORD volume) {
  Ok(Api().SetVolume, Port.load(), PercentToVolume(volume));
}

bool TVendorRPC::GetDisplayType() { return Value(Api().GetDisplayType, 0, Port.load()) == 2; }

bool TVendorRPC::SetDisplayType(bool quarter) {
  return Ok(Api().SetDisplayType, Port.load(), LONG{quarter ? 2 : 1});
}

int TVendorRPC::ProbeFile(LONG probePort, const std::string& fileName, Probe what) {
  const bool opened = Ok(Api().OpenFile, probePort, PlayerLocalPath(fileName).c_str());
  long value = 0;
  if (opened)
    value = what == Probe::Time ? Value(Api().GetFileTime, 0, probePort)
                                : Value(Api().GetFileTotalFrames, 0, probePort);
  // Closed only when this probe opened it: a refused open means another port
  // object holds the number, and its file stays open.
  if (opened) Ok(Api().CloseFile, probePort);
  return static_cast<int>(value);
}

int TVendorRPC::GetFileTimeByName(const std::string& fileName) {
  return ProbeFile(kProbePort, fileName, Probe::Time);
}

int TVendorRPC::GetFileFramesByName(const std::string& fileName) {
  return ProbeFile(kProbePort, fileName, Probe::Frames);
}

int TVendorRPC::GetFileFramesEx(const std::string& fileName) {
  return GetFileFramesByName(fileName);
}

int TVendorRPC::GetFileTimeEx(const std::string& fileName) {
  return ProbeFile(0, fileName, Probe::Time);
}

bool TVendorRPC::SetStreamOpenMode(int mode) {
  return Ok(Api().SetStreamOpenMode, Port.load(), static_cast<DWORD>(mode));
}

bool TVendorRPC::OpenStream(const void* header, int headerLength) {
  compat::CsGuard guard(StreamLock);
  bool r = OpenStreamOnce(header, headerLength);
  // Error 2: the port still holds a stream; close it and open once more.
  if (!r && Value(Api().GetLastError, 0, Port.load()) == VENDORPLAY_ORDER_ERROR && CloseStream())
    r = OpenStreamOnce(header, headerLength);
  Opened = r;
  return r;
}

bool TVendorRPC::CloseStream() {
  compat::CsGuard guard(StreamLock);
  if (!Opened) return true;
  Opened = false;
  return Ok(Api().CloseStream, Port.load());
}

bool TVendorRPC::OpenFileOnce(const std::string& localPath) {
  return Ok(Api().OpenFile, Port.load(), localPath.c_str());
}

bool TVendorRPC::OpenFile(const std::string& fileName) {
  CloseFile(true);
  SetState(kStateOpening);
  const LONG port = Port;
  Ok(Api().SetFileRefCallBack, port, &PortFileRef, static_cast<void*>(this));
  // The file-end notice goes out from this callback only: the library is not
  // given the message as well, so each end of file is told once.
  Ok(Api().SetFileEndCallBack, port, &PortFileEnd, static_cast<void*>(this));
  bool r = false;
  {
    compat::CsGuard guard(StreamLock);
    r = OpenFileOnce(PlayerLocalPath(fileName));
  }
  if (r) {
    FileName = fileName;
    SetPicQuality(1);
  }
  compat::OutputDebugString(std::to_string(Value(Api().GetLastError, 0, port)));
  Opened = r;
  return r;
}

bool TVendorRPC::CloseFileInLibrary() {
  // The number may serve another port object; only what this one opened is closed.
  if (!Opened) return false;
  Ok(Api().StopSoundShare, Port.load());
  Ok(Api().Stop, Port.load());
  return Ok(Api().CloseFile, Port.load());
}

bool TVendorRPC::CloseFile(bool) {
  bool r = false;
  {
    compat::CsGuard guard(StreamLock);
    r = CloseFileInLibrary();
    Playing = false;
  }
  if (r) {
    State = kStateStopped;
    Opened = false;
    if (ClearsOnClose()) ClearWindow();
    FireStateChange(kStateStopped);
  }
  return r;
}

bool TVendorRPC::InputData(const void* buffer, int length) {
  if (length < 0) return false;
  return FeedWithRetries(kFeedAttempts, [&] {
    compat::CsGuard guard(StreamLock);
    // Fed after a close, the number may already serve another stream.
    if (!Opened && !TakesDataWhileClosed()) return false;
    return Ok(Api().InputData, Port.load(), static_cast<const BYTE*>(buffer),
              static_cast<DWORD>(length));
  });
}

bool TVendorRPC::Play() { return AfterPlay(Ok(Api().Play, Port.load(), Window)); }

bool TVendorRPC::Pause(bool paused) {
  return AfterPause(paused, Ok(Api().Pause, Port.load(), static_cast<DWORD>(paused ? 1 : 0)));
}

bool TVendorRPC::Stop() {
  bool r = false;
  {
    compat::CsGuard guard(StreamLock);
    if (State == kStateStopped && !StopsWhenStopped()) return false;
    r = Ok(Api().Stop, Port.load());
  }
  if (r) {
    SpeedLevel = 0;
    Playing = false;
    State = kStateStopped;
    if (ClearsOnStop()) ClearWindow();
    FireStateChange(kStateStopped);
  }
  return r;
}

bool TVendorRPC::SetSound(bool on) {
  return on ? Ok(Api().PlaySound, Port.load()) : Ok(Api().StopSound);
}

void TVendorRPC::Fast() {
  Ok(Api().ThrowBFrameNum, Port.load(), DWORD{2});
  Ok(Api().Fast, Port.load());
  AfterFast();
}

void TVendorRPC::Slow() {
  Ok(Api().Slow, Port.load());
  AfterSlow();
}

bool TVendorRPC::OneByOneBack() { return false; }
bool TVendorRPC::OneByOne() { return Ok(Api().OneByOne, Port.load()); }

bool TVendorRPC::GetPictureSize(int& width, int& height) {
  LONG w = 0, h = 0;
  if (!Ok(Api().GetPictureSize, Port.load(), &w, &h)) return false;
  width = w;
  height = h;
  return true;
}

bool TVendorRPC::SnapshotJPEG(const std::string& fileName) {
  return Ok(Api().CatchPic, Port.load(), PlayerLocalPath(fileName).c_str());
}

bool TVendorRPC::ConvertToBmpFile(void* buffer, int size, int width, int height, int picType,
                                  const std::string& fileName) {
  return Ok(Api().ConvertToBmpFile, static_cast<const BYTE*>(buffer), size, width, height,
            picType, PlayerLocalPath(fileName).c_str());
}

bool TVendorRPC::ThrowBFrameNum(int count) {
  return Ok(Api().ThrowBFrameNum, Port.load(), static_cast<DWORD>(count));
}

bool TVendorRPC::SetPicQuality(int) { return Ok(Api().SetPicQuality, Port.load(), TRUE); }
bool TVendorRPC::RefreshPlay() { return Ok(Api().RefreshPlay, Port.load()); }
bool TVendorRPC::ResetSourceBufFlag() { return Ok(Api().ResetSourceBufFlag, Port.load()); }

int TVendorRPC::GetSourceBufferRemain() {
  return Value(Api().GetSourceBufferRemain, 0, Port.load());
}

bool TVendorRPC::RegisterDrawFun(void*, int) { return false; }

bool TVendorRPC::SetDisplayCallBack(void* callBack) {
  return Ok(Api().SetDisplayCallBack, Port.load(),
            reinterpret_cast<VENDORPLAY_DISPLAY_CB>(callBack), static_cast<void*>(nullptr));
}

bool TVendorRPC::SetOverlayMode(bool overlay, DWORD colorKey) {
  return Ok(Api().SetOverlayMode, Port.load(), overlay ? TRUE : FALSE, colorKey);
}

bool TVendorRPC::CutFile(const std::string& outFile, int startSecond, int endSecond) {
  auto lookup = [this](PFN_VendorPlay_GetKeyFramePos fn) {
    return [this, fn](int ms, std::int64_t& offset) {
      VENDORPLAY_FRAME_POS pos{};
      if (ms < 0 ||
          !Ok(fn, Port.load(), static_cast<DWORD>(ms), VENDORPLAY_BY_FRAMETIME, &pos))
        return false;
      offset = pos.nFilePos;
      return true;
    };
  };
  return CutFileRange(outFile, startSecond, endSecond, lookup(Api().GetKeyFramePos),
                      lookup(Api().GetNextKeyFramePos), GetFileHeadLength(), kCutBlock);
}

bool TVendorRPC::ResetSourceBuffer() {
  compat::CsGuard guard(StreamLock);
  return DrainSourceBuffer([this] { return GetSourceBufferRemain(); },
                           [this] { return Ok(Api().ResetSourceBuffer, Port.load()); });
}

bool TVendorRPC::GetColor(int& brightness, int& contrast, int& saturation, int& hue) {
  int b = 0, c = 0, s = 0, h = 0;
  if (!Ok(Api().GetColor, Port.load(), DWORD{0}, &b, &c, &s, &h)) return false;
  brightness = ColorToPercent(b);
  contrast = ColorToPercent(c);
  saturation = ColorToPercent(s);
  hue = ColorToPercent(h);
  return true;
}

bool TVendorRPC::SetColor(int brightness, int contrast, int saturation, int hue) {
  return Ok(Api().SetColor, Port.load(), DWORD{0}, PercentToColor(brightness),
            PercentToColor(contrast), PercentToColor(saturation), PercentToColor(hue));
}

bool TVendorRPC::LibrarySetDisplayRegion(const RECT* rect, HWND wnd, bool enable) {
  return Ok(Api().SetDisplayRegion, Port.load(), DWORD{0}, rect, wnd, enable ? TRUE : FALSE);
}

void TVendorRPC::CloseAllInLibrary() {
  compat::CsGuard guard(StreamLock);
  const LONG port = Port;
  Ok(Api().Stop, port);
  Ok(Api().CloseFile, port);
  Ok(Api().CloseStream, port);
  Opened = false;
  Playing = false;
}
