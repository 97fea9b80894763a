// Record file names: any stored path is split without harm, and a name the
// program makes splits back into the parts it was made from. Input: a path
// as an index stores it; the same bytes also fill the parts of a new name.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compat/datetime.h"
#include "core/FileIndexCore.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TFileNameData parsed;
  ParseRecordFileName(text, parsed, false);
  ParseRecordFileName(text, parsed, true);
  SetRecordSequence(text, static_cast<std::int32_t>(size));
  DecodeFileTime(text);
  RecordFileKey(text);

  const std::string folder = HostFolderName(text);
  Check(!folder.empty() && folder != "." && folder.find_first_of("/\\") == std::string::npos &&
        folder.find("..") == std::string::npos);

  // Parts within what the name's fixed fields hold: one digit of kind, two of
  // channel, twelve of time (years 2000-2099), four of sequence.
  if (size < 8) return 0;
  TFileNameData made;
  made.Disk = static_cast<char>('C' + data[0] % 24);
  made.Type = data[1] % 10;
  made.Channel = data[2] % 99;
  made.Seq = (data[3] | data[4] << 8) % 10000;
  const std::uint32_t seconds = data[5] | data[6] << 8 | static_cast<std::uint32_t>(data[7]) << 16;
  made.StartTime = EncodeDateTime(2000 + data[5] % 100, 1 + data[6] % 12, 1 + data[7] % 28,
                                  seconds % 24, seconds / 24 % 60, seconds / 1440 % 60, 0);
  const std::string rest = text.substr(8);
  const auto cut = rest.find_first_of("\\/.");
  made.Host = HostFolderName(rest.substr(0, cut));
  made.Ext = cut == std::string::npos ? "AVI" : "x";
  const std::string path = MakeRecordFileName("FDB", made);
  TFileNameData back;
  Check(ParseRecordFileName(path, back, false));
  Check(back.Disk == made.Disk && back.Host == made.Host && back.Type == made.Type &&
        back.Channel == made.Channel && back.Seq == made.Seq && back.Ext == made.Ext &&
        std::fabs(back.StartTime - made.StartTime) < 0.5 / 86400);
  return 0;
}
