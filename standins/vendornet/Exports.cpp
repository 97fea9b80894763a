// The exports of one vendor device library: VN_PREFIX names them, and each
// hands its call to the shared body (VendorNet.cpp). A library without LAN
// search (VN_NO_SEARCH) lacks the search entries; HXNet (VN_HX_OWN) has its
// audio encoder's too. The library's family profile row is FamilyProfile.cpp's.
#include <type_traits>

#include "platform/VendorNet.h"
#include "standins/vendornet/VendorNetBody.h"

// Two macros are needed because ## pastes its operands before they are expanded. Pasting VN_PREFIX
// directly would give names like VN_PREFIXLogin. Going through VN_CAT expands the prefix first, so
// with a prefix of ABC_ the name Login becomes ABC_Login.
#define VN_CAT2(a, b) a##b
#define VN_CAT(a, b) VN_CAT2(a, b)
// The entry name is macro-expanded on the way as well, so a header that defines a macro with the
// name of an entry would change the exported symbol.
#define VN_NAME(op) VN_CAT(VN_PREFIX, op)
// C linkage keeps the symbol free of C++ mangling, so it can be looked up by its plain name.
// Default visibility keeps it exported even when the build hides symbols. C linkage also rules out
// overloads, so every entry needs a name of its own.
#define VN_EXPORT extern "C" __attribute__((visibility("default")))

