#pragma once
// The calling contract of the vendor device libraries (HXNet.dll, TANet.dll,
// DHNET.DLL, ...; libHXNet.so, libTANet.so, libDHNET.so here): every export is
// the library prefix ("HXIPC_", "TANet_", "NVR_") followed by an operation. Handles are 32-bit integers;
// answers are BOOL (TRUE success) or a handle / count (negative: failure).
//
// The operation lists are X-macros, X(name, result, (parameters)), so that
// the bindings and the libraries take their signatures from one source.
#include <cstdint>

#include "compat/wintypes.h"

// Stream callback: type 1 stream header, type 0 frame data.
constexpr DWORD VENDORNET_STREAM_HEADER = 1;
constexpr DWORD VENDORNET_STREAM_DATA = 0;
// Talk callback kind: 1 = audio received from the device.
constexpr BYTE VENDORNET_TALK_FROM_DEVICE = 1;
// GetLastError after a call on a stream the device has already closed.
constexpr DWORD VENDORNET_ERR_STREAM_CLOSED = 0x80000004;
// GetLastError values.
constexpr DWORD VENDORNET_NOERROR = 0;
constexpr DWORD VENDORNET_ERR_NOT_STARTED = 0x80000001;
constexpr DWORD VENDORNET_ERR_BAD_HANDLE = 0x80000002;
constexpr DWORD VENDORNET_ERR_PARAMETER = 0x80000003;
constexpr DWORD VENDORNET_ERR_DEVICE = 0x80000100;  // + the device's status
constexpr DWORD VENDORNET_ERR_BAD_PASSWORD = VENDORNET_ERR_DEVICE + 1;  // the login was refused
// Exception message wParam codes (lParam: the login handle).
constexpr WPARAM VENDORNET_EXCEPTION_LOST = 1;
constexpr WPARAM VENDORNET_EXCEPTION_RECONNECTED = 2;

// The device record Login fills: 53 bytes, counts at the end.
constexpr int VENDORNET_DEVICEINFO_SIZE = 53;
constexpr int VENDORNET_DEVICEINFO_ALARMIN = 48;
constexpr int VENDORNET_DEVICEINFO_ALARMOUT = 49;
constexpr int VENDORNET_DEVICEINFO_TYPE = 51;
constexpr int VENDORNET_DEVICEINFO_CHANNELS = 52;
// The state text of QueryRecord / SetupRecord: one character per channel.
constexpr int VENDORNET_RECORD_STATE_SIZE = 65;
// The picture colour block of configuration command 4097.
constexpr LONG VENDORNET_CONFIG_COLOR = 4097;
constexpr int VENDORNET_COLOR_BLOCK_SIZE = 16;
// Record file entry of FindGetData.
constexpr int VENDORNET_FILE_RECORD_SIZE = 292;
// FilePlayControl codes.
constexpr LONG VENDORNET_PLAY_START = 4096;
constexpr LONG VENDORNET_PLAY_PAUSE = 4097;
constexpr LONG VENDORNET_PLAY_STOP = 4102;
constexpr LONG VENDORNET_PLAY_GET_TIME = 4103;

extern "C" {
typedef void (*VENDORNET_DATA_CB)(LONG streamHandle, DWORD type, BYTE* buffer, DWORD length,
                                  void* user);
// (alarm type, data, data length, host text, port, user): data is a 32-bit
// mask of the channels concerned (bit n = 0-based channel n).
typedef LONG (*VENDORNET_ALARM_CB)(LONG type, const BYTE* data, LONG length, const char* host,
                                   LONG port, void* user);
typedef void (*VENDORNET_TALK_CB)(LONG talkHandle, const BYTE* buffer, DWORD length, BYTE kind,
                                  void* user);
typedef void (*VENDORNET_TRANSPARENT_CB)(LONG channelHandle, const BYTE* data, DWORD length,
                                         void* user);
}

