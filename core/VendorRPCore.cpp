/*
 * Carries out player operations on one port number of a vendor library, through the entry table
 * that the constructor binds. Opening, closing, feeding and stopping take StreamLock, so the
 * library gets them one at a time from this object. Opened records that this object holds
 * something on the port; CloseStream, CloseFileInLibrary and InputData consult it. Ports change
 * single steps by overriding the virtual hooks.
 */
#include "core/VendorRPCore.h"

#include "compat/debuglog.h"

namespace {

constexpr int kFeedAttempts = 11;
constexpr std::size_t kCutBlock = 2048;

void PortFileRef(LONG, void*) {}

}  // namespace

TVendorRPC::TVendorRPC(TVendorPlayLibrary& library) : library_(library) {
  BufferSize = 2000000;
  DisplayDevice = 0;
  State = kStateStopped;
  library_.Bind();
}

const TVendorPlayApi& TVendorRPC::Api() const { return library_.Api(); }

int TVendorRPC::GetCurrentFrameNum() { return Value(Api().GetCurrentFrameNum, 0, Port.load()); }
int TVendorRPC::GetPlayedTime() { return Value(Api().GetPlayedTime, 0, Port.load()); }
int TVendorRPC::GetFileTime() { return Value(Api().GetFileTime, 0, Port.load()); }
int TVendorRPC::GetSdkVersion() { return Value(Api().GetSdkVersion, 0); }

void TVendorRPC::SetVolume(WORD volume) {
  Ok(Api().SetVolume, Port.load(), PercentToVolume(volume));
}

// 2 is the quarter picture, as SetDisplayType sends it; every other answer, 0 included, reads as
// false.
bool TVendorRPC::GetDisplayType() { return Value(Api().GetDisplayType, 0, Port.load()) == 2; }

bool TVendorRPC::SetDisplayType(bool quarter) {
  return Ok(Api().SetDisplayType, Port.load(), LONG{quarter ? 2 : 1});
}

// The lock is held over both tries and the close between them. CloseStream takes StreamLock again
// on the same thread, so the lock must be re-entrant.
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
  // Cleared before the library is asked, so it stays false even when the close is refused, and a
  // second CloseStream answers true without a call.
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
  // Both callbacks are registered before the file opens, so they are in place from its first
  // frame.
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

// The argument is ignored: ClearsOnClose decides about the window. Clearing it and telling
// listeners wait until the lock is released, so a listener never runs while this call holds
// StreamLock.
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
  // The length becomes an unsigned DWORD below, where -1 would turn into 4294967295 bytes.
  if (length < 0) return false;
  return FeedWithRetries(kFeedAttempts, [&] {
    // Taken anew for each try rather than around them all, so a close can get in between two
    // tries.
    compat::CsGuard guard(StreamLock);
    // Fed after a close, the number may already serve another stream.
    if (!Opened && !TakesDataWhileClosed()) return false;
    return Ok(Api().InputData, Port.load(), static_cast<const BYTE*>(buffer),
              static_cast<DWORD>(length));
  });
}

bool TVendorRPC::Stop() {
  bool r = false;
  {
    compat::CsGuard guard(StreamLock);
    if (State == kStateStopped && !StopsWhenStopped()) return false;
    r = Ok(Api().Stop, Port.load());
  }
  if (r) {
    if (ClearsOnStop()) ClearWindow();
    AfterStop();
  }
  return r;
}

bool TVendorRPC::SetSound(bool on) {
  // StopSound takes no port number, unlike PlaySound.
  return on ? Ok(Api().PlaySound, Port.load()) : Ok(Api().StopSound);
}

bool TVendorRPC::OneByOneBack() { return false; }

bool TVendorRPC::SnapshotJPEG(const std::string& fileName) {
  return Ok(Api().CatchPic, Port.load(), PlayerLocalPath(fileName).c_str());
}

bool TVendorRPC::RegisterDrawFun(void*, int) { return false; }

bool TVendorRPC::SetDisplayCallBack(void* callBack) {
  // The cast checks nothing: callBack must really be a function of type VENDORPLAY_DISPLAY_CB.
  return Ok(Api().SetDisplayCallBack, Port.load(),
            reinterpret_cast<VENDORPLAY_DISPLAY_CB>(callBack), static_cast<void*>(nullptr));
}

bool TVendorRPC::CutFile(const std::string& outFile, int startSecond, int endSecond) {
  return CutByKeyFrames(outFile, startSecond, endSecond, kCutBlock);
}

bool TVendorRPC::LibrarySetDisplayRegion(const RECT* rect, HWND wnd, bool enable) {
  return Ok(Api().SetDisplayRegion, Port.load(), DWORD{0}, rect, wnd, enable ? TRUE : FALSE);
}

// Asks the library whatever Opened says, unlike CloseFileInLibrary, so the port number must still
// belong to this object. The results are ignored, and neither State nor any listener is touched.
void TVendorRPC::CloseAllInLibrary() {
  compat::CsGuard guard(StreamLock);
  const LONG port = Port;
  Ok(Api().Stop, port);
  Ok(Api().CloseFile, port);
  Ok(Api().CloseStream, port);
  Opened = false;
  Playing = false;
}
