#pragma once
// The player port over TMCPLAY: live windows of its devices, and the
// recorder that has the library write their streams into .AVI files.
#include "core/VendorRPCore.h"

class TMCRPC : public TVendorRPC {
 public:
  TMCRPC();
  ~TMCRPC() override;
  static bool LoadSDK();
  // Tells the library its users are gone: called once at shutdown, after
  // the last port is destroyed (the library stays mapped until exit).
  static void ReleaseSDK();

  // The library writes the stream fed to this port into fileName.
  bool StartDataRecord(const std::string& fileName, const void* header, int headerLength);
  void StopDataRecord();

  bool SetDisplayRegion(const RECT* rect, bool zoom) override;

 protected:
  bool OpenStreamOnce(const void* header, int headerLength) override;
  bool OpenFileOnce(const std::string& localPath) override;
  bool TakesDataWhileClosed() const override { return Recording; }

 private:
  bool Recording = false;  // under StreamLock
};