// Every library of the contract has these (the search entries but where a
// library has no LAN search).
#define VENDORNET_COMMON(X) VENDORNET_CORE(X) VENDORNET_SEARCH(X)
#define VENDORNET_CORE(X)                                                                       \
  X(Startup, BOOL, (LONG reserved1, LONG reserved2))                                           \
  X(Cleanup, BOOL, ())                                                                         \
  X(GetLastError, DWORD, ())                                                                   \
  X(GetSDKVersion, DWORD, ())                                                                  \
  X(FindClose, BOOL, (LONG findHandle))                                                        \
  X(FindGetData, LONG, (LONG login, LONG channel, void* buffer, LONG size))                    \
  X(FilePlayStop, BOOL, (LONG playHandle))                                                     \
  X(FindFile, LONG,                                                                            \
    (LONG login, LONG channel, LONG type, LONG reserved, const SYSTEMTIME* start,              \
     const SYSTEMTIME* end))                                                                   \
  X(FilePlay, LONG, (LONG login, const char* fileName, HWND window, LONG reserved, void* user)) \
  X(FilePlaySeek, BOOL, (LONG playHandle, LONG position))                                      \
  X(FilePlayGetTotalFrame, LONG, (LONG playHandle))                                            \
  X(FilePlayGetTotalTime, LONG, (LONG playHandle))                                             \
  X(PTZControl, BOOL, (LONG login, LONG channel, LONG command, LONG speed))                    \
  X(PTZStopControl, BOOL, (LONG login, LONG channel, LONG command, LONG speed))                \
  X(Login, LONG,                                                                               \
    (const char* host, const char* user, const char* password, WORD port, BYTE* deviceInfo))   \
  X(Logout, BOOL, (LONG login))                                                                \
  X(OpenChannel, LONG,                                                                         \
    (LONG login, LONG channel, LONG linkMode, LONG stream, HWND window, LONG reserved))        \
  X(CloseChannel, BOOL, (LONG streamHandle))                                                   \
  X(SetDataCallback, BOOL, (LONG handle, VENDORNET_DATA_CB callback, void* user))              \
  X(SetVolume, BOOL, (LONG streamHandle, LONG volume))                                         \
  X(MakeIFrame, BOOL, (LONG login, LONG channel, LONG subStream))                              \
  X(GetChannelCount, LONG, (LONG login))                                                       \
  X(CaptureImage, BOOL, (LONG streamHandle, const char* fileName))                             \
  X(OpenSound, BOOL, (LONG streamHandle))                                                      \
  X(CloseSound, BOOL, (LONG streamHandle))                                                     \
  X(SetupRecord, BOOL, (LONG login, const char* state, LONG size))                             \
  X(QueryRecord, BOOL, (LONG login, char* state, LONG* size))                                  \
  X(VoiceComStart, LONG, (LONG login, VENDORNET_TALK_CB callback, void* user))                 \
  X(VoiceComStop, BOOL, (LONG talkHandle))                                                     \
  X(SetVoiceComVolume, BOOL, (LONG talkHandle, LONG volume))                                   \
  X(SetVoiceComData, BOOL, (LONG talkHandle, const BYTE* buffer, LONG length))                 \
  X(SetDVRConfig, BOOL,                                                                        \
    (LONG login, LONG command, LONG channel, const void* buffer, LONG size))                   \
  X(GetDVRConfig, BOOL, (LONG login, LONG command, LONG channel, void* buffer, LONG* size))    \
  X(GetChannelName, BOOL, (LONG login, LONG channel, char* buffer, LONG* size))                \
  X(StartAlarm, LONG, (LONG login, LONG reserved, void* user))                                 \
  X(SetAlarmCallback, BOOL, (VENDORNET_ALARM_CB callback, void* user))                         \
  X(StopAlarm, BOOL, (LONG login))                                                             \
  X(SetExceptMessage, BOOL, (HWND window, UINT message))                                       \
  X(DeviceControl, BOOL, (LONG login, LONG action, LONG value))                                \
  X(SetTimer, BOOL, (LONG login, const SYSTEMTIME* time, LONG size))
#define VENDORNET_SEARCH(X)                                                                     \
  X(SearchSetIPData, LONG,                                                                     \
    (LONG handle, LONG index, const char* user, const char* password, void* record))           \
  X(SearchInit, LONG, ())                                                                      \
  X(SearchDeInit, LONG, (LONG handle))                                                         \
  X(SearchOpen, LONG, (LONG handle, LONG timeoutMs))                                           \
  X(SearchClose, LONG, (LONG handle))                                                          \
  X(SearchGetIPData, LONG, (LONG handle, void* buffer, LONG* size))

