#pragma once
// The player port over HXPLAY, the player of the HX stream format: live
// windows of HX and P2P cameras, their recordings, the SD-card player.
#include "core/VendorRPCore.h"

class THXRPC : public TVendorRPC {
 public:
  THXRPC();
  ~THXRPC() override;

  // Releases the display resources of the old number, sets up the new one's.
  void SetPort(int port) override;
  bool SetSound(bool on) override;
  bool CapturePicture(const std::string& fileName) override;
  // The rectangle goes to the library as it is, in window coordinates.
  bool SetDisplayRegion(const RECT* rect, bool zoom) override;

 protected:
  bool OpenStreamOnce(const void* header, int headerLength) override;
  bool ClearsOnStop() const override { return true; }
};
