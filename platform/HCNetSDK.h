#pragma once
// The Hik device library as the program links it: entry points, callbacks,
// records and command numbers. Only the calls, sizes and offsets the program
// relies on are fixed; every other field and value is our own choice and is
// shared by the program, the device library stand-in and the emulator.
//
// Handles (login, stream, voice, alarm, search, playback) are 32-bit
// integers: 0 or more on success, -1 on failure. BOOL results are 1 or 0;
// the reason of a failure is answered by NET_DVR_GetLastError.
#include "compat/wintypes.h"

// ---------------------------------------------------------------------------
// Error codes (NET_DVR_GetLastError).
constexpr DWORD NET_DVR_NOERROR = 0;
constexpr DWORD NET_DVR_PASSWORD_ERROR = 1;      // user or password refused
constexpr DWORD NET_DVR_NOINIT = 3;              // NET_DVR_Init not called
constexpr DWORD NET_DVR_CHANNEL_ERROR = 4;       // no such channel
constexpr DWORD NET_DVR_OVER_MAXLINK = 5;        // too many streams at the device
constexpr DWORD NET_DVR_NETWORK_FAIL_CONNECT = 7;
constexpr DWORD NET_DVR_NETWORK_SEND_ERROR = 8;
constexpr DWORD NET_DVR_NETWORK_RECV_ERROR = 9;
constexpr DWORD NET_DVR_NETWORK_RECV_TIMEOUT = 10;
constexpr DWORD NET_DVR_NETWORK_ERRORDATA = 11;  // malformed or oversized reply
constexpr DWORD NET_DVR_ORDER_ERROR = 12;        // call out of order
constexpr DWORD NET_DVR_PARAMETER_ERROR = 17;
constexpr DWORD NET_DVR_NOSUPPORT = 23;          // the device does not support it
constexpr DWORD NET_DVR_USERNOTEXIST = 47;       // unknown login/stream/voice handle
constexpr DWORD NET_DVR_CREATEFILE_ERROR = 34;   // snapshot file could not be written
constexpr DWORD NET_DVR_ALLOC_RESOURCE_ERROR = 41;
constexpr DWORD NET_DVR_BUFFER_TOO_SMALL = 43;   // caller's buffer smaller than the record

// ---------------------------------------------------------------------------
// Window message exceptions (NET_DVR_SetDVRMessage): the library posts
// (message, exception code, handle) to the registered window.
constexpr DWORD HIK_EXCEPTION_EXCHANGE = 0x8000;        // login session lost; lParam = login handle
constexpr DWORD HIK_EXCEPTION_AUDIOEXCHANGE = 0x8001;   // talk lost; lParam = voice handle
constexpr DWORD HIK_EXCEPTION_ALARM = 0x8002;           // alarm channel lost; lParam = alarm handle
constexpr DWORD HIK_EXCEPTION_PREVIEW = 0x8003;         // live stream lost; lParam = stream handle
constexpr DWORD HIK_EXCEPTION_ALARMRECONNECT = 0x8006;  // alarm channel re-established

// ---------------------------------------------------------------------------
// Real data callback types.
constexpr DWORD NET_DVR_SYSHEAD = 1;     // the stream header, once per open
constexpr DWORD NET_DVR_STREAMDATA = 2;  // stream data

// Link mode bit asking for the sub stream.
constexpr LONG HIK_LINKMODE_SUBSTREAM = static_cast<LONG>(0x80000000u);

// Alarm callback commands.
constexpr LONG COMM_ALARM = 0x1100;      // NET_DVR_ALARMINFO follows
constexpr LONG COMM_ALARM_V30 = 0x4000;  // NET_DVR_ALARMINFO_V30 follows

// Alarm types of both alarm records.
constexpr DWORD HIK_ALARM_INPUT = 0;
constexpr DWORD HIK_ALARM_DISKFULL = 1;
constexpr DWORD HIK_ALARM_VIDEOLOST = 2;
constexpr DWORD HIK_ALARM_MOTION = 3;
constexpr DWORD HIK_ALARM_DISKERROR = 5;

