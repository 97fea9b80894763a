/*
 * Sets down once what callers and player libraries must agree on: constants, callback types, and
 * one list of operations per library. A list is a macro that applies another macro, X, to rows of
 * name, result and parenthesised parameters; the brackets keep the commas of a parameter list
 * inside one macro argument. The same rows become pointer types and prototypes here, and empty
 * slots in the binding's table, so a signature is changed in one row and follows wherever the
 * lists are expanded. Row order matters as well as content, because lookup follows it.
 */
#pragma once
// The calling contract of the three vendor player libraries, HXPLAY.DLL,
// TMCPLAY.DLL and TAPlay.DLL (libHXPLAY.so, libTMCPLAY.so, libTAPlay.so here):
// every export is the library prefix ("HXPlay_", "TMCPlay_", "TAPlay_")
// followed by an operation; the port number comes first where the call
// concerns a port; answers are BOOL (TRUE success) or integers (-1: nothing
// to tell).
//
// The operation lists are X-macros, X(name, result, (parameters)), so that
// the bindings look the entries up in the order the libraries are bound and
// the libraries define them from one source.
//
// Port numbers are the caller's own (0..VENDORPLAY_MAX_PORT-1); these
// libraries allocate none. GetLastError answers VENDORPLAY_ERR_*.
#include <cstdint>

#include "compat/wintypes.h"

// Valid ports are 0 to 499. The player manager moves a replaced player's port to its window index
// plus 20, so four windows use 0 to 3 and 20 to 23, well inside the range.
constexpr LONG VENDORPLAY_MAX_PORT = 500;

// Errors callers react to. 2: the port already has a stream or file open.
constexpr DWORD VENDORPLAY_NOERROR = 0;
constexpr DWORD VENDORPLAY_PARA_OVER = 1;
constexpr DWORD VENDORPLAY_ORDER_ERROR = 2;
constexpr DWORD VENDORPLAY_BUF_OVER = 3;
constexpr DWORD VENDORPLAY_OPEN_FILE_ERROR = 4;
constexpr DWORD VENDORPLAY_NOT_SUPPORT = 5;
constexpr DWORD VENDORPLAY_DEC_ERROR = 6;
constexpr DWORD VENDORPLAY_CREATE_FILE_ERROR = 8;
constexpr DWORD VENDORPLAY_INVALID_PORT = 9;

// GetKeyFramePos / GetNextKeyFramePos: what `value` means.
constexpr DWORD VENDORPLAY_BY_FRAMENUM = 1;
// The same number means different things under the two types: 2000 is frame 2000 with
// VENDORPLAY_BY_FRAMENUM and the point two seconds into the file with this one. The caller passes
// the type in nType, right after nValue, and both are DWORD, so swapping them compiles without
// complaint.
constexpr DWORD VENDORPLAY_BY_FRAMETIME = 2;  // milliseconds from the file start

// Picture formats of display callbacks and ConvertToBmpFile.
constexpr LONG VENDORPLAY_PIC_BGRA32 = 1;
// The layout decides how many bytes a picture takes: YV12 has a full brightness plane and two
// quarter-size colour planes, 1.5 bytes a pixel, against 4 for BGRA32. A 352 by 288 picture is
// thus 152064 bytes here and 405504 as BGRA32, before any row padding.
constexpr LONG VENDORPLAY_PIC_YV12 = 3;

// CatchPicEx picture types.
constexpr LONG VENDORPLAY_CATCH_BMP = 0;
constexpr LONG VENDORPLAY_CATCH_JPEG = 1;

#pragma pack(push, 4)
// Where a key frame lies; the byte offset comes first (clip cutting reads it).
struct VENDORPLAY_FRAME_POS {
  // Signed and 64 bits wide, so offsets past 2 GiB fit. Being first puts it at offset 0, and a
  // field placed before it would break readers that take the offset from there.
  std::int64_t nFilePos;
  LONG nFrameNum;
  LONG nFrameTime;  // milliseconds from the file start
  // Part of the layout even though no meaning is given: with a 4-byte LONG the struct is 8 + 4 + 4
  // + 16 = 32 bytes. The caller passes a pointer to its own struct to be filled, so both sides
  // must be built with the same size and packing.
  LONG nReserved[4];
};
#pragma pack(pop)

