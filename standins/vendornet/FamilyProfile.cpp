// The family profile table: one row per library built from this source.
#include "standins/vendornet/FamilyProfile.h"

#include "libs/shared/HXStream.h"
#include "standins/devlink/TAStream.h"
#include "standins/devlink/Wire.h"

namespace vendornet {

namespace {

using S = StreamCut;
using T = TalkMode;
// A short name keeps the table's columns narrow; it marks a kind of block that the family does not
// deliver.
constexpr int N = kNoKind;

// library, family (numbered as the vendor id), first handle, callback on the login,
// started by loading, version, stream cut, header / video / audio kinds, talk,
// HX tagged talk.
constexpr FamilyProfile kTable[] = {
    // Recorders: the library's own header where they have one.
    {"DHNET", devlink::kFamilyDh, 1, false, false, 0x00030201, S::kTa, N, 0, 0, T::kG711, false},
    {"HBNet", devlink::kFamilyHb, 1, false, false, 0x00020005, S::kTa, 0, 1, 1, T::kG711, false},
    {"lanchNet", devlink::kFamilyLc, 1, false, false, 0x00010802, S::kTa, 0, 1, 2, T::kG711, false},
    {"HHNet", devlink::kFamilyHh, 1, false, false, 0x00020300, S::kTa, 0, 1, 1, T::kG711, false},
    {"JBNet", devlink::kFamilyJb, 1, false, false, 0x00010100, S::kJb, 0, 1, N, T::kG711, false},
    {"WWANet", devlink::kFamilyWwa, 1, false, false, 0x00010004, S::kTa, 0, 1, 1, T::kG711, false},
    {"XMNET", devlink::kFamilyXm, 1, false, false, 0x00040000, S::kTa, N, 0, 0, T::kG711, false},
    {"GSNet", devlink::kFamilyGs, 1, false, false, 0x00010200, S::kTa, 0, 1, 2, T::kG711, false},
    {"HWNet", devlink::kFamilyHw, 1, false, false, 0x00020100, S::kTa, 0, 1, 2, T::kG711, false},
    {"HYNet", devlink::kFamilyHy, 1, false, false, 0x00010500, S::kTa, N, 0, 0, T::kG711, false},
    {"CSNet", devlink::kFamilyCs, 1, false, false, 0x00010003, S::kTa, 0, 1, 1, T::kG711, false},
    // Cameras: header kind 1, data kind 0 (AB has the recorders' kinds).
    {"TDYNet", devlink::kFamilyTd, 0, false, false, 0x00010006, S::kTa, 1, 0, 0, T::kNone, false},
    {"HXNet", devlink::kFamilyHx, 1, true, false, 0x00020100, S::kHx, 1, 0, 0, T::kG711, true},
    {"GRTNet", devlink::kFamilyGrt, 1, true, false, 0x00010100, S::kTa, 1, 0, 0, T::kG711, false},
    {"TPSNet", devlink::kFamilyTps, 1, false, false, 0x00010201, S::kTa, 1, 0, 0, T::kG711, false},
    {"IPNCNet", devlink::kFamilyIpnc, 1, false, false, 0x00020000, S::kTa, 1, 0, 0, T::kRaw, false},
    {"DLKNet", devlink::kFamilyDlk, 1, false, false, 0x00010300, S::kTa, 1, 0, 0, T::kG711, false},
    {"TMCNet", devlink::kFamilyTmc, 1, false, false, 0x00010001, S::kTa, 1, 0, 0, T::kG711, false},
    {"QVNet", devlink::kFamilyQv, 1, false, false, 0x00010002, S::kTa, 1, 0, 0, T::kNone, false},
    {"AntsNet", devlink::kFamilyAnts, 1, false, false, 0x00030000, S::kTa, 1, 0, 0, T::kG711, false},
    {"ABNet", devlink::kFamilyAb, 1, false, false, 0x00010007, S::kTa, 0, 1, 1, T::kG711, false},
    // TANet's device playback logs in without starting the library first.
    {"TANet", devlink::kFamilyTa, 0, false, true, 0x00010300, S::kTa, 1, 0, 0, T::kPass, false},
    {"BSTNet", devlink::kFamilyBst, 1, false, false, 0x00010008, S::kTa, 1, 0, 0, T::kG711, false},
    {"APLNet", devlink::kFamilyApl, 1, true, false, 0x00010009, S::kTa, 1, 0, 0, T::kG711, false},
};

constexpr std::size_t kRows = sizeof kTable / sizeof kTable[0];

// Runs at compile time and compares case: "HXNet" gives 12 and "DHNET" gives 0, but "DHNet"
// matches nothing and gives kRows, which is 24 and one past the last row.
constexpr std::size_t RowOf(std::string_view library) {
  for (std::size_t i = 0; i < kRows; ++i)
    if (kTable[i].library == library) return i;
  return kRows;
}

// Two steps again: # would otherwise quote the word VN_LIBRARY itself instead of the name the
// build gave it.
#define VN_STR2(x) #x
#define VN_STR(x) VN_STR2(x)
#ifndef VN_LIBRARY
#error "a vendor device library is built for one row of the table: VN_LIBRARY"
#endif
constexpr std::size_t kThis = RowOf(VN_STR(VN_LIBRARY));
// Without this check a misspelt library name would make Profile() index past the end of the table.
static_assert(kThis < kRows, "VN_LIBRARY names no row of the table");

}  // namespace

// The row is constant and lives as long as the library, so callers may keep the reference.
const FamilyProfile& Profile() { return kTable[kThis]; }

// Only kHx is told apart, so JBNet's stream is measured in TA frames too; its JB packets are cut
// from those later. An incomplete block gives 0 just as an invalid one does, so the result alone
// does not say whether more bytes would help.
std::size_t BlockLength(const FamilyProfile& p, const std::uint8_t* data, std::size_t n) {
  if (p.cut == StreamCut::kHx) {
    const HXBlock b = HXParseBlock(data, n);
    // A stream header is not a block here, so it yields 0 and must be stepped over by other means.
    if (b.Kind != HXBlockKind::Video && b.Kind != HXBlockKind::Audio) return 0;
    return HXBlockComplete(b, n) ? b.HeaderSize + b.DataSize : 0;
  }
  devlink::TAFrameHeader h;
  // The parse must come first: n - sizeof h is unsigned and would wrap for a piece shorter than
  // the header. Comparing the size with the remainder also avoids adding an unchecked size from
  // the stream.
  if (!devlink::ParseTAFrameHeader(data, n, &h) || h.size > n - sizeof h) return 0;
  return sizeof h + h.size;
}

// Looks at the kind of the block and not at whether all its data has arrived; BlockLength answers
// that. In a TA stream the header alone decides.
bool IsKeyFrame(const FamilyProfile& p, const std::uint8_t* data, std::size_t n) {
  if (p.cut == StreamCut::kHx) {
    const HXBlock b = HXParseBlock(data, n);
    return b.Kind == HXBlockKind::Video && b.KeyFrame;
  }
  devlink::TAFrameHeader h;
  return devlink::ParseTAFrameHeader(data, n, &h) && h.type == devlink::kTAFrameKey;
}

// Bytes that do not parse count as not audio, so false does not prove that a block is video.
bool IsAudio(const FamilyProfile& p, const std::uint8_t* data, std::size_t n) {
  if (p.cut == StreamCut::kHx) return HXParseBlock(data, n).Kind == HXBlockKind::Audio;
  devlink::TAFrameHeader h;
  return devlink::ParseTAFrameHeader(data, n, &h) && h.type == devlink::kTAFrameAudio;
}

}  // namespace vendornet