// Talk callback audio flag: 1 = audio from the device.
constexpr BYTE HIK_VOICE_FROM_DEVICE = 1;

// PTZ commands (NET_DVR_PTZControlWithSpeed_Other, NET_DVR_PTZPreset_Other).
constexpr DWORD HIK_PTZ_LIGHT_PWRON = 2;
constexpr DWORD HIK_PTZ_WIPER_PWRON = 3;
constexpr DWORD HIK_PTZ_FAN_PWRON = 4;
constexpr DWORD HIK_PTZ_AUX_PWRON = 6;
constexpr DWORD HIK_PTZ_SET_PRESET = 8;
constexpr DWORD HIK_PTZ_CLE_PRESET = 9;
constexpr DWORD HIK_PTZ_ZOOM_IN = 11;
constexpr DWORD HIK_PTZ_ZOOM_OUT = 12;
constexpr DWORD HIK_PTZ_FOCUS_NEAR = 13;
constexpr DWORD HIK_PTZ_FOCUS_FAR = 14;
constexpr DWORD HIK_PTZ_IRIS_OPEN = 15;
constexpr DWORD HIK_PTZ_IRIS_CLOSE = 16;
constexpr DWORD HIK_PTZ_TILT_UP = 21;
constexpr DWORD HIK_PTZ_TILT_DOWN = 22;
constexpr DWORD HIK_PTZ_PAN_LEFT = 23;
constexpr DWORD HIK_PTZ_PAN_RIGHT = 24;
constexpr DWORD HIK_PTZ_UP_LEFT = 25;
constexpr DWORD HIK_PTZ_UP_RIGHT = 26;
constexpr DWORD HIK_PTZ_DOWN_LEFT = 27;
constexpr DWORD HIK_PTZ_DOWN_RIGHT = 28;
constexpr DWORD HIK_PTZ_RUN_CRUISE = 37;
constexpr DWORD HIK_PTZ_STOP_CRUISE = 38;
constexpr DWORD HIK_PTZ_GOTO_PRESET = 39;

// G.711 laws (NET_DVR_EncodeG711Frame, NET_DVR_DecodeG711Frame).
constexpr UINT HIK_G711_MULAW = 0;
constexpr UINT HIK_G711_ALAW = 1;
// Talk frame sizes: PCM is 16-bit mono.
constexpr DWORD HIK_G711_PCM_BYTES = 320;   // 160 samples at 8000/s
constexpr DWORD HIK_G711_CODE_BYTES = 160;
constexpr DWORD HIK_G722_PCM_BYTES = 1280;  // 640 samples at 16000/s
constexpr DWORD HIK_G722_CODE_BYTES = 80;

// Talk audio encodings (byte 0 of configuration 1058).
constexpr BYTE HIK_TALK_G722 = 0;
constexpr BYTE HIK_TALK_G711_MU = 1;
constexpr BYTE HIK_TALK_G711_A = 2;

// Record search answers (NET_DVR_FindNextFile_V30).
constexpr LONG NET_DVR_FILE_SUCCESS = 1000;
constexpr LONG NET_DVR_FILE_NOFIND = 1001;
constexpr LONG NET_DVR_ISFINDING = 1002;
constexpr LONG NET_DVR_NOMOREFILE = 1003;
constexpr LONG NET_DVR_FILE_EXCEPTION = 1004;