// clang-format off
VN_EXPORT BOOL VN_NAME(Startup)(LONG reserved1, LONG reserved2) { return VendorNetBody_Startup(reserved1, reserved2); }
// The wrappers check nothing: null pointers, stale handles and odd sizes reach the body as they
// came, and its result goes back unchanged. A rule about an argument belongs in the body, where it
// holds for every prefix.
VN_EXPORT BOOL VN_NAME(Cleanup)() { return VendorNetBody_Cleanup(); }
// Takes no handle, so a caller cannot ask for the error of one particular login or stream.
VN_EXPORT DWORD VN_NAME(GetLastError)() { return VendorNetBody_GetLastError(); }
VN_EXPORT DWORD VN_NAME(GetSDKVersion)() { return VendorNetBody_GetSDKVersion(); }
VN_EXPORT BOOL VN_NAME(FindClose)(LONG findHandle) { return VendorNetBody_FindClose(findHandle); }
// Addressed by login and channel, while FindClose takes a find handle. The size goes in by value,
// so only the LONG result can tell the caller how much was filled.
VN_EXPORT LONG VN_NAME(FindGetData)(LONG login, LONG channel, void* buffer, LONG size) { return VendorNetBody_FindGetData(login, channel, buffer, size); }
VN_EXPORT BOOL VN_NAME(FilePlayStop)(LONG playHandle) { return VendorNetBody_FilePlayStop(playHandle); }
VN_EXPORT LONG VN_NAME(FindFile)(LONG login, LONG channel, LONG type, LONG reserved, const SYSTEMTIME* start, const SYSTEMTIME* end) { return VendorNetBody_FindFile(login, channel, type, reserved, start, end); }
VN_EXPORT LONG VN_NAME(FilePlay)(LONG login, const char* fileName, HWND window, LONG reserved, void* user) { return VendorNetBody_FilePlay(login, fileName, window, reserved, user); }
VN_EXPORT BOOL VN_NAME(FilePlaySeek)(LONG playHandle, LONG position) { return VendorNetBody_FilePlaySeek(playHandle, position); }
VN_EXPORT LONG VN_NAME(FilePlayGetTotalFrame)(LONG playHandle) { return VendorNetBody_FilePlayGetTotalFrame(playHandle); }
VN_EXPORT LONG VN_NAME(FilePlayGetTotalTime)(LONG playHandle) { return VendorNetBody_FilePlayGetTotalTime(playHandle); }
VN_EXPORT BOOL VN_NAME(PTZControl)(LONG login, LONG channel, LONG command, LONG speed) { return VendorNetBody_PTZControl(login, channel, command, speed); }
// Has the same parameter list as PTZControl, so a caller can repeat the arguments of the movement
// it wants to end.
VN_EXPORT BOOL VN_NAME(PTZStopControl)(LONG login, LONG channel, LONG command, LONG speed) { return VendorNetBody_PTZStopControl(login, channel, command, speed); }
// The result has to be read by the family's first handle: 0 means failure where the profile says
// 1, but is a valid login for TDYNet and TANet, whose handles start at 0. No size comes with
// deviceInfo, so the caller's buffer must have room for the whole 53-byte record.
VN_EXPORT LONG VN_NAME(Login)(const char* host, const char* user, const char* password, WORD port, BYTE* deviceInfo) { return VendorNetBody_Login(host, user, password, port, deviceInfo); }
VN_EXPORT BOOL VN_NAME(Logout)(LONG login) { return VendorNetBody_Logout(login); }
// Takes no data callback. It is set by a separate call, so a listener may arrive when the stream
// is already running; IsKeyFrame tells at which block such a listener may start.
VN_EXPORT LONG VN_NAME(OpenChannel)(LONG login, LONG channel, LONG linkMode, LONG stream, HWND window, LONG reserved) { return VendorNetBody_OpenChannel(login, channel, linkMode, stream, window, reserved); }
VN_EXPORT BOOL VN_NAME(CloseChannel)(LONG streamHandle) { return VendorNetBody_CloseChannel(streamHandle); }
// Which handle belongs here depends on the profile: the login for HXNet, GRTNet and APLNet, where
// callbackOnLogin is set, and the stream handle for the other libraries.
VN_EXPORT BOOL VN_NAME(SetDataCallback)(LONG handle, VENDORNET_DATA_CB callback, void* user) { return VendorNetBody_SetDataCallback(handle, callback, user); }
VN_EXPORT BOOL VN_NAME(SetVolume)(LONG streamHandle, LONG volume) { return VendorNetBody_SetVolume(streamHandle, volume); }
VN_EXPORT BOOL VN_NAME(MakeIFrame)(LONG login, LONG channel, LONG subStream) { return VendorNetBody_MakeIFrame(login, channel, subStream); }
VN_EXPORT LONG VN_NAME(GetChannelCount)(LONG login) { return VendorNetBody_GetChannelCount(login); }
VN_EXPORT BOOL VN_NAME(CaptureImage)(LONG streamHandle, const char* fileName) { return VendorNetBody_CaptureImage(streamHandle, fileName); }
VN_EXPORT BOOL VN_NAME(OpenSound)(LONG streamHandle) { return VendorNetBody_OpenSound(streamHandle); }
VN_EXPORT BOOL VN_NAME(CloseSound)(LONG streamHandle) { return VendorNetBody_CloseSound(streamHandle); }
VN_EXPORT BOOL VN_NAME(SetupRecord)(LONG login, const char* state, LONG size) { return VendorNetBody_SetupRecord(login, state, size); }
// The size is a pointer here, where SetupRecord takes a plain value, because a length has to be
// able to come back with the text.
VN_EXPORT BOOL VN_NAME(QueryRecord)(LONG login, char* state, LONG* size) { return VendorNetBody_QueryRecord(login, state, size); }
VN_EXPORT LONG VN_NAME(VoiceComStart)(LONG login, VENDORNET_TALK_CB callback, void* user) { return VendorNetBody_VoiceComStart(login, callback, user); }
VN_EXPORT BOOL VN_NAME(VoiceComStop)(LONG talkHandle) { return VendorNetBody_VoiceComStop(talkHandle); }
VN_EXPORT BOOL VN_NAME(SetVoiceComVolume)(LONG talkHandle, LONG volume) { return VendorNetBody_SetVoiceComVolume(talkHandle, volume); }
// What the buffer must hold follows the profile's talk mode. A kG711 library takes an 8-byte head
// before the A-law, so 160 sound bytes make a buffer of 168 with A0 00 as its length field; a kRaw
// library takes bare 16-bit PCM.
VN_EXPORT BOOL VN_NAME(SetVoiceComData)(LONG talkHandle, const BYTE* buffer, LONG length) { return VendorNetBody_SetVoiceComData(talkHandle, buffer, length); }
// The command comes before the channel here, the reverse of PTZControl. Both are LONG, so swapped
// arguments compile and the signature check below cannot notice them either.
VN_EXPORT BOOL VN_NAME(SetDVRConfig)(LONG login, LONG command, LONG channel, const void* buffer, LONG size) { return VendorNetBody_SetDVRConfig(login, command, channel, buffer, size); }
VN_EXPORT BOOL VN_NAME(GetDVRConfig)(LONG login, LONG command, LONG channel, void* buffer, LONG* size) { return VendorNetBody_GetDVRConfig(login, command, channel, buffer, size); }
VN_EXPORT BOOL VN_NAME(GetChannelName)(LONG login, LONG channel, char* buffer, LONG* size) { return VendorNetBody_GetChannelName(login, channel, buffer, size); }
VN_EXPORT LONG VN_NAME(StartAlarm)(LONG login, LONG reserved, void* user) { return VendorNetBody_StartAlarm(login, reserved, user); }
// Names no login, unlike StartAlarm and StopAlarm, so a caller cannot register a different
// callback for each device through it.
VN_EXPORT BOOL VN_NAME(SetAlarmCallback)(VENDORNET_ALARM_CB callback, void* user) { return VendorNetBody_SetAlarmCallback(callback, user); }
VN_EXPORT BOOL VN_NAME(StopAlarm)(LONG login) { return VendorNetBody_StopAlarm(login); }
VN_EXPORT BOOL VN_NAME(SetExceptMessage)(HWND window, UINT message) { return VendorNetBody_SetExceptMessage(window, message); }
VN_EXPORT BOOL VN_NAME(DeviceControl)(LONG login, LONG action, LONG value) { return VendorNetBody_DeviceControl(login, action, value); }
// Takes a date and time, not an interval or a timer callback.
VN_EXPORT BOOL VN_NAME(SetTimer)(LONG login, const SYSTEMTIME* time, LONG size) { return VendorNetBody_SetTimer(login, time, size); }
#if !defined(VN_NO_SEARCH)
// The search entries work on a handle of their own instead of a login. The condition round them
// must stay the same as the one round the VENDORNET_SEARCH check below, or that check would name
// functions that were not defined.
VN_EXPORT LONG VN_NAME(SearchSetIPData)(LONG handle, LONG index, const char* user, const char* password, void* record) { return VendorNetBody_SearchSetIPData(handle, index, user, password, record); }
VN_EXPORT LONG VN_NAME(SearchInit)() { return VendorNetBody_SearchInit(); }
VN_EXPORT LONG VN_NAME(SearchDeInit)(LONG handle) { return VendorNetBody_SearchDeInit(handle); }
VN_EXPORT LONG VN_NAME(SearchOpen)(LONG handle, LONG timeoutMs) { return VendorNetBody_SearchOpen(handle, timeoutMs); }
VN_EXPORT LONG VN_NAME(SearchClose)(LONG handle) { return VendorNetBody_SearchClose(handle); }
VN_EXPORT LONG VN_NAME(SearchGetIPData)(LONG handle, void* buffer, LONG* size) { return VendorNetBody_SearchGetIPData(handle, buffer, size); }
#endif
#if defined(VN_HX_OWN)
// Defined under the same condition as the VENDORNET_HX_OWN check at the end; change both together.
VN_EXPORT LONG VN_NAME(AENC_Init)(LONG codec) { return VendorNetBody_AENC_Init(codec); }
VN_EXPORT LONG VN_NAME(AENC_DeInit)(LONG encoder) { return VendorNetBody_AENC_DeInit(encoder); }
// The input length is a value and the output length a pointer, so the encoded size can differ from
// the size of the input.
VN_EXPORT LONG VN_NAME(AENC_Encoder)(LONG encoder, const BYTE* in, LONG inLength, BYTE* out, LONG* outLength) { return VendorNetBody_AENC_Encoder(encoder, in, inLength, out, outLength); }
#endif
VN_EXPORT BOOL VN_NAME(FilePlayControl)(LONG playHandle, LONG code, const void* in, LONG inLength, void* out, LONG* outLength) { return VendorNetBody_FilePlayControl(playHandle, code, in, inLength, out, outLength); }
VN_EXPORT BOOL VN_NAME(FilePlayCapturePicture)(LONG playHandle, const char* fileName, LONG reserved) { return VendorNetBody_FilePlayCapturePicture(playHandle, fileName, reserved); }
// There is a start but no end time. The reserved parameters sit between the used ones and must
// keep their places, because callers built against the contract pass arguments by position.
VN_EXPORT LONG VN_NAME(FilePlayByTime)(LONG login, LONG channel, LONG type, const SYSTEMTIME* start, LONG reserved1, HWND window, LONG reserved2, LONG reserved3) { return VendorNetBody_FilePlayByTime(login, channel, type, start, reserved1, window, reserved2, reserved3); }
// Its LONG result is a handle, not a success flag: progress and stopping go through
// GetFileDownloadPos and StopDownload, which take a download handle.
VN_EXPORT LONG VN_NAME(GetFileByTime)(LONG login, LONG channel, const SYSTEMTIME* start, const SYSTEMTIME* end, const char* saveFile) { return VendorNetBody_GetFileByTime(login, channel, start, end, saveFile); }
VN_EXPORT LONG VN_NAME(GetFileDownloadPos)(LONG downloadHandle) { return VendorNetBody_GetFileDownloadPos(downloadHandle); }
VN_EXPORT BOOL VN_NAME(StopDownload)(LONG downloadHandle) { return VendorNetBody_StopDownload(downloadHandle); }
VN_EXPORT BOOL VN_NAME(SetColor)(LONG streamHandle, LONG brightness, LONG contrast, LONG saturation, LONG hue) { return VendorNetBody_SetColor(streamHandle, brightness, contrast, saturation, hue); }
// The four pointers follow the order of SetColor's values. All have one type, so a changed order
// would swap the settings without a compile error.
VN_EXPORT BOOL VN_NAME(GetColor)(LONG streamHandle, LONG* brightness, LONG* contrast, LONG* saturation, LONG* hue) { return VendorNetBody_GetColor(streamHandle, brightness, contrast, saturation, hue); }
// Takes a channel without any login handle, unlike OpenChannel.
VN_EXPORT LONG VN_NAME(DecoderOpen)(LONG channel) { return VendorNetBody_DecoderOpen(channel); }
VN_EXPORT BOOL VN_NAME(DecoderClose)(LONG decoder) { return VendorNetBody_DecoderClose(decoder); }
VN_EXPORT BOOL VN_NAME(DecoderInputData)(LONG decoder, const BYTE* buffer, LONG length) { return VendorNetBody_DecoderInputData(decoder, buffer, length); }
VN_EXPORT BOOL VN_NAME(DecoderSetConfig)(LONG decoder, LONG command, const void* buffer, LONG size) { return VendorNetBody_DecoderSetConfig(decoder, command, buffer, size); }
VN_EXPORT BOOL VN_NAME(TransparentChannelClose)(LONG channelHandle) { return VendorNetBody_TransparentChannelClose(channelHandle); }
VN_EXPORT LONG VN_NAME(TransparentChannelWrite)(LONG channelHandle, const BYTE* buffer, LONG length) { return VendorNetBody_TransparentChannelWrite(channelHandle, buffer, length); }
VN_EXPORT LONG VN_NAME(TransparentChannelOpen)(LONG login, LONG reserved1, LONG reserved2, VENDORNET_TRANSPARENT_CB callback, void* user) { return VendorNetBody_TransparentChannelOpen(login, reserved1, reserved2, callback, user); }
// Four values replace the single speed of PTZControl. The separate name is needed because a
// function with C linkage cannot be overloaded.
VN_EXPORT BOOL VN_NAME(PTZControlEx)(LONG login, LONG channel, LONG command, LONG v1, LONG v2, LONG v3, LONG v4) { return VendorNetBody_PTZControlEx(login, channel, command, v1, v2, v3, v4); }
VN_EXPORT BOOL VN_NAME(PTZStopControlEx)(LONG login, LONG channel, LONG command, LONG v1, LONG v2, LONG v3, LONG v4) { return VendorNetBody_PTZStopControlEx(login, channel, command, v1, v2, v3, v4); }
VN_EXPORT BOOL VN_NAME(DecoderCleanup)() { return VendorNetBody_DecoderCleanup(); }
VN_EXPORT BOOL VN_NAME(DecoderLogout)(LONG decoderLogin) { return VendorNetBody_DecoderLogout(decoderLogin); }
// Has no deviceInfo parameter, so unlike Login it cannot hand a device record back.
VN_EXPORT LONG VN_NAME(DecoderLogin)(const char* host, const char* user, const char* password, WORD port) { return VendorNetBody_DecoderLogin(host, user, password, port); }
VN_EXPORT BOOL VN_NAME(DecoderStartup)() { return VendorNetBody_DecoderStartup(); }
VN_EXPORT LONG VN_NAME(SetVideoParam)(LONG login, LONG a, LONG b, LONG c) { return VendorNetBody_SetVideoParam(login, a, b, c); }
// clang-format on

// Each export has the contract's signature.
#define VN_CHECK_SIGNATURE(name, result, params) \
  static_assert(std::is_same_v<decltype(&VN_NAME(name)), PFN_VendorNet_##name>, #name);
// C linkage leaves the parameter types out of the symbol, so a wrong signature would link and fail
// only when called. Comparing exact pointer types stops the build instead and prints the entry's
// name. Only names on the lists are checked, so a new export needs its list entry too.
VENDORNET_CORE(VN_CHECK_SIGNATURE)
#if !defined(VN_NO_SEARCH)
VENDORNET_SEARCH(VN_CHECK_SIGNATURE)
#endif
#if defined(VN_HX_OWN)
VENDORNET_HX_OWN(VN_CHECK_SIGNATURE)
#endif
VENDORNET_TA_OWN(VN_CHECK_SIGNATURE)
VENDORNET_EXTRA(VN_CHECK_SIGNATURE)
