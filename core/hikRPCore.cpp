/*
 * Wraps one PlayM4 port that decodes a local file or a fed stream into a window. For a stream the
 * order is SetPort, OpenStream, InputData, then CloseStream, which also gives the port back;
 * OpenFile fetches its own port and CloseFile returns it. StreamLock keeps feeding, opening,
 * closing and stopping apart, so data does not reach a port that is being freed. Library calls go
 * through Ok and Value, which turn their answers into a success flag or a number.
 */
#include "core/hikRPCore.h"

#include <vector>

#include "compat/debuglog.h"
#include "compat/paths.h"

namespace {

constexpr int kFeedAttempts = 6;
constexpr std::size_t kCutBlock = 20480;
// A JPEG this small is a failed encode, not a picture.
constexpr DWORD kMinJpegBytes = 1024;

void PortFileRef(LONG, void*) { compat::OutputDebugString("FileIndex Created."); }

}  // namespace

THikRPC::THikRPC() {
  Port = -1;
  DisplayDevice = 0;
  BufferSize = 2000000;
  State = kStateStopped;
  PlayerType = 0;
  // The library must be loaded before the first use of Api().
  LoadPlayM4();
  Ok(Api().InitDDrawDevice);
}

THikRPC::~THikRPC() {
  compat::CsGuard guard(StreamLock);
  const LONG port = Port;
  if (port != -1) {
    // Playback ends before its sources are closed, and the port number is given back last, when
    // nothing uses it.
    Ok(Api().Stop, port);
    Ok(Api().CloseFile, port);
    Ok(Api().CloseStream, port);
    Ok(Api().FreePort, port);
  }
  Ok(Api().RealeseDDraw);
}

int THikRPC::GetCurrentFrameNum() {
  const long n = Value(Api().GetCurrentFrameNum, -1, Port.load());
  // Frame 1 stands in for a failed query; the two time queries below answer 0 instead.
  return n == -1 ? 1 : static_cast<int>(n);
}

int THikRPC::GetPlayedTime() {
  const long s = Value(Api().GetPlayedTime, -1, Port.load());
  return s == -1 ? 0 : static_cast<int>(s);
}

int THikRPC::GetFileTime() {
  const long s = Value(Api().GetFileTime, -1, Port.load());
  return s == -1 ? 0 : static_cast<int>(s);
}

int THikRPC::GetSdkVersion() { return Value(Api().GetSDKVersion, 0); }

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

// Takes no lock itself: its callers hold StreamLock. Does nothing but reset Port when no port is
// held.
void THikRPC::FreeHeldPort() {
  if (Port != -1) Ok(Api().FreePort, Port.load());
  Port = -1;
}

void THikRPC::SetPort(int port) {
  compat::CsGuard guard(StreamLock);
  FreeHeldPort();
  LONG given = -1;
  // The library chooses the number; the caller's port is used only if it hands out none.
  Port = Ok(Api().GetPort, &given) ? given : port;
}

bool THikRPC::OpenStream(const void* header, int headerLength) {
  compat::CsGuard guard(StreamLock);
  const LONG port = Port;
  const auto* bytes = static_cast<const BYTE*>(header);
  const DWORD length = headerLength > 0 ? static_cast<DWORD>(headerLength) : 0;
  const DWORD bufferSize = BufferSize > 0 ? static_cast<DWORD>(BufferSize) : 0;
  Ok(Api().SetDDrawDevice, port, static_cast<DWORD>(DisplayDevice));
  bool r = Ok(Api().OpenStream, port, bytes, length, bufferSize);
  // An order error while Opened is set means that a stream is still open on this port, so it is
  // closed and the open is tried once more. Other errors are not retried.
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
  // The port goes back even when no stream was open, so SetPort is needed before the next
  // OpenStream.
  FreeHeldPort();
  Opened = false;
  return r;
}

