/*
 * Declares the boundary between the program and the camera library: two callback types, two packed
 * records, a few log-in error numbers and the exported functions. One macro list holds the
 * signatures, and expanding it with a different macro yields declarations here or whatever another
 * user of the list needs, so a signature is changed in one place. A caller logs in first and
 * passes the returned handle to the channel, search, playback, alarm and talk entries. Since
 * binding by name checks neither types nor layouts, the size and offset assertions stand guard
 * over the records.
 */
#pragma once
// IotcNet: P2P cameras addressed by their UID, behind the entry-point set
// every device library of the program offers. Handles are positive 32-bit
// registry ids (never 0 or -1); user values and window handles are
// pointer-sized. The program binds these entries by name at run time.
#include <cstddef>
#include <cstdint>

#include "compat/wintypes.h"

// Stream data: (stream or AV handle, type 1 stream header / 0 frame, bytes,
// length, user value).
typedef void (*DvrDataCallback)(int handle, int type, const BYTE* buffer, int length, void* user);
// Alarms: (alarm type 0 input / 2 video loss / 3 motion, pointer to a 32-bit
// channel mask, 4, UID text, 0, user value).
typedef void (*DvrAlarmCallback)(int alarmType, const void* data, int dataLength, const char* host,
                                 int port, void* user);

#pragma pack(push, 1)
// What a login tells about the device.
struct IotcDeviceInfo {
  // The array lies inside the record, so the caller owns the whole storage and has nothing to free
  // after a login.
  BYTE SerialNumber[48];
  // From here on each field is a single byte, which limits a reported count to 255 and leaves no
  // alignment gaps between the fields.
  BYTE AlarmInCount;
  BYTE AlarmOutCount;
  BYTE DiskCount;
  BYTE DeviceType;
  BYTE ChannelCount;
  BYTE StartChannel;  // not written by the login
};
#pragma pack(pop)
// 48 bytes of serial number and six single bytes make 54. Adding, removing or widening a field
// stops the build here instead of shifting data under a caller built against the old layout.
static_assert(sizeof(IotcDeviceInfo) == 54);
static_assert(offsetof(IotcDeviceInfo, AlarmInCount) == 48);
// Counted from the serial number: alarm inputs at 48, alarm outputs at 49, disks at 50, so the
// device type falls on 51.
static_assert(offsetof(IotcDeviceInfo, DeviceType) == 51);
// Offset 52 leaves one byte, StartChannel at 53, before the record ends at 54.
static_assert(offsetof(IotcDeviceInfo, ChannelCount) == 52);

// The record of one found recording that IotcNet_FindGetData writes: 292 bytes.
#pragma pack(push, 1)
struct IotcRemoteFileRecord {
  // The name is stored inline at a fixed width, so a record holds no pointer and can be copied as
  // plain bytes. A name has to fit in 255 characters to keep its terminating zero.
  char FileName[256];
  // SYSTEMTIME is eight 16-bit fields, 16 bytes, so the start time covers offsets 256 to 271 and
  // the end time 272 to 287.
  SYSTEMTIME StartTime;
  SYSTEMTIME EndTime;
  BYTE Type;
  // Packing to one byte adds no padding, so these three bytes are spelled out: 288 + 1 + 3 = 292,
  // a multiple of four. In an array of records the times therefore stay evenly aligned from one
  // record to the next.
  BYTE Reserved[3];
};
#pragma pack(pop)
// 256 for the name, twice 16 for the times, 1 for the type and 3 reserved give 292. Code that
// steps through a buffer of records by this size depends on the sum.
static_assert(sizeof(IotcRemoteFileRecord) == 292);
static_assert(offsetof(IotcRemoteFileRecord, StartTime) == 256);
static_assert(offsetof(IotcRemoteFileRecord, EndTime) == 272);
// The type follows directly on the second time: 272 + 16 = 288.
static_assert(offsetof(IotcRemoteFileRecord, Type) == 288);

// GetLastError after a log-in that failed: the P2P library's result that
// ended it (0 after one that worked), among them these.
constexpr int IOTCNET_ERR_DEVICE_NOT_FOUND = -19;  // no camera of that UID answered
// CTUTKIPC::Login stores the negative result of the step that failed unchanged, be it the session
// id, the connect or the AV client start. These constants therefore have to keep the P2P library's
// own numbers and can't be renumbered to suit the program.
constexpr int IOTCNET_ERR_REMOTE_TIMEOUT = -23;    // the camera went silent
constexpr int IOTCNET_ERR_WRONG_PASSWORD = -20009;
constexpr int IOTCNET_ERR_TIMEOUT = -20011;        // the camera did not answer in time

