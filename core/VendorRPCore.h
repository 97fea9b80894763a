#pragma once
// What the ports over the three vendor player libraries (HXPLAY, TMCPLAY,
// TAPlay) share: one calling contract, so one body per operation; each port
// overrides where its library is asked differently.
#include "core/RealPlayCore.h"

struct TVendorPlayApi;
class TVendorPlayLibrary;

class TVendorRPC : public TRPCBase {
 public:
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

 protected:
  // Binds the library when it is not bound yet (raising the binding's
  // assertion report for a missing entry).
  explicit TVendorRPC(TVendorPlayLibrary& library);
  const TVendorPlayApi& Api() const;

  // The library call that opens a stream; the ports differ in it.
  virtual bool OpenStreamOnce(const void* header, int headerLength) = 0;
  // The library call that opens a file on Port.
  virtual bool OpenFileOnce(const std::string& localPath);
  // The library side of CloseFile: stop sound, stop, close what this port opened.
  virtual bool CloseFileInLibrary();
  // Whether the port takes data with no stream open (a recorder does).
  virtual bool TakesDataWhileClosed() const { return false; }
  // Stop asks the library even when the port is already stopped.
  virtual bool StopsWhenStopped() const { return false; }
  // Clear the window whenever a close or stop succeeds.
  virtual bool ClearsOnStop() const { return false; }
  virtual bool ClearsOnClose() const { return false; }

  // Asks the library for the whole or a part of the picture.
  bool LibrarySetDisplayRegion(const RECT* rect, HWND wnd, bool enable);
  // Shuts what is open: stop, close the file and the stream.
  void CloseAllInLibrary();

 private:
  enum class Probe { Time, Frames };
  int ProbeFile(LONG probePort, const std::string& fileName, Probe what);
  TVendorPlayLibrary& library_;
};
