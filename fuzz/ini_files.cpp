// An INI file (registry values, the drive map, a map's list, the staging
// list) read as the program reads it, saved, and read again: what the first
// read found must come back unchanged, and a file the reader refuses (no
// text) reads as empty and is kept aside, whole, before the save writes
// over it. Input: the file's bytes.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/xml.h"

namespace {

namespace fs = std::filesystem;

std::string g_home;  // a scratch folder, emptied before every input

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every section with its names and values, as the readers see them.
std::string Dump(const compat::TIniFile& ini) {
  std::string out;
  for (const std::string& section : ini.ReadSections()) {
    out += "[" + section + "]\n";
    for (const auto& [name, value] : ini.ReadSectionValues(section))
      out += name + "=" + value + "|" + ini.ReadString(section, name, "<none>") + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "vistamon-fuzz-ini-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  g_home = pattern + "/";
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_home, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(g_home, ec)) fs::remove_all(e.path(), ec);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = g_home + "file.ini";
  if (!compat::AtomicWriteFile(path, bytes)) return 0;
  const compat::TIniFile first(path);
  const std::string before = Dump(first);
  if (first.Refused()) Check(before.empty());
  if (!first.UpdateFile()) return 0;
  if (first.Refused()) {
    std::string kept;
    Check(!first.KeptAs().empty() && compat::ReadFile(first.KeptAs(), kept) && kept == bytes);
  }
  const compat::TIniFile again(path);
  Check(!again.Refused());
  const std::string after = Dump(again);
  if (before != after) {
    std::fprintf(stderr, "read first:\n%s\nread after the save:\n%s\n", before.c_str(), after.c_str());
    std::abort();
  }
  compat::TakeRefusedXmlFiles();
  return 0;
}
