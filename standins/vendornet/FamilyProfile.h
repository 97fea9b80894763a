#pragma once
// What sets one vendor device library apart from the others of its calling
// contract: its device family on the wire, how it numbers handles, where its
// data callback is set, how its stream is cut into callback blocks and what
// its talk entries take and give.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compat/wintypes.h"

namespace vendornet {

// How the device's stream reaches the data callback.
enum class StreamCut : std::uint8_t {
  kHx,  // HX stream: the header, then one block per HX frame
  kTa,  // TA stream: the header (unless the family has none), then one block per TA frame
  kJb,  // JB packets: a 44-byte stream description, then each frame in packets of 20-byte heads
};

// What SetVoiceComData takes and what the talk callback gives.
enum class TalkMode : std::uint8_t {
  kPass,  // the caller's bytes go to the device as they are; the device's come back as they are
  kG711,  // the 8-byte talk block ("00 00 01 F0 0E 02", length) around A-law both ways
  kRaw,   // 16-bit PCM both ways, A-law on the wire
  kNone,  // only the empty talk block is taken; the device's sound still reaches the callback
};

// No block of this kind is delivered.
constexpr int kNoKind = -1;

struct FamilyProfile {
  std::string_view library;  // the build's name: "DHNet", "HXNet", ...
  std::uint16_t family;      // devlink family of its devices
  // The first handle given out: 1 where 0 means failure, 0 where it is valid.
  LONG firstHandle;
  // Where SetDataCallback is set: on the login (every stream of the login
  // delivers to the login's callback) or on each stream handle.
  bool callbackOnLogin;
  // The library counts as started once loaded (no Startup needed).
  bool startedByLoading;
  DWORD sdkVersion;
  StreamCut cut;
  // Callback kinds of the stream blocks; kNoKind where the family delivers
  // none (the adapters of those families store a fixed header themselves).
  int headerKind;
  int videoKind;
  int audioKind;
  TalkMode talk;
  // Also takes the HX family's own tagged talk frames (00 01 50 00 and the
  // A-law) as they are; the device's sound then stays in the stream.
  bool hxTaggedTalk;
};

// The profile of the library being built (chosen at build time by VN_LIBRARY).
const FamilyProfile& Profile();

// Bytes of the whole block (header and data) at the start of a stream piece
// in the profile's stream format; 0 when no valid block starts there.
std::size_t BlockLength(const FamilyProfile& p, const std::uint8_t* data, std::size_t n);
// Whether a block is a video key frame (where a late listener may start).
bool IsKeyFrame(const FamilyProfile& p, const std::uint8_t* data, std::size_t n);
// Whether a block carries sound.
bool IsAudio(const FamilyProfile& p, const std::uint8_t* data, std::size_t n);

}  // namespace vendornet