extern "C" {
// Registered through SetFileEndCallBack, the alternative to SetFileEndMsg, which takes a window
// and a message number instead. The pUser given at registration is the place for the caller's
// object, as a plain C function pointer cannot carry one.
typedef void (*VENDORPLAY_FILEEND_CB)(LONG nPort, void* pUser);
typedef void (*VENDORPLAY_FILEREF_CB)(LONG nPort, void* pUser);
// The picture is const, so a handler may read or copy it but not paint on it. nType tells the
// layout with the VENDORPLAY_PIC_ values and must be looked at before the nSize bytes are read as
// pixels.
typedef void (*VENDORPLAY_DISPLAY_CB)(LONG nPort, const BYTE* pBuf, LONG nSize, LONG nWidth,
                                      LONG nHeight, LONG nStamp, LONG nType, void* pUser);
typedef void (*VENDORPLAY_DRAW_CB)(LONG nPort, BYTE* pBgra, LONG nWidth, LONG nHeight,
                                   void* pUser);
typedef void (*VENDORPLAY_DECCB_STREAM)(LONG nPort, const BYTE* pBuf, LONG nSize, void* pUser);
}

// The 101 common operations, in three runs so that TMCPLAY's own entries can
// stand where its binding asks for them (OpenFileEx right after OpenFile,
// OpenStreamExEx right after OpenStream).
#define VENDORPLAY_COMMON_A(X) X(OpenFile, BOOL, (LONG nPort, const char* sFileName))

// This run must end with OpenStream: TMCPLAY's list puts OpenStreamExEx directly behind it, so a
// row added at the end here would come between the two. Inside the body a // comment would swallow
// the rest of the list, since the backslash joins the lines first. Rows with () take no port, as
// StopSound does, while PlaySound names one.
#define VENDORPLAY_COMMON_B(X)                                                               \
  X(CloseFile, BOOL, (LONG nPort))                                                           \
  X(Play, BOOL, (LONG nPort, HWND hWnd))                                                     \
  X(Stop, BOOL, (LONG nPort))                                                                \
  X(Pause, BOOL, (LONG nPort, DWORD nPause))                                                 \
  X(Fast, BOOL, (LONG nPort))                                                                \
  X(Slow, BOOL, (LONG nPort))                                                                \
  X(OneByOne, BOOL, (LONG nPort))                                                            \
  X(SetPlayPos, BOOL, (LONG nPort, float fRelativePos))                                      \
  X(GetPlayPos, float, (LONG nPort))                                                         \
  X(SetFileEndMsg, BOOL, (LONG nPort, HWND hWnd, UINT nMsg))                                 \
  X(SetVolume, BOOL, (LONG nPort, DWORD nVolume))                                            \
  X(StopSound, BOOL, ())                                                                     \
  X(PlaySound, BOOL, (LONG nPort))                                                           \
  X(OpenStream, BOOL, (LONG nPort, const BYTE* pHeader, DWORD nHeaderSize, DWORD nBufSize))

