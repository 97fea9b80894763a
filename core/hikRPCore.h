#pragma once
// The player port over the Hik player library (PlayM4): the default port of
// live windows and local playback. Port numbers come from the library.
#include "core/RealPlayCore.h"
#include "platform/AllRealPlayApi.h"

class THikRPC : public TLibraryRPC<TPlayM4Api> {
 public:
  THikRPC();
  ~THikRPC() override;

  int GetCurrentFrameNum() override;
  int GetPlayedTime() override;
  int GetFileTime() override;
  int GetSdkVersion() override;
  void SetVolume(WORD volume) override;
  bool GetDisplayType() override;
  bool SetDisplayType(bool quarter) override;
  // Gives back the number the port holds and takes a new one from the
  // library; the number passed is only the fallback.
  void SetPort(int port) override;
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
  bool SetDisplayRegion(const RECT* rect, bool zoom) override;

 protected:
  const TPlayM4Api& Api() const override { return PlayM4Api(); }

 private:
  void FreeHeldPort();
};
