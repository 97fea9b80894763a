#pragma once
// The player port of recordings kept on a device of vendor code 28, over its
// device library TANet.dll: logs in, lists the recordings of a channel in a
// time range and plays one by name, or the channel from a moment on; the
// library decodes and draws into the port's window. Every call into the
// library is guarded: while it is not bound, or lacks an entry, the port
// answers as without a playback and calls nothing.
#include <cstdint>
#include <string>

#include "core/RealPlayCore.h"

class TTADPC : public TRPCBase {
 public:
  TTADPC();
  ~TTADPC() override;
  // Binds TANet.dll when it is not bound yet; answers whether it is bound.
  static bool LoadSDK();

  // A search lists at most this many files, whatever the device answers.
  static constexpr int kMaxFiles = 4000;
  static constexpr int kRecordSize = 292;
  static constexpr int kNameBytes = 256;

  int GetCurrentFrameRate() override { return 25; }
  int ReservedSlot1() override { return -1; }
  int GetDisplayBuf() override { return 1; }
  int GetFileHeadLength() override { return 0; }
  int GetLastError() override;
  int GetCurrentFrameNum() override { return 0; }
  int GetPlayedTime() override;
  int GetFileTotalFrames() override { return 0; }
  int GetFileTime() override;
  int GetSdkVersion() override { return 0; }
  WORD GetVolume() override;
  bool SetCurrentFrameNum(int) override { return false; }
  bool SetPlayedTimeEx(int seconds) override;
  void SetVolume(WORD volume) override;
  bool GetDisplayType() override { return false; }
  bool SetDisplayType(bool) override { return false; }
  int GetFileTimeByName(const std::string&) override { return 0; }
  int GetFileFramesByName(const std::string&) override { return 0; }
  bool SetStreamOpenMode(int) override { return false; }
  bool OpenStream(const void*, int) override { return false; }
  bool CloseStream() override { return false; }
  bool OpenFile(const std::string& title) override;
  bool CloseFile(bool repaint) override;
  bool InputData(const void*, int) override { return false; }
  bool Play() override;
  bool Pause(bool paused) override;
  bool Stop() override;
  bool SetSound(bool on) override;
  void Fast() override;
  void Slow() override;
  bool OneByOneBack() override { return false; }
  bool OneByOne() override;
  bool GetPictureSize(int&, int&) override { return false; }
  bool SnapshotJPEG(const std::string& fileName) override;
  bool ConvertToBmpFile(void*, int, int, int, int, const std::string&) override { return false; }
  bool ThrowBFrameNum(int) override { return false; }
  bool SetPicQuality(int) override { return false; }
  bool RefreshPlay() override { return false; }
  bool ResetSourceBufFlag() override { return false; }
  int GetSourceBufferRemain() override { return 0; }
  bool RegisterDrawFun(void*, int) override { return false; }
  bool SetDisplayCallBack(void*) override { return false; }
  bool SetOverlayMode(bool, DWORD) override { return false; }
  bool CutFile(const std::string&, int, int) override { return false; }
  bool ResetSourceBuffer() override { return false; }
  bool GetColor(int&, int&, int&, int&) override { return false; }
  bool SetColor(int, int, int, int) override { return false; }
  // The port never reports the end of a file: nothing to store.
  bool SetFileEndMsg(HWND, UINT) override { return false; }
  int GetFileTimeEx(const std::string&) override { return 0; }
  int GetFileFramesEx(const std::string&) override { return 0; }
  bool SetDisplayRegion(const RECT*, bool) override { return false; }

  bool DevLogin(const std::string& host, const std::string& user, const std::string& password,
                WORD port) override;
  bool DevLogout() override;
  int DevFindFiles(BYTE channel, int recType, TDateTime startTime, TDateTime endTime) override;
  void DevGetFile(const std::string& title, int& fileSize, TDateTime& startTime,
                  std::string& fileName) override;
  bool DevPlayByTime(BYTE channel, int recType, const SYSTEMTIME* time, int reserved1,
                     int reserved2, int reserved3) override;

  // The library's record type code of a record type index (0 all .. 4 alarm).
  static int TypeCodeOf(int recType);
  // One 292-byte file record of the library as a file of the list.
  static TRecFileInfo FileOfRecord(const std::uint8_t* record);

 private:
  bool Control(int code, const void* in = nullptr, int inLength = 0, void* out = nullptr,
               LONG* outLength = nullptr);
};