// Operation names are pasted behind the prefix to form the export's name, so odd spellings such as
// RigisterDrawFun and SetMDThreShold are part of the contract; correcting one would ask the
// library for another symbol. SetPlayedTimeEx takes milliseconds by its parameter's name, whereas
// the playback form hands whole seconds to the port method of the same name. GetPicBMP and
// GetPicJPEG take the buffer's capacity by value and have a pointer for the size of the picture.
#define VENDORPLAY_COMMON_C(X)                                                               \
  X(InputData, BOOL, (LONG nPort, const BYTE* pBuf, DWORD nSize))                            \
  X(CloseStream, BOOL, (LONG nPort))                                                         \
  X(GetCaps, LONG, ())                                                                       \
  X(GetFileTime, LONG, (LONG nPort))                                                         \
  X(GetPlayedTime, LONG, (LONG nPort))                                                       \
  X(GetPlayedFrames, LONG, (LONG nPort))                                                     \
  X(Back, BOOL, (LONG nPort))                                                                \
  X(BackOne, BOOL, (LONG nPort))                                                             \
  X(SetDisplayType, BOOL, (LONG nPort, LONG nType))                                          \
  X(SetDisplayCallBack, BOOL, (LONG nPort, VENDORPLAY_DISPLAY_CB fnDisplay, void* pUser))    \
  X(ConvertToBmpFile, BOOL,                                                                  \
    (const BYTE* pBuf, LONG nSize, LONG nWidth, LONG nHeight, LONG nType,                    \
     const char* sFileName))                                                                 \
  X(GetFileTotalFrames, LONG, (LONG nPort))                                                  \
  X(GetCurrentFrameRate, LONG, (LONG nPort))                                                 \
  X(GetPlayedTimeEx, LONG, (LONG nPort))                                                     \
  X(SetPlayedTimeEx, BOOL, (LONG nPort, DWORD nTimeMs))                                      \
  X(GetCurrentFrameNum, LONG, (LONG nPort))                                                  \
  X(SetStreamOpenMode, BOOL, (LONG nPort, DWORD nMode))                                      \
  X(GetFileHeadLength, LONG, ())                                                             \
  X(GetSdkVersion, LONG, ())                                                                 \
  X(GetLastError, DWORD, (LONG nPort))                                                       \
  X(RefreshPlay, BOOL, (LONG nPort))                                                         \
  X(SetOverlayMode, BOOL, (LONG nPort, BOOL bOverlay, DWORD nColorKey))                      \
  X(GetPictureSize, BOOL, (LONG nPort, LONG* pWidth, LONG* pHeight))                         \
  X(SetPicQuality, BOOL, (LONG nPort, BOOL bHighQuality))                                    \
  X(PlaySoundShare, BOOL, (LONG nPort))                                                      \
  X(StopSoundShare, BOOL, (LONG nPort))                                                      \
  X(GetStreamOpenMode, LONG, (LONG nPort))                                                   \
  X(GetOverlayMode, LONG, (LONG nPort))                                                      \
  X(GetColorKey, DWORD, (LONG nPort))                                                        \
  X(GetVolume, DWORD, (LONG nPort))                                                          \
  X(GetPictureQuality, BOOL, (LONG nPort, BOOL* pHighQuality))                               \
  X(GetSourceBufferRemain, LONG, (LONG nPort))                                               \
  X(ResetSourceBuffer, BOOL, (LONG nPort))                                                   \
  X(ResetSourceBufFlag, BOOL, (LONG nPort))                                                  \
  X(SetDisplayBuf, BOOL, (LONG nPort, DWORD nFrames))                                        \
  X(GetDisplayBuf, LONG, (LONG nPort))                                                       \
  X(OneByOneBack, BOOL, (LONG nPort))                                                        \
  X(SetFileRefCallBack, BOOL, (LONG nPort, VENDORPLAY_FILEREF_CB fnFileRef, void* pUser))    \
  X(SetCurrentFrameNum, BOOL, (LONG nPort, DWORD nFrameNum))                                 \
  X(GetKeyFramePos, BOOL, (LONG nPort, DWORD nValue, DWORD nType, VENDORPLAY_FRAME_POS* pPos)) \
  X(GetNextKeyFramePos, BOOL,                                                                \
    (LONG nPort, DWORD nValue, DWORD nType, VENDORPLAY_FRAME_POS* pPos))                     \
  X(InitDDrawDevice, BOOL, ())                                                               \
  X(ReleaseDDrawDevice, BOOL, ())                                                            \
  X(GetDDrawDeviceTotalNums, LONG, ())                                                       \
  X(SetDDrawDevice, BOOL, (LONG nPort, DWORD nDevice))                                       \
  X(GetDDrawDeviceInfo, BOOL,                                                                \
    (DWORD nDevice, char* sDescription, LONG nDescLen, char* sDriverName, LONG nNameLen))    \
  X(GetCapsEx, LONG, (DWORD nDevice))                                                        \
  X(ThrowBFrameNum, BOOL, (LONG nPort, DWORD nNum))                                          \
  X(GetDisplayType, LONG, (LONG nPort))                                                      \
  X(SetDecCBStream, BOOL, (LONG nPort, DWORD nStream))                                       \
  X(SetDisplayRegion, BOOL,                                                                  \
    (LONG nPort, DWORD nRegion, const RECT* pSrcRect, HWND hDestWnd, BOOL bEnable))          \
  X(RefreshPlayEx, BOOL, (LONG nPort, DWORD nRegion))                                        \
  X(SetDDrawDeviceEx, BOOL, (LONG nPort, DWORD nRegion, DWORD nDevice))                      \
  X(GetRefValue, BOOL, (LONG nPort, BYTE* pBuf, DWORD* pSize))                               \
  X(SetRefValue, BOOL, (LONG nPort, const BYTE* pBuf, DWORD nSize))                          \
  X(OpenStreamEx, BOOL, (LONG nPort, const BYTE* pHeader, DWORD nHeaderSize, DWORD nBufSize)) \
  X(CloseStreamEx, BOOL, (LONG nPort))                                                       \
  X(InputVideoData, BOOL, (LONG nPort, const BYTE* pBuf, DWORD nSize))                       \
  X(InputAudioData, BOOL, (LONG nPort, const BYTE* pBuf, DWORD nSize))                       \
  X(RigisterDrawFun, BOOL, (LONG nPort, VENDORPLAY_DRAW_CB fnDraw, void* pUser))             \
  X(SetTimerType, BOOL, (LONG nPort, DWORD nTimerType, DWORD nReserved))                     \
  X(GetTimerType, BOOL, (LONG nPort, DWORD* pTimerType, DWORD* pReserved))                   \
  X(ResetBuffer, BOOL, (LONG nPort, DWORD nBufType))                                         \
  X(GetBufferValue, LONG, (LONG nPort, DWORD nBufType))                                      \
  X(AdjustWaveAudio, BOOL, (LONG nPort, LONG nCoefficient))                                  \
  X(SetColor, BOOL,                                                                          \
    (LONG nPort, DWORD nRegion, int nBrightness, int nContrast, int nSaturation, int nHue))  \
  X(GetColor, BOOL,                                                                          \
    (LONG nPort, DWORD nRegion, int* pBrightness, int* pContrast, int* pSaturation,          \
     int* pHue))                                                                             \
  X(SetEncChangeMsg, BOOL, (LONG nPort, HWND hWnd, UINT nMsg))                               \
  X(SetMDRange, BOOL, (LONG nPort, const RECT* pRect))                                       \
  X(SetMDThreShold, BOOL, (LONG nPort, DWORD nThreshold))                                    \
  X(GetMDPosition, LONG, (LONG nPort, DWORD nDirection, DWORD nFrame, DWORD* pResult))       \
  X(CatchPic, BOOL, (LONG nPort, const char* sFileName))                                     \
  X(CatchPicEx, BOOL, (LONG nPort, const char* sFileName, LONG nType))                       \
  X(SetFileEndCallBack, BOOL, (LONG nPort, VENDORPLAY_FILEEND_CB fnFileEnd, void* pUser))    \
  X(StartDataRecord, BOOL,                                                                   \
    (LONG nPort, const char* sFileName, const BYTE* pHeader, DWORD nHeaderSize))             \
  X(StopDataRecord, BOOL, (LONG nPort))                                                      \
  X(AdjustFluency, BOOL, (LONG nPort, LONG nLevel))                                          \
  X(ChangeRate, BOOL, (LONG nPort, LONG nRate))                                              \
  X(QueryInfo, BOOL, (LONG nPort, LONG nType, BYTE* pBuf, LONG nBufLen, LONG* pReturned))    \
  X(CloseAudioRecord, BOOL, ())                                                              \
  X(CreateFile, BOOL, (LONG nPort, const char* sFileName))                                   \
  X(DestroyFile, BOOL, (LONG nPort))                                                         \
  X(CreateStream, BOOL, (LONG nPort, DWORD nBufSize))                                        \
  X(DestroyStream, BOOL, (LONG nPort))                                                       \
  X(GetPicBMP, BOOL, (LONG nPort, BYTE* pBmp, DWORD nBufSize, DWORD* pBmpSize))              \
  X(GetPicJPEG, BOOL, (LONG nPort, BYTE* pJpeg, DWORD nBufSize, DWORD* pJpegSize))

