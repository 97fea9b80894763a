/*
 * Adds a transparent byte channel to the shared IPC-kind adapter and hands the bytes it receives
 * to OnTransparentData. The channel lives on the device login: it opens only while logged in and
 * must be closed before that login or this object goes. Vendor entries are looked up at each call,
 * and a missing one gives -1 or 0.
 */
#include "libs/devmux/TANetDVRCore.h"

#include "libs/devmux/lib/VendorSdk.h"
#include "platform/VendorNet.h"

namespace devmux {

namespace {

void TransparentCallback(LONG, const BYTE* buffer, DWORD length, void* user) {
  if (auto* self = static_cast<TTANetDVR*>(user)) self->TransparentReceived(buffer, length);
}

}  // namespace

#define TA(name) Library().Get<PFN_VendorNet_##name>(#name)

TTANetDVR::TTANetDVR() : TIPCKindNetDVR(*IPCKindTraitsOf("TTANetDVR")) {}

TTANetDVR::~TTANetDVR() {
  // As the family's destruction, here where Logout still reaches this
  // class's part: the transparent channel ends with the login.
  StopTalk();
  CloseOpenStreams();
  Destroying = true;
  SetActive(false);
  Logout();
  // Does nothing if the logout already closed the channel, since transparent_ is then -1.
  TransparentClose(0);
}

bool TTANetDVR::Init() { return InitClass("TTANetDVR"); }

void TTANetDVR::Cleanup() { CleanupClass("TTANetDVR"); }

std::int32_t TTANetDVR::TransparentOpen() {
  if (!LoggedIn) return -1;
  if (transparent_ != -1) TransparentClose(0);
  auto open = TA(TransparentChannelOpen);
  if (open == nullptr) return -1;
  // The library gives this back to TransparentCallback as user, so an open channel must not
  // outlive the object.
  transparent_ = open(LoginHandle(), 0, 0, &TransparentCallback, this);
  return transparent_;
}

std::int32_t TTANetDVR::TransparentClose(std::int32_t) {
  if (transparent_ == -1) return 0;
  auto close = TA(TransparentChannelClose);
  const std::int32_t result = close != nullptr ? close(transparent_) : 0;
  // Forgotten whatever the library answered, so a refused close does not block the next open.
  transparent_ = -1;
  return result;
}

std::int32_t TTANetDVR::TransparentWrite(std::int32_t, const void* buffer, int length) {
  if (!LoggedIn || transparent_ == -1) return 0;
  auto write = TA(TransparentChannelWrite);
  return write != nullptr ? write(transparent_, static_cast<const BYTE*>(buffer), length) : 0;
}

void TTANetDVR::TransparentReceived(const std::uint8_t* buffer, std::uint32_t length) {
  if (OnTransparentData) OnTransparentData(this, buffer, static_cast<int>(length));
}

#undef TA

}  // namespace devmux
