#pragma once
// The entry points of the Hik player library (PlayM4.dll, libPlayM4.so on
// this platform) as the program binds them: by name, at start, with no test
// of the answers. PLAYM4_ENTRIES lists them in the order the binding looks
// them up, so that one table serves the declarations below, the binding's
// entry table and the library's own exports.
//
// Conventions of this library:
// - a port number comes first where the call concerns a port; ports come
//   from PlayM4_GetPort and go back with PlayM4_FreePort;
// - BOOL answers TRUE on success; integer answers are -1 when the port has
//   nothing to tell (no file, nothing decoded);
// - PlayM4_GetLastError answers PLAYM4_ERR_* of the port's last call.
#include <cstdint>

#include "compat/wintypes.h"

// Errors that callers react to. 2: the port already has a stream or file open.
constexpr DWORD PLAYM4_NOERROR = 0;
constexpr DWORD PLAYM4_PARA_OVER = 1;
constexpr DWORD PLAYM4_ORDER_ERROR = 2;
constexpr DWORD PLAYM4_BUF_OVER = 3;
constexpr DWORD PLAYM4_OPEN_FILE_ERROR = 4;
constexpr DWORD PLAYM4_NOT_SUPPORT = 5;
constexpr DWORD PLAYM4_DEC_ERROR = 6;
constexpr DWORD PLAYM4_ALLOC_MEMORY_ERROR = 7;
constexpr DWORD PLAYM4_CREATE_FILE_ERROR = 8;
constexpr DWORD PLAYM4_INVALID_PORT = 9;

// Port numbers handed out by PlayM4_GetPort; fixed numbers below this (0 and
// the scratch port 92 among them) can be opened directly as well.
constexpr LONG PLAYM4_MAX_PORT = 500;

// Stream open modes.
constexpr DWORD PLAYM4_STREAME_REALTIME = 0;
constexpr DWORD PLAYM4_STREAME_FILE = 1;

// GetKeyFramePos / GetNextKeyFramePos: what `value` means.
constexpr DWORD PLAYM4_BY_FRAMENUM = 1;
constexpr DWORD PLAYM4_BY_FRAMETIME = 2;  // milliseconds from the file start

// Picture formats of display callbacks and ConvertToBmpFile.
constexpr LONG PLAYM4_PIC_BGRA32 = 1;  // width * height * 4 bytes, rows top-down
constexpr LONG PLAYM4_PIC_YV12 = 3;    // Y plane, then V, then U (quarter size each)

// Display types.
constexpr LONG PLAYM4_DISPLAY_NORMAL = 1;
constexpr LONG PLAYM4_DISPLAY_QUARTER = 2;

#pragma pack(push, 4)
// Where a key frame lies; the byte offset comes first (clip cutting reads it).
struct PLAYM4_FRAME_POS {
  std::int64_t nFilePos;  // byte offset of the frame in the file
  LONG nFrameNum;         // frame number from the file start
  LONG nFrameTime;        // milliseconds from the file start
  LONG nReserved[4];
};
#pragma pack(pop)

extern "C" {
// Called on the library's thread when a played file reaches its end.
typedef void (*PLAYM4_FILEEND_CB)(LONG nPort, void* pUser);
// Called on the library's thread when the file's frame index is complete.
typedef void (*PLAYM4_FILEREF_CB)(LONG nPort, void* pUser);
// Called with each decoded picture before it is shown (format PLAYM4_PIC_*).
typedef void (*PLAYM4_DISPLAY_CB)(LONG nPort, const BYTE* pBuf, LONG nSize, LONG nWidth,
                                  LONG nHeight, LONG nStamp, LONG nType, LONG nReserved);
// Called with each picture about to be shown; may draw onto the BGRA pixels.
typedef void (*PLAYM4_DRAW_CB)(LONG nPort, BYTE* pBgra, LONG nWidth, LONG nHeight, void* pUser);
}

