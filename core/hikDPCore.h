#pragma once
// The player port of recordings kept on a Hik device: logs in, lists the
// recordings of a channel in a time range and plays one of them, or the
// channel from a moment on; the device library decodes and draws into the
// port's window itself. The PlayM4 operations the port inherits act on
// `Port`, which this port never assigns: while it is -1 they answer their
// neutral values without asking the library.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/hikRPCore.h"

// One device file search, run beside the caller. Its results stay with it
// until the caller takes them, so that a caller that stops waiting leaves
// nothing the search could still write to.
class THikFindFilesThread {
 public:
  struct Search {
    int UserID = -1;
    int Channel = 0;   // the device's channel number
    int FileType = 255;
    TDateTime StartTime = 0, EndTime = 0;
  };
  explicit THikFindFilesThread(Search search);
  ~THikFindFilesThread();
  THikFindFilesThread(const THikFindFilesThread&) = delete;
  THikFindFilesThread& operator=(const THikFindFilesThread&) = delete;

  // Waits until the search has ended or timeoutMs has passed (then it is
  // told to stop); answers the files found either way.
  std::vector<TRecFileInfo> Wait(int timeoutMs);
  bool Done() const;
  bool AllFound() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class THikDPC : public THikRPC {
 public:
  THikDPC();
  ~THikDPC() override;

  // 0, or 32 once a login reported IP channels: added to the 0-based
  // channel, plus 1, to form the device's channel number.
  int ChannelOffset = 0;
  // How long a file search may take before it is given up.
  int FindTimeoutMs = 30000;

  int GetCurrentFrameRate() override;
  int ReservedSlot1() override { return -1; }
  int GetDisplayBuf() override;
  int GetFileHeadLength() override;
  int GetLastError() override;
  int GetCurrentFrameNum() override;
  int GetPlayedTime() override;
  int GetFileTotalFrames() override;
  int GetFileTime() override;
  int GetSdkVersion() override;
  WORD GetVolume() override;
  void ReservedSlot11() override {}
  bool SetCurrentFrameNum(int frameNum) override;
  bool SetPlayedTimeEx(int seconds) override;
  void SetVolume(WORD volume) override;
  bool GetDisplayType() override;
  bool SetDisplayType(bool quarter) override;
  void SetPort(int) override {}
  int GetFileTimeByName(const std::string& fileName) override;
  int GetFileFramesByName(const std::string& fileName) override;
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
  bool GetPictureSize(int& width, int& height) override;
  bool SnapshotJPEG(const std::string& fileName) override;
  bool CapturePicture(const std::string&) override { return false; }
  bool ConvertToBmpFile(void*, int, int, int, int, const std::string&) override { return false; }
  bool ThrowBFrameNum(int count) override;
  bool SetPicQuality(int) override { return false; }
  bool RefreshPlay() override;
  bool ResetSourceBufFlag() override;
  int GetSourceBufferRemain() override;
  bool RegisterDrawFun(void* drawFun, int user) override;
  bool SetDisplayCallBack(void* callBack) override;
  bool SetOverlayMode(bool overlay, DWORD colorKey) override;
  bool CutFile(const std::string& outFile, int startSecond, int endSecond) override;
  bool ResetSourceBuffer() override;
  bool GetColor(int& brightness, int& contrast, int& saturation, int& hue) override;
  bool SetColor(int brightness, int contrast, int saturation, int hue) override;
  int GetFileTimeEx(const std::string& fileName) override;
  int GetFileFramesEx(const std::string& fileName) override;
  bool SetDisplayRegion(const RECT* rect, bool zoom) override;

  bool DevLogin(const std::string& host, const std::string& user, const std::string& password,
                WORD port) override;
  bool DevLogout() override;
  int DevFindFiles(BYTE channel, int recType, TDateTime startTime, TDateTime endTime) override;
  void DevGetFile(const std::string& title, int& fileSize, TDateTime& startTime,
                  std::string& fileName) override;
  bool DevPlayByTime(BYTE channel, int recType, const SYSTEMTIME* time, int reserved1,
                     int reserved2, int reserved3) override;

  // The display name of a found file and its record kind, from the device's
  // file type: kind digit, two-digit channel, start, length, ".MPG".
  static int KindOfFileType(BYTE fileType);
  static int FileTypeOfRecType(int recType);
  static std::string TitleOf(int kind, const std::string& deviceFileName, TDateTime start,
                             TDateTime end);
  // Seconds a listed file plays: longer than five hours counts as one hour.
  static int FileSecondsOf(TDateTime start, TDateTime end);

 private:
  bool NoPort() const { return Port == -1; }
  bool Control(DWORD code, void* in = nullptr, DWORD inLength = 0, void* out = nullptr,
               DWORD* outLength = nullptr);
};
