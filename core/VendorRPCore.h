#pragma once
// What the ports over the three vendor player libraries (HXPLAY, TMCPLAY,
// TAPlay) share: one calling contract, so one body per operation; each port
// overrides where its library is asked differently.
#include "core/RealPlayCore.h"
#include "platform/VendorPlayBinding.h"

class TVendorRPC : public TLibraryRPC<TVendorPlayApi> {
 public:
  int GetCurrentFrameNum() override;
  int GetPlayedTime() override;
  int GetFileTime() override;
  int GetSdkVersion() override;
  void SetVolume(WORD volume) override;
  bool GetDisplayType() override;
  bool SetDisplayType(bool quarter) override;
  bool OpenStream(const void* header, int headerLength) override;
  bool CloseStream() override;
  bool OpenFile(const std::string& fileName) override;
  bool CloseFile(bool repaint) override;
  bool InputData(const void* buffer, int length) override;
  bool Stop() override;
  bool SetSound(bool on) override;
  bool OneByOneBack() override;
  bool SnapshotJPEG(const std::string& fileName) override;
  bool RegisterDrawFun(void* drawFun, int user) override;
  bool SetDisplayCallBack(void* callBack) override;
  bool CutFile(const std::string& outFile, int startSecond, int endSecond) override;

 protected:
  // Binds the library when it is not bound yet (raising the binding's
  // assertion report for a missing entry).
  explicit TVendorRPC(TVendorPlayLibrary& library);
  const TVendorPlayApi& Api() const override;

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
  TVendorPlayLibrary& library_;
};
