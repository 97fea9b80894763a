#pragma once
// The player port over TAPlay: local playback of its devices' recordings.
#include "core/VendorRPCore.h"

class TTARPC : public TVendorRPC {
 public:
  TTARPC();
  ~TTARPC() override;
  static bool LoadSDK();

  bool SetPlayedTimeEx(int seconds) override;
  bool SetPicQuality(int quality) override;
  bool SetDisplayRegion(const RECT* rect, bool zoom) override;

 protected:
  bool OpenStreamOnce(const void* header, int headerLength) override;
  bool CloseFileInLibrary() override;
  bool StopsWhenStopped() const override { return true; }
  bool ClearsOnClose() const override { return true; }
};
