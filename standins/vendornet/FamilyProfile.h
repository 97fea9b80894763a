#pragma once
// What sets one vendor device library apart from the others of its calling
// contract: its device family on the wire, how it numbers handles, where its
// data callback is set and how its stream is cut into callback blocks.
#include <cstddef>
#include <cstdint>

#include "compat/wintypes.h"

namespace vendornet {

struct FamilyProfile {
  std::uint16_t family;  // devlink family of its devices
  // The first handle given out: 1 where 0 means failure, 0 where it is valid.
  LONG firstHandle;
  // Where SetDataCallback is set: on the login (every stream of the login
  // delivers to the login's callback) or on each stream handle.
  bool callbackOnLogin;
  // The device's talk audio comes inside the live stream, not to the talk callback.
  bool talkInStream;
  DWORD sdkVersion;
  // Bytes of the whole block (header and data) at the start of a stream
  // piece; 0 when no valid block starts there.
  std::size_t (*blockLength)(const std::uint8_t* data, std::size_t n);
  // Whether a block is a video key frame (where a late listener may start).
  bool (*isKeyFrame)(const std::uint8_t* data, std::size_t n);
};

// The profile of the library being built (chosen at build time).
const FamilyProfile& Profile();

}  // namespace vendornet
