// A DLKNet of the prefix calling contract that logs what the IPC-kind
// adapter asks of it and answers as a test tells it to: channel names of any
// length (with or without a terminating zero), a recording state text of
// any length, a colour block, and talk audio of any size delivered to the
// talk callback. Entries the adapter only binds answer 1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Plays the camera library behind exported C entries, with file-level state that ties them to the
// FakeIPC_ hooks. A test sets the answers, runs the adapter, and reads back a log of calls
// separated by spaces, the colour block and the sizes of the talk blocks. Talk runs both ways:
// VoiceComStart keeps the adapter's callback, FakeIPC_Talk feeds it, and SetVoiceComData records
// what the adapter sends. The state is plain and unlocked, and it lives as long as the loaded
// library, so tests clear the log between steps.
#define FI_EXPORT extern "C" __attribute__((visibility("default")))
#define FI_PLAIN(name) \
  FI_EXPORT int DLKNet_##name() { return 1; }

namespace {
std::string calls;
int nameLength = -1;  // -1: "Cam n" with its length; else this length of 'N' without a zero
int recordLength = 4;
// GetLastError returns this same value, so a failed close and its reason agree.
unsigned closeError = 0;  // non-zero: CloseChannel fails with this error
std::int32_t colour[4] = {};
// One size for each block sent since the last clear; the bytes are kept for the first block only.
std::vector<int> blockSizes;
std::vector<std::uint8_t> firstBlock;
void (*talk)(int, const std::uint8_t*, std::uint32_t, std::uint8_t, void*) = nullptr;
void* talkUser = nullptr;

// The values are long to match the %ld in the formats, and those a format does not use are
// ignored. An entry longer than 127 characters is cut.
void Log(const char* format, long a = 0, long b = 0, long c = 0, long d = 0) {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b, c, d);
  calls += line;
  calls += ' ';
}
}  // namespace

// The pointer goes into the live string, so it holds only until the next logged call or clear.
FI_EXPORT const char* FakeIPC_Log() { return calls.c_str(); }
// Forgets what was recorded but keeps what was configured: name and record lengths, close error,
// colour and talk callback stay.
FI_EXPORT void FakeIPC_Clear() {
  calls.clear();
  blockSizes.clear();
  firstBlock.clear();
}
FI_EXPORT void FakeIPC_NameLength(int n) { nameLength = n; }
FI_EXPORT void FakeIPC_RecordLength(int n) { recordLength = n; }
FI_EXPORT void FakeIPC_FailClose(unsigned error) { closeError = error; }
FI_EXPORT void FakeIPC_SetColour(const std::int32_t* v) { std::memcpy(colour, v, sizeof colour); }
FI_EXPORT void FakeIPC_Colour(std::int32_t* v) { std::memcpy(v, colour, sizeof colour); }
// Returns the full number of blocks even when room is smaller, so a caller can tell that sizes
// were left out. With no block recorded, first is not written.
FI_EXPORT int FakeIPC_Blocks(int* sizes, int room, std::uint8_t* first, int firstRoom) {
  for (int i = 0; i < room && i < static_cast<int>(blockSizes.size()); ++i) sizes[i] = blockSizes[i];
  if (!firstBlock.empty())
    std::memcpy(first, firstBlock.data(), std::min<std::size_t>(firstBlock.size(), static_cast<std::size_t>(firstRoom)));
  return static_cast<int>(blockSizes.size());
}
FI_EXPORT void FakeIPC_Talk(const std::uint8_t* data, std::uint32_t length, std::uint8_t kind) {
  // The 7 is the handle VoiceComStart gave out; before a start or after a stop nothing is
  // delivered.
  if (talk) talk(7, data, length, kind, talkUser);
}

FI_EXPORT int DLKNet_Startup(int, int) { return 1; }
FI_EXPORT int DLKNet_Cleanup() { return 1; }
FI_EXPORT int DLKNet_SetExceptMessage(void*, unsigned) { return 1; }
FI_EXPORT unsigned DLKNet_GetLastError() { return closeError; }
FI_EXPORT unsigned DLKNet_GetSDKVersion() { return 0x0102; }
FI_PLAIN(FindClose)
FI_PLAIN(FindGetData)
FI_PLAIN(FilePlayStop)
FI_PLAIN(FindFile)
FI_PLAIN(FilePlay)
FI_PLAIN(FilePlaySeek)
FI_PLAIN(FilePlayGetTotalFrame)
FI_PLAIN(FilePlayGetTotalTime)
FI_PLAIN(SetVolume)
FI_PLAIN(GetChannelCount)
FI_PLAIN(CaptureImage)
FI_PLAIN(OpenSound)
FI_PLAIN(CloseSound)
FI_PLAIN(SetAlarmCallback)

