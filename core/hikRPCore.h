#pragma once
// The player port over the Hik player library (PlayM4): the default port of
// live windows and local playback. Port numbers come from the library.
#include "core/RealPlayCore.h"

class THikRPC : public TRPCBase {
 public:
  THikRPC();
  ~THikRPC() override;

  int GetCurrentFrameRate() override;
  int GetDisplayBuf() override;
  int GetFileHeadLength() override;
  int GetLastError() override;
  int GetCurrentFrameNum() override;
  int GetPlayedTime() override;
  int GetFileTotalFrames() override;
  int GetFileTime() override;
  int GetSdkVersion() override;
  WORD GetVolume() override;
  bool SetCurrentFrameNum(int frameNum) override;
  bool SetPlayedTimeEx(int seconds) override;
  void SetVolume(WORD volume) override;
  bool GetDisplayType() override;
  bool SetDisplayType(bool quarter) override;
  // Gives back the number the port holds and takes a new one from the
  // library; the number passed is only the fallback.
  void SetPort(int port) override;
  int GetFileTimeByName(const std::string& fileName) override;
  int GetFileFramesByName(const std::string& fileName) override;
  bool SetStreamOpenMode(int mode) override;
  bool OpenStream(const void* header, int headerLength) override;
  bool CloseStream() override;
  bool OpenFile(const std::string& fileName) override;
  bool CloseFile(bool repaint) override;
  bool InputData(const void* buffer, int length) override;
  bool Play() override;
  bool Pause(bool paused) override;
  bool Stop() override;
  bool SetSound(bool on) override;
  void Fast() override;
  void Slow() override;
  bool OneByOneBack() override;
  bool OneByOne() override;
  bool GetPictureSize(int& width, int& height) override;
  bool SnapshotJPEG(const std::string& fileName) override;
  bool ConvertToBmpFile(void* buffer, int size, int width, int height, int picType,
                        const std::string& fileName) override;
  bool ThrowBFrameNum(int count) override;
  bool SetPicQuality(int quality) override;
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

 private:
  enum class Probe { Time, Frames };
  int ProbeFile(LONG probePort, const std::string& fileName, Probe what);
  void FreeHeldPort();
};
