#pragma once
// A fresh folder for one test that also serves as the program folder while
// the test runs; removed with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "compat/drives.h"
#include "compat/paths.h"

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vistamon-XXXXXX").string();
    Path = mkdtemp(pattern.data()) != nullptr ? pattern + "/" : std::string();
    compat::SetAppPath(Path);
    compat::ReloadDriveMap();
  }
  ~ScratchFolder() {
    compat::SetAppPath("");
    compat::ReloadDriveMap();
    std::error_code ec;
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(Path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Path;  // ends with "/"
};
