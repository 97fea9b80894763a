#pragma once
// The file indexes of recordings and snapshots on the recording disks, and the
// naming rule of the files they list.
//
// A record file is named
//   <Disk>:\<Folder>\<Host>\<Type><Channel+1 %.2d><YYMMDDHHMMSS><Seq %.4d>.<Ext>
// and keeps that drive-letter form wherever it is stored, so that indexes move
// between installations unchanged; compat::LocalPath finds the file on disk.
#include <cstdint>
#include <string>

#include "compat/datetime.h"
#include "compat/wintypes.h"

// Parts of a record file name.
struct TFileNameData {
  char Disk = 0;        // drive letter
  std::string Host;     // device host text
  BYTE Channel = 0;     // 0-based
  BYTE Type = 0;        // record kind
  TDateTime StartTime = 0;
  std::int32_t Seq = 0; // 0 for a new file; the length in seconds once it ends
  std::string Ext;      // without the dot
};

// The host text as it may stand as one folder of a path: separators, ".." and
// control bytes become "_". Addresses, host names and P2P UIDs pass unchanged.
std::string HostFolderName(const std::string& host);

// Builds the path of a record file under Folder ("FDB" or "PDB").
std::string MakeRecordFileName(const std::string& folder, const TFileNameData& data);

// Splits a record file path. With NameOnly only the file name part is read
// and Disk and Host stay as they were. Always answers true: parts that are
// not numbers take their fallback values.
bool ParseRecordFileName(const std::string& path, TFileNameData& data, bool nameOnly);

// The twelve digits "YYMMDDHHMMSS" as a date; 2010-01-01 12:00:00 when they
// form no valid date and time.
TDateTime DecodeFileTime(const std::string& text);

// 1-based position of the last ch in text, -1 when there is none.
int LastCharPos(const std::string& text, char ch);

// The four characters before the last "." replaced by seq ("%.4u", cut to
// four digits); a name without "." comes back unchanged.
std::string SetRecordSequence(const std::string& fileName, std::int32_t seq);
