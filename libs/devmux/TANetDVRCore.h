#pragma once
// The TA adapter of the probe library (vendor id 28), over TANet.dll bound
// by name: a member of the IPC kind (one login for both streams, handles of
// 0 valid, a talk connection that sends no audio) with a transparent byte
// channel through the device of its own.
#include <cstdint>

#include "libs/devmux/IPCNetDVRCore.h"

namespace devmux {

class TTANetDVR : public TIPCKindNetDVR {
 public:
  TTANetDVR();
  ~TTANetDVR() override;

  // Binds and starts TANet.dll; false when it is missing or lacks a
  // required entry.
  static bool Init();
  static void Cleanup();

  bool IsTransparentOpen() override { return transparent_ > -1; }
  // Opens a channel on the login (closing one left open first); the
  // handle arguments of close and write are not used: the adapter has one.
  std::int32_t TransparentOpen() override;
  std::int32_t TransparentClose(std::int32_t handle) override;
  std::int32_t TransparentWrite(std::int32_t handle, const void* buffer, int length) override;

  // What the voice and transparent callbacks do with one block.
  void VoiceReceived(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t kind) {
    TalkReceived(buffer, length, kind);
  }
  void TransparentReceived(const std::uint8_t* buffer, std::uint32_t length);

 protected:
  // Logout ends the transparent channel with the streams.
  void LogoutClosing() override { TransparentClose(0); }

 private:
  std::int32_t transparent_ = -1;
};

}  // namespace devmux