// X(name, result, (parameters)) in binding order: 55 entries.
#define PLAYM4_ENTRIES(X)                                                                    \
  X(OpenFile, BOOL, (LONG nPort, const char* sFileName))                                     \
  X(CloseFile, BOOL, (LONG nPort))                                                           \
  X(GetFileTotalFrames, LONG, (LONG nPort))                                                  \
  X(GetCurrentFrameRate, LONG, (LONG nPort))                                                 \
  X(GetFileHeadLength, LONG, ())                                                             \
  X(GetFileTime, LONG, (LONG nPort))                                                         \
  X(RealeseDDraw, BOOL, ())                                                                  \
  X(InputData, BOOL, (LONG nPort, const BYTE* pBuf, DWORD nSize))                            \
  X(CloseStream, BOOL, (LONG nPort))                                                         \
  X(Play, BOOL, (LONG nPort, HWND hWnd))                                                     \
  X(PlaySound, BOOL, (LONG nPort))                                                           \
  X(GetVolume, DWORD, (LONG nPort))                                                          \
  X(SetVolume, BOOL, (LONG nPort, DWORD nVolume))                                            \
  X(StopSound, BOOL, ())                                                                     \
  X(Stop, BOOL, (LONG nPort))                                                                \
  X(Pause, BOOL, (LONG nPort, DWORD nPause))                                                 \
  X(Fast, BOOL, (LONG nPort))                                                                \
  X(Slow, BOOL, (LONG nPort))                                                                \
  X(OneByOne, BOOL, (LONG nPort))                                                            \
  X(OneByOneBack, BOOL, (LONG nPort))                                                        \
  X(GetCurrentFrameNum, LONG, (LONG nPort))                                                  \
  X(RefreshPlay, BOOL, (LONG nPort))                                                         \
  X(SetPicQuality, BOOL, (LONG nPort, BOOL bHighQuality))                                    \
  X(GetLastError, DWORD, (LONG nPort))                                                       \
  X(OpenStream, BOOL, (LONG nPort, const BYTE* pHeader, DWORD nHeaderSize, DWORD nBufSize))  \
  X(SetStreamOpenMode, BOOL, (LONG nPort, DWORD nMode))                                      \
  X(GetSourceBufferRemain, LONG, (LONG nPort))                                               \
  X(ResetSourceBufFlag, BOOL, (LONG nPort))                                                  \
  X(SetDisplayCallBack, BOOL, (LONG nPort, PLAYM4_DISPLAY_CB fnDisplay))                     \
  X(ConvertToBmpFile, BOOL,                                                                  \
    (const BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight, LONG nType,                    \
     const char* sFileName))                                                                 \
  X(GetColor, BOOL,                                                                          \
    (LONG nPort, DWORD nRegion, int* pBrightness, int* pContrast, int* pSaturation,          \
     int* pHue))                                                                             \
  X(SetColor, BOOL,                                                                          \
    (LONG nPort, DWORD nRegion, int nBrightness, int nContrast, int nSaturation, int nHue))  \
  X(GetSDKVersion, DWORD, ())                                                                \
  X(ResetSourceBuffer, BOOL, (LONG nPort))                                                   \
  X(GetDisplayBuf, LONG, (LONG nPort))                                                       \
  X(ThrowBFrameNum, BOOL, (LONG nPort, DWORD nNum))                                          \
  X(InitDDrawDevice, BOOL, ())                                                               \
  X(SetDDrawDevice, BOOL, (LONG nPort, DWORD nDevice))                                       \
  X(GetJPEG, BOOL, (LONG nPort, BYTE* pJpeg, DWORD nBufSize, DWORD* pJpegSize))              \
  X(GetPictureSize, BOOL, (LONG nPort, LONG* pWidth, LONG* pHeight))                         \
  X(SetCurrentFrameNum, BOOL, (LONG nPort, DWORD nFrameNum))                                 \
  X(SetPlayedTimeEx, BOOL, (LONG nPort, DWORD nTimeMs))                                      \
  X(GetPlayedTime, LONG, (LONG nPort))                                                       \
  X(SetFileEndCallback, BOOL, (LONG nPort, PLAYM4_FILEEND_CB fnFileEnd, void* pUser))        \
  X(RegisterDrawFun, BOOL, (LONG nPort, PLAYM4_DRAW_CB fnDraw, void* pUser))                 \
  X(SetOverlayMode, BOOL, (LONG nPort, BOOL bOverlay, DWORD nColorKey))                      \
  X(SetFileRefCallBack, BOOL, (LONG nPort, PLAYM4_FILEREF_CB fnFileRef, void* pUser))        \
  X(GetKeyFramePos, BOOL, (LONG nPort, DWORD nValue, DWORD nType, PLAYM4_FRAME_POS* pPos))   \
  X(GetNextKeyFramePos, BOOL, (LONG nPort, DWORD nValue, DWORD nType, PLAYM4_FRAME_POS* pPos)) \
  X(SetDisplayType, BOOL, (LONG nPort, LONG nType))                                          \
  X(GetDisplayType, LONG, (LONG nPort))                                                      \
  X(SetJpegQuality, BOOL, (LONG nQuality))                                                   \
  X(SetDisplayRegion, BOOL,                                                                  \
    (LONG nPort, DWORD nRegion, const RECT* pSrcRect, HWND hDestWnd, BOOL bEnable))          \
  X(FreePort, BOOL, (LONG nPort))                                                            \
  X(GetPort, BOOL, (LONG* pPort))

// Pointer types: PFN_PlayM4_OpenFile, ...
#define PLAYM4_DECLARE_PFN(name, result, params) typedef result(*PFN_PlayM4_##name) params;
extern "C" {
PLAYM4_ENTRIES(PLAYM4_DECLARE_PFN)
}
#undef PLAYM4_DECLARE_PFN

// Prototypes of the library's exports (the stand-in defines them).
#define PLAYM4_DECLARE_EXPORT(name, result, params) result PlayM4_##name params;
extern "C" {
PLAYM4_ENTRIES(PLAYM4_DECLARE_EXPORT)
}
#undef PLAYM4_DECLARE_EXPORT
