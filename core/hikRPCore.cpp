#include "core/hikRPCore.h"

#include <vector>

#include "compat/debuglog.h"
#include "compat/paths.h"
#include "platform/AllRealPlayApi.h"

namespace {

const TPlayM4Api& Api() { return PlayM4Api(); }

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
constexpr int kFeedAttempts = 6;
constexpr std::size_t kCutBlock = 20480;
// A JPEG this small is a failed encode, not a picture.
constexpr DWORD kMinJpegBytes = 1024;

void PortFileEnd(LONG, void* user) { static_cast<TRPCBase*>(user)->NotifyFileEnd(); }

void PortFileRef(LONG, void*) { compat::OutputDebugString("FileIndex Created."); }

}  // namespace

THikRPC::THikRPC() {
  Port = -1;
  DisplayDevice = 0;
  BufferSize = 2000000;
  State = kStateStopped;
  PlayerType = 0;
  LoadPlayM4();
  Ok(Api().InitDDrawDevice);
}

THikRPC::~THikRPC() {
  compat::CsGuard guard(StreamLock);
  const LONG port = Port;
  if (port != -1) {
    Ok(Api().Stop, port);
    Ok(Api().CloseFile, port);
    Ok(Api().CloseStream, port);
    Ok(Api().FreePort, port);
  }
  Ok(Api().RealeseDDraw);
}

int THikRPC::GetCurrentFrameRate() { return Value(Api().GetCurrentFrameRate, 0, Port.load()); }
int THikRPC::GetDisplayBuf() { return Value(Api().GetDisplayBuf, 0, Port.load()); }
int THikRPC::GetFileHeadLength() { return Value(Api().GetFileHeadLength, 0); }
int THikRPC::GetLastError() { return Value(Api().GetLastError, 0, Port.load()); }

int THikRPC::GetCurrentFrameNum() {
  const long n = Value(Api().GetCurrentFrameNum, -1, Port.load());
  return n == -1 ? 1 : static_cast<int>(n);
}

int THikRPC::GetPlayedTime() {
  const long s = Value(Api().GetPlayedTime, -1, Port.load());
  return s == -1 ? 0 : static_cast<int>(s);
}

int THikRPC::GetFileTotalFrames() { return Value(Api().GetFileTotalFrames, 0, Port.load()); }

int THikRPC::GetFileTime() {
  const long s = Value(Api().GetFileTime, -1, Port.load());
  return s == -1 ? 0 : static_cast<int>(s);
}

int THikRPC::GetSdkVersion() { return Value(Api().GetSDKVersion, 0); }

WORD THikRPC::GetVolume() {
  return VolumeToPercent(static_cast<DWORD>(Value(Api().GetVolume, 0, Port.load())));
}

bool THikRPC::SetCurrentFrameNum(int frameNum) {
  return Ok(Api().SetCurrentFrameNum, Port.load(), static_cast<DWORD>(frameNum));
}

bool THikRPC::SetPlayedTimeEx(int seconds) {
  return Ok(Api().SetPlayedTimeEx, Port.load(), static_cast<DWORD>(seconds) * 1000);
}

void THikRPC::SetVolume(WORD volume) {
  if (Opened) Ok(Api().SetVolume, Port.load(), PercentToVolume(volume));
}

bool THikRPC::GetDisplayType() {
  return Value(Api().GetDisplayType, 0, Port.load()) == PLAYM4_DISPLAY_QUARTER;
}

bool THikRPC::SetDisplayType(bool quarter) {
  return Ok(Api().SetDisplayType, Port.load(),
            quarter ? PLAYM4_DISPLAY_QUARTER : PLAYM4_DISPLAY_NORMAL);
}

void THikRPC::FreeHeldPort() {
  if (Port != -1) Ok(Api().FreePort, Port.load());
  Port = -1;
}

void THikRPC::SetPort(int port) {
  compat::CsGuard guard(StreamLock);
  FreeHeldPort();
  LONG given = -1;
  Port = Ok(Api().GetPort, &given) ? given : port;
}