// Playback control codes (NET_DVR_PlayBackControl_V40).
constexpr DWORD HIK_PLAYSTART = 1;
constexpr DWORD HIK_PLAYSTOP = 2;
constexpr DWORD HIK_PLAYPAUSE = 3;
constexpr DWORD HIK_PLAYRESTART = 4;
constexpr DWORD HIK_PLAYFAST = 5;
constexpr DWORD HIK_PLAYSLOW = 6;
constexpr DWORD HIK_PLAYFRAME = 8;
constexpr DWORD HIK_PLAYSTARTAUDIO = 9;
constexpr DWORD HIK_PLAYSTOPAUDIO = 10;
constexpr DWORD HIK_PLAYAUDIOVOLUME = 11;
constexpr DWORD HIK_PLAYGETTOTALFRAMES = 16;
constexpr DWORD HIK_PLAYGETTOTALLEN = 17;
constexpr DWORD HIK_PLAYSETTIME = 26;
// Our own: out 4-byte volume 0..65535 last set with HIK_PLAYAUDIOVOLUME.
constexpr DWORD HIK_PLAYGETAUDIOVOLUME = 34;

// ---------------------------------------------------------------------------
// Configuration commands (NET_DVR_GetDVRConfig / NET_DVR_SetDVRConfig) and
// the sizes of their blocks. Every block starts with its 32-bit size.
constexpr DWORD HIK_GET_DEVICECFG = 100;
constexpr DWORD HIK_DEVICECFG_SIZE = 132;
constexpr DWORD HIK_DEVICECFG_DISKNUM = 122;   // byte: disk count
constexpr DWORD HIK_GET_NETCFG = 102;
constexpr DWORD HIK_SET_NETCFG = 103;
constexpr DWORD HIK_NETCFG_SIZE = 376;
constexpr DWORD HIK_GET_PICCFG = 104;
constexpr DWORD HIK_PICCFG_SIZE = 868;
constexpr DWORD HIK_GET_COMPRESSCFG = 106;
constexpr DWORD HIK_SET_COMPRESSCFG = 107;
constexpr DWORD HIK_COMPRESSCFG_SIZE = 28;
constexpr DWORD HIK_SET_TIMECFG = 119;
constexpr DWORD HIK_TIMECFG_SIZE = 24;
constexpr DWORD HIK_GET_USERCFG = 124;
constexpr DWORD HIK_SET_USERCFG = 125;
constexpr DWORD HIK_USERCFG_SIZE = 5252;
constexpr DWORD HIK_GET_SHOWSTRING = 130;
constexpr DWORD HIK_SHOWSTRING_SIZE = 212;
constexpr DWORD HIK_GET_PICCFG_EX = 200;
constexpr DWORD HIK_SET_PICCFG_EX = 201;
constexpr DWORD HIK_PICCFG_EX_SIZE = 892;
constexpr DWORD HIK_SET_SHOWSTRING_V30 = 1031;
constexpr DWORD HIK_SHOWSTRING_V30_SIZE = 420;
constexpr DWORD HIK_GET_HDCFG = 1054;
constexpr DWORD HIK_HDCFG_SIZE = 4760;
constexpr DWORD HIK_GET_AUDIOCFG = 1058;
constexpr DWORD HIK_AUDIOCFG_SIZE = 8;
constexpr DWORD HIK_GET_PICCFG_V40 = 6179;
constexpr DWORD HIK_PICCFG_V40_SIZE = 77640;
// Offsets the program reads or writes inside those blocks.
constexpr DWORD HIK_CFG_CHANNEL_NAME = 4;      // 104, 200/201, 6179: 32 bytes
constexpr DWORD HIK_CFG_NAME_BYTES = 32;
constexpr DWORD HIK_PICCFG_EX_BRIGHTNESS = 40; // then contrast, saturation, hue
constexpr DWORD HIK_PICCFG_EX_OSD_SHOW = 880;  // 32-bit
constexpr DWORD HIK_PICCFG_EX_OSD_X = 884;     // 16-bit
constexpr DWORD HIK_PICCFG_EX_OSD_Y = 886;     // 16-bit
constexpr DWORD HIK_PICCFG_EX_OSD_TYPE = 888;
constexpr DWORD HIK_PICCFG_EX_OSD_WEEK = 889;
constexpr DWORD HIK_PICCFG_EX_OSD_ATTRIB = 890;