// All 101 in contract order.
#define VENDORPLAY_COMMON(X) VENDORPLAY_COMMON_A(X) VENDORPLAY_COMMON_B(X) VENDORPLAY_COMMON_C(X)

// Each library's own entries, and its whole list in binding order.
// HXPLAY: display resources belong to a port number.
#define HXPLAY_OWN_LEAD(X)                     \
  X(InitDDrawEx, BOOL, (LONG nPort))           \
  X(RealeseDDrawEx, BOOL, (LONG nPort))
// 103 entries: the two port-bound display calls, then the common 101. InitDDrawEx differs in name
// from the InitDDraw of the other two libraries as well as in its parameter, so both have a slot
// of their own in the binding's table.
#define HXPLAY_ENTRIES(X) HXPLAY_OWN_LEAD(X) VENDORPLAY_COMMON(X)

// TMCPLAY: display resources per library user; files and streams opened with the window.
#define TMCPLAY_OWN_LEAD(X)                     \
  X(InitDDraw, BOOL, (HWND hWnd))               \
  X(RealeseDDraw, BOOL, ())                     \
  X(RealeseSDK, BOOL, ())
#define TMCPLAY_OPENFILEEX(X) X(OpenFileEx, BOOL, (LONG nPort, const char* sFileName, HWND hWnd))
// Mind the order of arguments: the window comes second, before the header, and there is no buffer
// size, unlike in OpenStream and OpenStreamEx.
#define TMCPLAY_OPENSTREAMEXEX(X) \
  X(OpenStreamExEx, BOOL, (LONG nPort, HWND hWnd, const BYTE* pHeader, DWORD nHeaderSize))