int THikRPC::ProbeFile(LONG probePort, const std::string& fileName, Probe what) {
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

int THikRPC::GetFileTimeByName(const std::string& fileName) {
  return ProbeFile(kProbePort, fileName, Probe::Time);
}

int THikRPC::GetFileFramesByName(const std::string& fileName) {
  return ProbeFile(kProbePort, fileName, Probe::Frames);
}

int THikRPC::GetFileTimeEx(const std::string& fileName) {
  return ProbeFile(0, fileName, Probe::Time);
}

int THikRPC::GetFileFramesEx(const std::string& fileName) {
  return GetFileFramesByName(fileName);
}

bool THikRPC::SetStreamOpenMode(int mode) {
  return Ok(Api().SetStreamOpenMode, Port.load(), static_cast<DWORD>(mode));
}

bool THikRPC::OpenStream(const void* header, int headerLength) {
  compat::CsGuard guard(StreamLock);
  const LONG port = Port;
  const auto* bytes = static_cast<const BYTE*>(header);
  const DWORD length = headerLength > 0 ? static_cast<DWORD>(headerLength) : 0;
  const DWORD bufferSize = BufferSize > 0 ? static_cast<DWORD>(BufferSize) : 0;
  Ok(Api().SetDDrawDevice, port, static_cast<DWORD>(DisplayDevice));
  bool r = Ok(Api().OpenStream, port, bytes, length, bufferSize);
  if (!r && Value(Api().GetLastError, 0, port) == PLAYM4_ORDER_ERROR && Opened) {
    if (Ok(Api().CloseStream, port)) {
      Opened = false;
      r = Ok(Api().OpenStream, port, bytes, length, bufferSize);
    }
  }
  Opened = r;
  return r;
}

bool THikRPC::CloseStream() {
  compat::CsGuard guard(StreamLock);
  const bool r = Opened && Port != -1 && Ok(Api().CloseStream, Port.load());
  FreeHeldPort();
  Opened = false;
  return r;
}

bool THikRPC::OpenFile(const std::string& fileName) {
  CloseFile(true);
  SetState(kStateOpening);
  SetPort(Port);
  const LONG port = Port;
  Ok(Api().SetFileRefCallBack, port, &PortFileRef, static_cast<void*>(this));
  Ok(Api().SetFileEndCallback, port, &PortFileEnd, static_cast<void*>(this));
  const bool r = Ok(Api().OpenFile, port, PlayerLocalPath(fileName).c_str());
  if (r) {
    FileName = fileName;
    SetPicQuality(1);
  }
  Opened = r;
  return r;
}

bool THikRPC::CloseFile(bool repaint) {
  bool r = false;
  {
    compat::CsGuard guard(StreamLock);
    if (!Opened) return false;
    Ok(Api().StopSound);
    Ok(Api().Stop, Port.load());
    r = Ok(Api().CloseFile, Port.load());
    FreeHeldPort();
    Playing = false;
  }
  if (r) {
    State = kStateStopped;
    Opened = false;
    if (repaint) ClearWindow();
    FireStateChange(kStateStopped);
  }
  return r;
}

bool THikRPC::InputData(const void* buffer, int length) {
  if (length < 0) return false;
  return FeedWithRetries(kFeedAttempts, [&] {
    compat::CsGuard guard(StreamLock);
    // A closed port's number may already serve another window.
    if (!Opened || Port == -1) return false;
    return Ok(Api().InputData, Port.load(), static_cast<const BYTE*>(buffer),
              static_cast<DWORD>(length));
  });
}

bool THikRPC::Play() { return AfterPlay(Ok(Api().Play, Port.load(), Window)); }

bool THikRPC::Pause(bool paused) {
  return AfterPause(paused, Ok(Api().Pause, Port.load(), static_cast<DWORD>(paused ? 1 : 0)));
}

bool THikRPC::Stop() {
  bool r = false;
  {
    compat::CsGuard guard(StreamLock);
    if (State == kStateStopped || Port == -1) return false;
    r = Ok(Api().Stop, Port.load());
    if (!r) r = Ok(Api().Stop, Port.load());
  }
  if (r) AfterStop();
  return r;
}

bool THikRPC::SetSound(bool on) {
  if (!Opened) return false;
  return on ? Ok(Api().PlaySound, Port.load()) : Ok(Api().StopSound);
}

void THikRPC::Fast() {
  Ok(Api().ThrowBFrameNum, Port.load(), DWORD{2});
  Ok(Api().Fast, Port.load());
  AfterFast();
}

void THikRPC::Slow() {
  Ok(Api().Slow, Port.load());
  AfterSlow();
}

bool THikRPC::OneByOneBack() { return Ok(Api().OneByOneBack, Port.load()); }
bool THikRPC::OneByOne() { return Ok(Api().OneByOne, Port.load()); }

bool THikRPC::GetPictureSize(int& width, int& height) {
  LONG w = 0, h = 0;
  if (!Ok(Api().GetPictureSize, Port.load(), &w, &h)) return false;
  width = w;
  height = h;
  return true;
}

bool THikRPC::SnapshotJPEG(const std::string& fileName) {
  int width = 0, height = 0;
  if (!GetPictureSize(width, height) || width <= 0 || height <= 0) return false;
  const std::size_t size = static_cast<std::size_t>(width) * height * 8 + 54;
  std::vector<BYTE> jpeg(size);
  DWORD written = 0;
  if (!Ok(Api().GetJPEG, Port.load(), jpeg.data(), static_cast<DWORD>(size), &written))
    return false;
  if (written <= kMinJpegBytes || written > size) return false;
  return compat::AtomicWriteFile(PlayerLocalPath(fileName),
                                 std::string(reinterpret_cast<const char*>(jpeg.data()), written));
}

bool THikRPC::ConvertToBmpFile(void* buffer, int size, int width, int height, int picType,
                               const std::string& fileName) {
  return Ok(Api().ConvertToBmpFile, static_cast<const BYTE*>(buffer), size, width, height,
            picType, PlayerLocalPath(fileName).c_str());
}

bool THikRPC::ThrowBFrameNum(int count) {
  return Ok(Api().ThrowBFrameNum, Port.load(), static_cast<DWORD>(count));
}

bool THikRPC::SetPicQuality(int) { return Ok(Api().SetPicQuality, Port.load(), TRUE); }
bool THikRPC::RefreshPlay() { return Ok(Api().RefreshPlay, Port.load()); }
bool THikRPC::ResetSourceBufFlag() { return Ok(Api().ResetSourceBufFlag, Port.load()); }

int THikRPC::GetSourceBufferRemain() {
  return Value(Api().GetSourceBufferRemain, 0, Port.load());
}

bool THikRPC::RegisterDrawFun(void* drawFun, int user) {
  return Ok(Api().RegisterDrawFun, Port.load(), reinterpret_cast<PLAYM4_DRAW_CB>(drawFun),
            reinterpret_cast<void*>(static_cast<std::intptr_t>(user)));
}

bool THikRPC::SetDisplayCallBack(void* callBack) {
  return Ok(Api().SetDisplayCallBack, Port.load(), reinterpret_cast<PLAYM4_DISPLAY_CB>(callBack));
}

bool THikRPC::SetOverlayMode(bool overlay, DWORD colorKey) {
  return Ok(Api().SetOverlayMode, Port.load(), overlay ? TRUE : FALSE, colorKey);
}

bool THikRPC::CutFile(const std::string& outFile, int startSecond, int endSecond) {
  auto lookup = [this](PFN_PlayM4_GetKeyFramePos fn) {
    return [this, fn](int ms, std::int64_t& offset) {
      PLAYM4_FRAME_POS pos{};
      if (ms < 0 || !Ok(fn, Port.load(), static_cast<DWORD>(ms), PLAYM4_BY_FRAMETIME, &pos))
        return false;
      offset = pos.nFilePos;
      return true;
    };
  };
  return CutFileRange(outFile, startSecond, endSecond, lookup(Api().GetKeyFramePos),
                      lookup(Api().GetNextKeyFramePos), GetFileHeadLength(), kCutBlock);
}

bool THikRPC::ResetSourceBuffer() {
  compat::CsGuard guard(StreamLock);
  return DrainSourceBuffer([this] { return GetSourceBufferRemain(); },
                           [this] { return Ok(Api().ResetSourceBuffer, Port.load()); });
}

bool THikRPC::GetColor(int& brightness, int& contrast, int& saturation, int& hue) {
  int b = 0, c = 0, s = 0, h = 0;
  if (!Ok(Api().GetColor, Port.load(), DWORD{0}, &b, &c, &s, &h)) return false;
  brightness = ColorToPercent(b);
  contrast = ColorToPercent(c);
  saturation = ColorToPercent(s);
  hue = ColorToPercent(h);
  return true;
}

bool THikRPC::SetColor(int brightness, int contrast, int saturation, int hue) {
  return Ok(Api().SetColor, Port.load(), DWORD{0}, PercentToColor(brightness),
            PercentToColor(contrast), PercentToColor(saturation), PercentToColor(hue));
}

bool THikRPC::SetDisplayRegion(const RECT* rect, bool zoom) {
  if (!zoom) {
    const bool r = Ok(Api().SetDisplayRegion, Port.load(), DWORD{0},
                      static_cast<const RECT*>(nullptr), Window, TRUE);
    RefreshPlay();
    return r;
  }
  int width = 0, height = 0;
  if (!rect || !GetPictureSize(width, height)) return false;
  RECT scaled = *rect;
  if (!ScaleToPicture(scaled, width, height)) return false;
  const bool r = Ok(Api().SetDisplayRegion, Port.load(), DWORD{0},
                    static_cast<const RECT*>(&scaled), Window, TRUE);
  RefreshPlay();
  return r;
}
