#include "libs/devmux/JBNetDVRCore.h"

#include <algorithm>

namespace devmux {

namespace {

// The library's stream description; every other kind is a packet.
constexpr std::uint32_t kDescriptionKind = 0;
// Channels whose streams get converters.
constexpr int kConvertedChannels = TJBNetDVS::kConverterCount / 2;

}  // namespace

using C = TSlotCheck;

// One login for both streams, codes and speeds as they come, names through
// GetChannelName, the time through SetTimer, the working state from
// QueryRecord; opening, closing, key frames and the alarm need the adapter
// active; Logout leaves the alarm armed. The stream kinds are read by
// StreamBlock below, not by the row.
const TDVRKindTraits TJBNetDVS::kTraits{
    .ClassName = "TJBNetDVS",
    .VendorId = 11,
    .FixedHeader = nullptr,
    .Kinds = TStreamKinds::Header0,
    .SecondLogin = false,
    .PTZ = TPTZCodes::Unchanged,
    .PTZEx = false,
    .VideoParam = false,
    .Names = TNameSource::GetChannelName,
    .NameLength = 261,
    .Time = TTimeRoute::SetTimer,
    .WorkStateBits = 16,
    .RecordWritesOne = true,
    .InitialLogin = 0,
    .ZeroLoginIsNone = false,
    .ActiveAfterLogout = true,
    .SilentWhileDestroying = false,
    .OpenCheck = C::Active,
    .CloseCheck = C::Active,
    .KeyFrameCheck = C::Active,
    .AlarmCheck = C::Active,
    .RecordCheck = C::None,
    .RebootCheck = C::None,
    .StartAlarmLoginTest = true,
    .CloseDropsOnly = true,
    .LogoutStopsAlarm = false,
    .LogoutClearsHeaders = false,
    .LogoutClearsArmed = false,
    .LogoutEitherLogin = false,
    .LockSetActive = false,
    .LockLogout = false,
    .LockAlarm = false,
    .LockOpen = false,
    .ReentryGuard = false,
    .Search = true,
    .DestroyTrace = nullptr};

TJBNetDVS::TJBNetDVS() : TDVRKindNetDVR(kTraits) {}

TJBNetDVS::~TJBNetDVS() {
  // The converters go last: no stream may deliver into them any more.
  CloseOpenStreams();
  StopTalk();
  Destroying = true;
  SetActive(false);
  if (LoggedIn) Logout();
  FreeConverters();
}

TJB2HHCore* TJBNetDVS::GetConverter(int index) const {
  if (index < 0 || index >= kConverterCount) return nullptr;
  return converters_[static_cast<std::size_t>(index)].get();
}

void TJBNetDVS::FreeConverters() {
  for (auto& c : converters_) c.reset();
}

void TJBNetDVS::FirstLogin() {
  FreeConverters();
  const int channels = std::min<int>(ChannelCount, kConvertedChannels);
  for (int i = 0; i < 2 * channels; ++i) converters_[static_cast<std::size_t>(i)] = std::make_unique<TJB2HHCore>();
}

void TJBNetDVS::StreamBlock(TSubChannel* sub, std::uint32_t kind, const std::uint8_t* buffer, int length) {
  const int stream = sub->Stream == 0 ? 0 : 1;
  TJB2HHCore* converter = GetConverter(sub->Channel->Index * 2 + stream);
  if (converter == nullptr) return;  // channels 4 and above have none
  if (kind == kDescriptionKind) {
    std::uint8_t header[kHHStreamHeaderSize];
    int headerLength = 0;
    converter->MakeStreamHeader(buffer, length, header, headerLength);
    DeliverHeader(sub, header, headerLength);
    return;
  }
  const std::uint8_t* frame = nullptr;
  int frameLength = 0;
  converter->PushPacket(buffer, length, frame, frameLength);
  if (frameLength > 0) DeliverData(sub, frame, frameLength);
}

}  // namespace devmux