// The entry points, in one list so that the library, its binding and the
// tests agree on every signature: X(name, result, parameters).
#define IOTCNET_ENTRIES(X)                                                                        \
  X(Startup, int, (int, int))                                                                     \
  X(Cleanup, int, ())                                                                             \
  X(SetExceptMessage, int, (HWND window, UINT message))                                           \
  X(GetLastError, int, ())                                                                        \
  X(GetSDKVersion, int, ())                                                                       \
  X(Login, int, (const char* uid, const char* user, const char* password, WORD port,              \
                 IotcDeviceInfo* info))                                                           \
  X(Logout, int, (int login))                                                                     \
  X(StopLogin, int, (const char* uid))                                                            \
  X(OpenChannel, int, (int login, int channel, int reserved, int subStream, HWND window,           \
                       const int* quality))                                                       \
  X(CloseChannel, int, (int handle))                                                              \
  X(SetDataCallback, int, (int handle, DvrDataCallback callback, void* user))                     \
  X(GetChannelName, int, (int login, int channel, char* buffer, int* length))                     \
  X(SetCommandTimeout, int, (int login, int ms))                                                  \
  X(GetAudioEncodeType, int, (int login))                                                         \
  X(SetDVRConfig, int, (int login, unsigned type, int slot, const void* data, int length))         \
  X(GetDVRConfig, int, (int login, unsigned type, int slot, void* buffer, int* size))              \
  X(SetAlarmCallback, int, (DvrAlarmCallback callback, void* user))                               \
  X(StartAlarm, int, (int login, int, void*))                                                     \
  X(StopAlarm, int, (int login))                                                                  \
  X(PTZControl, int, (int login, int channel, int command, int speed))                            \
  X(PTZStopControl, int, (int login, int channel, int command, int speed))                        \
  X(VoiceComStart, int, (int login, void*, void*))                                                \
  X(SetVoiceComData, int, (int login, const BYTE* data, int length))                              \
  X(VoiceComStop, int, (int login))                                                               \
  X(SetVoiceComVolume, int, (int, int))                                                           \
  X(FindFile, int, (int login, int channel, int eventType, const void* variant,                   \
                    const SYSTEMTIME* start, const SYSTEMTIME* end))                              \
  X(FindGetData, int, (int login, int channel, void* buffer, int size))                           \
  X(FindClose, int, (int login, int channel))                                                     \
  X(FilePlay, int, (int login, const SYSTEMTIME* start, int channel, DvrDataCallback callback,    \
                    void* user))                                                                  \
  X(FilePlayEx, int, (int login, const SYSTEMTIME* start, int channel, DvrDataCallback callback,  \
                      int extra, void* user))                                                     \
  X(FilePlayStop, int, (int handle))                                                              \
  X(FilePlayControl, int, (int handle, int code, int, int, int, int* out))                        \
  X(SearchInit, int, ())                                                                          \
  X(SearchDeInit, int, (int))                                                                     \
  X(SearchOpen, int, (int, int ms))                                                               \
  X(SearchGetIPData, int, (int, void* buffer, const int* size))                                   \
  X(SearchSetIPData, int, (int, int index, const char* user, const char* password,                \
                           const void* record))                                                   \
  X(SearchClose, int, (int))                                                                      \
  X(SetVolume, int, (int, int))                                                                   \
  X(MakeIFrame, int, (int, int, int))                                                             \
  X(GetChannelCount, int, ())                                                                     \
  X(CaptureImage, int, (int, int, const char*))                                                   \
  X(OpenSound, int, (int))                                                                        \
  X(CloseSound, int, (int))                                                                       \
  X(SetupRecord, int, (int, char*, int))                                                          \
  X(QueryRecord, int, (int, char*, int))                                                          \
  X(DeviceControl, int, (int, int, int))                                                          \
  X(SetTimer, int, (int, const void*, int))                                                       \
  X(PTZControlEx, int, (int, int, int, int, int, int, int))                                       \
  X(PTZStopControlEx, int, (int, int, int, int, int, int, int))                                   \
  X(FilePlayCapturePicture, int, (int, int, const char*))                                         \
  X(FilePlayStart, int, (int))                                                                    \
  X(FilePlayPause, int, (int, int))                                                               \
  X(FilePlaySeek, int, (int, int, int))                                                           \
  X(FilePlayGetTotalFrame, int, (int))                                                            \
  X(FilePlayGetTotalTime, int, (int))                                                             \
  X(FilePlayByTime, int, (int, int, const SYSTEMTIME*, const SYSTEMTIME*, DvrDataCallback, void*, \
                          int, int))                                                              \
  X(DecoderSetConfig, int, (int, int, int, int))                                                  \
  X(DecoderOpen, int, (int, int, int, int, int, int, int, int))                                   \
  X(DecoderClose, int, (int))                                                                     \
  X(DecoderInputData, int, (int, const BYTE*, int))                                               \
  X(SetVideoParam, int, (int, int, int, int))                                                     \
  X(GetVideoSize, int, (int, int, int*, int*, int))                                               \
  X(NetConfig, int, (int, int, int, void*, int, int*))

// Run-time binding finds only symbols in the dynamic symbol table. The attribute keeps an entry
// there even when the library is compiled with hidden visibility as its default.
#define IOTCNET_API __attribute__((visibility("default")))
// One row becomes one prototype: X(Logout, int, (int login)) turns into extern "C" int
// IotcNet_Logout(int login). The parameter list travels in its own parentheses, so its commas
// don't split it into several macro arguments. C linkage keeps the symbol equal to the written
// name, which a lookup by name needs.
#define IOTCNET_DECLARE(name, result, params) extern "C" IOTCNET_API result IotcNet_##name params;
// A new row in the list is declared here without further work. The helper macro is dropped right
// after, while the list itself stays defined for other users to expand.
IOTCNET_ENTRIES(IOTCNET_DECLARE)
#undef IOTCNET_DECLARE

// The audio encoder entries are exported under their C++ names; they do
// nothing and answer 0.
IOTCNET_API long IotcNet_AENC_Init();
// With C++ linkage the parameter types are part of the exported symbol. Changing long to int here
// would produce a different symbol, and a lookup of the former one would fail.
IOTCNET_API long IotcNet_AENC_DeInit(long handle);
IOTCNET_API long IotcNet_AENC_Encoder(long handle, const BYTE* input, int inputLength, BYTE* output,
                          int* outputLength);