// 106 entries: 3 of its own, OpenFile, OpenFileEx, 14 rows up to OpenStream, OpenStreamExEx and
// the remaining 86. The other two libraries use the three common runs joined.
#define TMCPLAY_ENTRIES(X)                                                                 \
  TMCPLAY_OWN_LEAD(X) VENDORPLAY_COMMON_A(X) TMCPLAY_OPENFILEEX(X) VENDORPLAY_COMMON_B(X) \
  TMCPLAY_OPENSTREAMEXEX(X) VENDORPLAY_COMMON_C(X)

// TAPlay: RealeseSDK is looked up without a test (OPT); every other entry is required.
#define TAPLAY_OWN_LEAD(X, OPT)                 \
  X(InitDDraw, BOOL, (HWND hWnd))               \
  X(RealeseDDraw, BOOL, ())                     \
  OPT(RealeseSDK, BOOL, ())
// The second macro lets a binding treat RealeseSDK differently from the other 103 entries, for
// example by leaving its slot null when the export is absent. A caller of that slot has to test it
// before the call.
#define TAPLAY_ENTRIES(X, OPT) TAPLAY_OWN_LEAD(X, OPT) VENDORPLAY_COMMON(X)

// Pointer types, one per operation whatever the prefix: PFN_VendorPlay_OpenFile, ...
#define VENDORPLAY_DECLARE_PFN(name, result, params) typedef result(*PFN_VendorPlay_##name) params;
extern "C" {
// TAPlay's own list is left out because its three names already come from TMCPLAY's with the same
// signatures. The shared type holds only as long as they stay equal: a parameter changed for one
// library would change the pointer used for the other. A new row that is TAPlay's alone would need
// its own expansion here and in the binding's table.
VENDORPLAY_COMMON(VENDORPLAY_DECLARE_PFN)
HXPLAY_OWN_LEAD(VENDORPLAY_DECLARE_PFN)
TMCPLAY_OWN_LEAD(VENDORPLAY_DECLARE_PFN)
TMCPLAY_OPENFILEEX(VENDORPLAY_DECLARE_PFN)
TMCPLAY_OPENSTREAMEXEX(VENDORPLAY_DECLARE_PFN)
}
#undef VENDORPLAY_DECLARE_PFN

// Prototypes of the three libraries' exports (the stand-ins define them).
#define VENDORPLAY_DECLARE_HX(name, result, params) result HXPlay_##name params;
#define VENDORPLAY_DECLARE_TMC(name, result, params) result TMCPlay_##name params;
#define VENDORPLAY_DECLARE_TA(name, result, params) result TAPlay_##name params;
extern "C" {
// C linkage keeps the exported names free of C++ decoration, so the string built at run time from
// prefix and operation, such as HXPlay_OpenFile, matches the symbol GetProcAddress looks for.
// TAPlay's list gets the same macro twice because a prototype is the same for required and
// optional entries.
HXPLAY_ENTRIES(VENDORPLAY_DECLARE_HX)
TMCPLAY_ENTRIES(VENDORPLAY_DECLARE_TMC)
TAPLAY_ENTRIES(VENDORPLAY_DECLARE_TA, VENDORPLAY_DECLARE_TA)
}
#undef VENDORPLAY_DECLARE_HX
#undef VENDORPLAY_DECLARE_TMC
#undef VENDORPLAY_DECLARE_TA