#pragma pack(push, 1)

// Filled by NET_DVR_Login_V30. Offsets 48..55 are read by the program.
struct NET_DVR_DEVICEINFO_V30 {
  BYTE serialNumber[48];   // 0
  BYTE alarmInCount;       // 48
  BYTE alarmOutCount;      // 49
  BYTE diskCount;          // 50
  BYTE deviceType;         // 51: model class
  BYTE channelCount;       // 52: analogue channels
  BYTE startChannel;       // 53: first analogue channel number
  BYTE audioChannelCount;  // 54
  BYTE byIPChanNum;        // 55: IP channels
  BYTE startIPChannel;     // 56: first IP channel number
  BYTE reserved[23];
};
static_assert(sizeof(NET_DVR_DEVICEINFO_V30) == 80);
static_assert(offsetof(NET_DVR_DEVICEINFO_V30, alarmInCount) == 48);
static_assert(offsetof(NET_DVR_DEVICEINFO_V30, alarmOutCount) == 49);
static_assert(offsetof(NET_DVR_DEVICEINFO_V30, deviceType) == 51);
static_assert(offsetof(NET_DVR_DEVICEINFO_V30, channelCount) == 52);
static_assert(offsetof(NET_DVR_DEVICEINFO_V30, startChannel) == 53);
static_assert(offsetof(NET_DVR_DEVICEINFO_V30, byIPChanNum) == 55);

// Live stream request of NET_DVR_RealPlay_V30.
struct NET_DVR_CLIENTINFO {
  LONG lChannel;        // device channel number (analogue from 1, IP from 33)
  LONG lLinkMode;       // bit 31 set: sub stream
  HWND hPlayWnd;        // window to play into, or null
  char* sMultiCastIP;   // empty text or null: unicast
};
static_assert(sizeof(NET_DVR_CLIENTINFO) == 8 + 2 * sizeof(void*));

struct NET_DVR_JPEGPARA {
  WORD wPicSize;     // 0 = main stream size, 1 = sub stream size, other = main
  WORD wPicQuality;  // 0 best .. 2 worst
};
static_assert(sizeof(NET_DVR_JPEGPARA) == 4);

// A rectangle on the picture for 3-D zoom, in picture coordinates.
struct NET_DVR_POINT_FRAME {
  LONG xTop;
  LONG yTop;
  LONG xBottom;
  LONG yBottom;
  LONG bCounter;
};
static_assert(sizeof(NET_DVR_POINT_FRAME) == 20);

// Who raised an alarm (second argument of the message callback).
struct NET_DVR_ALARMER {
  LONG lUserID;          // login handle of the device
  WORD wLinkPort;        // device port
  WORD reserved;
  char sDeviceIP[128];   // zero-terminated dotted address
  BYTE serialNumber[48];
  char sDeviceName[32];
};
static_assert(sizeof(NET_DVR_ALARMER) == 216);
static_assert(offsetof(NET_DVR_ALARMER, sDeviceIP) == 8);

// Alarm record of command 0x1100 (216 bytes).
struct NET_DVR_ALARMINFO {
  DWORD dwAlarmType;
  DWORD dwAlarmInputNumber;
  DWORD dwAlarmOutputNumber[4];
  DWORD dwAlarmRelateChannel[16];
  DWORD dwChannel[16];
  DWORD dwDiskNumber[16];
};
static_assert(sizeof(NET_DVR_ALARMINFO) == 216);

// Alarm record of command 0x4000 (268 bytes).
struct NET_DVR_ALARMINFO_V30 {
  DWORD dwAlarmType;
  DWORD dwAlarmInputNumber;
  BYTE byAlarmOutputNumber[96];
  BYTE byAlarmRelateChannel[64];
  BYTE byChannel[64];
  BYTE byDiskNumber[33];
  BYTE reserved[3];
};
static_assert(sizeof(NET_DVR_ALARMINFO_V30) == 268);

