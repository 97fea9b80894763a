#pragma once
// The JB adapter of the probe library (vendor ids 11 and 29), over JBNet.dll:
// a DVR-kind member whose library sends video as packets. Every stream of
// the first four channels owns a frame converter, so that the stored stream
// header is the converter's "HHDV" header and every data block handed on is
// a whole frame with its frame header, never a raw packet.
#include <array>
#include <cstdint>
#include <memory>

#include "libs/devmux/DVRNetDVRCore.h"
#include "libs/devmux/JB2HHCore.h"

namespace devmux {

class TJBNetDVS : public TDVRKindNetDVR {
 public:
  static const TDVRKindTraits kTraits;
  // Channels 0 to 3, main and sub stream: entry channel * 2 + stream.
  static constexpr int kConverterCount = 8;

  TJBNetDVS();
  ~TJBNetDVS() override;

  static bool Init() { return InitClass(kTraits); }
  static void Cleanup() { CleanupClass(kTraits); }

  // The converter of a table entry; nullptr outside 0 to 7 or when none
  // was built (channels the device lacks, or before the first login).
  TJB2HHCore* GetConverter(int index) const;
  void FreeConverters();

 protected:
  void StreamBlock(TSubChannel* sub, std::uint32_t kind, const std::uint8_t* buffer, int length) override;
  // The first login builds the converters of channels 0 to 3; later logins
  // keep them and their frame numbering.
  void FirstLogin() override;

 private:
  std::array<std::unique_ptr<TJB2HHCore>, kConverterCount> converters_;
};

}  // namespace devmux
