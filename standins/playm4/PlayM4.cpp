// libPlayM4.so: the Hik family's player library over the shared engine. It
// plays the Hik live stream and .MPG recordings (stream header + MPEG program
// stream) and, for the local player, the TMC family's .AVI recordings.
//
// Port numbers come from PlayM4_GetPort; the fixed numbers 0 and 92 (file
// probes) can be opened directly. Every export answers its failure value
// rather than let an exception out.
#pragma GCC visibility push(default)
#include "platform/PlayM4.h"
#pragma GCC visibility pop

#include "standins/devlink/HikStreamHeader.h"
#include "standins/playengine/Exports.h"

using playengine::Port;
using namespace playengine::exports;

namespace {

// The one library object behind the exports, built by the first call that needs it. A
// function-local static is initialised once even when two threads make that first call together.
// The traits carry the size of the Hik stream header.
playengine::Library& Lib() {
  static playengine::Library lib(playengine::LibraryTraits{
      "PlayM4", static_cast<std::int64_t>(sizeof(devlink::HikStreamHeader)), false});
  return lib;
}

constexpr DWORD kVersion = 0x00070300;

}  // namespace

extern "C" {

BOOL PlayM4_OpenFile(LONG nPort, const char* sFileName) {
  return Do(Lib(), nPort, [&](Port& p) { return p.OpenFile(Text(sFileName)); });
}
BOOL PlayM4_CloseFile(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.CloseFile(); });
}
// Failure is -1 because 0 could be a real count.
LONG PlayM4_GetFileTotalFrames(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.TotalFrames(); });
}
LONG PlayM4_GetCurrentFrameRate(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.FrameRate(); });
}
// Takes no port number, since the length belongs to the library and not to one opened file; Guard
// alone therefore wraps the call.
LONG PlayM4_GetFileHeadLength() {
  return Guard(LONG(-1), [] { return static_cast<LONG>(Lib().FileHeadLength()); });
}
// The port counts in milliseconds, the export answers a LONG of seconds, so anything finer than a
// second is lost.
LONG PlayM4_GetFileTime(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return Seconds(p.FileTimeMs()); });
}
BOOL PlayM4_RealeseDDraw() { return TRUE; }
BOOL PlayM4_InputData(LONG nPort, const BYTE* pBuf, DWORD nSize) {
  return Do(Lib(), nPort, [&](Port& p) { return p.InputData(pBuf, nSize); });
}
BOOL PlayM4_CloseStream(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.CloseStream(); });
}
BOOL PlayM4_Play(LONG nPort, HWND hWnd) {
  return Do(Lib(), nPort, [&](Port& p) { return p.Play(hWnd); });
}
// Goes to the library and not to the port, as sound is kept there across ports: PlayM4_StopSound
// below stops it without being told a port number.
BOOL PlayM4_PlaySound(LONG nPort) {
  return Guard(BOOL(FALSE), [&] { return BOOL(Lib().PlaySound(nPort)); });
}
DWORD PlayM4_GetVolume(LONG nPort) {
  return WithPort(Lib(), nPort, DWORD(0), [](Port& p) { return p.Volume(); });
}
BOOL PlayM4_SetVolume(LONG nPort, DWORD nVolume) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetVolume(nVolume); });
}
BOOL PlayM4_StopSound() {
  return Guard(BOOL(FALSE), [] { return BOOL(Lib().StopSound()); });
}
BOOL PlayM4_Stop(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.Stop(); });
}
// Zero resumes and anything else pauses, so 5 does the same as 1.
BOOL PlayM4_Pause(LONG nPort, DWORD nPause) {
  return Do(Lib(), nPort, [&](Port& p) { return p.Pause(nPause != 0); });
}
BOOL PlayM4_Fast(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.Fast(); });
}
BOOL PlayM4_Slow(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.Slow(); });
}
BOOL PlayM4_OneByOne(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.OneByOne(); });
}
BOOL PlayM4_OneByOneBack(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.OneByOneBack(); });
}
LONG PlayM4_GetCurrentFrameNum(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.CurrentFrame(); });
}
BOOL PlayM4_RefreshPlay(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.RefreshPlay(); });
}
BOOL PlayM4_SetPicQuality(LONG nPort, BOOL bHighQuality) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetPicQuality(bHighQuality != FALSE); });
}
// A number without a port has no Port object to hold a last error, so the fallback is itself the
// error code for that case.
DWORD PlayM4_GetLastError(LONG nPort) {
  return WithPort(Lib(), nPort, PLAYM4_INVALID_PORT, [](Port& p) { return p.LastError(); });
}
// Takes just the stream header; the stream's blocks follow through PlayM4_InputData.
BOOL PlayM4_OpenStream(LONG nPort, const BYTE* pHeader, DWORD nHeaderSize, DWORD nBufSize) {
  return Do(Lib(), nPort, [&](Port& p) { return p.OpenStream(pHeader, nHeaderSize, nBufSize); });
}
BOOL PlayM4_SetStreamOpenMode(LONG nPort, DWORD nMode) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetStreamOpenMode(nMode); });
}
// Failure answers 0 here, not the -1 of the other LONG getters, so a bad port number reads like a
// port with nothing buffered.
LONG PlayM4_GetSourceBufferRemain(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(0), [](Port& p) { return p.SourceBufferRemain(); });
}
BOOL PlayM4_ResetSourceBufFlag(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.ResetSourceBufFlag(); });
}
BOOL PlayM4_SetDisplayCallBack(LONG nPort, PLAYM4_DISPLAY_CB fnDisplay) {
  return Do(Lib(), nPort, [&](Port& p) {
    // A null function clears the callback. Wrapped in the lambda below it would look like a set
    // callback and be called through a null pointer.
    if (!fnDisplay) p.SetDisplayCallback(nullptr);
    else
      p.SetDisplayCallback([nPort, fnDisplay](const BYTE* b, LONG size, LONG w, LONG h, LONG t) {
        // The engine's callback knows no port number, so the lambda adds the captured one, along
        // with the fixed pixel type. Both captures are copies because the call comes after this
        // export has returned.
        fnDisplay(nPort, b, size, w, h, t, PLAYM4_PIC_BGRA32, 0);
      });
    return true;
  });
}
BOOL PlayM4_ConvertToBmpFile(const BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight, LONG nType,
                             const char* sFileName) {
  return ConvertToBmpFile(pBuf, nSize, nWidth, nHeight, nType, sFileName);
}
// The unnamed second argument is ignored: whatever value is passed, the port's one set of colour
// values is read.
BOOL PlayM4_GetColor(LONG nPort, DWORD, int* pBrightness, int* pContrast, int* pSaturation,
                     int* pHue) {
  return GetColor(Lib(), nPort, pBrightness, pContrast, pSaturation, pHue);
}
BOOL PlayM4_SetColor(LONG nPort, DWORD, int nBrightness, int nContrast, int nSaturation,
                     int nHue) {
  return Do(Lib(), nPort,
            [&](Port& p) { return p.SetColor(nBrightness, nContrast, nSaturation, nHue); });
}
DWORD PlayM4_GetSDKVersion() { return kVersion; }
BOOL PlayM4_ResetSourceBuffer(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.ResetSourceBuffer(); });
}
LONG PlayM4_GetDisplayBuf(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.DisplayBuf(); });
}
BOOL PlayM4_ThrowBFrameNum(LONG nPort, DWORD nNum) {
  return Do(Lib(), nPort, [&](Port& p) { return p.ThrowBFrames(nNum); });
}
// One display device: the window's video surface.
BOOL PlayM4_InitDDrawDevice() { return TRUE; }
// Device 0 is the only one there is; choosing it changes nothing, and 1 or higher answers FALSE.
BOOL PlayM4_SetDDrawDevice(LONG nPort, DWORD nDevice) {
  return Do(Lib(), nPort, [&](Port&) { return nDevice == 0; });
}
BOOL PlayM4_GetJPEG(LONG nPort, BYTE* pJpeg, DWORD nBufSize, DWORD* pJpegSize) {
  return PictureToBuffer(Lib(), nPort, true, pJpeg, nBufSize, pJpegSize);
}
BOOL PlayM4_GetPictureSize(LONG nPort, LONG* pWidth, LONG* pHeight) {
  return PictureSize(Lib(), nPort, pWidth, pHeight);
}
BOOL PlayM4_SetCurrentFrameNum(LONG nPort, DWORD nFrameNum) {
  // The cast turns frame numbers above 0x7FFFFFFF negative (0xFFFFFFFF becomes -1); judging the
  // range is left to the port.
  return Do(Lib(), nPort, [&](Port& p) { return p.SetCurrentFrame(static_cast<LONG>(nFrameNum)); });
}
BOOL PlayM4_SetPlayedTimeEx(LONG nPort, DWORD nTimeMs) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetPlayedTimeMs(nTimeMs); });
}
// Whole seconds, whereas PlayM4_SetPlayedTimeEx takes milliseconds: a position set to 2500 cannot
// be read back exactly.
LONG PlayM4_GetPlayedTime(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return Seconds(p.PlayedTimeMs()); });
}
BOOL PlayM4_SetFileEndCallback(LONG nPort, PLAYM4_FILEEND_CB fnFileEnd, void* pUser) {
  return Do(Lib(), nPort, [&](Port& p) {
    // The lambda copies the pUser pointer, not what it points to, so the caller must keep that
    // object alive for as long as the callback can run.
    if (!fnFileEnd) p.SetFileEndCallback(nullptr);
    else p.SetFileEndCallback([=] { fnFileEnd(nPort, pUser); });
    return true;
  });
}
BOOL PlayM4_RegisterDrawFun(LONG nPort, PLAYM4_DRAW_CB fnDraw, void* pUser) {
  return Do(Lib(), nPort, [&](Port& p) {
    // The draw function gets a writable pixel pointer, unlike the display callback, whose bytes
    // are const.
    if (!fnDraw) p.SetDrawCallback(nullptr);
    else p.SetDrawCallback([=](BYTE* px, LONG w, LONG h) { fnDraw(nPort, px, w, h, pUser); });
    return true;
  });
}
BOOL PlayM4_SetOverlayMode(LONG nPort, BOOL bOverlay, DWORD nColorKey) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetOverlayMode(bOverlay != FALSE, nColorKey); });
}
BOOL PlayM4_SetFileRefCallBack(LONG nPort, PLAYM4_FILEREF_CB fnFileRef, void* pUser) {
  return Do(Lib(), nPort, [&](Port& p) {
    if (!fnFileRef) p.SetFileRefCallback(nullptr);
    else p.SetFileRefCallback([=] { fnFileRef(nPort, pUser); });
    return true;
  });
}
// Shares KeyFramePos with PlayM4_GetNextKeyFramePos; only the last argument tells the two searches
// apart.
BOOL PlayM4_GetKeyFramePos(LONG nPort, DWORD nValue, DWORD nType, PLAYM4_FRAME_POS* pPos) {
  return KeyFramePos(Lib(), nPort, nValue, nType, pPos, false);
}
BOOL PlayM4_GetNextKeyFramePos(LONG nPort, DWORD nValue, DWORD nType, PLAYM4_FRAME_POS* pPos) {
  return KeyFramePos(Lib(), nPort, nValue, nType, pPos, true);
}
BOOL PlayM4_SetDisplayType(LONG nPort, LONG nType) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetDisplayType(nType); });
}
LONG PlayM4_GetDisplayType(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.DisplayType(); });
}
// The quality is one setting for the whole library, not for a port. Values outside 1 to 100, such
// as 0 or 101, are refused before they reach it, and the old quality stays.
BOOL PlayM4_SetJpegQuality(LONG nQuality) {
  if (nQuality < 1 || nQuality > 100) return FALSE;
  Lib().SetJpegQuality(nQuality);
  return TRUE;
}
BOOL PlayM4_SetDisplayRegion(LONG nPort, DWORD nRegion, const RECT* pSrcRect, HWND,
                             BOOL bEnable) {
  return Do(Lib(), nPort, [&](Port& p) {
    // Region 0 is the only one accepted. The test comes first, so a call for another region fails
    // without touching the port's display region; the window argument is ignored.
    return nRegion == 0 && p.SetDisplayRegion(pSrcRect, bEnable != FALSE);
  });
}
BOOL PlayM4_FreePort(LONG nPort) {
  return Guard(BOOL(FALSE), [&] { return BOOL(Lib().FreePort(nPort)); });
}
BOOL PlayM4_GetPort(LONG* pPort) {
  return Guard(BOOL(FALSE), [&]() -> BOOL {
    LONG n = 0;
    // The pointer is checked before a port is allocated, as a number that cannot be handed back
    // could never be freed by the caller. The result goes through a local, so *pPort is left
    // untouched on failure.
    if (!pPort || !Lib().AllocatePort(n)) return FALSE;
    *pPort = n;
    return TRUE;
  });
}

}  // extern "C"