// NET_DVR_GetDVRWorkState: 16 disk entries, then 64 channel entries of 36
// bytes from offset 196, then alarm in and out states.
struct NET_DVR_DISKSTATE {
  DWORD dwVolume;      // MB
  DWORD dwFreeSpace;   // MB
  DWORD dwHardDiskStatic;
};
static_assert(sizeof(NET_DVR_DISKSTATE) == 12);

struct NET_DVR_CHANNELSTATE_V30 {
  BYTE byRecordStatic;    // 1 while recording
  BYTE bySignalStatic;    // 1 on video loss
  BYTE byHardwareStatic;
  BYTE reserved1;
  DWORD dwBitRate;
  DWORD dwLinkNum;        // open live streams
  BYTE reserved2[24];
};
static_assert(sizeof(NET_DVR_CHANNELSTATE_V30) == 36);

struct NET_DVR_WORKSTATE_V30 {
  DWORD dwDeviceStatic;
  NET_DVR_DISKSTATE struHardDiskStatic[16];
  NET_DVR_CHANNELSTATE_V30 struChanStatic[64];
  BYTE byAlarmInStatic[64];
  BYTE byAlarmOutStatic[64];
  DWORD dwLocalDisplay;
};
static_assert(offsetof(NET_DVR_WORKSTATE_V30, struChanStatic) == 196);
static_assert(sizeof(NET_DVR_WORKSTATE_V30) == 2632);

// NET_DVR_GetPTZProtocol (4016 bytes): the PTZ protocols the device knows.
struct NET_DVR_PTZ_PROTOCOL {
  DWORD dwType;
  char description[16];
};
struct NET_DVR_PTZCFG {
  DWORD dwSize;
  DWORD dwPtzNum;
  NET_DVR_PTZ_PROTOCOL struPtz[200];
  BYTE reserved[8];
};
static_assert(sizeof(NET_DVR_PTZCFG) == 4016);

struct NET_DVR_TIME {
  DWORD dwYear;
  DWORD dwMonth;
  DWORD dwDay;
  DWORD dwHour;
  DWORD dwMinute;
  DWORD dwSecond;
};
static_assert(sizeof(NET_DVR_TIME) == 24);

// Record search condition (NET_DVR_FindFile_V30).
struct NET_DVR_FILECOND {
  LONG lChannel;
  DWORD dwFileType;   // 0 timed, 1 motion, 2 alarm, 6 manual, 255 all
  DWORD dwIsLocked;
  DWORD dwUseCardNo;
  BYTE sCardNumber[32];
  NET_DVR_TIME struStartTime;
  NET_DVR_TIME struStopTime;
};
static_assert(sizeof(NET_DVR_FILECOND) == 96);