bool THikRPC::OpenFile(const std::string& fileName) {
  CloseFile(true);
  SetState(kStateOpening);
  SetPort(Port);
  const LONG port = Port;
  // Both callbacks are registered before the file is opened, so that events raised by the opening
  // are not missed.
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
  // The lock is released by now, so the window and the state listeners are not called while
  // StreamLock is held.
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
  // Each attempt takes the lock anew, so another thread can close the port between two of up to
  // six attempts.
  return FeedWithRetries(kFeedAttempts, [&] {
    compat::CsGuard guard(StreamLock);
    // A closed port's number may already serve another window.
    if (!Opened || Port == -1) return false;
    return Ok(Api().InputData, Port.load(), static_cast<const BYTE*>(buffer),
              static_cast<DWORD>(length));
  });
}

bool THikRPC::Stop() {
  bool r = false;
  {
    compat::CsGuard guard(StreamLock);
    if (State == kStateStopped || Port == -1) return false;
    r = Ok(Api().Stop, Port.load());
    // A refused stop is tried once more before giving up.
    if (!r) r = Ok(Api().Stop, Port.load());
  }
  if (r) AfterStop();
  return r;
}

bool THikRPC::SetSound(bool on) {
  if (!Opened) return false;
  // Switching on names this port; switching off takes no port, as the library plays one sound at a
  // time.
  return on ? Ok(Api().PlaySound, Port.load()) : Ok(Api().StopSound);
}

bool THikRPC::OneByOneBack() { return Ok(Api().OneByOneBack, Port.load()); }

bool THikRPC::SnapshotJPEG(const std::string& fileName) {
  int width = 0, height = 0;
  if (!GetPictureSize(width, height) || width <= 0 || height <= 0) return false;
  // Room for the encoder's output: 352 x 288 gives 811062 bytes. The product is formed in size_t,
  // not int.
  const std::size_t size = static_cast<std::size_t>(width) * height * 8 + 54;
  std::vector<BYTE> jpeg(size);
  DWORD written = 0;
  if (!Ok(Api().GetJPEG, Port.load(), jpeg.data(), static_cast<DWORD>(size), &written))
    return false;
  // 1024 bytes or fewer counts as failed. A length beyond the buffer is refused too, as the copy
  // below would read past its end.
  if (written <= kMinJpegBytes || written > size) return false;
  return compat::AtomicWriteFile(PlayerLocalPath(fileName),
                                 std::string(reinterpret_cast<const char*>(jpeg.data()), written));
}

bool THikRPC::RegisterDrawFun(void* drawFun, int user) {
  return Ok(Api().RegisterDrawFun, Port.load(), reinterpret_cast<PLAYM4_DRAW_CB>(drawFun),
            reinterpret_cast<void*>(static_cast<std::intptr_t>(user)));
}

bool THikRPC::SetDisplayCallBack(void* callBack) {
  return Ok(Api().SetDisplayCallBack, Port.load(), reinterpret_cast<PLAYM4_DISPLAY_CB>(callBack));
}

bool THikRPC::CutFile(const std::string& outFile, int startSecond, int endSecond) {
  return CutByKeyFrames(outFile, startSecond, endSecond, kCutBlock);
}

bool THikRPC::SetDisplayRegion(const RECT* rect, bool zoom) {
  if (!zoom) {
    // A null rectangle shows the whole picture again, undoing an earlier zoom.
    const bool r = Ok(Api().SetDisplayRegion, Port.load(), DWORD{0},
                      static_cast<const RECT*>(nullptr), Window, TRUE);
    RefreshPlay();
    return r;
  }
  int width = 0, height = 0;
  if (!rect || !GetPictureSize(width, height)) return false;
  // Scaled on a copy, so the caller's rectangle stays unchanged.
  RECT scaled = *rect;
  if (!ScaleToPicture(scaled, width, height)) return false;
  const bool r = Ok(Api().SetDisplayRegion, Port.load(), DWORD{0},
                    static_cast<const RECT*>(&scaled), Window, TRUE);
  // Redraws at once, so the new region also shows while playback is paused.
  RefreshPlay();
  return r;
}
