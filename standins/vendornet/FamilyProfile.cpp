// The family profile table: one row per library built from this source.
#include "standins/vendornet/FamilyProfile.h"

#include "libs/shared/HXStream.h"
#include "standins/devlink/TAStream.h"
#include "standins/devlink/Wire.h"

namespace vendornet {

namespace {

std::size_t HxBlockLength(const std::uint8_t* data, std::size_t n) {
  const HXBlock b = HXParseBlock(data, n);
  if (b.Kind != HXBlockKind::Video && b.Kind != HXBlockKind::Audio) return 0;
  return HXBlockComplete(b, n) ? b.HeaderSize + b.DataSize : 0;
}

bool HxKeyFrame(const std::uint8_t* data, std::size_t n) {
  const HXBlock b = HXParseBlock(data, n);
  return b.Kind == HXBlockKind::Video && b.KeyFrame;
}

std::size_t TaBlockLength(const std::uint8_t* data, std::size_t n) {
  devlink::TAFrameHeader h;
  if (!devlink::ParseTAFrameHeader(data, n, &h) || h.size > n - sizeof h) return 0;
  return sizeof h + h.size;
}

bool TaKeyFrame(const std::uint8_t* data, std::size_t n) {
  devlink::TAFrameHeader h;
  return devlink::ParseTAFrameHeader(data, n, &h) && h.type == devlink::kTAFrameKey;
}

constexpr FamilyProfile kHx{devlink::kFamilyHx, 1, true, true, 0x00020100, HxBlockLength, HxKeyFrame};
constexpr FamilyProfile kTa{devlink::kFamilyTa, 0, false, false, 0x00010300, TaBlockLength, TaKeyFrame};

}  // namespace

const FamilyProfile& Profile() {
#if defined(VN_FAMILY_HX)
  return kHx;
#elif defined(VN_FAMILY_TA)
  return kTa;
#else
#error "a vendor device library is built for one family"
#endif
}

}  // namespace vendornet
