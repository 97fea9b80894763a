// The three vendor player libraries over the shared engine, from one source:
// built as libHXPLAY.so (VP_PREFIX HXPlay_), libTMCPLAY.so (TMCPlay_) and
// libTAPlay.so (TAPlay_). Each build keeps its own ports.
//
// HXPLAY plays the HX stream, live and from files; TMCPLAY plays the TMC
// family's streams and writes fed data into .AVI files (StartDataRecord);
// TAPlay plays the TA recordings (TAFORMAT.md). Every library reads every
// family's format, told apart by content.
//
// Entries that the program binds but never calls, and that have no meaning
// on this platform, answer a constant (see each one below).
#include <array>
#include <atomic>
#include <cstring>

#pragma GCC visibility push(default)
#include "platform/VendorPlay.h"
#pragma GCC visibility pop

#include "libs/shared/HXStream.h"
#include "standins/devlink/TAStream.h"
#include "standins/playengine/Exports.h"

// Two steps are needed because ## pastes its operands unexpanded. Going through VP_CAT first turns
// VP_PREFIX into its value, so with HXPlay_ the name VP(Play) becomes HXPlay_Play; pasting
// directly would give VP_PREFIXPlay in all three builds.
#define VP_CAT2(a, b) a##b
#define VP_CAT(a, b) VP_CAT2(a, b)
// The entry name is macro-expanded on its way through as well, so a macro in scope with the same
// name as an entry would change the exported symbol.
#define VP(op) VP_CAT(VP_PREFIX, op)

using playengine::Port;
using namespace playengine::exports;

namespace {

// The build flag picks the traits at compile time. The last branch takes any build that defines
// neither VP_LIB_HX nor VP_LIB_TMC, so a fourth library would silently become TAPlay until it gets
// a branch here. The header sizes come from sizeof, which keeps them in step with the stream
// structs.
playengine::LibraryTraits Traits() {
#if defined(VP_LIB_HX)
  return {"HXPLAY", static_cast<std::int64_t>(sizeof(HXStreamHeader)), true};
#elif defined(VP_LIB_TMC)
  return {"TMCPLAY", 0, false};
#else
  return {"TAPlay", static_cast<std::int64_t>(sizeof(devlink::TAStreamHeader)), false};
#endif
}

// The one engine instance behind the entries of this build. It is constructed on the first call
// rather than at load time, and the language makes that first construction thread-safe, so entries
// may arrive from several threads at once.
playengine::Library& Lib() {
  static playengine::Library lib(Traits());
  return lib;
}

constexpr LONG kVersion = 0x00030100;
// Capabilities: decoding and display in software only.
constexpr LONG kCaps = 0x1;

// Timer types are kept for the asking; the engine paces with one clock whatever they say.
std::array<std::atomic<DWORD>, playengine::Library::kMaxPort> g_timerType{};

// Valid ports run from 0 to kMaxPort - 1. The timer entries rely on this check before they cast
// the port to an unsigned index, and the entries that merely acknowledge a call use it to answer
// without asking the engine.
bool ValidPort(LONG port) { return port >= 0 && port < playengine::Library::kMaxPort; }

// Refuses without looking the port up, so an entry that ends here leaves the error reported by
// GetLastError as it was.
BOOL NotSupported(LONG) { return FALSE; }

}  // namespace

