#pragma once
// Fresh folders for one test, removed with everything in them afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "compat/drives.h"
#include "compat/paths.h"

// A fresh folder under the temp folder.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vistamon-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
      Dir = pattern;
    else
      ADD_FAILURE() << "no temp folder";
  }
  ~TempFolder() {
    if (Dir.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(Dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(Dir, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Dir;  // no "/" at the end
};

// A fresh folder that also serves as the program folder while it lives.
class ScratchFolder : public TempFolder {
 public:
  ScratchFolder() : Path(Dir.empty() ? std::string() : Dir + "/") {
    compat::SetAppPath(Path);
    compat::ReloadDriveMap();
  }
  ~ScratchFolder() {
    compat::SetAppPath("");
    compat::ReloadDriveMap();
  }

  std::string Path;  // ends with "/"
};

// A scratch program folder that also stands in for the folder of the program
// file, so that none of the libraries built beside the test is found.
class BareProgramFolder : public ScratchFolder {
 public:
  BareProgramFolder() { compat::SetProgramFolder(Path); }
  ~BareProgramFolder() { compat::SetProgramFolder(""); }
};