// One found recording (NET_DVR_FindNextFile_V30).
struct NET_DVR_FINDDATA_V30 {
  char sFileName[100];
  NET_DVR_TIME struStartTime;
  NET_DVR_TIME struStopTime;
  DWORD dwFileSize;
  char sCardNum[32];
  BYTE byLocked;
  BYTE byFileType;   // as dwFileType of the condition
  BYTE reserved[2];
};
static_assert(sizeof(NET_DVR_FINDDATA_V30) == 188);

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Callbacks. They run on the library's own threads.
extern "C" {

// Stream data: type NET_DVR_SYSHEAD once per open, then NET_DVR_STREAMDATA.
typedef void (*REALDATACALLBACK)(LONG lRealHandle, DWORD dwDataType, BYTE* pBuffer,
                                 DWORD dwBufSize, void* pUser);
// Drawing on the played picture; hDc is the library's drawing context.
typedef void (*DRAWFUN)(LONG lRealHandle, void* hDc, void* pUser);
// Talk audio from the device (byAudioFlag 1) in the device's talk encoding.
typedef void (*VOICEDATACALLBACK)(LONG lVoiceComHandle, char* pRecvDataBuffer,
                                  DWORD dwBufSize, BYTE byAudioFlag, void* pUser);
// Alarms: COMM_ALARM or COMM_ALARM_V30 with their record in pAlarmInfo.
typedef BOOL (*MSGCALLBACK_V30)(LONG lCommand, NET_DVR_ALARMER* pAlarmer, char* pAlarmInfo,
                                DWORD dwBufLen, void* pUser);

// ---------------------------------------------------------------------------
// Library.
BOOL NET_DVR_Init();
BOOL NET_DVR_Cleanup();
DWORD NET_DVR_GetLastError();
// A descriptive text for an error code (null: the last error).
char* NET_DVR_GetErrorMsg(LONG* pErrorNo);
DWORD NET_DVR_GetSDKVersion();
BOOL NET_DVR_SetConnectTime(DWORD dwWaitTime, DWORD dwTryTimes);
// Exceptions are posted as (nMessage, exception code, handle) to hWnd;
// nMessage 0 or a null window stops them.
BOOL NET_DVR_SetDVRMessage(UINT nMessage, HWND hWnd);
BOOL NET_DVR_SetDVRMessageCallBack_V30(MSGCALLBACK_V30 fMessageCallBack, void* pUser);

// Sessions.
LONG NET_DVR_Login_V30(const char* sDVRIP, WORD wDVRPort, const char* sUserName,
                       const char* sPassword, NET_DVR_DEVICEINFO_V30* lpDeviceInfo);
BOOL NET_DVR_Logout_V30(LONG lUserID);

// Live streams.
LONG NET_DVR_RealPlay_V30(LONG lUserID, NET_DVR_CLIENTINFO* lpClientInfo,
                          REALDATACALLBACK fRealDataCallBack, void* pUser, BOOL bBlocked);
BOOL NET_DVR_SetRealDataCallBack(LONG lRealHandle, REALDATACALLBACK fRealDataCallBack,
                                 void* pUser);
BOOL NET_DVR_RigisterDrawFun(LONG lRealHandle, DRAWFUN fDrawFun, void* pUser);
BOOL NET_DVR_StopRealPlay(LONG lRealHandle);
BOOL NET_DVR_MakeKeyFrame(LONG lUserID, LONG lChannel);
BOOL NET_DVR_MakeKeyFrameSub(LONG lUserID, LONG lChannel);

// PTZ. dwStop 0 starts the move, 1 stops it; dwSpeed 1..7.
BOOL NET_DVR_PTZControlWithSpeed_Other(LONG lUserID, LONG lChannel, DWORD dwPTZCommand,
                                       DWORD dwStop, DWORD dwSpeed);
BOOL NET_DVR_PTZPreset_Other(LONG lUserID, LONG lChannel, DWORD dwPTZPresetCmd,
                             DWORD dwPresetIndex);
BOOL NET_DVR_PTZSelZoomIn_EX(LONG lUserID, LONG lChannel, NET_DVR_POINT_FRAME* pStruPointFrame);
// Fills a NET_DVR_PTZCFG.
BOOL NET_DVR_GetPTZProtocol(LONG lUserID, NET_DVR_PTZCFG* pPtzcfg);

// Snapshot of a channel into a JPEG file.
BOOL NET_DVR_CaptureJPEGPicture(LONG lUserID, LONG lChannel, NET_DVR_JPEGPARA* lpJpegPara,
                                const char* sPicFileName);

// Talk.
LONG NET_DVR_StartVoiceCom_MR_V30(LONG lUserID, DWORD dwVoiceChan,
                                  VOICEDATACALLBACK fVoiceDataCallBack, void* pUser);
BOOL NET_DVR_SetVoiceComClientVolume(LONG lVoiceComHandle, WORD wVolume);
BOOL NET_DVR_VoiceComSendData(LONG lVoiceComHandle, char* pSendBuf, DWORD dwBufSize);
BOOL NET_DVR_StopVoiceCom(LONG lVoiceComHandle);
// Talk frame codecs: G.722 turns HIK_G722_PCM_BYTES of PCM into
// HIK_G722_CODE_BYTES and back; G.711 turns HIK_G711_PCM_BYTES into
// HIK_G711_CODE_BYTES and back (law HIK_G711_MULAW or HIK_G711_ALAW).
void* NET_DVR_InitG722Encoder();
BOOL NET_DVR_EncodeG722Frame(void* pEncodeHandle, BYTE* pInBuffer, BYTE* pOutBuffer);
void NET_DVR_ReleaseG722Encoder(void* pEncodeHandle);
void* NET_DVR_InitG722Decoder(int nBitrate);
BOOL NET_DVR_DecodeG722Frame(void* pDecHandle, BYTE* pInBuffer, BYTE* pOutBuffer);
void NET_DVR_ReleaseG722Decoder(void* pDecHandle);
BOOL NET_DVR_EncodeG711Frame(UINT iType, BYTE* pInBuffer, BYTE* pOutBuffer);
BOOL NET_DVR_DecodeG711Frame(UINT iType, BYTE* pInBuffer, BYTE* pOutBuffer);

// Configuration. Get answers the block in lpOutBuffer (at most dwOutBufferSize
// bytes) and its size in *lpBytesReturned; a buffer smaller than the block
// fails with NET_DVR_BUFFER_TOO_SMALL.
BOOL NET_DVR_GetDVRConfig(LONG lUserID, DWORD dwCommand, LONG lChannel, void* lpOutBuffer,
                          DWORD dwOutBufferSize, DWORD* lpBytesReturned);
BOOL NET_DVR_SetDVRConfig(LONG lUserID, DWORD dwCommand, LONG lChannel, void* lpInBuffer,
                          DWORD dwInBufferSize);
BOOL NET_DVR_GetDVRWorkState(LONG lUserID, NET_DVR_WORKSTATE_V30* lpWorkState);
BOOL NET_DVR_RestoreConfig(LONG lUserID);
BOOL NET_DVR_SaveConfig(LONG lUserID);
BOOL NET_DVR_RebootDVR(LONG lUserID);
BOOL NET_DVR_StartDVRRecord(LONG lUserID, LONG lChannel, LONG lRecordType);
BOOL NET_DVR_StopDVRRecord(LONG lUserID, LONG lChannel);

// Alarms: arming opens the device's alarm channel; alarms then reach the
// message callback.
LONG NET_DVR_SetupAlarmChan_V30(LONG lUserID);
BOOL NET_DVR_CloseAlarmChan_V30(LONG lAlarmHandle);

// Recordings on the device.
LONG NET_DVR_FindFile_V30(LONG lUserID, NET_DVR_FILECOND* pFindCond);
LONG NET_DVR_FindNextFile_V30(LONG lFindHandle, NET_DVR_FINDDATA_V30* lpFindData);
BOOL NET_DVR_FindClose_V30(LONG lFindHandle);
LONG NET_DVR_PlayBackByName(LONG lUserID, const char* sPlayBackFileName, HWND hWnd);
LONG NET_DVR_PlayBackByTime(LONG lUserID, LONG lChannel, NET_DVR_TIME* lpStartTime,
                            NET_DVR_TIME* lpStopTime, HWND hWnd);
BOOL NET_DVR_PlayBackControl_V40(LONG lPlayHandle, DWORD dwControlCode, void* lpInBuffer,
                                 DWORD dwInLen, void* lpOutBuffer, DWORD* lpOutLen);
BOOL NET_DVR_GetPlayBackOsdTime(LONG lPlayHandle, NET_DVR_TIME* lpOsdTime);
BOOL NET_DVR_PlayBackCaptureFile(LONG lPlayHandle, const char* sFileName);
BOOL NET_DVR_StopPlayBack(LONG lPlayHandle);

}  // extern "C"
