#pragma once
// The P2P session and AV channel layer the P2P library is built on: sessions
// with a camera addressed by its UID, AV channels on a session (control
// messages, video and audio frames, talk audio), and the LAN search.
//
// This library plays that layer on loopback: a UID is looked up at the
// emulator's directory service, whose address is the setting
// VISTAMON_IOTC_DIRECTORY ("host:port" in the environment, default
// 127.0.0.1:32100; loopback only), and the session then speaks the device wire
// of emulator/PROTOCOL.md with the camera.
#include <cstdint>

extern "C" {

// --- results -----------------------------------------------------------------

enum : int {
  IOTC_OK = 0,
  IOTC_ER_NOT_INITIALIZED = -12,
  IOTC_ER_INVALID_SID = -14,           // the session is unusable
  IOTC_ER_DEVICE_NOT_FOUND = -19,      // no camera of that UID is online
  IOTC_ER_REMOTE_CLOSED = -22,         // status: the camera closed the session
  IOTC_ER_REMOTE_TIMEOUT = -23,        // status: keep-alive from the camera lost
  IOTC_ER_CONNECT_ABORTED = -27,       // IOTC_Connect_Stop_BySID ended the connect
  IOTC_ER_NO_FREE_SESSION = -18,
  IOTC_ER_NO_FREE_CHANNEL = -31,

  AV_ER_INVALID_ARG = -20000,
  AV_ER_BUFFER_TOO_SMALL = -20001,     // the frame does not fit; it is dropped
  AV_ER_NO_FREE_CHANNEL = -20002,
  AV_ER_WRONG_PASSWORD = -20009,
  AV_ER_INVALID_AV_INDEX = -20010,
  AV_ER_TIMEOUT = -20011,
  AV_ER_DATA_NOREADY = -20012,         // no frame buffered yet
  AV_ER_INCOMPLETE_FRAME = -20013,
  AV_ER_LOSED_THIS_FRAME = -20014,
  AV_ER_SESSION_CLOSE_BY_REMOTE = -20015,
  AV_ER_REMOTE_TIMEOUT_DISCONNECT = -20016,
  AV_ER_EXIT = -20018,                 // an exit call ended the wait
  AV_ER_NOT_INITIALIZED = -20019,
};

// Connection modes of IotcSessionInfo::Mode.
enum : std::uint8_t { IOTC_MODE_P2P = 0, IOTC_MODE_RELAY = 1, IOTC_MODE_LAN = 2 };

#pragma pack(push, 1)
struct IotcSessionInfo {
  std::uint8_t Mode;
  char RemoteIP[17];
  std::uint16_t RemotePort;
  std::uint32_t Version;
  std::uint8_t NatType;
};

// One camera answering a LAN search: 42 bytes.
struct IotcLanSearchEntry {
  char UID[21];
  char IP[17];
  std::uint16_t Port;
  std::uint8_t Reserved[2];
};

// What comes with every frame: 16 bytes.
struct IotcFrameInfo {
  std::uint16_t Codec;      // video codec, or 139 ADPCM .. 143 G.726 for audio
  std::uint8_t Flags;       // 1 key frame
  std::uint8_t Reserved[9];
  std::uint32_t Timestamp;  // milliseconds
};
#pragma pack(pop)
static_assert(sizeof(IotcLanSearchEntry) == 42);
static_assert(sizeof(IotcFrameInfo) == 16);

// Called on a thread of this library when a session's state changes
// (session id, IOTC_ER_REMOTE_CLOSED or IOTC_ER_REMOTE_TIMEOUT).
typedef void (*IotcSessionStatusFn)(int sid, int error);

// --- sessions ----------------------------------------------------------------

int IOTC_Initialize2(unsigned short udpPort);
int IOTC_DeInitialize(void);
// A free session id (>= 0) for a connect.
int IOTC_Get_SessionID(void);
// Blocks until the camera of that UID is connected on sid, the connect is
// stopped from another thread, or no camera of that UID is online. Answers sid.
int IOTC_Connect_ByUID_Parallel(const char* uid, int sid);
int IOTC_Connect_Stop_BySID(int sid);
int IOTC_Session_Check(int sid, IotcSessionInfo* info);
int IOTC_Session_Check_ByCallBackFn(int sid, IotcSessionStatusFn fn);
void IOTC_Session_Close(int sid);
// An IOTC channel of the session that no AV channel uses.
int IOTC_Session_Get_Free_Channel(int sid);
// Fills up to max entries with the cameras found within timeoutMs; answers
// how many.
int IOTC_Lan_Search(IotcLanSearchEntry* result, int max, int timeoutMs);

// --- AV channels -------------------------------------------------------------

int avInitialize(int maxChannels);
int avDeInitialize(void);
// Opens the AV client on an IOTC channel of the session; answers its AV index.
// Blocks up to timeoutSec; avClientExit ends the wait.
int avClientStart2(int sid, const char* user, const char* password, unsigned timeoutSec,
                   unsigned char channel);
void avClientStop(int avIndex);
int avClientExit(int sid, unsigned char channel);
// One control message per call; 0 sent.
int avSendIOCtrl(int avIndex, unsigned type, const char* data, int size);
int avSendIOCtrlExit(int avIndex);
// One control message per call: its length, AV_ER_TIMEOUT after timeoutMs.
int avRecvIOCtrl(int avIndex, unsigned* type, char* buf, int maxSize, unsigned timeoutMs);
// One video frame: its size, or AV_ER_DATA_NOREADY when none is buffered.
int avRecvFrameData2(int avIndex, char* buf, int bufSize, char* frameInfo, int frameInfoSize,
                     unsigned* frameIndex);
// Audio frames buffered.
int avCheckAudioBuf(int avIndex);
int avRecvAudioData(int avIndex, char* buf, int bufSize, char* frameInfo, int frameInfoSize,
                    unsigned* frameIndex);
// Serves talk audio on an IOTC channel: blocks until the camera joins (up to
// timeoutSec; avServExit ends the wait) and answers the AV index.
int avServStart(int sid, const char* account, const char* password, unsigned timeoutSec,
                unsigned serviceType, unsigned char channel);
void avServStop(int avIndex);
int avServExit(int sid, unsigned char channel);
int avSendAudioData(int avIndex, const char* data, int size, const void* frameInfo, int infoSize);

}  // extern "C"