// HXNet.dll's own: an audio encoder its binding looks up and never calls.
#define VENDORNET_HX_OWN(X)                                                                     \
  X(AENC_Init, LONG, (LONG codec))                                                             \
  X(AENC_DeInit, LONG, (LONG encoder))                                                         \
  X(AENC_Encoder, LONG, (LONG encoder, const BYTE* in, LONG inLength, BYTE* out, LONG* outLength))

// TANet.dll's own: playback control, downloads, picture colour, a decoder
// and the transparent byte channel.
#define VENDORNET_TA_OWN(X)                                                                     \
  X(FilePlayControl, BOOL,                                                                     \
    (LONG playHandle, LONG code, const void* in, LONG inLength, void* out, LONG* outLength))   \
  X(FilePlayCapturePicture, BOOL, (LONG playHandle, const char* fileName, LONG reserved))      \
  X(FilePlayByTime, LONG,                                                                      \
    (LONG login, LONG channel, LONG type, const SYSTEMTIME* start, LONG reserved1, HWND window, \
     LONG reserved2, LONG reserved3))                                                          \
  X(GetFileByTime, LONG,                                                                       \
    (LONG login, LONG channel, const SYSTEMTIME* start, const SYSTEMTIME* end,                 \
     const char* saveFile))                                                                    \
  X(GetFileDownloadPos, LONG, (LONG downloadHandle))                                           \
  X(StopDownload, BOOL, (LONG downloadHandle))                                                 \
  X(SetColor, BOOL, (LONG streamHandle, LONG brightness, LONG contrast, LONG saturation, LONG hue)) \
  X(GetColor, BOOL,                                                                            \
    (LONG streamHandle, LONG* brightness, LONG* contrast, LONG* saturation, LONG* hue))        \
  X(DecoderOpen, LONG, (LONG channel))                                                         \
  X(DecoderClose, BOOL, (LONG decoder))                                                        \
  X(DecoderInputData, BOOL, (LONG decoder, const BYTE* buffer, LONG length))                   \
  X(DecoderSetConfig, BOOL, (LONG decoder, LONG command, const void* buffer, LONG size))       \
  X(TransparentChannelClose, BOOL, (LONG channelHandle))                                       \
  X(TransparentChannelWrite, LONG, (LONG channelHandle, const BYTE* buffer, LONG length))      \
  X(TransparentChannelOpen, LONG,                                                              \
    (LONG login, LONG reserved1, LONG reserved2, VENDORNET_TRANSPARENT_CB callback, void* user))

// Entries of the contract that only some families use: PTZ with four values,
// the decoder's log-in and life, and the video parameters of the HX and XM
// families.
#define VENDORNET_EXTRA(X)                                                                      \
  X(PTZControlEx, BOOL, (LONG login, LONG channel, LONG command, LONG v1, LONG v2, LONG v3, LONG v4)) \
  X(PTZStopControlEx, BOOL,                                                                    \
    (LONG login, LONG channel, LONG command, LONG v1, LONG v2, LONG v3, LONG v4))              \
  X(DecoderCleanup, BOOL, ())                                                                  \
  X(DecoderLogout, BOOL, (LONG decoderLogin))                                                  \
  X(DecoderLogin, LONG, (const char* host, const char* user, const char* password, WORD port)) \
  X(DecoderStartup, BOOL, ())                                                                  \
  X(SetVideoParam, LONG, (LONG login, LONG a, LONG b, LONG c))

#define VENDORNET_PFN(name, result, params) typedef result(*PFN_VendorNet_##name) params;
extern "C" {
VENDORNET_COMMON(VENDORNET_PFN)
VENDORNET_HX_OWN(VENDORNET_PFN)
VENDORNET_TA_OWN(VENDORNET_PFN)
VENDORNET_EXTRA(VENDORNET_PFN)
}
#undef VENDORNET_PFN
