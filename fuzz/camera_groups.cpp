// The camera-group file data\CameraGroup.xml as the program reads it, saved
// and read again: the groups and cameras the first read found must come back
// unchanged. Input: the file's bytes.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "compat/paths.h"
#include "core/unCameraGroupClass.h"

namespace {

namespace fs = std::filesystem;

std::string g_home;  // the program folder, emptied before every input

std::string Dump(const TCameraGroupMgr& groups) {
  std::ostringstream out;
  for (int g = 0; g < groups.GetCount(); ++g) {
    const TCameraGroup* group = groups.GetGroup(g);
    out << "G " << group->Name << '|' << int(group->Splitter) << '|' << group->Interval << '|' << group->SubStream
        << '\n';
    for (int i = 0; i < group->GetCount(); ++i) {
      const TCameraItem* item = group->GetItem(i);
      out << " I " << item->Host << '|' << item->Port << '|' << int(item->Channel) << '|' << item->Name << '|'
          << int(item->Level) << '|' << item->GNO << '\n';
    }
  }
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "vistamon-fuzz-groups-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  g_home = pattern + "/";
  compat::SetAppPath(g_home);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_home, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(g_home, ec)) fs::remove_all(e.path(), ec);
  fs::create_directories(g_home + "data", ec);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!compat::AtomicWriteFile(TCameraGroupMgr::FilePath(), bytes)) return 0;
  TCameraGroupMgr first;
  first.Load(-1);
  const std::string before = Dump(first);
  // One group by its position reads as that group of the whole list.
  if (first.GetCount() > 0) {
    TCameraGroupMgr one;
    one.Load(first.GetCount() - 1);
    if (one.GetCount() != 1 || one.GetGroup(0)->GetCount() != first.GetGroup(first.GetCount() - 1)->GetCount())
      std::abort();
  }
  if (!first.Save()) return 0;
  TCameraGroupMgr again;
  again.Load(-1);
  const std::string after = Dump(again);
  if (before != after) {
    std::fprintf(stderr, "read first:\n%s\nread after the save:\n%s\n", before.c_str(), after.c_str());
    std::abort();
  }
  return 0;
}