FI_EXPORT int DLKNet_Login(const char*, const char*, const char* password, std::uint16_t, std::uint8_t* record) {
  // Refused before the record is touched or the log written, so a Login entry in the log means a
  // login that succeeded.
  if (std::strcmp(password, "wrong") == 0) return 0;
  if (record) {
    std::memset(record, 0, 53);
    record[48] = 2;
    record[49] = 1;
    record[52] = 3;
  }
  Log("Login");
  return 41;
}
FI_EXPORT int DLKNet_Logout(int login) { return Log("Logout(%ld)", login), 1; }
FI_EXPORT int DLKNet_GetChannelName(int, int channel, char* buffer, int* length) {
  if (nameLength < 0) {
    // Channels count from 0 and names from 1: channel 0 becomes "Cam 1" with length 5.
    std::snprintf(buffer, static_cast<std::size_t>(*length), "Cam %d", channel + 1);
    *length = static_cast<int>(std::strlen(buffer));
  } else {
    // A library that fills the whole buffer and answers a longer name.
    std::memset(buffer, 'N', static_cast<std::size_t>(*length));
    *length = nameLength;
  }
  return 1;
}
FI_EXPORT int DLKNet_OpenChannel(int login, int channel, int, int stream, void*, int) {
  Log("OpenChannel(%ld,%ld,%ld)", login, channel, stream);
  // Gives each channel and stream its own handle while stream is 0 or 1: channel 0 has 100 and
  // 101, channel 3 has 106 and 107.
  return 100 + channel * 2 + stream;
}
FI_EXPORT int DLKNet_CloseChannel(int handle) { return Log("CloseChannel(%ld)", handle), closeError == 0; }
FI_EXPORT int DLKNet_SetDataCallback(int handle, void* callback, void*) {
  // Logs 1 or 0 for the callback instead of its address, which would differ from run to run.
  return Log("SetDataCallback(%ld,%ld)", handle, callback != nullptr), 1;
}
FI_EXPORT int DLKNet_MakeIFrame(int, int channel, int sub) { return Log("MakeIFrame(%ld,%ld)", channel, sub), 1; }
FI_EXPORT int DLKNet_PTZControl(int, int channel, int code, int value) {
  return Log("PTZ(%ld,%ld,%ld)", channel, code, value), 1;
}
FI_EXPORT int DLKNet_PTZStopControl(int, int channel, int code, int speed) {
  return Log("PTZStop(%ld,%ld,%ld)", channel, code, speed), 1;
}
FI_EXPORT int DLKNet_QueryRecord(int, char* text, int* length) {
  // The length is the room on entry and the characters written on return. The default of 4 in a
  // larger buffer gives "0000" with no terminating zero.
  const int n = recordLength < *length ? recordLength : *length;
  std::memset(text, '0', static_cast<std::size_t>(n));
  *length = n;
  return 1;
}
FI_EXPORT int DLKNet_SetupRecord(int, const char* text, int length) {
  // Built from the given length, since the text need not end in a zero, and added directly because
  // Log would cut a long one.
  calls += "SetupRecord(" + std::string(text, static_cast<std::size_t>(length)) + ") ";
  return 1;
}
FI_EXPORT int DLKNet_VoiceComStart(int, void (*callback)(int, const std::uint8_t*, std::uint32_t, std::uint8_t, void*),
                                   void* user) {
  talk = callback;
  talkUser = user;
  return 7;
}
FI_EXPORT int DLKNet_VoiceComStop(int handle) {
  talk = nullptr;
  return Log("VoiceComStop(%ld)", handle), 1;
}
FI_EXPORT int DLKNet_SetVoiceComVolume(int, int volume) { return Log("Volume(%ld)", volume), 1; }
FI_EXPORT int DLKNet_SetVoiceComData(int, const std::uint8_t* block, int length) {
  // Has to come before push_back: an empty size list is what marks the first block.
  if (blockSizes.empty()) firstBlock.assign(block, block + length);
  blockSizes.push_back(length);
  return 1;
}
FI_EXPORT int DLKNet_SetDVRConfig(int, int command, int channel, const void* buffer, int size) {
  Log("SetDVRConfig(%ld,%ld,%ld)", command, channel, size);
  // Only this command with exactly 16 bytes changes the colour; other writes are logged and
  // answered 1 without being stored.
  if (command == 4097 && size == 16) std::memcpy(colour, buffer, 16);
  return 1;
}
FI_EXPORT int DLKNet_GetDVRConfig(int, int command, int channel, void* buffer, int* size) {
  // Logged before the size is changed, so the entry shows the room the adapter offered.
  Log("GetDVRConfig(%ld,%ld,%ld)", command, channel, *size);
  // A library that claims more bytes than the buffer it was given.
  if (command == 4098) return *size += 100, 1;
  if (command != 4097 || *size < 16) return 0;
  std::memcpy(buffer, colour, 16);
  *size = 16;
  return 1;
}
FI_EXPORT int DLKNet_StartAlarm(int, int, void*) { return Log("StartAlarm"), 1; }
FI_EXPORT int DLKNet_StopAlarm(int) { return Log("StopAlarm"), 1; }
FI_EXPORT int DLKNet_DeviceControl(int, int action, int) { return Log("DeviceControl(%ld)", action), 1; }
FI_EXPORT int DLKNet_SetTimer(int, const void*, int size) { return Log("SetTimer(%ld)", size), 1; }
FI_EXPORT int DLKNet_SearchInit() { return 0; }
FI_EXPORT int DLKNet_SearchDeInit(int) { return 1; }
FI_EXPORT int DLKNet_SearchOpen(int, int) { return Log("SearchOpen"), 1; }
FI_EXPORT int DLKNet_SearchClose(int) { return 1; }
FI_EXPORT int DLKNet_SearchGetIPData(int, void*, int*) { return 0; }
FI_EXPORT int DLKNet_SearchSetIPData(int, int, const char*, const char*, void*) { return 1; }