extern "C" {

#if defined(VP_LIB_HX)
// Display resources belong to the window's video surface; a port needs none of its own.
BOOL VP(InitDDrawEx)(LONG nPort) { return ValidPort(nPort) ? TRUE : FALSE; }
// Checks the range alone: the port need not be open, and nothing on it is released.
BOOL VP(RealeseDDrawEx)(LONG nPort) { return ValidPort(nPort) ? TRUE : FALSE; }
#else
BOOL VP(InitDDraw)(HWND) { return TRUE; }
BOOL VP(RealeseDDraw)() { return TRUE; }
// Acknowledges the call without touching the engine, so files, streams and sound that are still
// open stay open until their own close or stop entries are called.
BOOL VP(RealeseSDK)() { return TRUE; }
#endif

#if defined(VP_LIB_TMC)
// Same as OpenFile: the window is ignored here, and the one to draw in is given to Play.
BOOL VP(OpenFileEx)(LONG nPort, const char* sFileName, HWND) {
  return Do(Lib(), nPort, [&](Port& p) { return p.OpenFile(Text(sFileName)); });
}
// This form has no buffer size parameter, so 0 is passed where OpenStream passes the caller's
// size. The window is ignored.
BOOL VP(OpenStreamExEx)(LONG nPort, HWND, const BYTE* pHeader, DWORD nHeaderSize) {
  return Do(Lib(), nPort, [&](Port& p) { return p.OpenStream(pHeader, nHeaderSize, 0); });
}
#endif

BOOL VP(OpenFile)(LONG nPort, const char* sFileName) {
  return Do(Lib(), nPort, [&](Port& p) { return p.OpenFile(Text(sFileName)); });
}
BOOL VP(CloseFile)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.CloseFile(); });
}
BOOL VP(Play)(LONG nPort, HWND hWnd) {
  return Do(Lib(), nPort, [&](Port& p) { return p.Play(hWnd); });
}
BOOL VP(Stop)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.Stop(); });
}
// Any nonzero value pauses, not just 1, and 0 resumes.
BOOL VP(Pause)(LONG nPort, DWORD nPause) {
  return Do(Lib(), nPort, [&](Port& p) { return p.Pause(nPause != 0); });
}
BOOL VP(Fast)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.Fast(); });
}
BOOL VP(Slow)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.Slow(); });
}
BOOL VP(OneByOne)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.OneByOne(); });
}
BOOL VP(SetPlayPos)(LONG nPort, float fRelativePos) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetPlayPos(fRelativePos); });
}
// The fallback is 0.0, which a caller cannot tell from a file standing at its start; GetLastError
// on the same port helps to separate the two.
float VP(GetPlayPos)(LONG nPort) {
  return WithPort(Lib(), nPort, 0.0f, [](Port& p) { return p.PlayPos(); });
}
BOOL VP(SetFileEndMsg)(LONG nPort, HWND hWnd, UINT nMsg) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetFileEndMsg(hWnd, nMsg); });
}
BOOL VP(SetVolume)(LONG nPort, DWORD nVolume) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetVolume(nVolume); });
}
// There is no port argument, so this goes to the library as a whole and needs Guard instead of Do.
// The casts to BOOL make the lambda's result the same type as the fallback.
BOOL VP(StopSound)() {
  return Guard(BOOL(FALSE), [] { return BOOL(Lib().StopSound()); });
}
// Hands the port number to the library, not to the port, because StopSound later has to work
// without being told which port was playing. PlaySoundShare takes the other path and only sets a
// flag on its own port.
BOOL VP(PlaySound)(LONG nPort) {
  return Guard(BOOL(FALSE), [&] { return BOOL(Lib().PlaySound(nPort)); });
}
BOOL VP(OpenStream)(LONG nPort, const BYTE* pHeader, DWORD nHeaderSize, DWORD nBufSize) {
  return Do(Lib(), nPort, [&](Port& p) { return p.OpenStream(pHeader, nHeaderSize, nBufSize); });
}
BOOL VP(InputData)(LONG nPort, const BYTE* pBuf, DWORD nSize) {
  return Do(Lib(), nPort, [&](Port& p) { return p.InputData(pBuf, nSize); });
}
BOOL VP(CloseStream)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.CloseStream(); });
}
LONG VP(GetCaps)() { return kCaps; }
// The engine counts in milliseconds and this entry answers in seconds, as GetPlayedTime does;
// GetPlayedTimeEx returns the milliseconds unconverted. The fallback is -1 because 0 is a possible
// time.
LONG VP(GetFileTime)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return Seconds(p.FileTimeMs()); });
}
LONG VP(GetPlayedTime)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return Seconds(p.PlayedTimeMs()); });
}
LONG VP(GetPlayedFrames)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.PlayedFrames(); });
}
// Playing backwards continuously is not offered; BackOne steps back a frame.
BOOL VP(Back)(LONG nPort) { return NotSupported(nPort); }
// The same single step as OneByOneBack, under a second name.
BOOL VP(BackOne)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.OneByOneBack(); });
}
BOOL VP(SetDisplayType)(LONG nPort, LONG nType) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetDisplayType(nType); });
}
// The engine keeps the callback after this call returns, so the lambda copies the port, function
// and user pointer with [=]; capturing by reference would leave it reading dead parameters. Only
// the pointer pUser is copied, so what it points to must outlive the registration. The picture
// type handed over is BGRA32 whatever the stream's format.
BOOL VP(SetDisplayCallBack)(LONG nPort, VENDORPLAY_DISPLAY_CB fnDisplay, void* pUser) {
  return Do(Lib(), nPort, [&](Port& p) {
    // Null has to be passed on as an empty callback. Wrapped in the lambda it would look like a
    // set one, and the next picture would call through a null pointer.
    if (!fnDisplay) p.SetDisplayCallback(nullptr);
    else
      p.SetDisplayCallback([=](const BYTE* b, LONG size, LONG w, LONG h, LONG t) {
        fnDisplay(nPort, b, size, w, h, t, VENDORPLAY_PIC_BGRA32, pUser);
      });
    return true;
  });
}
// The inner call is no recursion: this entry's real name carries the library prefix, so the plain
// name finds the helper in playengine::exports. No port takes part in the conversion.
BOOL VP(ConvertToBmpFile)(const BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight, LONG nType,
                          const char* sFileName) {
  return ConvertToBmpFile(pBuf, nSize, nWidth, nHeight, nType, sFileName);
}
LONG VP(GetFileTotalFrames)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.TotalFrames(); });
}
LONG VP(GetCurrentFrameRate)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.FrameRate(); });
}
LONG VP(GetPlayedTimeEx)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.PlayedTimeMs(); });
}
BOOL VP(SetPlayedTimeEx)(LONG nPort, DWORD nTimeMs) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetPlayedTimeMs(nTimeMs); });
}
LONG VP(GetCurrentFrameNum)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.CurrentFrame(); });
}
BOOL VP(SetStreamOpenMode)(LONG nPort, DWORD nMode) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetStreamOpenMode(nMode); });
}
// Asked of the library and not of a port, so a caller can learn the length before it opens
// anything.
LONG VP(GetFileHeadLength)() {
  return Guard(LONG(-1), [] { return static_cast<LONG>(Lib().FileHeadLength()); });
}
LONG VP(GetSdkVersion)() { return kVersion; }
// The fallback is an error code of its own, so a caller can tell a bad port from an error that the
// port recorded.
DWORD VP(GetLastError)(LONG nPort) {
  return WithPort(Lib(), nPort, VENDORPLAY_INVALID_PORT, [](Port& p) { return p.LastError(); });
}
BOOL VP(RefreshPlay)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.RefreshPlay(); });
}
BOOL VP(SetOverlayMode)(LONG nPort, BOOL bOverlay, DWORD nColorKey) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetOverlayMode(bOverlay != FALSE, nColorKey); });
}
BOOL VP(GetPictureSize)(LONG nPort, LONG* pWidth, LONG* pHeight) {
  return PictureSize(Lib(), nPort, pWidth, pHeight);
}
BOOL VP(SetPicQuality)(LONG nPort, BOOL bHighQuality) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetPicQuality(bHighQuality != FALSE); });
}
// Sharing is a flag on each port, so several ports can have it set at once, and StopSoundShare
// clears it for the named port alone.
BOOL VP(PlaySoundShare)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.SetSoundShare(true); });
}
BOOL VP(StopSoundShare)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.SetSoundShare(false); });
}
LONG VP(GetStreamOpenMode)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.StreamOpenMode(); });
}
LONG VP(GetOverlayMode)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.OverlayMode(); });
}
// The result is unsigned, so the fallback is 0 instead of the -1 used by the signed getters. It is
// also a possible colour key, so 0 alone does not prove failure.
DWORD VP(GetColorKey)(LONG nPort) {
  return WithPort(Lib(), nPort, DWORD(0), [](Port& p) { return p.ColorKey(); });
}
DWORD VP(GetVolume)(LONG nPort) {
  return WithPort(Lib(), nPort, DWORD(0), [](Port& p) { return p.Volume(); });
}
// The null check sits inside Do, so a missing output pointer is refused through the same path as a
// failed port call, and nothing is written in either case.
BOOL VP(GetPictureQuality)(LONG nPort, BOOL* pHighQuality) {
  return Do(Lib(), nPort, [&](Port& p) {
    if (!pHighQuality) return false;
    *pHighQuality = p.PicQuality() ? TRUE : FALSE;
    return true;
  });
}
// The fallback is 0 and not -1, so a failed lookup reads as an empty buffer to a caller that polls
// this to decide when to feed more.
LONG VP(GetSourceBufferRemain)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(0), [](Port& p) { return p.SourceBufferRemain(); });
}
BOOL VP(ResetSourceBuffer)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.ResetSourceBuffer(); });
}
BOOL VP(ResetSourceBufFlag)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.ResetSourceBufFlag(); });
}
BOOL VP(SetDisplayBuf)(LONG nPort, DWORD nFrames) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetDisplayBuf(nFrames); });
}
LONG VP(GetDisplayBuf)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.DisplayBuf(); });
}
BOOL VP(OneByOneBack)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.OneByOneBack(); });
}
// Follows the same pattern as SetDisplayCallBack: null clears, anything else is copied into a
// stored lambda, and pUser must stay valid while it is registered.
BOOL VP(SetFileRefCallBack)(LONG nPort, VENDORPLAY_FILEREF_CB fnFileRef, void* pUser) {
  return Do(Lib(), nPort, [&](Port& p) {
    if (!fnFileRef) p.SetFileRefCallback(nullptr);
    else p.SetFileRefCallback([=] { fnFileRef(nPort, pUser); });
    return true;
  });
}
BOOL VP(SetCurrentFrameNum)(LONG nPort, DWORD nFrameNum) {
  return Do(Lib(), nPort, [&](Port& p) { return p.SetCurrentFrame(static_cast<LONG>(nFrameNum)); });
}
// Shares its helper with GetNextKeyFramePos; the last argument, false here and true there, is the
// whole difference between the two.
BOOL VP(GetKeyFramePos)(LONG nPort, DWORD nValue, DWORD nType, VENDORPLAY_FRAME_POS* pPos) {
  return KeyFramePos(Lib(), nPort, nValue, nType, pPos, false);
}
BOOL VP(GetNextKeyFramePos)(LONG nPort, DWORD nValue, DWORD nType, VENDORPLAY_FRAME_POS* pPos) {
  return KeyFramePos(Lib(), nPort, nValue, nType, pPos, true);
}
// One display device: the window's video surface.
BOOL VP(InitDDrawDevice)() { return TRUE; }
BOOL VP(ReleaseDDrawDevice)() { return TRUE; }
LONG VP(GetDDrawDeviceTotalNums)() { return 1; }
// The port is not used, but the check still runs inside Do so that the port number is handled as
// in the other entries. Device 0 is the one index that a device count of 1 allows.
BOOL VP(SetDDrawDevice)(LONG nPort, DWORD nDevice) {
  return Do(Lib(), nPort, [&](Port&) { return nDevice == 0; });
}
BOOL VP(GetDDrawDeviceInfo)(DWORD nDevice, char* sDescription, LONG nDescLen, char* sDriverName,
                            LONG nNameLen) {
  if (nDevice != 0) return FALSE;
  // strncpy does not terminate a text that fills its limit, so the last byte is set by hand. With
  // a length of 6, "Video surface" is cut to "Video" plus the terminator. The length is tested
  // before the cast because a negative one would become a huge size. A null or zero-length buffer
  // is skipped and the entry still succeeds, so a caller may ask for just one of the texts.
  auto put = [](char* dst, LONG len, const char* text) {
    if (dst && len > 0) {
      std::strncpy(dst, text, static_cast<std::size_t>(len) - 1);
      dst[len - 1] = '\0';
    }
  };
  put(sDescription, nDescLen, "Video surface");
  put(sDriverName, nNameLen, "surface");
  return TRUE;
}
// An unknown device has no capabilities, hence 0 and not an error value.
LONG VP(GetCapsEx)(DWORD nDevice) { return nDevice == 0 ? kCaps : 0; }
BOOL VP(ThrowBFrameNum)(LONG nPort, DWORD nNum) {
  return Do(Lib(), nPort, [&](Port& p) { return p.ThrowBFrames(nNum); });
}
LONG VP(GetDisplayType)(LONG nPort) {
  return WithPort(Lib(), nPort, LONG(-1), [](Port& p) { return p.DisplayType(); });
}
// Decoded-stream callbacks are not offered: pictures reach callers through SetDisplayCallBack.
BOOL VP(SetDecCBStream)(LONG nPort, DWORD) { return NotSupported(nPort); }
// Only region 0, the main picture, exists. The && stops before the port is changed when another
// region is named, and the window argument is ignored.
BOOL VP(SetDisplayRegion)(LONG nPort, DWORD nRegion, const RECT* pSrcRect, HWND, BOOL bEnable) {
  return Do(Lib(), nPort, [&](Port& p) {
    return nRegion == 0 && p.SetDisplayRegion(pSrcRect, bEnable != FALSE);
  });
}
BOOL VP(RefreshPlayEx)(LONG nPort, DWORD nRegion) {
  return Do(Lib(), nPort, [&](Port& p) { return nRegion == 0 && p.RefreshPlay(); });
}
BOOL VP(SetDDrawDeviceEx)(LONG nPort, DWORD nRegion, DWORD nDevice) {
  return Do(Lib(), nPort, [&](Port&) { return nRegion == 0 && nDevice == 0; });
}
// The file index is rebuilt at every open; it is not handed out or taken in.
BOOL VP(GetRefValue)(LONG nPort, BYTE*, DWORD*) { return NotSupported(nPort); }
BOOL VP(SetRefValue)(LONG nPort, const BYTE*, DWORD) { return NotSupported(nPort); }
// Identical to OpenStream; data then goes in through InputData or through the separate video and
// audio entries, which all end in the same port input.
BOOL VP(OpenStreamEx)(LONG nPort, const BYTE* pHeader, DWORD nHeaderSize, DWORD nBufSize) {
  return Do(Lib(), nPort, [&](Port& p) { return p.OpenStream(pHeader, nHeaderSize, nBufSize); });
}
BOOL VP(CloseStreamEx)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.CloseStream(); });
}
// Every family's frames say what they are, so video and audio share one input.
BOOL VP(InputVideoData)(LONG nPort, const BYTE* pBuf, DWORD nSize) {
  return Do(Lib(), nPort, [&](Port& p) { return p.InputData(pBuf, nSize); });
}
// Video and audio calls feed one sequence, so the order of calls across both entries is the order
// in which the engine receives the data.
BOOL VP(InputAudioData)(LONG nPort, const BYTE* pBuf, DWORD nSize) {
  return Do(Lib(), nPort, [&](Port& p) { return p.InputData(pBuf, nSize); });
}
// Unlike the display callback, this one receives writable pixels, so the caller can draw into the
// picture it is given.
BOOL VP(RigisterDrawFun)(LONG nPort, VENDORPLAY_DRAW_CB fnDraw, void* pUser) {
  return Do(Lib(), nPort, [&](Port& p) {
    if (!fnDraw) p.SetDrawCallback(nullptr);
    else p.SetDrawCallback([=](BYTE* px, LONG w, LONG h) { fnDraw(nPort, px, w, h, pUser); });
    return true;
  });
}
// The value is stored by port number, not in the port itself, so it can be set before anything is
// opened and survives a close. The elements are atomic so that one thread may set while another
// asks, without a lock.
BOOL VP(SetTimerType)(LONG nPort, DWORD nTimerType, DWORD) {
  if (!ValidPort(nPort)) return FALSE;
  g_timerType[static_cast<std::size_t>(nPort)] = nTimerType;
  return TRUE;
}
// The timer type pointer is required, while the reserved one may be null and otherwise receives 0.
BOOL VP(GetTimerType)(LONG nPort, DWORD* pTimerType, DWORD* pReserved) {
  if (!ValidPort(nPort) || !pTimerType) return FALSE;
  *pTimerType = g_timerType[static_cast<std::size_t>(nPort)];
  if (pReserved) *pReserved = 0;
  return TRUE;
}
// The buffer selector is ignored: whichever buffer is named, the source buffer is the one reset.
// GetBufferValue likewise reports the source buffer for every selector.
BOOL VP(ResetBuffer)(LONG nPort, DWORD) {
  return Do(Lib(), nPort, [](Port& p) { return p.ResetSourceBuffer(); });
}
LONG VP(GetBufferValue)(LONG nPort, DWORD) {
  return WithPort(Lib(), nPort, LONG(0), [](Port& p) { return p.SourceBufferRemain(); });
}
// Sound is decoded at the stream's own level; there is no wave gain to adjust.
BOOL VP(AdjustWaveAudio)(LONG nPort, LONG) { return ValidPort(nPort) ? TRUE : FALSE; }
// The region argument is ignored, so the colours apply to the port as a whole; SetDisplayRegion,
// by contrast, refuses a region other than 0.
BOOL VP(SetColor)(LONG nPort, DWORD, int nBrightness, int nContrast, int nSaturation, int nHue) {
  return Do(Lib(), nPort,
            [&](Port& p) { return p.SetColor(nBrightness, nContrast, nSaturation, nHue); });
}
BOOL VP(GetColor)(LONG nPort, DWORD, int* pBrightness, int* pContrast, int* pSaturation,
                  int* pHue) {
  return GetColor(Lib(), nPort, pBrightness, pContrast, pSaturation, pHue);
}
// Streams here never change encoding mid-way; there is nothing to announce.
BOOL VP(SetEncChangeMsg)(LONG nPort, HWND, UINT) { return ValidPort(nPort) ? TRUE : FALSE; }
// Motion detection in the player is not offered (devices report motion themselves).
BOOL VP(SetMDRange)(LONG nPort, const RECT*) { return NotSupported(nPort); }
BOOL VP(SetMDThreShold)(LONG nPort, DWORD) { return NotSupported(nPort); }
// Answers -1 and leaves the output untouched, so callers must test the result before reading it.
LONG VP(GetMDPosition)(LONG, DWORD, DWORD, DWORD*) { return -1; }
// The true asks for JPEG, so this entry writes a JPEG whatever extension the file name has;
// CatchPicEx lets the caller choose.
BOOL VP(CatchPic)(LONG nPort, const char* sFileName) {
  return PictureToFile(Lib(), nPort, true, sFileName);
}
BOOL VP(CatchPicEx)(LONG nPort, const char* sFileName, LONG nType) {
  // Without this check an unknown type would fail the JPEG comparison below and be written as a
  // BMP. It is refused before the port is reached, so the port's last error does not change.
  if (nType != VENDORPLAY_CATCH_BMP && nType != VENDORPLAY_CATCH_JPEG) return FALSE;
  return PictureToFile(Lib(), nPort, nType == VENDORPLAY_CATCH_JPEG, sFileName);
}
BOOL VP(SetFileEndCallBack)(LONG nPort, VENDORPLAY_FILEEND_CB fnFileEnd, void* pUser) {
  return Do(Lib(), nPort, [&](Port& p) {
    if (!fnFileEnd) p.SetFileEndCallback(nullptr);
    else p.SetFileEndCallback([=] { fnFileEnd(nPort, pUser); });
    return true;
  });
}
// Offered in all three builds, not only in TMCPLAY. The header is the caller's own and goes to the
// port together with the file name.
BOOL VP(StartDataRecord)(LONG nPort, const char* sFileName, const BYTE* pHeader,
                         DWORD nHeaderSize) {
  return Do(Lib(), nPort,
            [&](Port& p) { return p.StartDataRecord(Text(sFileName), pHeader, nHeaderSize); });
}
BOOL VP(StopDataRecord)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.StopDataRecord(); });
}
// Pacing follows the stream's own times; fluency and rate hints change nothing.
BOOL VP(AdjustFluency)(LONG nPort, LONG) { return ValidPort(nPort) ? TRUE : FALSE; }
BOOL VP(ChangeRate)(LONG nPort, LONG) { return ValidPort(nPort) ? TRUE : FALSE; }
// Refused without writing to the buffer or the length.
BOOL VP(QueryInfo)(LONG nPort, LONG, BYTE*, LONG, LONG*) { return NotSupported(nPort); }
BOOL VP(CloseAudioRecord)() { return TRUE; }
// Opens a file for playing exactly as OpenFile does, and DestroyFile is its matching close.
BOOL VP(CreateFile)(LONG nPort, const char* sFileName) {
  return Do(Lib(), nPort, [&](Port& p) { return p.OpenFile(Text(sFileName)); });
}
BOOL VP(DestroyFile)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.CloseFile(); });
}
// Opens with no header, only a buffer size, so what the stream contains has to be learned from the
// data fed afterwards.
BOOL VP(CreateStream)(LONG nPort, DWORD nBufSize) {
  return Do(Lib(), nPort, [&](Port& p) { return p.OpenStream(nullptr, 0, nBufSize); });
}
BOOL VP(DestroyStream)(LONG nPort) {
  return Do(Lib(), nPort, [](Port& p) { return p.CloseStream(); });
}
// GetPicBMP and GetPicJPEG differ only in the flag, false for BMP and true for JPEG. Buffer,
// capacity and size pointer go to the shared helper unchecked by this entry.
BOOL VP(GetPicBMP)(LONG nPort, BYTE* pBmp, DWORD nBufSize, DWORD* pBmpSize) {
  return PictureToBuffer(Lib(), nPort, false, pBmp, nBufSize, pBmpSize);
}
BOOL VP(GetPicJPEG)(LONG nPort, BYTE* pJpeg, DWORD nBufSize, DWORD* pJpegSize) {
  return PictureToBuffer(Lib(), nPort, true, pJpeg, nBufSize, pJpegSize);
}

}  // extern "C"
