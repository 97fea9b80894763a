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

// A fresh folder that serves as the data home while it lives.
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

// A scratch data home that also stands in for the program folder, so that
// none of the libraries built beside the test is found: a test puts the
// libraries it wants there.
class BareProgramFolder : public ScratchFolder {
 public:
  BareProgramFolder() { compat::SetProgramFolder(Path); }
  ~BareProgramFolder() { compat::SetProgramFolder(""); }
};

// A stand-in for the program folder that holds everything beside the test
// program (linked), except the libraries a test puts in their place.
class StandInProgramFolder : public TempFolder {
 public:
  StandInProgramFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (const auto& entry : fs::directory_iterator(beside, ec))
      fs::create_symlink(entry.path(), fs::path(Dir) / entry.path().filename(), ec);
    compat::SetProgramFolder(Dir);
  }
  ~StandInProgramFolder() { compat::SetProgramFolder(""); }
  // Puts file where the program looks for the library of that file name
  // ("libNotewnd.so").
  void Replace(const std::string& file, const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove(fs::path(Dir) / name, ec);
    fs::copy_file(file, fs::path(Dir) / name, ec);
    EXPECT_FALSE(ec) << name << ": " << ec.message();
  }
};
